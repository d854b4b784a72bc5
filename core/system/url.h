// Opening URLs with their registered program. Only web addresses (http,
// https, and mailto where a caller allows it) and the program's own local
// help pages (an .htm, .html or .chm file inside the program folder) are
// ever handed on: any other file path, "file:" or any other scheme is
// refused before anything starts, and nothing is ever run.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ox {

// When the text contains "://", the part before it (the scheme); otherwise
// the default value of HKEY_CLASSES_ROOT\<extension> for the text's
// extension; empty when there is none.
std::wstring GetUrlHandlerClass(const wchar_t* url);

// Runs the handler registered for the URL's class with the URL as its one
// argument. FALSE with the last error set when the URL is refused
// (ERROR_ACCESS_DENIED), the class is unknown (ERROR_PATH_NOT_FOUND) or its
// command cannot be read or is empty (the registry error, or 3).
BOOL LaunchWithHandler(const wchar_t* url, int showCommand);

// Runs the program registered for ".htm" pages (the class named by the
// default value of HKEY_CLASSES_ROOT\.htm) with a web address (http, https
// or mailto; anything else is refused with ERROR_ACCESS_DENIED), failing
// like LaunchWithHandler.
BOOL LaunchWithHtmlHandler(const wchar_t* url, int showCommand);

// With useHandler, LaunchWithHandler first; otherwise, or when it fails,
// the shell's "open" verb on the URL. FALSE without starting anything when
// the URL is refused.
BOOL ShellOpenUrl(const wchar_t* url, BOOL useHandler, int showCommand, bool allowMailto = false);

// What starts programs; tests put recorders here so that nothing runs.
struct ShellLauncher {
  std::function<bool(const std::wstring& url, int showCommand)> shellOpen;
  std::function<bool(const std::string& commandLine, int showCommand)> run;
};
// Replaces the launcher (null: the system's ShellExecuteW and WinExec).
void SetShellLauncher(const ShellLauncher* launcher);

}  // namespace ox
