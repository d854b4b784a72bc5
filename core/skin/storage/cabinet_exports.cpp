/*
 * Builds time-stamped export paths and remembers each in own_, so DeleteOwn can remove exactly
 * those files.
 */
#include "core/skin/storage/cabinet_exports.h"

#include <shlobj.h>

#include <cwchar>

#include "core/system/system.h"

namespace ox {

std::wstring CabinetExports::NewPath() {
  const std::wstring folder = MakeAppPath(L"TMPStorage");
  int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS && rc != ERROR_FILE_EXISTS) return {};
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t name[64];
  // Hyphens separate the time because Windows file names cannot contain colons.
  swprintf(name, std::size(name), L"%04d-%02d-%02d %02d-%02d-%02d(%03d).str", t.wYear, t.wMonth,
           t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::wstring path = folder + L"\\" + name;
  // Recorded before the caller writes anything, so a half-written export is deleted too.
  own_.push_back(path);
  return path;
}

void CabinetExports::DeleteOwn() {
  for (const std::wstring& path : own_) DeleteFileW(path.c_str());
  own_.clear();
}

}  // namespace ox
