// A DOM element of "Skin.xml" seen as a SkinElementView, and the command
// lookup of a theme.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include "core/skin/layout/control_desc.h"

namespace ox {

class SkinTheme;

class XmlElementView : public skin::SkinElementView {
 public:
  explicit XmlElementView(IXMLDOMElement* element) : element_(element) {}
  bool Attribute(std::wstring_view name, std::wstring* out) const override;
  bool HasAttributes() const override;
  std::wstring Name() const override;
  std::wstring Text() const override;
  bool HasChildren() const override;
  void ForEachChild(const std::function<bool(const skin::SkinElementView&)>& visit) const override;

 private:
  IXMLDOMElement* element_;
};

// Command names through the theme's command map (unknown names are added);
// 0 without a map.
skin::CommandLookup ThemeCommands(SkinTheme* theme);

}  // namespace ox
