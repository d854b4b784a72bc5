# Build helpers shared by every folder of the tree.
#
#   ox_add_test(NAME n SOURCES ... [LIBS ...] [PEERS p ...] [LABELS ...]
#               [FIXTURES ...] [TIMEOUT s] [ENV k=v ...])
#     One GoogleTest program registered as one CTest test. In the Windows
#     tree it runs under Wine (scripts/wine-run). PEERS names fake servers
#     from tests/peers/ (a peer "echo" is tests/peers/echo.py); they are
#     started before the program and their ports handed to it as
#     OX_PEER_<NAME>_PORT (see tests/peers/with_peers.py).
#   ox_add_fuzzer(NAME n SOURCES ... [LIBS ...])   only when OX_FUZZ
#   ox_add_benchmark(NAME n SOURCES ... [LIBS ...]) only when OX_BENCH
#   ox_portable_library(name sources...)  a static library of code that
#     needs no windows.h; it builds in every tree.
#   ox_display_test(name [PREFIX dir])  after the test's own properties:
#     the test runs through scripts/xvfb-run, in the shared X11 prefix or
#     the one PREFIX names (the OX_X11_WINEPREFIX it sets).

set(OX_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(OX_TEST_DATA_DIR ${CMAKE_BINARY_DIR}/testdata)
file(MAKE_DIRECTORY ${OX_TEST_DATA_DIR})

macro(ox_setup_toolchain)
  # A compiler cache outside the tree when the machine has one (scripts/setup
  # installs it); its settings (base_dir, no hashed build folder) let several
  # checkouts and trees share hits.
  find_program(OX_CCACHE ccache)
  if(OX_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${OX_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${OX_CCACHE})
  endif()
  if(OX_WINDOWS)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                            _WIN32_WINNT=0x0601 WINVER=0x0601)
    # Only Windows itself (and Wine) at run time: C and C++ runtimes linked in.
    add_link_options(-static -static-libgcc -static-libstdc++)
    # Sections start on page boundaries in the file, so that the loader maps
    # them from the file as they are. With the linker's default 512-byte
    # alignment Wine cannot map them and reads each section of an image
    # into memory at load: 40-55 ms of the player's start for OXCore.dll.
    add_link_options(-Wl,--file-alignment,4096)
  endif()
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  if(OX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(OX_FUZZ)
    # A target halts on undefined behaviour as on a memory error, so that
    # what it finds fails the run. Parsers that check checksums skip them
    # in this build only (FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()

macro(ox_setup_gtest)
  # GoogleTest is built once per toolchain: the Linux trees link Debian's
  # prebuilt libraries (libgtest-dev, libgmock-dev), the mingw tree builds
  # them from Debian's source tree (googletest package).
  if(NOT OX_WINDOWS)
    find_package(GTest CONFIG QUIET)
  endif()
  if(NOT TARGET GTest::gmock OR NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
  enable_testing()
endmacro()

function(ox_portable_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${OX_SOURCE_DIR})
endfunction()

function(ox_add_test)
  if(NOT OX_TESTS OR OX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;PEERS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A test program's own sources build without optimisation and with line
  # tables only: at -O2 -g they were half the compile time of a cold build
  # (the expanded test macros are large functions), and no hot code runs
  # in them; the code under test comes from its libraries as built.
  target_compile_options(${T_NAME} PRIVATE -O0 -g1)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ox_test_support GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${OX_SOURCE_DIR})
  # The run fails when the program ends without its report (a crash that
  # Wine turns into status 0).
  set(cmd python3 ${OX_SOURCE_DIR}/scripts/gtest-run ${T_NAME}-report.xml --)
  if(T_PEERS)
    list(APPEND cmd python3 ${OX_SOURCE_DIR}/tests/peers/with_peers.py)
    foreach(p IN LISTS T_PEERS)
      list(APPEND cmd --peer ${p})
    endforeach()
    list(APPEND cmd --)
  endif()
  if(OX_WINDOWS)
    list(APPEND cmd ${OX_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:${T_NAME}>)
  else()
    list(APPEND cmd $<TARGET_FILE:${T_NAME}>)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # OX_TEST_NETWORK tells the program under test that it runs as a test:
  # it may not send to multicast groups (SSDP) unless a test that made its
  # own network namespace says "netns" through ENV (a later value wins).
  set(env "OX_TEST_DATA=${OX_TEST_DATA_DIR}" "OX_SOURCE_DIR=${OX_SOURCE_DIR}"
      "OX_TEST_NETWORK=loopback" "OX_TEST_TIMEOUT=${T_TIMEOUT}" ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  # A discovery responder on the box's own port (with its listeners on
  # 127.0.0.3 and 127.0.0.4) is one per machine at a time.
  if(T_PEERS MATCHES "discovery:[^;]*port=5004")
    set_property(TEST ${T_NAME} APPEND PROPERTY RESOURCE_LOCK discovery_port_5004)
  endif()
endfunction()

# scripts/xvfb-run holds the X11 prefix's lock for the whole run of its
# program, so tests in one prefix run one after another. Waiting for that
# lock inside the script spent the waiting test's own time limit: on a busy
# machine a test queued behind a few others ran out of time through no
# fault of its own. A resource lock named after the prefix has ctest start
# them one at a time instead, so that the script's lock is free whenever
# ctest starts one (it stays for runs outside ctest). Called after the
# test's set_tests_properties, which would replace the lock list.
# OPENGL: Wine's Direct3D draws through OpenGL, as a person's run has it (an
# empty WINE_D3D_CONFIG keeps scripts/xvfb-run's GDI default out), for the
# tests of the renderers' picture and formats.
function(ox_display_test name)
  cmake_parse_arguments(D "OPENGL" "PREFIX" "" ${ARGN})
  set(lock x11_prefix)
  if(D_PREFIX)
    set(lock "x11_prefix:${D_PREFIX}")
  endif()
  set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK "${lock}")
  if(D_OPENGL)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "WINE_D3D_CONFIG=")
  endif()
endfunction()

# A fixture that makes test data (media, archives) before the tests that need
# it: ox_add_fixture(NAME n COMMAND ...). Output goes to ${OX_TEST_DATA_DIR}.
function(ox_add_fixture)
  if(NOT OX_TESTS OR OX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "COMMAND" ${ARGN})
  if(TEST fixture_${F_NAME})
    return()
  endif()
  add_test(NAME fixture_${F_NAME} COMMAND ${F_COMMAND})
  set_tests_properties(fixture_${F_NAME} PROPERTIES FIXTURES_SETUP ${F_NAME} TIMEOUT 900
    ENVIRONMENT "OX_TEST_DATA=${OX_TEST_DATA_DIR};OX_SOURCE_DIR=${OX_SOURCE_DIR}")
endfunction()

function(ox_add_fuzzer)
  if(NOT OX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${OX_SOURCE_DIR})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY OX_FUZZERS "$<TARGET_FILE:${F_NAME}>")
endfunction()

function(ox_add_benchmark)
  if(NOT OX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${OX_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY OX_BENCHMARKS "$<TARGET_FILE:${B_NAME}>")
endfunction()

# Lists of the fuzz targets and benchmark programs of this tree, one path a
# line, for scripts/fuzz and scripts/bench.
function(ox_write_program_lists)
  get_property(f GLOBAL PROPERTY OX_FUZZERS)
  get_property(b GLOBAL PROPERTY OX_BENCHMARKS)
  list(JOIN f "\n" f)
  list(JOIN b "\n" b)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${f}\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benchmarks.txt CONTENT "${b}\n")
endfunction()

# A static library that is a piece of a deliverable DLL (OXIL, OXCore, OXDS):
#   ox_dll_part(DLL name LIB lib SOURCES ...)
# The DLL's own CMakeLists links every piece's objects (ox_link_dll_parts),
# so exported and registered objects are never dropped by the linker.
# Compiles the property lists' row pictures (bitmap 307) into target: the
# picture is drawn into the current build folder, where the resource
# compiler finds it. A module gets it once, from one target.
function(ox_prop_list_rows target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/prop_list_rows)
  set(script ${OX_SOURCE_DIR}/core/skin/controls/make_prop_list_rows.py)
  get_directory_property(drawn OX_PROP_LIST_ROWS_DRAWN)
  if(NOT drawn)
    add_custom_command(OUTPUT ${dir}/prop_list_rows.bmp
      COMMAND python3 ${script} ${dir}/prop_list_rows.bmp DEPENDS ${script} VERBATIM)
    set_directory_properties(PROPERTIES OX_PROP_LIST_ROWS_DRAWN TRUE)
  endif()
  set(rc ${OX_SOURCE_DIR}/core/skin/controls/prop_list.rc)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${dir}/prop_list_rows.bmp)
  target_sources(${target} PRIVATE ${rc} ${dir}/prop_list_rows.bmp)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

function(ox_dll_part)
  cmake_parse_arguments(P "" "DLL;LIB" "SOURCES" ${ARGN})
  add_library(${P_LIB} STATIC ${P_SOURCES})
  target_include_directories(${P_LIB} PUBLIC ${OX_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY OX_DLL_PARTS_${P_DLL} ${P_LIB})
endfunction()

function(ox_link_dll_parts target dll)
  # The pieces' object files go into the DLL once each (an archive linked
  # whole would come twice where CMake repeats it for circular references);
  # linking the pieces as well brings their own dependencies, and nothing of
  # an archive whose objects are already in.
  get_property(parts GLOBAL PROPERTY OX_DLL_PARTS_${dll})
  foreach(p IN LISTS parts)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${p}>)
  endforeach()
  if(parts)
    target_link_libraries(${target} PRIVATE ${parts})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
macro(ox_add_subfolders)
  file(GLOB _ox_subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _ox_subs)
  foreach(_ox_sub IN LISTS _ox_subs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_ox_sub} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_ox_sub}/CMakeLists.txt)
      add_subdirectory(${_ox_sub})
    endif()
  endforeach()
endmacro()

# The deliverables as a shipped program carries them (build/win/program):
# without symbols and debug information, which stay beside each file in
# <file>.debug in the build tree, named by the file's .gnu_debuglink so that
# gdb and winedbg find them. scripts/play lays out the program folder from
# here; the test programs keep loading the full builds in bin/.
function(ox_program_files)
  if(NOT OX_WINDOWS)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/program)
  set(outs)
  set(names)
  foreach(pair IN ITEMS OstrelPlayer:OstrelPlayer.exe OXCore:OXCore.dll OXIL:OXIL.dll
                        OXDS:OXDS.ax TQTuning:TQTuning.exe)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 t)
    list(GET pair 1 name)
    if(NOT TARGET ${t})
      continue()
    endif()
    set(f ${dir}/${name})
    add_custom_command(OUTPUT ${f} ${f}.debug
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${t}> ${f}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${f}.debug $<TARGET_FILE:${t}> ${f}
      DEPENDS ${t}
      COMMENT "Program file ${name} without debug information"
      VERBATIM)
    list(APPEND outs ${f})
    list(APPEND names ${name})
  endforeach()
  # The settings file as an installer writes it: the tuning wizard's place.
  add_custom_command(OUTPUT ${dir}/OXCore.ini
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${OX_SOURCE_DIR}/core/app/data/OXCore.ini ${dir}/OXCore.ini
    DEPENDS ${OX_SOURCE_DIR}/core/app/data/OXCore.ini
    COMMENT "Program settings OXCore.ini"
    VERBATIM)
  add_custom_target(program_settings DEPENDS ${dir}/OXCore.ini)
  # The default skins (the partner edition's and the others'), made from
  # their script into the program's Skin folder.
  set(skins)
  foreach(name Redline GrayExplorer)
    set(skin ${dir}/Skin/${name}.tqs)
    add_custom_command(OUTPUT ${skin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/Skin
      COMMAND python3 ${OX_SOURCE_DIR}/tools/make_default_skin.py ${skin} ${name}
      DEPENDS ${OX_SOURCE_DIR}/tools/make_default_skin.py
      COMMENT "Default skin ${name}.tqs"
      VERBATIM)
    list(APPEND skins ${skin})
  endforeach()
  add_custom_target(default_skin DEPENDS ${skins})
  # The remote-control packages, made from their script into the program's
  # Remote folder.
  set(remotes)
  foreach(name Default AcmeCable Antenna)
    list(APPEND remotes ${dir}/Remote/${name}.tqr)
  endforeach()
  add_custom_command(OUTPUT ${remotes}
    COMMAND python3 ${OX_SOURCE_DIR}/tools/make_remotes.py ${dir}/Remote
    DEPENDS ${OX_SOURCE_DIR}/tools/make_remotes.py ${OX_SOURCE_DIR}/tools/make_default_skin.py
    COMMENT "Remote-control packages"
    VERBATIM)
  add_custom_target(default_remotes DEPENDS ${remotes})
  add_custom_target(program_files ALL DEPENDS ${outs})
  add_dependencies(program_files default_skin default_remotes program_settings)
  if(OX_TESTS)
    add_test(NAME program_files_test
             COMMAND python3 ${OX_SOURCE_DIR}/tests/program_files_test.py ${dir} ${CMAKE_OBJCOPY} ${names})
  endif()
endfunction()

# The resource compiler (windres) writes no dependency file, so a resource
# script would not be compiled again when a file it includes changes (a
# dialog's template in an included script, a resource header): every
# target's scripts are read here and the files they include, found beside
# the including file or from the source root, become their dependencies.
function(ox_rc_include_closure rc out)
  set(pending "${rc}")
  set(found "")
  while(pending)
    list(POP_FRONT pending file)
    get_filename_component(dir "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
      foreach(base IN ITEMS "${dir}" "${OX_SOURCE_DIR}")
        if(EXISTS "${base}/${name}")
          get_filename_component(inc "${base}/${name}" ABSOLUTE)
          if(NOT inc IN_LIST found)
            list(APPEND found "${inc}")
            list(APPEND pending "${inc}")
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(ox_track_resource_includes)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.rc$")
          continue()
        endif()
        get_filename_component(rc "${source}" ABSOLUTE BASE_DIR "${dir}")
        if(NOT EXISTS "${rc}")
          continue()
        endif()
        ox_rc_include_closure("${rc}" includes)
        if(NOT includes)
          continue()
        endif()
        get_source_file_property(deps "${rc}" DIRECTORY "${dir}" OBJECT_DEPENDS)
        if(NOT deps)
          set(deps "")
        endif()
        list(APPEND deps ${includes})
        list(REMOVE_DUPLICATES deps)
        set_source_files_properties("${rc}" DIRECTORY "${dir}" PROPERTIES OBJECT_DEPENDS "${deps}")
        # A script that comes to include another file is read again.
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rc}" ${includes})
      endforeach()
    endforeach()
  endwhile()
endfunction()
