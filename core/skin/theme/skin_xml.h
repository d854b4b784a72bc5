// Reading skin elements of "Skin.xml" (an MSXML DOM): attributes by the
// value syntax of skin_values.h, element text and children. Each attribute
// helper returns S_OK, or E_FAIL when the element has no such attribute or
// its value is not valid for the kind (the output is then unchanged).
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/skin/theme/skin_values.h"
#include "framework/com/com.h"

namespace ox {

HRESULT GetStringAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring* out);
HRESULT GetNumberAttribute(IXMLDOMElement* element, const wchar_t* name, int32_t* out);
// A number attribute taken as an unsigned 32-bit value (colours, masks).
HRESULT GetColorAttribute(IXMLDOMElement* element, const wchar_t* name, uint32_t* out);
HRESULT GetBoolAttribute(IXMLDOMElement* element, const wchar_t* name, bool* out);
HRESULT GetRealAttribute(IXMLDOMElement* element, const wchar_t* name, double* out);
// A state list attribute (ParseStateList); an absent attribute is E_FAIL.
HRESULT GetStateListAttribute(IXMLDOMElement* element, const wchar_t* name, int32_t* inOut);

// The element's name (tag) and text content.
std::wstring ElementName(IXMLDOMNode* node);
std::wstring ElementText(IXMLDOMNode* node);
// Whether the element has any child node / any attribute.
bool HasChildNodes(IXMLDOMNode* node);
bool HasAttributes(IXMLDOMElement* element);

// Calls visit for each child element in document order (text, comments and
// other nodes are skipped) until it returns false. Returns false when a
// visit stopped the walk.
bool ForEachChildElement(IXMLDOMNode* parent, const std::function<bool(IXMLDOMElement*)>& visit);

// The first element at a slash-separated path of element names below the
// document ("VXTheme/VXStyle/ImageList": the document element named
// "VXTheme", its children "VXStyle", theirs "ImageList") whose "id"
// attribute equals id exactly. The ids of the file are compared, never put
// into a query; an id holding a double quote is never found.
HRESULT FindElementById(IXMLDOMDocument* document, const wchar_t* path, const wchar_t* id,
                        ComPtr<IXMLDOMElement>* out);
// Every element at a path, in document order.
void ForEachElementAtPath(IXMLDOMDocument* document, const wchar_t* path,
                          const std::function<void(IXMLDOMElement*)>& visit);

}  // namespace ox
