#include "core/skin/window/vx_window.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "core/skin/controls/labels.h"
#include "core/skin/layout/geometry.h"
#include "core/skin/theme/skin_theme.h"

namespace ox {

namespace {

constexpr UINT kEffectMs = 100;
constexpr uint32_t kPressedHot = skin::kStateBaseMask | skin::kStateHot;  // mask 0xB

POINT MessagePoint(LPARAM lParam) {
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

// ---- Command state of a control -----------------------------------------------------

CVXWindow* CVXWindowToolCmdUI::Window() const { return static_cast<CVXWindow*>(m_pOther); }

CVXControl* CVXWindowToolCmdUI::Control() const {
  return m_pOther ? Window()->GetControlAt(static_cast<int>(m_nIndex)) : nullptr;
}

void CVXWindowToolCmdUI::Enable(BOOL on) {
  m_bEnableChanged = TRUE;
  CVXControl* c = Control();
  if (!c) return;
  const bool disabled = (c->state & skin::kStateBaseMask) == skin::kStateDisabled;
  if (on && disabled) c->SetState(skin::kStateBaseMask, skin::kStateNormal);
  if (!on && !disabled) c->SetState(skin::kStateBaseMask, skin::kStateDisabled);
}

void CVXWindowToolCmdUI::SetCheck(int check) {
  if (CVXControl* c = Control()) c->SetState(skin::kStateSelected, check == 1 ? skin::kStateSelected : 0);
}

void CVXWindowToolCmdUI::SetText(const wchar_t* text) {
  if (CVXControl* c = Control()) c->SetText(text);
}

// ---- Window ----------------------------------------------------------------------------

CVXWindow::CVXWindow(BOOL autoDelete) : autoDelete_(autoDelete) { EnableToolTips(TRUE); }

CVXWindow::~CVXWindow() {
  *alive_ = false;
  dropTarget.Revoke();
  if (layout_) layout_->SetOwner(nullptr);
  effects_.clear();
  ReleaseCache();
  layout_.Reset();
}

BOOL CVXWindow::Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent,
                       UINT id) {
  const wchar_t* cls = RegisterWndClass(classStyle, LoadCursor(nullptr, IDC_ARROW));
  if (!CreateEx(0, cls, L"", style | WS_CHILD | WS_CLIPCHILDREN, RECT{}, parent, id)) return FALSE;
  const HRESULT hr = theme && layoutId ? LoadLayout(theme, layoutId) : SetLayout(nullptr);
  return SUCCEEDED(hr);
}

HRESULT CVXWindow::LoadLayout(SkinTheme* theme, const wchar_t* layoutId) {
  if (!theme) return E_POINTER;
  ComPtr<CVXLayout> layout;
  if (HRESULT hr = theme->CreateLayout(layoutId, &layout); FAILED(hr)) return hr;
  return SetLayout(layout.Get());
}

HRESULT CVXWindow::SetLayout(CVXLayout* layout) {
  ComPtr<CVXLayout> next = layout ? RetainCom(layout) : make_com<CVXLayout>();
  if (layout && layout == layout_.Get()) return S_OK;
  EndPendingEffects();
  if (layout_) layout_->SetOwner(nullptr);
  hotIndex_ = pressedIndex_ = -1;
  trackingLeave_ = FALSE;
  layout_ = std::move(next);
  layout_->SetOwner(this);
  RecalcLayout();
  int interval = 0;
  for (const ComPtr<CVXControl>& c : layout_->controls)
    if (c->updateInterval > 0 && (interval == 0 || c->updateInterval < interval)) interval = c->updateInterval;
  if (m_hWnd) {
    KillTimer(kCmdStateTimer);
    if (interval > 0) SetTimer(kCmdStateTimer, static_cast<UINT>(interval));
  }
  return S_OK;
}

void CVXWindow::RecalcLayout() { LayOut(true); }

void CVXWindow::LayOut(bool invalidate) {
  if (!layout_) return;
  RECT client = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  laidOut_ = {client.right, client.bottom};
  HDWP dwp = m_hWnd ? BeginDeferWindowPos(10) : nullptr;
  // The child windows with their ids, listed once for the pass (a look-up
  // per control asked the system for the list at each one).
  std::vector<std::pair<UINT, HWND>> children;
  for (HWND h = m_hWnd ? ::GetWindow(m_hWnd, GW_CHILD) : nullptr; h; h = ::GetWindow(h, GW_HWNDNEXT))
    children.emplace_back(static_cast<UINT>(::GetDlgCtrlID(h)), h);
  auto childOf = [&](UINT id) -> HWND {
    for (const auto& [childId, h] : children)
      if (childId == id) return h;  // the first one, as GetDlgItem finds it
    return nullptr;
  };
  for (const ComPtr<CVXControl>& c : layout_->controls) {
    c->Recalc(&client, layout_.Get());
    if (callback) callback->OnLayoutControl(c.Get());
    // The child window shown in the control's place.
    HWND child = c->commandId ? childOf(c->commandId) : nullptr;
    if (child && dwp) {
      const RECT& r = c->rect;
      dwp = DeferWindowPos(dwp, child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE | (redraw_ ? 0 : SWP_NOREDRAW));
    }
  }
  DropCache();
  if (m_hWnd && redraw_ && invalidate) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  if (dwp) EndDeferWindowPos(dwp);
}

CVXControl* CVXWindow::GetControlAt(int index) const {
  if (!layout_ || index < 0 || index >= static_cast<int>(layout_->controls.size())) return nullptr;
  return layout_->controls[static_cast<size_t>(index)].Get();
}

int CVXWindow::GetControlCount() const {
  return layout_ ? static_cast<int>(layout_->controls.size()) : 0;
}

int CVXWindow::HitTestControl(POINT pt, uint32_t filter) const {
  if (!layout_) return -1;
  for (int i = GetControlCount() - 1; i >= 0; --i)
    if (layout_->controls[static_cast<size_t>(i)]->HitTestFiltered(pt, filter)) return i;
  return -1;
}

BOOL CVXWindow::SetControlState(uint32_t commandId, uint32_t mask, BOOL set) {
  CVXControl* c = layout_ ? layout_->FindControl(commandId) : nullptr;
  if (!c) return FALSE;
  c->SetState(mask, set ? mask : 0);
  return TRUE;
}

BOOL CVXWindow::AddControl(CVXControl* control, int index) {
  if (!layout_ || !control) return FALSE;
  EndPendingEffects();
  if (FAILED(layout_->InsertControl(control, index))) return FALSE;
  control->SetOwner(this);
  RedrawRect(FALSE, nullptr);
  return TRUE;
}

BOOL CVXWindow::RemoveControl(CVXControl* control) {
  if (!layout_ || !control || layout_->IndexOf(control) < 0) return FALSE;
  EndPendingEffects();
  const int index = layout_->IndexOf(control);
  ComPtr<CVXControl> keep = RetainCom(control);
  if (FAILED(layout_->RemoveControl(control))) return FALSE;
  control->SetOwner(nullptr);
  // The indexes after it moved down by one.
  if (hotIndex_ == index) hotIndex_ = -1;
  else if (hotIndex_ > index) --hotIndex_;
  if (pressedIndex_ == index) pressedIndex_ = -1;
  else if (pressedIndex_ > index) --pressedIndex_;
  RedrawRect(FALSE, nullptr);
  return TRUE;
}

IVXDrawTool* CVXWindow::GetBackgroundTool() const { return layout_ ? layout_->background.Get() : nullptr; }

SIZE CVXWindow::GetBackgroundSize() const {
  SIZE size = {0, 0};
  if (IVXDrawTool* tool = GetBackgroundTool()) tool->GetSize(&size, nullptr);
  return size;
}

HRESULT CVXWindow::SetBackgroundTool(IVXDrawTool* tool) {
  if (!layout_) return E_FAIL;
  layout_->background = RetainCom(tool);
  RedrawRect(FALSE, nullptr);
  return S_OK;
}

// ---- Painting ----------------------------------------------------------------------------

void CVXWindow::DropCache() {
  cacheStale_ = true;
  pending_.clear();
}

void CVXWindow::ReleaseCache() {
  cacheStale_ = true;
  pending_.clear();
  if (cacheDC_) cacheDC_.SelectObject(cacheOld_);
  cacheDC_.DeleteDC();
  cacheOld_ = nullptr;
  cache_.DeleteObject();
  cacheWidth_ = cacheHeight_ = 0;
  cacheBitmapWidth_ = cacheBitmapHeight_ = 0;
}

bool CVXWindow::KeepsBitmapFor(int bitmapWidth, int bitmapHeight, int width, int height) {
  // A bitmap as big as wanted serves a smaller drawing, unless it holds more
  // than twice the pixels needed (a window made much smaller gives back the
  // memory).
  if (width > bitmapWidth || height > bitmapHeight) return false;
  return int64_t(bitmapWidth) * bitmapHeight <= 2 * int64_t(width) * height;
}

bool CVXWindow::Compose(HDC reference, const RECT* clip, RECT* area) {
  if (!redraw_ || !m_hWnd) return false;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return false;
  // A new size is drawn whole, in the bitmap there is when it is big
  // enough (a window being sized changes size at every step: fresh memory
  // of a window's size costs more than drawing it).
  if (cache_ && (w != cacheWidth_ || h != cacheHeight_)) {
    if (KeepsBitmapFor(cacheBitmapWidth_, cacheBitmapHeight_, w, h)) {
      cacheWidth_ = w;
      cacheHeight_ = h;
      cacheStale_ = true;
    } else {
      ReleaseCache();
    }
  }
  if (!cache_) {
    if (!cache_.CreateCompatibleBitmap(reference, w, h) ||
        !cacheDC_.CreateCompatibleDC(reference)) {
      ReleaseCache();
      return false;
    }
    cacheOld_ = cacheDC_.SelectObject(cache_);
    cacheWidth_ = cacheBitmapWidth_ = w;
    cacheHeight_ = cacheBitmapHeight_ = h;
    cacheStale_ = true;
  }
  if (cacheStale_) clip = nullptr;  // a new image is drawn whole
  cacheStale_ = false;
  if (!clip) pending_.clear();
  *area = client;
  if (clip && !IntersectRect(area, clip, &client)) return false;
  HDC mem = cacheDC_;
  const int saved = SaveDC(mem);
  if (clip) IntersectClipRect(mem, area->left, area->top, area->right, area->bottom);
  if (backgroundBrush) FillRect(mem, area, backgroundBrush);
  DrawContent(mem, clip ? area : nullptr);
  RestoreDC(mem, saved);
  if (clip)
    ++paintCounts.partial;
  else
    ++paintCounts.full;
  return true;
}

void CVXWindow::CopyFromCache(HDC dc, const RECT& area) {
  BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, cacheDC_, area.left,
         area.top, SRCCOPY);
}

void CVXWindow::DoubleBufferedPaint(HDC dc, const RECT* clip) {
  RECT area;
  if (dc && Compose(dc, clip, &area)) CopyFromCache(dc, area);
}

void CVXWindow::ComposePending(HDC reference) {
  if (pending_.empty() || !cache_ || cacheStale_) return;
  const std::vector<RECT> parts = std::exchange(pending_, {});
  RECT area;
  for (const RECT& part : parts)
    if (Compose(reference, &part, &area) && cacheStale_) break;
}

void CVXWindow::PaintFromCache(HDC dc, const RECT* clip) {
  if (!dc || !redraw_ || !m_hWnd) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // A window sized without a layout pass yet (the system may paint it at
  // its new size before WM_SIZE): laid out first, so that it is drawn once,
  // as it will stay; the WM_SIZE that follows finds it laid out.
  if (client.right != laidOut_.cx || client.bottom != laidOut_.cy) LayOut(false);
  IVXDrawTool* background = GetBackgroundTool();
  const bool seeThrough = !background || background->HasAlpha();
  if (!cache_ || cacheStale_ || cacheWidth_ != client.right || cacheHeight_ != client.bottom) {
    DoubleBufferedPaint(dc, clip);  // a new image: drawn whole
    return;
  }
  if (seeThrough) {
    // The parent's picture behind a see-through background may have
    // changed: the clip is composed; the changed parts outside it too, so
    // that the kept image stays the window as it is.
    if (clip) {
      std::erase_if(pending_, [&](const RECT& part) {
        RECT both;
        return IntersectRect(&both, &part, clip) && EqualRect(&both, &part);
      });
      ComposePending(dc);
    } else {
      pending_.clear();
    }
    DoubleBufferedPaint(dc, clip);
    return;
  }
  // The kept image, brought up to date, is the window as it is now.
  ComposePending(dc);
  RECT area = client;
  if (clip && !IntersectRect(&area, clip, &client)) return;
  CopyFromCache(dc, area);
}

void CVXWindow::DrawContent(HDC dc, const RECT* clip) {
  if (!layout_) return;
  IVXDrawTool* background = layout_->background.Get();
  if (!background || background->HasAlpha()) PaintParentBackground(m_hWnd, dc, clip);
  RECT client = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  DrawLayoutContent(layout_.Get(), dc, client, clip);
}

void CVXWindow::RedrawNow(const RECT& rect) {
  if (!m_hWnd) return;
  RECT client, part;
  ::GetClientRect(m_hWnd, &client);
  if (!IntersectRect(&part, &rect, &client)) return;
  // Noted for the next paint (nothing to note while the image is to be
  // drawn whole anyway). A part that meets one already noted joins it; past
  // a few parts they become one.
  constexpr size_t kMaxPendingParts = 8;
  if (cache_ && !cacheStale_) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      RECT both;
      if (IntersectRect(&both, &*it, &part)) {
        UnionRect(&part, &part, &*it);
        pending_.erase(it);
        it = pending_.begin();  // the union may meet others now
      } else {
        ++it;
      }
    }
    pending_.push_back(part);
    if (pending_.size() > kMaxPendingParts) {
      RECT all = pending_.front();
      for (const RECT& r : pending_) UnionRect(&all, &all, &r);
      pending_.assign(1, all);
    }
  }
  if (redraw_) ::InvalidateRect(m_hWnd, &part, FALSE);
}

void CVXWindow::RedrawRect(BOOL immediate, const RECT* rect) {
  if (!m_hWnd) return;
  DropCache();
  if (immediate) {
    DoubleBufferedPaint(CClientDC(this), nullptr);
    ::ValidateRect(m_hWnd, nullptr);
  } else {
    ::InvalidateRect(m_hWnd, rect, TRUE);
  }
}

OptResult CVXWindow::OnEraseBkgnd(HDC dc) {
  RECT box;
  const int kind = GetClipBox(dc, &box);
  const bool clipped = kind == SIMPLEREGION || kind == COMPLEXREGION;
  PaintFromCache(dc, clipped ? &box : nullptr);
  erased_ = true;
  if (m_hWnd) {
    if (!clipped) ::GetClientRect(m_hWnd, &box);
    erasedArea_ = box;
  }
  return 1;
}

OptResult CVXWindow::OnPaint() {
  // An erase the system asked for ahead of the paint (a window sized or
  // shown) drew its area already.
  const RECT erasedBefore = std::exchange(erasedArea_, RECT{});
  erased_ = false;
  CPaintDC dc(this);
  // Painted by the erase; an update without one (invalidated without
  // erasing) is painted here.
  if (!erased_ && dc) {
    const RECT& part = dc.m_ps.rcPaint;
    RECT client, both;
    ::GetClientRect(m_hWnd, &client);
    const bool drawnAhead = pending_.empty() && cache_ && !cacheStale_ && cacheWidth_ == client.right &&
                            cacheHeight_ == client.bottom && IntersectRect(&both, &part, &erasedBefore) &&
                            EqualRect(&both, &part);
    if (drawnAhead)
      CopyFromCache(dc, part);
    else
      PaintFromCache(dc, &part);
  }
  erasedArea_ = RECT{};
  return 0;
}

HDC CVXWindow::PrintBuffer(HDC reference, int width, int height) {
  // One for the thread's windows, kept between repaints: a window being
  // sized repaints so at every step.
  struct Buffer {
    CDC dc;
    CBitmap bitmap;
    HGDIOBJ old = nullptr;
    int width = 0, height = 0;
    ~Buffer() {
      if (dc && old) dc.SelectObject(old);
    }
  };
  thread_local Buffer buffer;
  if (buffer.bitmap && KeepsBitmapFor(buffer.width, buffer.height, width, height)) return buffer.dc;
  if (buffer.dc && buffer.old) buffer.dc.SelectObject(buffer.old);
  buffer.old = nullptr;
  buffer.bitmap.DeleteObject();
  buffer.width = buffer.height = 0;
  if (!buffer.dc && !buffer.dc.CreateCompatibleDC(reference)) return nullptr;
  if (!buffer.bitmap.CreateCompatibleBitmap(reference, width, height)) return nullptr;
  buffer.old = buffer.dc.SelectObject(buffer.bitmap);
  buffer.width = width;
  buffer.height = height;
  return buffer.dc;
}

void CVXWindow::SetRedraw(BOOL redraw, BOOL repaintNow, HWND excludedChild) {
  redraw = redraw ? TRUE : FALSE;
  if (redraw == redraw_) return;
  redraw_ = redraw;
  if (!m_hWnd) return;
  if (!redraw) {
    childPlaces_.clear();
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      childPlaces_.emplace_back(child, ChildPlace(child));
  }
  SendMessageToDescendants(WM_SETREDRAW, redraw, 0, TRUE, FALSE);
  if (!redraw || !repaintNow || !IsWindowVisible()) return;
  const std::vector<std::pair<HWND, RECT>> places = std::exchange(childPlaces_, {});
  RECT window;
  ::GetWindowRect(m_hWnd, &window);
  const int w = window.right - window.left, h = window.bottom - window.top;
  if (w <= 0 || h <= 0) return;
  const DWORD style = GetStyle();
  if (style & WS_CLIPCHILDREN) ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~WS_CLIPCHILDREN);
  CWindowDC dc(this);
  if (excludedChild && ::IsWindowVisible(excludedChild)) {
    RECT r;
    ::GetWindowRect(excludedChild, &r);
    OffsetRect(&r, -window.left, -window.top);
    ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  if (HDC mem = PrintBuffer(dc, w, h)) {
    const int saved = SaveDC(mem);
    SendMessage(WM_PRINT, reinterpret_cast<WPARAM>(mem),
                PRF_CHECKVISIBLE | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
    RestoreDC(mem, saved);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  }
  dc.DeleteDC();
  if (style & WS_CLIPCHILDREN) ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
  // Painted whole just now: a paint still pending for the window itself
  // would draw the same again.
  ::ValidateRect(m_hWnd, nullptr);
  // The copy covered the child windows too, and a child printed without its
  // children (or not at all, as Wine prints) shows the window's own picture
  // there; a child moved or sized with redraw off has no paint pending for
  // its new part either. Each shown child is painted whole at its place;
  // the excluded one, left out of the copy, in what it did not cover before
  // (whole when it moved). Painted now, as the window was: a paint left
  // pending is dropped when the next layout pass turns redraw off.
  const UINT now = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    if (child != excludedChild) {
      ::RedrawWindow(child, nullptr, nullptr, now);
      continue;
    }
    const RECT place = ChildPlace(child);
    const auto before = std::find_if(places.begin(), places.end(),
                                     [&](const auto& p) { return p.first == child; });
    if (before == places.end() || before->second.left != place.left ||
        before->second.top != place.top) {
      ::RedrawWindow(child, nullptr, nullptr, now);
      continue;
    }
    // The parts right of and below the old rectangle, in the child.
    const int oldW = before->second.right - before->second.left;
    const int oldH = before->second.bottom - before->second.top;
    const int newW = place.right - place.left, newH = place.bottom - place.top;
    for (const RECT grown : {RECT{oldW, 0, newW, newH}, RECT{0, oldH, newW, newH}}) {
      if (grown.left < grown.right && grown.top < grown.bottom)
        ::RedrawWindow(child, &grown, nullptr, now);
    }
  }
}

RECT CVXWindow::ChildPlace(HWND child) const {
  RECT r = {};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

OptResult CVXWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PRINTCLIENT:
      if (!(lParam & PRF_ERASEBKGND)) PaintFromCache(reinterpret_cast<HDC>(wParam), nullptr);
      return DefWindowProc(message, wParam, lParam);
    case WM_SETREDRAW:
      redraw_ = wParam ? TRUE : FALSE;
      return 0;
    default:
      return CVXControlHost::OnMessage(message, wParam, lParam);
  }
}

OptResult CVXWindow::OnMove(int, int) {
  // The parent's picture behind a see-through background moved.
  if (IVXDrawTool* background = GetBackgroundTool(); !background || background->HasAlpha())
    RedrawRect(FALSE, nullptr);
  return {};
}

OptResult CVXWindow::OnSize(UINT, int cx, int cy) {
  if (cx != laidOut_.cx || cy != laidOut_.cy) RecalcLayout();  // else a paint laid it out at this size
  return {};
}

// ---- Mouse ----------------------------------------------------------------------------------

OptResult CVXWindow::OnNcHitTest(POINT screenPt) {
  POINT pt = screenPt;
  ::ScreenToClient(m_hWnd, &pt);
  return HitTestControl(pt, kHitFilterWindow) >= 0 ? HTCLIENT : HTTRANSPARENT;
}

void CVXWindow::SetHotControl(int index) {
  if (index == hotIndex_) return;
  if (CVXControl* old = GetControlAt(hotIndex_)) old->SetState(skin::kStateHot, 0);
  hotIndex_ = index;
  if (CVXControl* c = GetControlAt(index)) c->SetState(skin::kStateHot, skin::kStateHot);
}

void CVXWindow::TrackHover(POINT pt) {
  if (!trackingLeave_) {
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    if (TrackMouseEvent(&tme)) trackingLeave_ = TRUE;
  }
  SetHotControl(HitTestControl(pt, kHitFilterMouse));
}

OptResult CVXWindow::OnMouseMove(UINT, POINT pt) {
  TrackHover(pt);
  return 0;
}

OptResult CVXWindow::OnMouseLeave() {
  trackingLeave_ = FALSE;
  if (CVXControl* c = GetControlAt(hotIndex_)) c->SetState(skin::kStateHot, 0);
  hotIndex_ = -1;
  return 0;
}

OptResult CVXWindow::OnLButtonDown(UINT, POINT pt) {
  SetHotControl(HitTestControl(pt, kHitFilterMouse));
  CVXControl* c = GetControlAt(hotIndex_);
  if (c && c->OnButtonDown(pt)) {
    pressedIndex_ = hotIndex_;
    TrackControl(hotIndex_);
  }
  return 0;
}

OptResult CVXWindow::OnLButtonUp(UINT, POINT pt) {
  SetHotControl(HitTestControl(pt, kHitFilterMouse));
  if (hotIndex_ >= 0 && hotIndex_ == pressedIndex_) {
    pressedIndex_ = -1;
    if (CVXControl* c = GetControlAt(hotIndex_)) c->OnButtonUp(pt);
  }
  return 0;
}

BOOL CVXWindow::TrackControl(int index) {
  ComPtr<CVXControl> control = RetainCom(GetControlAt(index));
  if (!control || ::GetCapture()) return FALSE;
  const HWND self = m_hWnd;
  const Liveness liveness(this);
  ::SetCapture(self);
  auto pressIf = [&](POINT pt) {
    const bool over = HitTestControl(pt, kHitFilterMouse) == index;
    control->SetState(kPressedHot, over ? kPressedHot : 0);
    return over;
  };
  POINT cursor;
  GetCursorPos(&cursor);
  ::ScreenToClient(self, &cursor);
  if (const MSG* current = GetCurrentMessage(); current && current->message == WM_LBUTTONDOWN)
    cursor = MessagePoint(current->lParam);
  pressIf(cursor);

  BOOL result = FALSE;
  bool drag = false;
  // Every message below may destroy the window: the loop asks first.
  for (bool done = false; !done && !liveness.Gone() && ::GetCapture() == self;) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (!got) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    switch (msg.message) {
      case WM_KEYDOWN:
        if (msg.wParam == VK_ESCAPE) done = true;
        break;  // other keys are dropped
      case WM_MOUSEMOVE: {
        POINT pt = MessagePoint(msg.lParam);
        if (msg.hwnd != self) MapWindowPoints(msg.hwnd, self, &pt, 1);
        const bool over = pressIf(pt);
        if (CanDragControls() && !over) {
          result = control->OnButtonUp(pt);
          drag = true;
          done = true;
        } else {
          control->OnMouseMove(pt, (msg.wParam & MK_LBUTTON) != 0);
        }
        break;
      }
      case WM_LBUTTONUP: {
        POINT pt = MessagePoint(msg.lParam);
        if (msg.hwnd != self) MapWindowPoints(msg.hwnd, self, &pt, 1);
        result = control->OnButtonUp(pt);
        done = true;
        break;
      }
      case WM_RBUTTONDOWN:
        done = true;
        break;
      default:
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        break;
    }
  }
  control->SetState(skin::kStateBaseMask, 0);
  if (liveness.Freed()) return FALSE;
  pressedIndex_ = -1;
  if (liveness.Gone()) return FALSE;
  if (::GetCapture() == self) ::ReleaseCapture();
  return drag ? BeginControlDrag(index) : result;
}

// ---- Timers, command state, effects --------------------------------------------------------

OptResult CVXWindow::OnTimer(UINT_PTR id) {
  if (id == kCmdStateTimer) {
    for (int i = 0; i < GetControlCount(); ++i)
      if (GetControlAt(i)->updateInterval > 0) UpdateControlCmdUI(i, TRUE);
  } else if (auto it = effects_.find(id); it != effects_.end()) {
    ApplyControlEffect(it->second.Get(), 2);
  }
  return {};
}

OptResult CVXWindow::OnIdleUpdateCmdUI(BOOL disableIfNoHandler) {
  UpdateCmdUI(0, disableIfNoHandler);
  return 0;
}

BOOL CVXWindow::UpdateCmdUI(uint32_t commandId, BOOL disableIfNoHandler) {
  BOOL handled = FALSE;
  for (int i = 0; i < GetControlCount(); ++i) {
    if (commandId != 0 && GetControlAt(i)->commandId != commandId) continue;
    if (UpdateControlCmdUI(i, disableIfNoHandler)) handled = TRUE;
  }
  return handled;
}

BOOL CVXWindow::UpdateControlCmdUI(int index, BOOL disableIfNoHandler) {
  CVXControl* c = GetControlAt(index);
  if (!c || !m_hWnd || !::GetParent(m_hWnd)) return FALSE;
  CVXWindowToolCmdUI ui;
  ui.m_pOther = this;
  ui.m_nIndex = static_cast<UINT>(index);
  ui.m_nIndexMax = static_cast<UINT>(GetControlCount());
  ui.m_nID = c->commandId;
  if (OnCmdMsg(0, kUpdateAllControlsCode, &ui, nullptr)) return TRUE;
  // The window's own update handler, then the route its commands take (the
  // owner chain to the frame); without a handler there, disabled when asked.
  return ui.DoUpdate(this, disableIfNoHandler);
}

void CVXWindow::EndPendingEffects() {
  while (!effects_.empty()) {
    const size_t before = effects_.size();
    ApplyControlEffect(effects_.begin()->second.Get(), 2);
    if (effects_.size() == before) effects_.erase(effects_.begin());
  }
}

BOOL CVXWindow::ApplyControlEffect(CVXControl* control, int kind) {
  if (!layout_ || !control) return FALSE;
  if (kind == 1) {
    const int i = layout_->IndexOf(control);
    if (i < 0) return FALSE;
    if (control->firedBySelf) {
      control->firedBySelf = FALSE;  // the click showed the press already
      return TRUE;
    }
    control->SetState(kPressedHot, kPressedHot);
    const UINT_PTR timer = kEffectTimerBase + static_cast<UINT_PTR>(i);
    effects_[timer] = RetainCom(control);
    if (m_hWnd) SetTimer(timer, kEffectMs);
    return TRUE;
  }
  if (kind == 2) {
    // The timer of this control's flash (numbered by its index when it
    // started; the list may have changed since).
    for (auto it = effects_.begin(); it != effects_.end(); ++it) {
      if (it->second.Get() != control) continue;
      if (m_hWnd) KillTimer(it->first);
      effects_.erase(it);
      break;
    }
    const int i = layout_->IndexOf(control);
    control->SetState(kPressedHot, i >= 0 && i == hotIndex_ ? skin::kStateHot : 0);
    return TRUE;
  }
  return FALSE;
}

// ---- Tool tips, notifications, docking ---------------------------------------------------------

INT_PTR CVXWindow::OnToolHitTest(POINT point, TOOLINFOW* info) const {
  const int index = HitTestControl(point, kHitFilterToolTip);
  if (index < 0) return CVXControlHost::OnToolHitTest(point, info);
  const CVXControl* c = GetControlAt(index);
  if (info) {
    info->hwnd = m_hWnd;
    info->uId = c->commandId;
    info->lpszText = LPSTR_TEXTCALLBACKW;
    info->uFlags = kControlToolFlags;
    info->rect = c->rect;
  }
  return c->commandId;
}

OptResult CVXWindow::OnNotify(const NMHDR& header) {
  if (header.hwndFrom == m_hWnd) {
    // A record of one of this window's controls: its own table, then up the
    // owner chain.
    LRESULT result = 0;
    if (RouteNotify(header, static_cast<UINT>(header.idFrom), &result)) return result;
    return {};
  }
  return CVXControlHost::OnNotify(header);
}

OptResult CVXWindow::OnSizeParent(AFX_SIZEPARENTPARAMS* p) {
  if (!p || !IsWindowVisible() || !(dockStyle & 0xF000)) return 0;
  const SIZE size = GetBackgroundSize();
  RECT r = {};
  int w = size.cx, h = size.cy;
  const bool horz = (dockStyle & 0xA000) != 0;  // top or bottom
  if (p->hDWP) {
    if (horz)
      w = p->rect.right - p->rect.left;
    else
      h = p->rect.bottom - p->rect.top;
  }
  if (horz) {
    p->sizeTotal.cy += h;
    p->sizeTotal.cx = std::max<LONG>(p->sizeTotal.cx, w);
    if (dockStyle & 0x2000) {
      r = {p->rect.left, p->rect.top, p->rect.left + w, p->rect.top + h};
      p->rect.top += h;
    } else {
      r = {p->rect.left, p->rect.bottom - h, p->rect.left + w, p->rect.bottom};
      p->rect.bottom -= h;
    }
  } else {
    p->sizeTotal.cx += w;
    p->sizeTotal.cy = std::max<LONG>(p->sizeTotal.cy, h);
    if (dockStyle & 0x1000) {
      r = {p->rect.left, p->rect.top, p->rect.left + w, p->rect.top + h};
      p->rect.left += w;
    } else {
      r = {p->rect.right - w, p->rect.top, p->rect.right, p->rect.top + h};
      p->rect.right -= w;
    }
  }
  if (p->hDWP)
    p->hDWP = DeferWindowPos(p->hDWP, m_hWnd, nullptr, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// ---- Rows ---------------------------------------------------------------------------------------

void CVXWindow::ArrangeControlsInRow(int left, int top, int right, int bottom, const uint32_t* ids,
                                     int spacing) {
  if (!layout_ || !ids) return;
  int leftFront = left + spacing, rightFront = right - spacing;
  for (const uint32_t* id = ids; *id; ++id) {
    CVXControl* c = layout_->FindControl(*id);
    if (!c) continue;
    if (c->GetMinArrangeWidth() > rightFront - leftFront) {
      c->SetState(skin::kStateHidden, skin::kStateHidden);
      continue;
    }
    c->SetState(skin::kStateHidden, 0);
    const int height = c->rect.bottom - c->rect.top, width = c->rect.right - c->rect.left;
    const int offset = std::max(0, ((bottom - top) - height) / 2);
    RECT r = c->rect;
    if (c->TestFlags(skin::kFlagArrangeLeft)) {
      r.left = leftFront;
      r.right = c->TestFlags(skin::kFlagArrangeStretch) ? rightFront : leftFront + width;
      leftFront = r.right + spacing;
    } else if (c->TestFlags(skin::kFlagArrangeRight)) {
      r.right = rightFront;
      r.left = c->TestFlags(skin::kFlagArrangeStretch) ? leftFront : rightFront - width;
      rightFront = r.left - spacing;
    }
    r.top = top + offset;
    r.bottom = r.top + height;
    if (!EqualRect(&r, &c->rect)) {
      c->rect = r;
      RedrawRect(FALSE, nullptr);
    }
  }
}

// ---- Drag start ------------------------------------------------------------------------------------

BOOL CVXWindow::BeginControlDrag(int index) {
  CVXControl* c = GetControlAt(index);
  if (!c || !m_hWnd) return FALSE;
  const RECT r = c->rect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (!dataSource.dragSource) return FALSE;
  CBitmap picture;
  if (w > 0 && h > 0) {
    ::UpdateWindow(m_hWnd);  // the control as it is now (its release is still to be painted)
    CClientDC dc(this);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    picture.CreateCompatibleBitmap(dc, w, h);
    CSelectObject select(mem, picture);
    BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
  }
  dataSource.dragSource->sourceWindow = this;
  dataSource.dragSource->sourceIndex = index;
  return dataSource.DragControlImage(picture.Detach()) != 0;
}

void CVXWindow::PostNcDestroy() {
  if (autoDelete_) {
    delete this;
    return;
  }
  EndPendingEffects();
  if (layout_) layout_->SetOwner(nullptr);
  layout_.Reset();
  hotIndex_ = pressedIndex_ = -1;
  trackingLeave_ = FALSE;
  ReleaseCache();
  redraw_ = TRUE;
}

}  // namespace ox
