// A layout: what one skinned window shows. An ordered list of controls
// (later ones are drawn over earlier ones and hit first), the window's
// background tool (which also gives the design size "parent" anchors are
// measured against), and the window's minimum and default sizes. Built from
// a "VXLayout" element of "Skin.xml" by SkinTheme::CreateLayout. UI thread
// only.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/skin/layout/control.h"
#include "framework/com/com.h"

namespace ox {

class CVXLayout : public ComObject<CVXLayout, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXLayout, IUnknown>(IID_IUnknown)};

  // Reads a "VXLayout" element: its attributes, every "Control" child (a
  // control that fails to load is left out), then the controls' "AlignInfo"
  // anchors.
  HRESULT Load(SkinTheme* theme, IXMLDOMElement* element);
  // A new control from a "Control" element: E_NOTIMPL for an unknown type,
  // else the loader's result.
  static HRESULT CreateControl(SkinTheme* theme, IXMLDOMElement* element, ComPtr<CVXControl>* out);

  // The control entered last with that command id, or null (no reference).
  CVXControl* FindControl(uint32_t commandId) const;
  int IndexOf(const CVXControl* control) const;
  // index < 0 appends; a control already in the list stays where it is. A
  // non-zero command id enters the control by id (replacing an earlier one).
  HRESULT InsertControl(CVXControl* control, int index);
  // E_FAIL when it is not in the list.
  HRESULT RemoveControl(CVXControl* control);
  void SetOwner(IVXControlOwner* owner);

  std::wstring id;
  ComPtr<IVXDrawTool> background;
  std::vector<ComPtr<CVXControl>> controls;
  int32_t minWidth = 0, minHeight = 0;
  int32_t defWidth = 0, defHeight = 0;

 private:
  std::unordered_map<uint32_t, ComPtr<CVXControl>> byId_;
};

// The layout pass of a window's client rectangle: each control's anchors
// and limits, in layout order.
void RecalcLayoutControls(CVXLayout* layout, const RECT& client);
// Draws what a skinned window composes into dc: the background tool's first
// frame over client, then every control that is not hidden (when clip is
// given, only those that meet it). Each is drawn only where the controls
// after it leave it to be seen (outside their opaque pixels): the picture of
// each drawn whole over the ones before.
void DrawLayoutContent(CVXLayout* layout, HDC dc, const RECT& client, const RECT* clip);

}  // namespace ox
