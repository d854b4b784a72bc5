/*
 * Hands a URL to the shell or to its registered handler program. Each opening function first
 * applies the rules of url_rules, and a refused address sets ERROR_ACCESS_DENIED and starts
 * nothing. The handler route goes from the URL to a registry class, from the class to its open
 * command, and from there to a command line. A shared launcher pointer, when set, takes the place
 * of the final system call.
 */
#include "core/system/url.h"

#include <shellapi.h>

#include "core/system/system.h"
#include "core/system/url_rules.h"
#include "framework/text/format.h"

namespace ox {
namespace {

// Not owned: whoever installs a launcher must keep it alive until it is replaced or reset to null.
const ShellLauncher* g_launcher = nullptr;

bool SystemShellOpen(const std::wstring& url, int show) {
  HINSTANCE r = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, show);
  // The returned handle is really a number; values up to 32 are error codes.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool SystemRun(const std::string& command, int show) { return WinExec(command.c_str(), UINT(show)) > 31; }

// What may be handed on for url: a web address as it is, or a local help
// page of the program folder as its normalised path; empty when refused.
std::wstring AllowedTarget(const wchar_t* url, bool allowMailto) {
  if (!url) return {};
  if (IsShellOpenAllowed(url, allowMailto)) return url;
  // The result may differ from url, since "." and ".." steps are resolved, so callers must go on
  // with the result and not with the text they were given.
  return LocalHelpPagePath(url, GetAppDir());
}

}  // namespace

void SetShellLauncher(const ShellLauncher* launcher) { g_launcher = launcher; }

std::wstring GetUrlHandlerClass(const wchar_t* url) {
  if (!url) return {};
  std::wstring text = url;
  size_t scheme_end = text.find(L"://");
  if (scheme_end != std::wstring::npos) return text.substr(0, scheme_end);
  // The extension keeps its dot, as registry extension keys do: "C:\x\a.htm" looks up ".htm".
  size_t dot = text.rfind(L'.');
  if (dot == std::wstring::npos) return {};
  std::wstring cls;
  if (ReadRegistryString(text.substr(dot).c_str(), HKEY_CLASSES_ROOT, nullptr, &cls) !=
      ERROR_SUCCESS) {
    return {};
  }
  return cls;
}

namespace {

// Runs the "shell\open\command" of class cls with target (already allowed).
BOOL RunClassHandler(const std::wstring& cls, const std::wstring& target, int showCommand) {
  if (cls.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::wstring handler;
  LONG err = ReadRegistryString((cls + L"\\shell\\open\\command").c_str(), HKEY_CLASSES_ROOT,
                                nullptr, &handler);
  if (err != ERROR_SUCCESS) {
    SetLastError(DWORD(err));
    return FALSE;
  }
  if (handler.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // WinExec takes an ANSI command line, hence the conversion.
  std::string command = WideToAnsi(BuildHandlerCommand(handler, target));
  // A launcher whose run function is unset falls back to the system call.
  bool ok = g_launcher && g_launcher->run ? g_launcher->run(command, showCommand)
                                          : SystemRun(command, showCommand);
  return ok ? TRUE : FALSE;
}

}  // namespace

BOOL LaunchWithHandler(const wchar_t* url, int showCommand) {
  std::wstring target = AllowedTarget(url, true);
  if (target.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return RunClassHandler(GetUrlHandlerClass(target.c_str()), target, showCommand);
}

BOOL LaunchWithHtmlHandler(const wchar_t* url, int showCommand) {
  // Stricter than AllowedTarget: local help pages are refused here too.
  if (!url || !IsShellOpenAllowed(url, true)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::wstring cls;
  // An empty class makes RunClassHandler fail with ERROR_PATH_NOT_FOUND.
  if (ReadRegistryString(L".htm", HKEY_CLASSES_ROOT, nullptr, &cls) != ERROR_SUCCESS) cls.clear();
  return RunClassHandler(cls, url, showCommand);
}

BOOL ShellOpenUrl(const wchar_t* url, BOOL useHandler, int showCommand, bool allowMailto) {
  std::wstring target = AllowedTarget(url, allowMailto);
  if (target.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // LaunchWithHandler checks again and permits mailto, but target has already passed this caller's
  // own setting, so nothing more gets through.
  if (useHandler && LaunchWithHandler(target.c_str(), showCommand)) return TRUE;
  bool ok = g_launcher && g_launcher->shellOpen ? g_launcher->shellOpen(target, showCommand)
                                                : SystemShellOpen(target, showCommand);
  return ok ? TRUE : FALSE;
}

}  // namespace ox
