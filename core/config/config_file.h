// CConfigFile: an INI file read through the system's private-profile
// functions, with a fallback section for missing keys, the placeholders
// "#ProductName#" and "#SoftwareName#" replaced in every value, and the
// backslash escapes of values decoded (config_value.h).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ox {

class CConfigFile {
 public:
  CConfigFile();
  explicit CConfigFile(const wchar_t* path);
  virtual ~CConfigFile();

  // Stores the path; TRUE when it is not empty and the file has a section.
  virtual BOOL Open(const wchar_t* path);
  const std::wstring& GetPath() const { return path_; }
  void ClearPath() { path_.clear(); }

  void SetFallbackSection(const wchar_t* section) { fallback_ = section ? section : L""; }
  const std::wstring& GetFallbackSection() const { return fallback_; }

  // A null text means empty (no replacement).
  void SetProductName(const wchar_t* name) { product_ = name ? name : L""; }
  void SetSoftwareName(const wchar_t* name) { software_ = name ? name : L""; }

  // Reads each section whole at its first use and answers from memory
  // after that, as the key-by-key read would (for a file that does not
  // change while it is read: a language file). Opening a file forgets
  // what was read.
  void ReadWholeSections(bool on);

  // The raw read (cut at 4095 characters) with the placeholders replaced.
  virtual std::wstring ReadString(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* defaultValue) const;
  // The escape decoding of a value that was read.
  virtual void DecodeValue(std::wstring& value) const;

  // The key of section; when section is null or empty, or the key is
  // missing from it, the key of the fallback section (when set) with the
  // caller's default, else that default. Decoded.
  std::wstring GetString(const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultValue = nullptr) const;
  // GetString parsed with ParseConfigInt, else defaultValue; clamped to
  // [min, max] when max >= min.
  int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue, int min, int max) const;
  // The section's key names (or all section names) as zero-terminated names
  // ended by an extra zero, read with a buffer of size characters.
  std::wstring GetKeyNames(const wchar_t* section, int size) const;
  std::wstring GetSectionNames(int size) const;
  BOOL WriteInt(const wchar_t* section, const wchar_t* key, int value) const;
  BOOL WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value) const;
  // Writes every key of source's section (its GetString value) into this file.
  void CopySection(const CConfigFile& source, const wchar_t* section) const;

 private:
  std::wstring path_;
  std::wstring fallback_;
  std::wstring product_;
  std::wstring software_;
  // Section (lower case) to its keys (lower case) and values, while
  // ReadWholeSections is on (null otherwise).
  struct SectionCache;
  std::shared_ptr<SectionCache> sections_;
  // The value of key in section from the section's read; false when the
  // section has no such key.
  bool ReadFromSection(const wchar_t* section, const wchar_t* key, std::wstring* value) const;
};

// The names of a list of zero-terminated names ended by an extra zero.
std::vector<std::wstring> SplitNameList(const std::wstring& list);

}  // namespace ox
