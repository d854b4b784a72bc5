// What a "VXLayout" element and its "Control" elements of "Skin.xml" say,
// read into plain records before any control, tool or window exists.
// Portable: the elements come through SkinElementView (the DOM in the
// program, a small tree in tests and the fuzz target). Tool ids stay names
// here (the theme resolves them); command names become ids at once, in
// document order, through the caller's command lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skin/layout/geometry.h"

namespace ox::skin {

// A read-only view of one element.
class SkinElementView {
 public:
  virtual ~SkinElementView() = default;
  // The attribute's text; false when the element has none of that name.
  virtual bool Attribute(std::wstring_view name, std::wstring* out) const = 0;
  virtual bool HasAttributes() const = 0;
  virtual std::wstring Name() const = 0;
  virtual std::wstring Text() const = 0;
  virtual bool HasChildren() const = 0;
  // Each child element in document order until visit returns false.
  virtual void ForEachChild(const std::function<bool(const SkinElementView&)>& visit) const = 0;
};

// Resolves a command name to its id (unknown names get the next free id).
using CommandLookup = std::function<uint32_t(std::wstring_view name)>;

// Control classes by their "type".
enum class ControlType { kButton, kCheckBox, kLabel, kSlider, kProgress };

struct OverlayDesc {
  std::wstring toolId;  // empty: an empty overlay entry
  Rect margins;
};

struct StyleDesc {
  std::wstring name;
  std::wstring foregroundId;  // empty: none
  std::wstring backgroundId;
};

struct ControlDesc {
  ControlType type = ControlType::kButton;
  std::wstring id;
  uint32_t commandId = 0;  // 16 bits, as the controls keep it
  std::wstring backgroundId;
  std::wstring foregroundId;
  uint32_t flags = 0;
  int32_t hitTestCode = -1;
  std::wstring text;
  Rect rect;
  Rect fgMargins;
  uint32_t state = 0;
  AnchorBlock anchors;
  int32_t alignRefs[4] = {-1, -1, -1, -1};  // left, right, top, bottom
  std::vector<StyleDesc> styles;
  std::vector<OverlayDesc> overlays;
  // Sliders.
  bool vertical = false;
  std::wstring trackImage;  // "image.mask"
};

// Result codes (HRESULT values, so the Windows side hands them on).
inline constexpr int32_t kDescOk = 0;
inline constexpr int32_t kDescFail = static_cast<int32_t>(0x80004005);      // E_FAIL
inline constexpr int32_t kDescNotImpl = static_cast<int32_t>(0x80004001);   // E_NOTIMPL

// The type of a "Control" element: kDescOk, kDescFail without "type",
// kDescNotImpl for a type that is no control class.
int32_t ReadControlType(const SkinElementView& element, ControlType* out);
// Reads a whole "Control" element. Stops at the first failing part (a
// missing "id", a "ResizeInfo" with an unknown edge or reference, a
// "StyleInfo" without "id") and returns kDescFail.
int32_t ReadControlDesc(const SkinElementView& element, const CommandLookup& commands,
                        ControlDesc* out);

struct LayoutDesc {
  std::wstring id;
  std::wstring backgroundId;
  int32_t minWidth = 0, minHeight = 0;
  int32_t defWidth = 0, defHeight = 0;
};
// The attributes of a "VXLayout" element ("id" required).
int32_t ReadLayoutDesc(const SkinElementView& element, LayoutDesc* out);

}  // namespace ox::skin
