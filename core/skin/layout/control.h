// Skin controls: a rectangle in the owner window's client coordinates with
// a background tool (also the source of its hit region), a foreground tool,
// overlay tools, a state word, a command id, edge anchors and an optional
// window hit-test code. Controls own no window: the window that shows them
// (their owner, IVXControlOwner) draws them, routes the mouse to them and
// receives what they announce. Buttons post WM_COMMAND with their command
// id to that window; every control hands its notification records (click,
// state change, slider position) to the owner's notification handler.
// UI thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <msxml2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/skin/draw/draw_tool.h"
#include "core/skin/layout/control_desc.h"
#include "core/skin/layout/geometry.h"
#include "framework/com/com.h"
#include "framework/gdi/gdi.h"

namespace ox {

class SkinTheme;
class CVXLayout;

// The largest a control may be: the largest window of this desktop (the
// maximum tracking size, or the virtual screen when larger). A skin's
// control past it is left out of its layout (with a log line); one that
// anchors stretch past it is hit as its rectangle.
SIZE ControlSizeLimits();

// Notification codes of skin controls (idFrom is the command id).
inline constexpr UINT kControlNotifyClick = NM_CLICK;                 // -2
inline constexpr UINT kControlNotifyState = static_cast<UINT>(-98);   // ControlStateNotify
inline constexpr UINT kControlNotifySliderPos = static_cast<UINT>(-97);  // SliderPosNotify

struct ControlStateNotify {
  NMHDR hdr;
  uint32_t oldState;
  uint32_t newState;
};

struct SliderPosNotify {
  NMHDR hdr;
  int32_t pos;
  int32_t min;
  int32_t max;
};

// The window that shows controls (the skinned window). Not counted: the
// window clears the owner of its controls when it drops them.
class IVXControlOwner {
 public:
  // The window commands are posted to; null without one.
  virtual HWND GetControlWindow() const = 0;
  // Repaints rect (client coordinates) at once.
  virtual void RedrawNow(const RECT& rect) = 0;
  // Repaints everything now (immediate) or invalidates rect (null: all).
  virtual void RedrawRect(BOOL immediate, const RECT* rect) = 0;
  // The notification handler: a control's record, its result.
  virtual LRESULT OnControlNotify(NMHDR* header) = 0;

 protected:
  ~IVXControlOwner() = default;
};

inline RECT ToRECT(const skin::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline skin::Rect FromRECT(const RECT& r) {
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

// QueryInterface answers IID_IUnknown only.
class CVXControl : public ComObject<CVXControl, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXControl, IUnknown>(IID_IUnknown)};

  struct Style {
    std::wstring name;
    ComPtr<IVXDrawTool> foreground;
    ComPtr<IVXDrawTool> background;
  };

  CVXControl();
  ~CVXControl() override;

  // Reads a "Control" element (tools through the theme, command names
  // through its command map). S_OK, or the error of the first failing part;
  // E_INVALIDARG for a size past ControlSizeLimits.
  HRESULT Load(SkinTheme* theme, IXMLDOMElement* element);
  // Takes what a "Control" element said; tool ids are resolved through the
  // theme (a missing tool leaves its slot empty).
  virtual HRESULT Apply(SkinTheme* theme, const skin::ControlDesc& desc);

  // Turns "AlignInfo" references into anchors that keep the loaded
  // distances; E_FAIL at the first reference it cannot resolve.
  virtual HRESULT ResolveAlign(CVXLayout* layout);
  // The layout pass: anchors and limits against the parent's client
  // rectangle. S_OK when an anchor applied, else E_FAIL.
  virtual HRESULT Recalc(const RECT* parent, CVXLayout* layout);
  virtual BOOL HitTest(POINT pt);
  virtual BOOL HitTestFiltered(POINT pt, uint32_t filter);
  virtual void Draw(HDC dc);
  // The part of what Draw draws that hides whatever lies beneath it: the
  // opaque pixels of its background in its state (every kind of control
  // draws its background first, over its rectangle, and the rest over it).
  // A region in the layout's coordinates, the caller's; null when no part
  // is known to be opaque.
  HRGN CreateCoverRegion() const;
  // state = (state & ~mask) | bits; TRUE when it changed (then repainted
  // and announced to the owner).
  virtual BOOL SetState(uint32_t mask, uint32_t bits);
  virtual void SetText(const wchar_t* text);
  // Mouse (client coordinates). OnButtonDown TRUE: the window tracks the
  // press.
  virtual BOOL OnButtonDown(POINT pt) { return FALSE; }
  virtual BOOL OnButtonUp(POINT pt) { return FALSE; }
  virtual void OnMouseMove(POINT pt, BOOL buttonDown) {}
  virtual void RebuildRegion();
  // Copies id, tools, overlays (into the target's existing entries),
  // margins, rectangle and text into target.
  virtual HRESULT CopyTo(CVXControl* target);
  // Whether presses may target the control (labels are see-through).
  virtual bool IsClickable() const { return true; }

  void SetBackgroundTool(IVXDrawTool* tool);
  void SetForegroundTool(IVXDrawTool* tool);
  // Applies a named style (names compared without regard to case).
  BOOL SetStyle(const wchar_t* name);
  void SetForegroundMargins(int left, int top, int right, int bottom);
  void ModifyFlags(uint32_t mask, BOOL set);
  uint32_t TestFlags(uint32_t mask) const { return flags & mask; }
  void SetMinArrangeWidth(int width) { minArrangeWidth = width; }
  int GetMinArrangeWidth() const { return minArrangeWidth; }
  std::wstring GetText() const { return text; }
  void SetOwner(IVXControlOwner* window) { owner = window; }
  // Whether the control has something to draw (for hit filter 1).
  bool HasTools() const;

  std::wstring id;
  ComPtr<IVXDrawTool> background;
  ComPtr<IVXDrawTool> foreground;
  std::vector<ComPtr<IVXDrawTool>> overlays;  // entries may be null
  CRgn region;                                // control coordinates; null: the rect
  RECT rect = {};
  RECT fgMargins = {};
  std::vector<RECT> overlayMargins;
  uint32_t state = 0;
  skin::AnchorBlock anchors;
  int32_t alignRefs[4] = {-1, -1, -1, -1};  // left, right, top, bottom
  std::vector<Style> styles;
  IVXControlOwner* owner = nullptr;
  uint16_t commandId = 0;
  int32_t hitTestCode = -1;
  std::wstring text;
  std::wstring currentStyle;
  uint32_t flags = 0;
  BOOL firedBySelf = FALSE;
  int minArrangeWidth = -1;
  int updateInterval = 0;

 protected:
  // Hands a record to the owner's notification handler (0 without owner).
  LRESULT Notify(NMHDR* header);
  NMHDR Header(UINT code) const;
  void RedrawNow(const RECT& r);
  void Invalidate(const RECT& r);
};

class CVXButtonControl : public CVXControl {
 public:
  BOOL OnButtonDown(POINT) override { return TRUE; }
  // Fires when released over the control (hit with no filter).
  BOOL OnButtonUp(POINT pt) override;
  // The click: the record to the owner, then WM_COMMAND (the command id,
  // lParam 0) posted to the owner window.
  virtual void Fire();
};

// Toggles Selected, then clicks (so a command handler sees the new state).
class CVXButtonCheckBox : public CVXButtonControl {
 public:
  void Fire() override;
};

// Never pressed; see-through for the window's own hit test.
class CVXLabelControl : public CVXControl {
 public:
  bool IsClickable() const override { return false; }
};

// A bar filled from the left up to pos between min and max; the owner sets
// min and max.
class CVXProgressControl : public CVXButtonControl {
 public:
  void Draw(HDC dc) override;
  // Repaints when it changed; no notification.
  void SetPos(int32_t value);
  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
};

// A menu-bar item: pressed, never fired by a release.
class CVXMenuControl : public CVXButtonControl {
 public:
  BOOL OnButtonUp(POINT) override { return TRUE; }
  HMENU submenu = nullptr;
};

// A control of a "type" (not yet loaded).
ComPtr<CVXControl> NewControl(skin::ControlType type);

}  // namespace ox
