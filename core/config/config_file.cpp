/*
 * Reads and writes an INI file through the Windows profile functions. A read goes from GetInt or
 * GetString to ReadString, which asks Windows for the single key or, when whole sections are on,
 * looks in a cache filled one section at a time. Placeholders are replaced in ReadString and
 * encoded values decoded in GetString, so callers get finished text. Writes go straight to the
 * file: a section already cached keeps its values until Open or ReadWholeSections starts a new
 * cache.
 */
#include "core/config/config_file.h"

#include <mutex>

#include "core/config/config_value.h"
#include "core/util/wide.h"
#include "framework/app/profile_section.h"

namespace ox {
namespace {

// Passed as the default to tell a missing key from an empty one. It has to come through
// ReplacePlaceholders unchanged, or GetString would take it for a real value.
constexpr wchar_t kMissing[] = L"#$@%";
// Counted in characters with the closing zero, so a value has at most 4095. The cached path cuts
// to the same length.
constexpr DWORD kValueBuffer = 4096;
// Enough for the first section's name to show that there is one (a longer
// list comes back cut, which answers the same question).
constexpr DWORD kSectionProbe = 256;

// Profile names ignore case, so the cache stores and looks up lower-case names. The length is
// passed because a key inside a "key=value" line ends at the equals sign, not at a zero.
std::wstring Lower(const wchar_t* text, size_t length) {
  std::wstring lower(text, length);
  if (!lower.empty()) CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
  return lower;
}

}  // namespace

// The lock guards the map, which is filled from const read methods. Both levels are keyed by
// lower-case names.
struct CConfigFile::SectionCache {
  std::mutex lock;
  std::map<std::wstring, std::map<std::wstring, std::wstring>> sections;
};

namespace {

// The keys of a section as GetPrivateProfileSectionW lists them
// ("key=value" strings ended by an extra zero): the first of a name wins,
// and a value in matching quotes loses them, as a read of the key gives it.
std::map<std::wstring, std::wstring> ParseSection(const std::vector<wchar_t>& list) {
  std::map<std::wstring, std::wstring> keys;
  // An empty string ends the list, so the list must contain at least that zero.
  for (const wchar_t* line = list.data(); *line; line += wcslen(line) + 1) {
    const wchar_t* equals = wcschr(line, L'=');
    // A line without an equals sign counts as a key with an empty value.
    const size_t nameLength = equals ? static_cast<size_t>(equals - line) : wcslen(line);
    std::wstring value = equals ? std::wstring(equals + 1) : std::wstring();
    // The size check keeps a lone quote from being taken for a pair.
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    keys.emplace(Lower(line, nameLength), std::move(value));
  }
  return keys;
}

}  // namespace

CConfigFile::CConfigFile() = default;
CConfigFile::CConfigFile(const wchar_t* path) { Open(path); }
CConfigFile::~CConfigFile() = default;

void CConfigFile::ReadWholeSections(bool on) {
  // Switching on starts with an empty cache even if one was in use, which also serves to read the
  // file afresh.
  sections_ = on ? std::make_shared<SectionCache>() : nullptr;
}

// Needs sections_ to be set. Returns false and leaves value alone if the key is missing.
bool CConfigFile::ReadFromSection(const wchar_t* section, const wchar_t* key,
                                  std::wstring* value) const {
  std::shared_ptr<SectionCache> cache = sections_;
  // Held during the file read as well, so two threads asking for one section do not both read it.
  std::lock_guard<std::mutex> hold(cache->lock);
  const std::wstring name = Lower(section, wcslen(section));
  auto found = cache->sections.find(name);
  if (found == cache->sections.end()) {
    // Read whole: a section that does not fit is read again with more room.
    const std::vector<wchar_t> list = ReadProfileSection(path_.c_str(), section, 64 * 1024);
    // A section without keys is stored too, as an empty map, and is not read from the file again.
    found = cache->sections.emplace(name, ParseSection(list)).first;
  }
  auto item = found->second.find(Lower(key, wcslen(key)));
  if (item == found->second.end()) return false;
  *value = item->second.substr(0, kValueBuffer - 1);
  return true;
}

// The path is kept even when the result is FALSE, so a file that does not exist yet can still be
// written to.
BOOL CConfigFile::Open(const wchar_t* path) {
  // The cached sections belong to the previous path.
  if (sections_) sections_ = std::make_shared<SectionCache>();
  path_ = path ? path : L"";
  if (path_.empty()) return FALSE;
  wchar_t names[kSectionProbe] = {};
  DWORD n = GetPrivateProfileSectionNamesW(names, kSectionProbe, path_.c_str());
  return n > 0 && names[0] != L'\0';
}

std::wstring CConfigFile::ReadString(const wchar_t* section, const wchar_t* key,
                                     const wchar_t* defaultValue) const {
  if (!defaultValue) defaultValue = L"";
  std::wstring value;
  if (path_.empty() || !section || !key) {
    value = defaultValue;
  } else if (sections_) {
    if (!ReadFromSection(section, key, &value)) value = defaultValue;
  } else {
    wchar_t buffer[kValueBuffer];
    // The count leaves out the closing zero, so it is the exact length to copy.
    DWORD n = GetPrivateProfileStringW(section, key, defaultValue, buffer, kValueBuffer,
                                       path_.c_str());
    value.assign(buffer, n);
  }
  return ToWide(ReplacePlaceholders(AsU16(value), AsU16(product_), AsU16(software_)));
}

void CConfigFile::DecodeValue(std::wstring& value) const {
  std::u16string text = ToU16(value);
  // The qualifier is needed because the member of the same name hides the free function. Text that
  // is not decoded stays as it was.
  if (ox::DecodeValue(text)) value = ToWide(text);
}

std::wstring CConfigFile::GetString(const wchar_t* section, const wchar_t* key,
                                    const wchar_t* defaultValue) const {
  std::wstring value;
  if (section && *section) {
    value = ReadString(section, key, kMissing);
    // A key that is present but empty is returned as it is; only a missing one leads to the
    // fallback section.
    if (value != kMissing) {
      DecodeValue(value);
      return value;
    }
  }
  if (!fallback_.empty()) {
    value = ReadString(fallback_.c_str(), key, defaultValue);
  } else {
    value = defaultValue ? defaultValue : L"";
  }
  // The caller's default is decoded here too, just like a value from the file.
  DecodeValue(value);
  return value;
}

int CConfigFile::GetInt(const wchar_t* section, const wchar_t* key, int defaultValue, int min,
                        int max) const {
  std::wstring text = GetString(section, key, nullptr);
  int value = defaultValue;
  // The default is set again because a failed parse may have changed value. It then passes through
  // the clamp like any other number.
  if (!ParseConfigInt(AsU16(text), &value)) value = defaultValue;
  return ClampConfigInt(value, min, max);
}

std::wstring CConfigFile::GetKeyNames(const wchar_t* section, int size) const {
  if (path_.empty() || size <= 2) return std::wstring(2, L'\0');
  std::wstring buffer(size, L'\0');
  // A null key makes Windows list the section's key names, each ended by a zero. Failure and an
  // empty section both give two zeros, an empty list.
  DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), size, path_.c_str());
  if (n == 0) return std::wstring(2, L'\0');
  buffer.resize(n);
  buffer.push_back(L'\0');
  return buffer;
}

std::wstring CConfigFile::GetSectionNames(int size) const {
  if (path_.empty() || size <= 2) return std::wstring(2, L'\0');
  std::wstring buffer(size, L'\0');
  DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), size, path_.c_str());
  if (n == 0) return std::wstring(2, L'\0');
  buffer.resize(n);
  buffer.push_back(L'\0');
  return buffer;
}

BOOL CConfigFile::WriteInt(const wchar_t* section, const wchar_t* key, int value) const {
  return WriteString(section, key, std::to_wstring(value).c_str());
}

BOOL CConfigFile::WriteString(const wchar_t* section, const wchar_t* key,
                              const wchar_t* value) const {
  if (path_.empty()) return FALSE;
  // Windows deletes the key if value is null, and the whole section if key is null.
  return WritePrivateProfileStringW(section, key, value, path_.c_str());
}

void CConfigFile::CopySection(const CConfigFile& source, const wchar_t* section) const {
  for (const std::wstring& key : SplitNameList(source.GetKeyNames(section, 32767))) {
    // Values arrive with placeholders replaced and decoding done, so the copy holds the plain text
    // and not the source's raw entry.
    std::wstring value = source.GetString(section, key.c_str(), nullptr);
    WriteString(section, key.c_str(), value.c_str());
  }
}

// Stops at the first empty name: "A", zero, "B", zero, zero gives A and B. A last name without its
// zero is still taken.
std::vector<std::wstring> SplitNameList(const std::wstring& list) {
  std::vector<std::wstring> names;
  size_t pos = 0;
  while (pos < list.size() && list[pos] != L'\0') {
    size_t end = list.find(L'\0', pos);
    if (end == std::wstring::npos) end = list.size();
    names.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return names;
}

}  // namespace ox
