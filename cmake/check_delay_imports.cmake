# After OXCore's link: none of the delay-loaded DLLs (DELAYED) may be among
# its ordinary imports, which load with the core at the start. One is there
# when the code calls a function of it that its .def file in core/delayload
# lacks.
#   cmake -DOBJDUMP=... -DFILE=OXCore.dll -DDELAYED="a;b" -P check_delay_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()
# The ordinary import tables only: from their heading to the next table's.
string(FIND "${dump}" "The Import Tables" from)
if(from LESS 0)
  return()
endif()
string(SUBSTRING "${dump}" ${from} -1 imports)
string(FIND "${imports}" "\nThe " end)
string(FIND "${imports}" "\nPE File" relocations)
if(end LESS 0 OR (relocations GREATER 0 AND relocations LESS end))
  set(end ${relocations})
endif()
if(end GREATER 0)
  string(SUBSTRING "${imports}" 0 ${end} imports)
endif()
string(TOLOWER "${imports}" imports)
foreach(dll IN LISTS DELAYED)
  string(TOLOWER "${dll}" name)
  if(imports MATCHES "dll name: ${name}\\.dll")
    message(FATAL_ERROR "${FILE} imports ${dll}.dll at its load: a function of it that the core "
                        "calls is missing from core/delayload/${dll}.def")
  endif()
endforeach()
