/*
 * Builds a skin's controls from their descriptions, then places, hit tests, draws and operates
 * them. Load checks a description and hands it to Apply, which fetches the tools and fills the
 * fields. ResolveAlign needs the controls it refers to in the layout already; it turns those
 * references into anchors, which Recalc applies to rect. Drawing and hit testing both work from
 * that rect, and the hit region is built from the background tool at its size. Redraws and
 * notifications go through owner and are dropped while there is none.
 */
#include "core/skin/layout/control.h"

#include <algorithm>
#include <cwctype>

#include "core/log/log.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/layout/layout.h"
#include "core/skin/layout/slider.h"
#include "core/skin/layout/xml_view.h"
#include "core/skin/theme/skin_theme.h"

namespace ox {

namespace {

// The result is empty for a null theme, an empty id or a tool the theme does not give, so callers
// test the pointer before drawing with it.
ComPtr<IVXDrawTool> ToolOf(SkinTheme* theme, const std::wstring& toolId) {
  ComPtr<IVXDrawTool> tool;
  if (theme && !toolId.empty()) theme->GetDrawTool(toolId.c_str(), &tool);
  return tool;
}

RECT Offset(const RECT& r, const RECT& m) {
  return ToRECT(skin::OffsetEdges(FromRECT(r), FromRECT(m)));
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  // Stops at the end of the shorter string; the test after the loop then requires both to have
  // ended. "hot" against "hotter" stops at 3 with b[3] still a letter, so they differ.
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

// The layout as anchors see it.
class LayoutRefs : public skin::AnchorLayout {
 public:
  explicit LayoutRefs(CVXLayout* layout) : layout_(layout) {}
  // Gives the rectangle as it stands now, so within one layout pass the answer depends on whether
  // that control has already been through Recalc.
  bool FindRect(uint32_t id, skin::Rect* out) const override {
    CVXControl* c = layout_->FindControl(id);
    if (!c) return false;
    *out = FromRECT(c->rect);
    return true;
  }
  // False both for an unknown control and for one without the tool asked for.
  bool ToolSize(uint32_t id, bool foreground, skin::Size* out) const override {
    CVXControl* c = layout_->FindControl(id);
    IVXDrawTool* tool = c ? (foreground ? c->foreground.Get() : c->background.Get()) : nullptr;
    if (!tool) return false;
    SIZE size = {};
    tool->GetSize(&size, nullptr);
    *out = {static_cast<int32_t>(size.cx), static_cast<int32_t>(size.cy)};
    return true;
  }

 private:
  // Borrowed: Recalc makes this object on its stack for one evaluation of the anchors.
  CVXLayout* layout_;
};

}  // namespace

// Null for a value outside the enumeration. A new control still needs Load or Apply to get its
// tools and rectangle.
ComPtr<CVXControl> NewControl(skin::ControlType type) {
  switch (type) {
    case skin::ControlType::kButton: return make_com<CVXButtonControl>();
    case skin::ControlType::kCheckBox: return make_com<CVXButtonCheckBox>();
    case skin::ControlType::kLabel: return make_com<CVXLabelControl>();
    case skin::ControlType::kSlider: return make_com<CVXSliderControl>();
    case skin::ControlType::kProgress: return make_com<CVXProgressControl>();
  }
  return nullptr;
}

CVXControl::CVXControl() = default;

CVXControl::~CVXControl() = default;

// Takes the larger value on each axis: a track limit of 1940 and a virtual screen 3840 wide give
// 3840. Load refuses controls above this, and RebuildRegion builds no region for them.
SIZE ControlSizeLimits() {
  return SIZE{std::max(RecentSystemMetric(SM_CXMAXTRACK), RecentSystemMetric(SM_CXVIRTUALSCREEN)),
              std::max(RecentSystemMetric(SM_CYMAXTRACK), RecentSystemMetric(SM_CYVIRTUALSCREEN))};
}

HRESULT CVXControl::Load(SkinTheme* theme, IXMLDOMElement* element) {
  if (!element) return E_POINTER;
  skin::ControlDesc desc;
  const HRESULT hr = skin::ReadControlDesc(XmlElementView(element), ThemeCommands(theme), &desc);
  if (FAILED(hr)) return hr;
  // A skin file is outside input: a control no window here can show whole
  // would only cost its drawing and its region.
  const SIZE limits = ControlSizeLimits();
  // In 64 bits, as the difference of two 32-bit edges can overflow: 2000000000 - (-2000000000) is
  // 4000000000.
  const int64_t width = int64_t(desc.rect.right) - desc.rect.left, height = int64_t(desc.rect.bottom) - desc.rect.top;
  if (width > limits.cx || height > limits.cy) {
    LogTarget{GetDebugLog(), 1, kSkinLogTag}.Print(
        "Skin: control \"%ws\" of %lld x %lld is past the screen's limits (%ld x %ld); left out\n", desc.id.c_str(),
        static_cast<long long>(width), static_cast<long long>(height), limits.cx, limits.cy);
    return E_INVALIDARG;
  }
  return Apply(theme, desc);
}

HRESULT CVXControl::Apply(SkinTheme* theme, const skin::ControlDesc& d) {
  id = d.id;
  commandId = static_cast<uint16_t>(d.commandId);
  background = ToolOf(theme, d.backgroundId);
  foreground = ToolOf(theme, d.foregroundId);
  flags = d.flags;
  hitTestCode = d.hitTestCode;
  text = d.text;
  rect = ToRECT(d.rect);
  fgMargins = ToRECT(d.fgMargins);
  state = d.state;
  anchors = d.anchors;
  for (int i = 0; i < 4; ++i) alignRefs[i] = d.alignRefs[i];
  // Cleared first, so that applying a second description replaces the lists instead of adding to
  // them.
  styles.clear();
  for (const skin::StyleDesc& s : d.styles)
    styles.push_back({s.name, ToolOf(theme, s.foregroundId), ToolOf(theme, s.backgroundId)});
  overlays.clear();
  overlayMargins.clear();
  for (const skin::OverlayDesc& o : d.overlays) {
    overlays.push_back(ToolOf(theme, o.toolId));  // a missing tool leaves an empty entry
    overlayMargins.push_back(ToRECT(o.margins));
  }
  // Sets the name alone; the tools stay those of the description. A style name chosen earlier is
  // kept.
  if (currentStyle.empty() && !styles.empty()) currentStyle = styles.front().name;
  if (id == L"id.clock") updateInterval = 1000;
  // Comes last because it reads flags, background and rect.
  RebuildRegion();
  return S_OK;
}

// A negative reference leaves the edge's anchor alone, 0 measures against the layout's background
// and a positive one against the control with that command id. With {-1, 0, 57, -1}, edge 1 uses
// the background's size, edge 2 uses control 57, and edges 0 and 3 are unchanged. A failure
// returns at once and keeps the edges already resolved.
HRESULT CVXControl::ResolveAlign(CVXLayout* layout) {
  if (!layout) return E_POINTER;
  for (int e = 0; e < 4; ++e) {
    const int32_t ref = alignRefs[e];
    if (ref < 0) continue;
    skin::Rect refRect;
    skin::Size design;
    if (ref > 0) {
      CVXControl* c = layout->FindControl(static_cast<uint32_t>(ref));
      if (!c) return E_FAIL;
      refRect = FromRECT(c->rect);
    } else {
      if (!layout->background) return E_FAIL;
      SIZE size = {};
      layout->background->GetSize(&size, nullptr);
      design = {static_cast<int32_t>(size.cx), static_cast<int32_t>(size.cy)};
    }
    anchors.edge[e] = skin::AlignAnchor(static_cast<skin::Edge>(e), ref, FromRECT(rect), refRect, design);
  }
  return S_OK;
}

HRESULT CVXControl::Recalc(const RECT* parent, CVXLayout* layout) {
  const RECT old = rect;
  skin::Rect r = FromRECT(rect);
  const skin::Rect client = parent ? FromRECT(*parent) : skin::Rect{};
  bool applied;
  if (layout) {
    LayoutRefs refs(layout);
    applied = skin::EvaluateAnchors(anchors, &r, client, commandId, &refs);
  } else {
    applied = skin::EvaluateAnchors(anchors, &r, client, commandId, nullptr);
  }
  rect = ToRECT(r);
  if (!applied) return E_FAIL;
  // The region is relative to the control's corner, so a pure move keeps it: from 100..148 to
  // 200..248 the width is still 48.
  if (rect.right - rect.left != old.right - old.left || rect.bottom - rect.top != old.bottom - old.top)
    RebuildRegion();
  return S_OK;
}

BOOL CVXControl::HitTest(POINT pt) {
  // With rect starting at (100, 50), the point (110, 55) is looked up in the region as (10, 5).
  if (region) return PtInRegion(region, pt.x - rect.left, pt.y - rect.top);
  return skin::RectContains(FromRECT(rect), {pt.x, pt.y});
}

bool CVXControl::HasTools() const {
  return background || foreground || !overlays.empty();
}

BOOL CVXControl::HitTestFiltered(POINT pt, uint32_t filter) {
  const skin::HitFacts facts{flags, state, hitTestCode, HasTools(), IsClickable()};
  if (!skin::PassesHitFilter(facts, filter)) return FALSE;
  return HitTest(pt);
}

// Later parts paint over earlier ones: background, foreground, then the overlays in list order.
// The hidden bit is not tested here; state is just passed to the tools.
void CVXControl::Draw(HDC dc) {
  const wchar_t* t = text.c_str();
  if (background) background->Draw(dc, &rect, state, t);
  if (foreground) {
    const RECT fg = Offset(rect, fgMargins);
    foreground->Draw(dc, &fg, state, t);
  }
  for (size_t i = 0; i < overlays.size() && i < overlayMargins.size(); ++i) {
    if (!overlays[i]) continue;
    const RECT r = Offset(rect, overlayMargins[i]);
    overlays[i]->Draw(dc, &r, state, t);
  }
}

// Null also when the background is missing or is not an image tool, since the cast then gives
// null.
HRGN CVXControl::CreateCoverRegion() const {
  if (state & skin::kStateHidden) return nullptr;
  auto* image = dynamic_cast<CVXDrawImage*>(background.Get());
  return image ? image->CreateOpaqueRegion(rect, state) : nullptr;
}

NMHDR CVXControl::Header(UINT code) const {
  NMHDR h = {};
  h.hwndFrom = owner ? owner->GetControlWindow() : nullptr;
  h.idFrom = commandId;
  h.code = code;
  return h;
}

LRESULT CVXControl::Notify(NMHDR* header) { return owner ? owner->OnControlNotify(header) : 0; }

void CVXControl::RedrawNow(const RECT& r) {
  if (owner) owner->RedrawNow(r);
}

void CVXControl::Invalidate(const RECT& r) {
  if (owner) owner->RedrawRect(FALSE, &r);
}

BOOL CVXControl::SetState(uint32_t mask, uint32_t bits) {
  // Bits outside mask are set too if present in bits. State 0101 with mask 0110 and bits 0010
  // becomes 0011.
  const uint32_t next = (state & ~mask) | bits;
  if (next == state) return FALSE;
  const uint32_t old = state;
  state = next;
  if (owner) {
    // The new state is stored and drawn before the owner is notified, so its handler meets a
    // control already up to date.
    RedrawNow(rect);
    ControlStateNotify n = {Header(kControlNotifyState), old, next};
    Notify(&n.hdr);
  }
  return TRUE;
}

void CVXControl::SetText(const wchar_t* value) {
  const wchar_t* t = value ? value : L"";
  if (text == t) return;
  text = t;
  RedrawNow(rect);
}

void CVXControl::RebuildRegion() {
  if (flags & skin::kFlagNoHit) return;
  // Dropped before the size test, so a control that no longer qualifies is hit by its rectangle
  // and not by an old shape.
  region.DeleteObject();
  const int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
  // Past the screen's limits (anchors can stretch a control so): hit as its
  // rectangle, not worth a region no window shows whole.
  const SIZE limits = ControlSizeLimits();
  if (background && w > 0 && h > 0 && w <= limits.cx && h <= limits.cy)
    region.Attach(background->CreateRegion(int(w), int(h)));
}

HRESULT CVXControl::CopyTo(CVXControl* target) {
  if (!target) return E_FAIL;
  target->commandId = commandId;
  target->SetForegroundTool(foreground.Get());
  target->SetBackgroundTool(background.Get());
  // The target's overlay count decides: extra source overlays are ignored, and target entries
  // without a counterpart are emptied.
  for (size_t i = 0; i < target->overlays.size(); ++i) {
    IVXDrawTool* tool = i < overlays.size() ? overlays[i].Get() : nullptr;
    if (target->overlays[i].Get() == tool) continue;
    target->overlays[i] = RetainCom(tool);
    target->RedrawNow(target->rect);
  }
  target->fgMargins = fgMargins;
  target->rect = rect;
  // Set after rect, so that the redraw for a changed text covers the new place.
  target->SetText(text.c_str());
  return S_OK;
}

void CVXControl::SetBackgroundTool(IVXDrawTool* tool) {
  if (background.Get() == tool) return;
  background = RetainCom(tool);
  // The hit shape comes from the background, which is why SetForegroundTool has no such step.
  RebuildRegion();
  Invalidate(rect);
}

void CVXControl::SetForegroundTool(IVXDrawTool* tool) {
  if (foreground.Get() == tool) return;
  foreground = RetainCom(tool);
  Invalidate(rect);
}

// The first style whose name matches without regard to case wins. A tool the style lacks leaves
// the present one in place; a null or unknown name gives FALSE.
BOOL CVXControl::SetStyle(const wchar_t* name) {
  if (!name) return FALSE;
  if (currentStyle == name) return TRUE;
  for (Style& s : styles) {
    if (!EqualNoCase(s.name, name)) continue;
    currentStyle = s.name;
    if (s.background) SetBackgroundTool(s.background.Get());
    if (s.foreground) SetForegroundTool(s.foreground.Get());
    return TRUE;
  }
  return FALSE;
}

void CVXControl::SetForegroundMargins(int left, int top, int right, int bottom) {
  fgMargins = RECT{left, top, right, bottom};
}

void CVXControl::ModifyFlags(uint32_t mask, BOOL set) {
  if (set)
    flags |= mask;
  else
    flags &= ~mask;
}

// ---- Buttons -------------------------------------------------------------------------

BOOL CVXButtonControl::OnButtonUp(POINT pt) {
  if (!HitTestFiltered(pt, 0)) return FALSE;
  // Set before Fire, so it already holds while the click's handlers run.
  firedBySelf = TRUE;
  Fire();
  return TRUE;
}

void CVXButtonControl::Fire() {
  if (!owner) return;
  NMHDR click = Header(kControlNotifyClick);
  Notify(&click);
  // The record's handler may have dropped the control from its window.
  if (!owner) return;
  // Posted, not sent: the window handles it later from its message queue, and it carries the
  // command id rather than a pointer to this control.
  if (HWND window = owner->GetControlWindow())
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
}

void CVXButtonCheckBox::Fire() {
  // Flips the one bit: selected gives 1 ^ 1 = 0, unselected 0 ^ 1 = 1. This happens before the
  // click is sent, so the click's handler reads the new state.
  SetState(skin::kStateSelected, (state & skin::kStateSelected) ^ skin::kStateSelected);
  CVXButtonControl::Fire();
}

void CVXProgressControl::Draw(HDC dc) {
  const wchar_t* t = text.c_str();
  if (background) background->Draw(dc, &rect, state, t);
  if (!foreground) return;
  // Only the part up to pos; an empty range fills nothing.
  const int32_t right = skin::ProgressFillRight(FromRECT(rect), min, max, pos);
  if (right <= rect.left) return;
  const int saved = SaveDC(dc);
  // The foreground is drawn at full size and clipped, so its picture is cut off, not squeezed. For
  // a rect of 100..300 and right at 150, the first 50 pixels show.
  IntersectClipRect(dc, rect.left, rect.top, right, rect.bottom);
  foreground->Draw(dc, &rect, state, t);
  // Without this, the narrowed clip would also cut whatever is drawn next on the same dc.
  RestoreDC(dc, saved);
}

// The value is stored without a range check; min and max come into play when Draw computes the
// fill.
void CVXProgressControl::SetPos(int32_t value) {
  if (value == pos) return;
  pos = value;
  RedrawNow(rect);
}

}  // namespace ox
