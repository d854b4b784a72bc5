/*
 * Reads attributes, names and text from MSXML nodes and finds elements by path. The typed getters
 * share one route: fetch the attribute's text, then hand it to a parser of the value syntax. The
 * path functions split the path and recurse over child elements, where a visitor's false ends the
 * walk at every level. An element passed to a visitor is held by the walk only during the call, so
 * a visitor that keeps it must take its own reference.
 */
#include "core/skin/theme/skin_xml.h"

#include <cwchar>
#include <vector>

#include "framework/com/bstr.h"

namespace ox {
namespace {

// The attribute's text; false when the element has no such attribute.
bool AttributeText(IXMLDOMElement* element, const wchar_t* name, std::wstring* out) {
  if (!element || !name) return false;
  Bstr bname(name);
  VARIANT v;
  VariantInit(&v);
  const HRESULT hr = element->getAttribute(bname.Get(), &v);
  bool found = false;
  // For an absent attribute getAttribute returns S_FALSE, which SUCCEEDED would accept, so S_OK is
  // required. An attribute that is present but empty counts as found.
  if (hr == S_OK && v.vt == VT_BSTR) {
    *out = v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
    found = true;
  }
  // Frees the string held by the variant, so it must come after the copy into out.
  VariantClear(&v);
  return found;
}

// Empty parts are dropped: "/a//b/" gives "a" and "b", and "/" gives nothing. Callers must stop on
// an empty result, because WalkPath reads parts[depth] without a check.
std::vector<std::wstring> SplitPath(const wchar_t* path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Walks the elements below node named by parts[depth...]; visit returns
// false to stop.
bool WalkPath(IXMLDOMNode* node, const std::vector<std::wstring>& parts, size_t depth,
              const std::function<bool(IXMLDOMElement*)>& visit) {
  return ForEachChildElement(node, [&](IXMLDOMElement* child) {
    // Returning true moves on to the next sibling. Siblings with the same name are all entered, so
    // a path can lead to many elements.
    if (ElementName(child) != parts[depth]) return true;
    if (depth + 1 == parts.size()) return visit(child);
    return WalkPath(child, parts, depth + 1, visit);
  });
}

}  // namespace

namespace {

// The attribute's text through a parser of the value syntax.
template <class T, class Parse>
HRESULT ParsedAttribute(IXMLDOMElement* element, const wchar_t* name, T* out, Parse parse) {
  std::wstring text;
  // An absent attribute and a rejected value both end as E_FAIL; the caller cannot tell them
  // apart.
  if (!AttributeText(element, name, &text)) return E_FAIL;
  return parse(text, out) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GetStringAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring* out) {
  std::wstring text;
  if (!AttributeText(element, name, &text)) return E_FAIL;
  *out = std::move(text);
  return S_OK;
}

HRESULT GetNumberAttribute(IXMLDOMElement* element, const wchar_t* name, int32_t* out) {
  return ParsedAttribute(element, name, out, ParseSkinNumber);
}

// Keeps the bits of the signed result: "#FFFFFFFF" is parsed as -1 and stored as 0xFFFFFFFF.
// Decimal text is still held at 2147483647.
HRESULT GetColorAttribute(IXMLDOMElement* element, const wchar_t* name, uint32_t* out) {
  int32_t v = 0;
  const HRESULT hr = GetNumberAttribute(element, name, &v);
  if (SUCCEEDED(hr)) *out = uint32_t(v);
  return hr;
}

HRESULT GetBoolAttribute(IXMLDOMElement* element, const wchar_t* name, bool* out) {
  return ParsedAttribute(element, name, out, ParseSkinBool);
}

HRESULT GetRealAttribute(IXMLDOMElement* element, const wchar_t* name, double* out) {
  return ParsedAttribute(element, name, out, ParseSkinReal);
}

// The value passed in is the starting state: with 4 preset, "Hot" gives 12. An attribute that is
// present but empty succeeds and keeps the preset.
HRESULT GetStateListAttribute(IXMLDOMElement* element, const wchar_t* name, int32_t* inOut) {
  return ParsedAttribute(element, name, inOut, ParseStateList);
}

std::wstring ElementName(IXMLDOMNode* node) {
  Bstr name;
  // The empty result for a null node or a failed call matches no path part, since SplitPath yields
  // no empty ones.
  if (!node || node->get_nodeName(name.Put()) != S_OK) return std::wstring();
  return name.str();
}

std::wstring ElementText(IXMLDOMNode* node) {
  Bstr text;
  if (!node || node->get_text(text.Put()) != S_OK) return std::wstring();
  return text.str();
}

// Text and comment nodes count as well, so true does not mean that ForEachChildElement will visit
// anything.
bool HasChildNodes(IXMLDOMNode* node) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return node && node->hasChildNodes(&has) == S_OK && has == VARIANT_TRUE;
}

bool HasAttributes(IXMLDOMElement* element) {
  if (!element) return false;
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  long n = 0;
  return element->get_attributes(attributes.Put()) == S_OK && attributes &&
         attributes->get_length(&n) == S_OK && n > 0;
}

bool ForEachChildElement(IXMLDOMNode* parent, const std::function<bool(IXMLDOMElement*)>& visit) {
  if (!parent) return true;
  ComPtr<IXMLDOMNode> node;
  // A parent without children gives S_FALSE here, which counts as a completed walk.
  if (parent->get_firstChild(node.Put()) != S_OK) return true;
  while (node) {
    DOMNodeType type = NODE_INVALID;
    if (node->get_nodeType(&type) == S_OK && type == NODE_ELEMENT) {
      ComPtr<IXMLDOMElement> element;
      if (SUCCEEDED(node.QueryTo(IID_IXMLDOMElement, &element)) && element && !visit(element.Get())) {
        return false;
      }
    }
    ComPtr<IXMLDOMNode> next;
    // The sibling is read after the visit, so a visitor that removes the current node from the
    // tree cuts the walk short. After the last node the call gives S_FALSE and the loop ends.
    if (node->get_nextSibling(next.Put()) != S_OK) break;
    node = std::move(next);
  }
  return true;
}

void ForEachElementAtPath(IXMLDOMDocument* document, const wchar_t* path,
                          const std::function<void(IXMLDOMElement*)>& visit) {
  if (!document || !path) return;
  const std::vector<std::wstring> parts = SplitPath(path);
  if (parts.empty()) return;
  // The walk starts at the document node, so the first part is compared with the document element
  // itself.
  WalkPath(document, parts, 0, [&](IXMLDOMElement* e) {
    visit(e);
    return true;
  });
}

HRESULT FindElementById(IXMLDOMDocument* document, const wchar_t* path, const wchar_t* id,
                        ComPtr<IXMLDOMElement>* out) {
  if (!out) return E_POINTER;
  // Cleared before the other checks, so a failed search does not leave an earlier element in out,
  // unlike the attribute getters, which keep their output.
  out->Reset();
  if (!document) return E_POINTER;
  // An empty id is refused here, so an element with id="" cannot be returned.
  if (!path || !id || !*id || std::wcschr(id, L'"')) return E_FAIL;
  const std::vector<std::wstring> parts = SplitPath(path);
  if (parts.empty()) return E_FAIL;
  WalkPath(document, parts, 0, [&](IXMLDOMElement* e) {
    std::wstring value;
    if (AttributeText(e, L"id", &value) && value == id) {
      *out = RetainCom(e);
      return false;
    }
    return true;
  });
  return *out ? S_OK : E_FAIL;
}

}  // namespace ox
