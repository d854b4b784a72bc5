// CXmlConfigFile: a configuration store over one XML document, read like
// the INI configuration files: sections are the children of the root
// element "VXConfig", named by their element name, and each section holds
// elements "n" whose attribute "k" is a key and "v" its value:
//
//   <VXConfig><DeviceTypes><n k="VCR"/></DeviceTypes>
//             <VCR.Codes><n k="Acme" v="V0012,V0047"/></VCR.Codes></VXConfig>
//
// Lookups walk the elements and compare names and attributes; no section
// or key ever becomes part of a query text. Documents come from packages
// that may have been downloaded, so they load without validation, external
// references or document type definitions. UI thread only.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <objidl.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/com/com.h"

namespace ox {

class CXmlConfigFile {
 public:
  CXmlConfigFile() = default;
  virtual ~CXmlConfigFile() = default;
  CXmlConfigFile(const CXmlConfigFile&) = delete;
  CXmlConfigFile& operator=(const CXmlConfigFile&) = delete;

  // The value of key in section of the INI file named by the file name (at
  // most 4096 characters); the default without a file name.
  virtual std::wstring ReadString(const wchar_t* section, const wchar_t* key,
                                  const wchar_t* defaultValue) const;
  // Translates the escapes \\ \n \r \t; a backslash before any other
  // character stays as it is.
  virtual void DecodeValue(std::wstring& value) const;

  void SetFileName(const wchar_t* name) { fileName_ = name ? name : L""; }
  const std::wstring& GetFileName() const { return fileName_; }
  // The section of lookups that name none.
  void SetDefaultSection(const wchar_t* section) { defaultSection_ = section ? section : L""; }

  // Replaces the document by the one the stream holds, read from its start.
  // False (and no document) for a null stream or a document that does not
  // load.
  bool LoadFromStream(IStream* stream);
  bool HasDocument() const { return document_ != nullptr; }
  void ReleaseDocument() { document_.Reset(); }

  // The "v" of the first "n" element with "k" equal to key in the sections
  // of that name (the default section for an empty or null section); the
  // default (empty for null) without a document, for an empty key, when no
  // element matches or when the first match has no "v".
  std::wstring GetString(const wchar_t* section, const wchar_t* key,
                         const wchar_t* defaultValue = nullptr) const;
  // The "k" values of the child elements of the first section of that name,
  // in document order, as many whole keys as a zero-separated list of
  // capacity characters holds (KeysThatFit); empty without a document, for
  // an empty section name or a missing section. Elements without a key are
  // left out.
  std::vector<std::wstring> GetSectionKeys(const wchar_t* section, size_t capacity) const;
  // The keys of GetSectionKeys, each with its GetString value, in one walk.
  std::vector<std::pair<std::wstring, std::wstring>> GetSectionValues(const wchar_t* section,
                                                                     size_t capacity) const;

 protected:
  std::wstring fileName_;
  std::wstring defaultSection_;
  ComPtr<IXMLDOMDocument> document_;
};

}  // namespace ox
