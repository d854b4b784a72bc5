/*
 * Runs a test program as a copy of itself in a fresh temporary folder, so that its tests can write
 * files beside the program. RunInProgramFolder makes the folder, lets the caller fill it, starts
 * the copy, waits for it and deletes the folder. Two environment variables link the processes: one
 * marks the copy, the other tells it where the original program lies, which BuildFolder needs to
 * find shipped files. The remaining helpers write or copy files, or answer message boxes through a
 * handler.
 */
#include "framework/app/testing/program_folder.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ox::test {
namespace {

// Set only for the copy's sake: a process that finds it filled knows it must not copy itself
// again.
constexpr wchar_t kFolderVariable[] = L"OX_PROGRAM_FOLDER";
constexpr wchar_t kBuildVariable[] = L"OX_TEST_BUILD_FOLDER";

std::wstring ModulePath() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::wstring(path, n);
}

// Keeps the last separator, so a file name can be appended directly and the result's length is the
// offset of the name: "C:\a\b.exe" gives "C:\a\", a bare name gives an empty string.
std::wstring Folder(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring GetVariable(const wchar_t* name) {
  wchar_t value[MAX_PATH * 4];
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 4);
  // The call returns 0 for an unset variable and the needed size for one that does not fit; both
  // come back as empty.
  return n && n < MAX_PATH * 4 ? std::wstring(value, n) : std::wstring();
}

// The arguments of this process after the program name.
std::wstring ArgumentsOfCommandLine() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  // The blank before the first argument is kept: "C:\a.exe" in quotes followed by --x yields "
  // --x", ready to go right behind another quoted program name.
  return p;
}

}  // namespace

void CreateFolders(const std::wstring& folder) {
  // Starts behind the drive's "C:\". For "C:\a\b\" it creates "C:\a", then "C:\a\b"; the last
  // call, on the whole string, finds the folder there already. Results are ignored because an
  // existing folder is no error.
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == L'\\' || folder[i] == L'/') {
      CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
    }
  }
}

void WriteTextFile(const std::wstring& path, std::wstring_view text, TextEncoding encoding) {
  CreateFolders(Folder(path));
  std::string bytes;
  if (encoding == TextEncoding::kUtf16Bom) {
    bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  } else {
    // The first call only measures. The length is passed explicitly, so no closing zero is counted
    // or written to the file.
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    bytes.resize(n);
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write a test file";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, bytes.size());
}

// The names in keep are compared without regard to case, and at every depth, not just in the top
// folder.
void DeleteFolderTree(const std::wstring& folder, std::initializer_list<const wchar_t*> keep) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteFolderTree(base + name, keep);
      } else {
        if (std::any_of(keep.begin(), keep.end(),
                        [&](const wchar_t* kept) { return _wcsicmp(kept, name.c_str()) == 0; }))
          continue;
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW((base + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((base + name).c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Removes only an empty folder, so a kept file also preserves each folder above it.
  RemoveDirectoryW(base.c_str());
}

std::wstring InProgramFolder(std::wstring_view relative) {
  return GetProgramFolder() + std::wstring(relative);
}

std::wstring BuildFolder() {
  std::wstring folder = GetVariable(kBuildVariable);
  return folder.empty() ? GetProgramFolder() : folder;
}

void CopyFromBuildFolder(const std::wstring& folder, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names)
    CopyFileW((BuildFolder() + name).c_str(), (folder + name).c_str(), FALSE);
}

void InstallEnglishLanguage(const std::wstring& folder) {
  std::string source = SourcePath("core/lang/data/English.rdb");
  CreateFolders(folder + L"Language\\");
  CopyFileW(std::wstring(source.begin(), source.end()).c_str(),
            (folder + L"Language\\English.rdb").c_str(), FALSE);
}

std::wstring ShippedSkinPath(const wchar_t* name) {
  return BuildFolder() + L"..\\program\\Skin\\" + name;
}

void InstallDefaultSkin(const std::wstring& folder) {
  CreateFolders(folder + L"Skin\\");
  for (const wchar_t* name : {L"Redline.tqs", L"GrayExplorer.tqs"})
    CopyFileW(ShippedSkinPath(name).c_str(), (folder + L"Skin\\" + name).c_str(), FALSE);
}

std::wstring InstallShippedRemotes(const std::wstring& folder) {
  const std::wstring shipped = BuildFolder() + L"..\\program\\Remote\\";
  const std::wstring remotes = folder + L"Remote\\";
  CreateFolders(remotes);
  int copied = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((shipped + L"*.tqr").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  bool failed = false;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (CopyFileW((shipped + data.cFileName).c_str(), (remotes + data.cFileName).c_str(), FALSE))
      ++copied;
    else
      failed = true;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // One failed copy makes the result empty even if others succeeded; those copied files stay in
  // the folder.
  return copied > 0 && !failed ? remotes : std::wstring();
}

// Returns -1 in the copy, where the caller goes on itself; otherwise the copy's exit code, or 1 if
// it could not be made or started.
int RunInProgramFolder(const std::function<void(const std::wstring& folder)>& populate) {
  if (!GetVariable(kFolderVariable).empty()) return -1;

  const std::wstring program = ModulePath();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"oxpf-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(GetTickCount()) + L"\\";
  CreateFolders(folder);
  const std::wstring name = program.substr(Folder(program).size());
  const std::wstring copy = folder + name;
  if (!CopyFileW(program.c_str(), copy.c_str(), FALSE)) {
    fprintf(stderr, "cannot copy the test program into %ls\n", folder.c_str());
    return 1;
  }
  // Runs in the original process before the variables below are set, so the new folder is known
  // here only through the argument.
  if (populate) populate(folder);

  // Must precede CreateProcessW, which is given no environment of its own and so hands this
  // process's variables on.
  SetEnvironmentVariableW(kFolderVariable, folder.c_str());
  SetEnvironmentVariableW(kBuildVariable, Folder(program).c_str());
  // Held in a writable string because CreateProcessW may change the command line it is given.
  std::wstring command = L"\"" + copy + L"\"" + ArgumentsOfCommandLine();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  DWORD code = 1;
  // Wine answers ERROR_INTERNAL_ERROR when the new process ended before
  // its start was complete (as one killed in its first moments does; seen
  // now and then on a loaded machine). None of the program ran then: such
  // a start is tried again, a few times.
  constexpr int kStartTries = 4;
  bool started = false;
  DWORD error = 0;
  for (int attempt = 1; attempt <= kStartTries; ++attempt) {
    started = CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &startup, &process) != FALSE;
    if (started) break;
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartTries) break;
    fprintf(stderr, "the test program copy did not start (%lu); trying again\n", error);
    // Waits 500, 1000 and 1500 ms after the first three tries; the fourth failure has already left
    // the loop.
    Sleep(500 * attempt);
  }
  if (started) {
    // The test's own time limit (at most 900 s) is what ends a slow run; this
    // only keeps a stuck program from outliving its run.
    if (WaitForSingleObject(process.hProcess, 890000) != WAIT_OBJECT_0) {
      fprintf(stderr, "the test program did not end in time\n");
      TerminateProcess(process.hProcess, 3);
      // Termination finishes asynchronously, and the program file cannot be deleted while the
      // process still runs it.
      WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    fprintf(stderr, "cannot start the test program copy: %lu\n", error);
  }
  // The media plug-in stays (and its folder with it, until the test prefix
  // goes): the test programs share the prefix's registry, and one running
  // beside this one may still make the plug-in's objects from the copy this
  // program registered last, which would fail once the file had gone.
  DeleteFolderTree(folder, {L"OXDS.ax"});
  return static_cast<int>(code);
}

MessageBoxAnswers::MessageBoxAnswers(std::vector<int> answers, int fallback)
    : answers_(std::move(answers)), fallback_(fallback) {
  // The handler captures this object, which must therefore stay in place while installed. Answers
  // are used up in order: with {IDYES}, the first box gets IDYES and later ones the fallback.
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    requests_.push_back(request);
    if (!answers_.empty()) {
      int answer = answers_.front();
      answers_.erase(answers_.begin());
      return answer;
    }
    return fallback_;
  });
}

// Puts back the handler found at construction, so nested objects must end in reverse order.
MessageBoxAnswers::~MessageBoxAnswers() { SetMessageBoxHandler(std::move(previous_)); }

int FailOnMessageBox(const MessageBoxRequest& request) {
  std::string text(request.text.begin(), request.text.end());
  // Records a failure without ending the test; the box is then answered as cancelled, so nothing
  // waits for a user.
  ADD_FAILURE() << "unexpected message box: " << text;
  return IDCANCEL;
}

}  // namespace ox::test
