// Test support: a language string file written for a test and opened as the
// program's language strings.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/lang/res_db.h"

namespace ox::test {

// Writes text (ASCII) as a language file in the temporary folder and opens
// it as the process's language strings; the path.
inline std::wstring UseLanguageFile(const std::string& text, const wchar_t* name = L"toolkit_lang.rdb") {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name;
  {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << text;
  }
  GetLanguageDB().Open(path.c_str());
  return path;
}

}  // namespace ox::test
