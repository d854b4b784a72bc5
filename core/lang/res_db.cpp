/*
 * Finds, opens and serves the language file of the program. LoadLanguageDB drives the start: it
 * applies a pending install language, tries the file named in the profile, then searches the
 * Language folder, and shows an error if all fail. The profile holds bare file names, which are
 * joined to the Language folder on use. Lookups go through the one database that GetLanguageDB
 * returns.
 */
#include "core/lang/res_db.h"

#include <vector>

#include "core/lang/app_message.h"
#include "core/lang/language_choice.h"
#include "core/lang/text_format.h"
#include "core/util/wide.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

// Used as a default that marks a missing language.name, so FindLanguageFile can skip such a file.
constexpr wchar_t kNoLanguage[] = L"no.language.defined";

std::wstring LanguageFolder() { return GetProgramFolder() + L"Language\\"; }

std::wstring FileNamePart(const wchar_t* path) {
  std::wstring p = path;
  size_t slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

}  // namespace

BOOL CResDB::Open(const wchar_t* path) {
  // Its texts are read by the hundred as the windows are made (every menu
  // item, every skin text): each section is read once.
  ReadWholeSections(true);
  CConfigFile::Open(path);
  // Cleared first so that a ResDBVersion under [strings] cannot pass for the one in [Main], even
  // when the object is opened again.
  SetFallbackSection(nullptr);
  if (!GetPath().empty() && GetInt(L"Main", L"ResDBVersion", 0, 1, -1) != 0) {
    SetFallbackSection(L"strings");
    return TRUE;
  }
  ClearPath();
  return FALSE;
}

void CResDB::GetText(std::wstring* out, const wchar_t* key, const wchar_t* section,
                     const wchar_t* defaultValue) const {
  *out = GetString(section ? section : L"strings", key, defaultValue);
}

std::wstring CResDB::GetText(const wchar_t* key, const wchar_t* section,
                             const wchar_t* defaultValue) const {
  std::wstring text;
  GetText(&text, key, section, defaultValue);
  return text;
}

CResDB& GetLanguageDB() {
  static CResDB db;
  return db;
}

CResDB& GetMfgTestScript() {
  static CResDB script;
  return script;
}

// Widens the key byte by byte, so keys must be ASCII. A key without a text comes back as its own
// text, and null counts as an empty key.
std::wstring LanguageText(const char* key) {
  std::string k = key ? key : "";
  std::wstring wide(k.begin(), k.end());
  return GetLanguageDB().GetText(wide.c_str(), nullptr, wide.c_str());
}

BOOL FindLanguageFile(std::wstring* name, LANGID wanted, LANGID fallback) {
  const std::wstring folder = LanguageFolder();
  std::vector<std::u16string> listing;
  WIN32_FIND_DATAW data;
  if (UniqueFindHandle find(FindFirstFileW((folder + L"*.*").c_str(), &data)); find) {
    do {
      if (data.cFileName[0] == L'.') continue;
      listing.push_back(ToU16(data.cFileName));
    } while (FindNextFileW(find, &data));
  }
  SortLanguageListing(listing);

  std::vector<LanguageFileEntry> entries;
  for (const std::u16string& file : listing) {
    // Each candidate is opened in a database of its own, so the search leaves the shared one
    // untouched.
    CResDB db;
    std::wstring path = folder + ToWide(file);
    if (!db.Open(path.c_str())) continue;
    if (db.GetString(L"Main", L"language.name", kNoLanguage) == kNoLanguage) continue;
    entries.push_back({file, static_cast<uint32_t>(db.GetInt(L"Main", L"language.id", 0, 1, -1))});
  }
  std::optional<size_t> chosen = ChooseLanguageFile(entries, wanted, fallback);
  if (!chosen) return FALSE;
  *name = ToWide(entries[*chosen].name);
  return TRUE;
}

BOOL ApplyInstallLanguage() {
  CAppBase* app = GetApp();
  if (!app) return FALSE;
  UINT id = app->GetProfileInt(L"Languages", L"InstallLanguageId", 0);
  // Writing null removes the key. This happens before the id is checked, so a request that cannot
  // be met is not tried again at every start.
  app->WriteProfileString(L"Languages", L"InstallLanguageId", nullptr);
  LANGID language = static_cast<LANGID>(id & 0xFFFF);
  if (language == 0) return FALSE;
  std::wstring name;
  if (!FindLanguageFile(&name, language, language)) return FALSE;
  SetCurrentLanguage(name.c_str(), FALSE);
  return TRUE;
}

void GetLanguageFilePath(std::wstring* path) {
  path->clear();
  CAppBase* app = GetApp();
  if (!app) return;
  // Default is read first and serves as the default value for Current.
  std::wstring name = app->GetProfileString(
      L"Languages", L"Current", app->GetProfileString(L"Languages", L"Default", L"").c_str());
  if (!name.empty()) *path = LanguageFolder() + name;
}

std::wstring GetLanguageFilePath() {
  std::wstring path;
  GetLanguageFilePath(&path);
  return path;
}

void SetCurrentLanguage(const wchar_t* path, BOOL restart) {
  if (!path) return;
  if (CAppBase* app = GetApp()) {
    app->WriteProfileString(L"Languages", L"Current", FileNamePart(path).c_str());
    // Restart comes after the write, so the new run finds the new name.
    if (restart) app->Restart();
  }
}

BOOL LoadLanguageDB() {
  ApplyInstallLanguage();
  std::wstring path = GetLanguageFilePath();
  if (!path.empty() && GetLanguageDB().Open(path.c_str())) return TRUE;
  std::wstring name;
  // 1033 is 0x0409, US English, taken when no file matches the user's language.
  if (FindLanguageFile(&name, GetUserDefaultLangID(), 1033) &&
      GetLanguageDB().Open((LanguageFolder() + name).c_str())) {
    return TRUE;
  }
  std::wstring message = LoadResString(6);
  // String 6 comes from the resource libraries, which may have failed too, so a built-in text
  // remains.
  if (message.empty()) message = L"Unable to load localized resource.\n\nPlease reinstall the product.";
  AppMessageBox(message.c_str(), MB_ICONERROR, 0);
  return FALSE;
}

}  // namespace ox
