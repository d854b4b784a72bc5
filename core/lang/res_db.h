// The language string database (CResDB) and the choice of the language
// file at each run.
#pragma once

#include <windows.h>

#include <string>

#include "core/config/config_file.h"

namespace ox {

// A language string file: an INI file whose section "Main" has a non-zero
// "ResDBVersion"; every key missing from its section is looked up in
// "strings".
class CResDB : public CConfigFile {
 public:
  // TRUE for a valid file (the fallback section becomes "strings"); on
  // failure the path is cleared.
  BOOL Open(const wchar_t* path) override;
  // The text of key in section (null: "strings"), else defaultValue.
  void GetText(std::wstring* out, const wchar_t* key, const wchar_t* section = nullptr,
               const wchar_t* defaultValue = nullptr) const;
  std::wstring GetText(const wchar_t* key, const wchar_t* section = nullptr,
                       const wchar_t* defaultValue = nullptr) const;
};

// The process-wide language string database.
CResDB& GetLanguageDB();
// The manufacturing test's script (sections per test step), opened by the
// manufacturing-test pages; holds nothing (every text empty) otherwise.
CResDB& GetMfgTestScript();
// Its text of key (ASCII) in "strings"; the key itself when there is none.
std::wstring LanguageText(const char* key);

// The first step of every run: the install language, then the stored
// current file, then the user's language with US English as the fallback;
// when no file loads, the message of resource string 6 and FALSE.
BOOL LoadLanguageDB();

// Searches the "Language" folder of the program folder (sorted by name,
// ignoring case) for the file of the wanted language (see
// ChooseLanguageFile); its file name in out.
BOOL FindLanguageFile(std::wstring* name, LANGID wanted, LANGID fallback);

// Applies Languages/InstallLanguageId once (the value is deleted).
BOOL ApplyInstallLanguage();

// The current language file: Languages/Current (default Languages/Default)
// in the "Language" folder; empty when not set.
void GetLanguageFilePath(std::wstring* path);
std::wstring GetLanguageFilePath();

// Stores the file name part of path as Languages/Current; with restart the
// application runs again.
void SetCurrentLanguage(const wchar_t* path, BOOL restart);

}  // namespace ox
