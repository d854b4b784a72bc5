/*
 * Adapts DOM elements and a theme's command map to the interfaces the layout reader takes, holding
 * plain pointers whose targets must outlive the adapters.
 */
#include "core/skin/layout/xml_view.h"

#include "core/settings/command_ids.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/theme/skin_xml.h"

namespace ox {

bool XmlElementView::Attribute(std::wstring_view name, std::wstring* out) const {
  return SUCCEEDED(GetStringAttribute(element_, std::wstring(name).c_str(), out));
}

// The ox:: is needed: unqualified, the name would find this member, not the free function.
bool XmlElementView::HasAttributes() const { return ox::HasAttributes(element_); }
std::wstring XmlElementView::Name() const { return ElementName(element_); }
std::wstring XmlElementView::Text() const { return ElementText(element_); }
bool XmlElementView::HasChildren() const { return HasChildNodes(element_); }

void XmlElementView::ForEachChild(
    const std::function<bool(const skin::SkinElementView&)>& visit) const {
  ForEachChildElement(element_, [&](IXMLDOMElement* child) {
    // The view lives on the stack for one visit, so a visitor must not keep its address.
    const XmlElementView view(child);
    return visit(view);
  });
}

skin::CommandLookup ThemeCommands(SkinTheme* theme) {
  CommandIdMap* map = theme ? theme->commands() : nullptr;
  // Captures the map, not the theme; a null theme yields 0 for every name.
  return [map](std::wstring_view name) -> uint32_t {
    if (!map) return 0;
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return map->Lookup(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()),
                       true);
  };
}

}  // namespace ox
