/*
 * Loads an XML document through MSXML and answers section and key lookups by walking its elements
 * and comparing names. LoadFromStream must succeed first; until then the lookups give the default
 * or an empty list. They share one walk over the sections below the root, whose visitors return
 * false to end it early. INI reads go by the file name instead and need no document.
 */
#include "core/wizard/avdb/xml_config.h"

#include <map>

#include "core/config/config_value.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/theme/skin_xml.h"
#include "core/util/wide.h"
#include "core/wizard/avdb/av_codes.h"
#include "framework/com/bstr.h"
#include "framework/com/msxml.h"

namespace ox {
namespace {

// LoadFromStream does not check this name: a document with another root loads, yet has no
// sections.
constexpr wchar_t kRootName[] = L"VXConfig";

// Calls visit for each section element of that name below the root, in
// document order, until it returns false.
void ForEachSection(IXMLDOMDocument* document, const std::wstring& section,
                    const std::function<bool(IXMLDOMElement*)>& visit) {
  ComPtr<IXMLDOMElement> root;
  if (!document || section.empty() || document->get_documentElement(root.Put()) != S_OK || !root ||
      ElementName(root.Get()) != kRootName) {
    return;
  }
  ForEachChildElement(root.Get(), [&](IXMLDOMElement* element) {
    return ElementName(element) != section || visit(element);
  });
}

HRESULT SetDocumentProperty(IXMLDOMDocument2* document, const wchar_t* name, VARIANT value) {
  Bstr property(name);
  return document->setProperty(property.Get(), value);
}

}  // namespace

std::wstring CXmlConfigFile::ReadString(const wchar_t* section, const wchar_t* key,
                                        const wchar_t* defaultValue) const {
  const wchar_t* fallback = defaultValue ? defaultValue : L"";
  if (fileName_.empty()) return fallback;
  std::wstring buffer(4096, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), fileName_.c_str());
  // The call returns the length without the final zero, so "value" leaves 5 characters; a longer
  // value is cut at 4095.
  buffer.resize(n);
  return buffer;
}

void CXmlConfigFile::DecodeValue(std::wstring& value) const {
  std::u16string text = ToU16(value);
  // The ox:: is needed, since the member of the same name hides the free function.
  if (ox::DecodeValue(text)) value = ToWide(text);
}

bool CXmlConfigFile::LoadFromStream(IStream* stream) {
  // Dropped first, so each failure below leaves no document rather than the old one.
  document_.Reset();
  if (!stream) return false;
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CreateUntrustedXmlDocument(&document))) return false;
  ComPtr<IXMLDOMDocument2> document2;
  // A failure here is passed over: the lookups compare names and run no query.
  if (SUCCEEDED(document.QueryTo(kIidXmlDomDocument2, &document2))) {
    Bstr xpath(L"XPath");
    VARIANT language;
    VariantInit(&language);
    language.vt = VT_BSTR;
    language.bstrVal = xpath.Get();  // borrowed for the call
    SetDocumentProperty(document2.Get(), L"SelectionLanguage", language);
  }
  LARGE_INTEGER zero = {};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = stream;  // borrowed for the call
  VARIANT_BOOL ok = VARIANT_FALSE;
  // MSXML's load gives S_FALSE, a success code, for a document that does not parse, so FAILED
  // would miss it.
  if (document->load(source, &ok) != S_OK || ok != VARIANT_TRUE) return false;
  document_ = std::move(document);
  return true;
}

std::wstring CXmlConfigFile::GetString(const wchar_t* section, const wchar_t* key,
                                       const wchar_t* defaultValue) const {
  std::wstring result = defaultValue ? defaultValue : L"";
  if (!document_ || !key || !*key) return result;
  const std::wstring name = section && *section ? section : defaultSection_;
  bool decided = false;
  ForEachSection(document_.Get(), name, [&](IXMLDOMElement* sectionElement) {
    ForEachChildElement(sectionElement, [&](IXMLDOMElement* element) {
      std::wstring k;
      if (ElementName(element) != L"n" || FAILED(GetStringAttribute(element, L"k", &k)) || k != key)
        return true;
      // Set before v is read, so a first match without a v still ends the search and later
      // sections are not tried.
      decided = true;
      GetStringAttribute(element, L"v", &result);
      return false;
    });
    return !decided;
  });
  return result;
}

std::vector<std::wstring> CXmlConfigFile::GetSectionKeys(const wchar_t* section,
                                                         size_t capacity) const {
  std::vector<std::u16string> keys;
  if (!document_ || !section || !*section) return {};
  ForEachSection(document_.Get(), section, [&](IXMLDOMElement* sectionElement) {
    ForEachChildElement(sectionElement, [&](IXMLDOMElement* element) {
      // Unlike in GetString the element name is not checked, so a key can be listed that GetString
      // does not find.
      std::wstring k;
      // An empty key would end the zero-separated list; it is no key.
      if (SUCCEEDED(GetStringAttribute(element, L"k", &k)) && !k.empty()) keys.push_back(ToU16(k));
      return true;
    });
    return false;  // the first section of the name only
  });
  // Each key takes its length plus one, and the list one more for its end: CABLEBOX and VCR need 9
  // + 4 + 1 = 14, so a capacity of 13 keeps CABLEBOX alone.
  keys.resize(KeysThatFit(keys, capacity));
  std::vector<std::wstring> out;
  out.reserve(keys.size());
  for (const std::u16string& k : keys) out.push_back(ToWide(k));
  return out;
}

std::vector<std::pair<std::wstring, std::wstring>> CXmlConfigFile::GetSectionValues(
    const wchar_t* section, size_t capacity) const {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  std::vector<std::wstring> keys = GetSectionKeys(section, capacity);
  // This also stops a null section, which must not reach the std::wstring parameter of
  // ForEachSection.
  if (keys.empty()) return out;
  // The value of each key as GetString finds it: the first "n" of the key
  // in any section of the name decides, with or without a "v".
  std::map<std::wstring, std::wstring> values;
  ForEachSection(document_.Get(), section, [&](IXMLDOMElement* sectionElement) {
    ForEachChildElement(sectionElement, [&](IXMLDOMElement* element) {
      std::wstring k, v;
      if (ElementName(element) != L"n" || FAILED(GetStringAttribute(element, L"k", &k)) ||
          k.empty() || values.count(k)) {
        return true;
      }
      GetStringAttribute(element, L"v", &v);
      values.emplace(std::move(k), std::move(v));
      return true;
    });
    // Later sections are walked too, as in GetString, though the keys come from the first one
    // only.
    return true;
  });
  out.reserve(keys.size());
  for (std::wstring& k : keys) {
    auto it = values.find(k);
    // Copied, not moved: a key listed twice looks up the same entry again.
    std::wstring v = it == values.end() ? std::wstring() : it->second;
    out.emplace_back(std::move(k), std::move(v));
  }
  return out;
}

}  // namespace ox
