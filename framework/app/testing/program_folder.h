// Test support: runs a test program inside its own temporary "program
// folder" (the folder the program's settings, language files and resource
// libraries are found in), and answers its message boxes.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/app.h"

namespace ox::test {

enum class TextEncoding { kAnsi, kUtf16Bom };

// Writes text to path (creating its folders): in the ANSI code page, or as
// UTF-16LE with a byte-order mark.
void WriteTextFile(const std::wstring& path, std::wstring_view text, TextEncoding encoding);
// Creates every folder of path (a folder path, or a file path's parent).
void CreateFolders(const std::wstring& folder);
// Deletes a folder with everything in it but the files named in keep (and
// so the folders that hold them).
void DeleteFolderTree(const std::wstring& folder, std::initializer_list<const wchar_t*> keep = {});

// The program folder (trailing backslash) joined with relative.
std::wstring InProgramFolder(std::wstring_view relative);
// The folder this test program was built into (where the resource-only
// libraries of the tests are), with a trailing backslash.
std::wstring BuildFolder();

// Copies the named files of the build folder (the deliverables) into folder.
void CopyFromBuildFolder(const std::wstring& folder, std::initializer_list<const wchar_t*> names);
// Lays down the program's US English language file (from the source tree)
// as folder\Language\English.rdb.
void InstallEnglishLanguage(const std::wstring& folder);
// A default skin as the build made it (program\Skin\<name> beside the
// build folder; the target default_skin makes them), and copies of both
// laid down in folder\Skin\.
std::wstring ShippedSkinPath(const wchar_t* name = L"Redline.tqs");
void InstallDefaultSkin(const std::wstring& folder);
// The remote-control packages as the build made them (program\Remote\*.tqr
// beside the build folder; the target default_remotes makes them), copied
// into folder\Remote\ as an installation lays them out. Returns that folder
// (with a trailing backslash), or an empty text when the build made none or
// one could not be copied.
std::wstring InstallShippedRemotes(const std::wstring& folder);

// When the program does not run inside a program folder yet: makes a
// temporary folder, copies the program into it, lets populate lay down the
// files (given the folder, with a trailing backslash), runs the copy with
// the same arguments, deletes the folder and returns the copy's exit code.
// Inside the folder (the copy itself) it returns -1: run the tests.
int RunInProgramFolder(const std::function<void(const std::wstring& folder)>& populate);

// Answers every message box while it lives, recording each request. The
// answers are used in order; when they run out, `fallback` answers.
class MessageBoxAnswers {
 public:
  explicit MessageBoxAnswers(std::vector<int> answers = {}, int fallback = IDOK);
  ~MessageBoxAnswers();
  MessageBoxAnswers(const MessageBoxAnswers&) = delete;
  MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

  const std::vector<MessageBoxRequest>& requests() const { return requests_; }

 private:
  std::vector<int> answers_;
  int fallback_;
  std::vector<MessageBoxRequest> requests_;
  MessageBoxHandler previous_;
};

// A message-box handler that fails the running test and answers IDCANCEL:
// installed by the program-folder test main, so no test ever blocks on one.
int FailOnMessageBox(const MessageBoxRequest& request);

}  // namespace ox::test
