/*
 * Plays scripted steps through a menu bar and its pop-ups while their modal loops run, and records
 * what was shown. Hooks on the current thread notice when a menu is ready and report to Arrived,
 * which logs it, photographs pop-ups and runs the next step's action if level and hot item match.
 * Play starts the sequence and waits until all steps are used up and the menus are closed. The
 * hooks find their object through one pointer per thread, so only one MenuWatch can be active on a
 * thread at a time.
 */
#include "core/ui/testing/menu_watch.h"

#include <cstring>

#include "framework/app/app.h"

namespace ox::test {

namespace {

// Hook and timer procedures are static and get no context argument; this pointer is their way to
// the object.
thread_local MenuWatch* t_watch = nullptr;

// The window of the pop-up that shows menu, or null.
HWND PopupWindowOf(HMENU menu) {
  // #32768 is the system's window class for menus. Each search continues after the window found
  // last, and MN_GETHMENU asks that window which menu it shows.
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w;
       w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
    if (IsWindowVisible(w) && reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0)) == menu) return w;
  }
  return nullptr;
}

}  // namespace

// Only the size of rect is used: copying starts at the window's own top left corner, frame
// included. The result has one 32-bit value per pixel, top row first because of the negative
// height, and stays all zero when no bitmap can be made.
std::vector<uint32_t> WindowPixels(HWND window, const RECT& rect) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  HDC source = GetWindowDC(window);
  HDC dc = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(window, source);
  return pixels;
}

MenuWatch::MenuWatch(CVXMenuBar& bar, HWND owner) : bar_(bar), owner_(owner) {
  // Set before the hooks are installed and cleared only after they are removed, so that no hook
  // runs without its object.
  t_watch = this;
  settled_ = RegisterWindowMessageW(L"OxTestMenuSettled");
  const DWORD thread = GetCurrentThreadId();
  hooks_[0] = SetWindowsHookExW(WH_CALLWNDPROC, &CallHook, nullptr, thread);
  hooks_[1] = SetWindowsHookExW(WH_CALLWNDPROCRET, &ReturnHook, nullptr, thread);
  hooks_[2] = SetWindowsHookExW(WH_MSGFILTER, &FilterHook, nullptr, thread);
}

MenuWatch::~MenuWatch() {
  for (HHOOK hook : hooks_)
    if (hook) UnhookWindowsHookEx(hook);
  t_watch = nullptr;
}

bool MenuWatch::Play(std::vector<Step> steps, const std::function<void()>& start,
                     const std::function<bool()>& done) {
  steps_ = std::move(steps);
  next_ = 0;
  log_.clear();
  // Fires at half of the 60 seconds allowed to RunUntil. It is set before start, which may itself
  // stay inside a menu's modal loop; that loop still dispatches timer messages.
  const UINT_PTR net = SetTimer(nullptr, 0, 30000, &SafetyNet);
  start();
  RunOptions options;
  options.timeoutMs = 60000;
  const bool ok = RunUntil([&] {
                    return next_ == steps_.size() && !bar_.InMenuMode() && popups_ == 0 && (!done || done());
                  },
                  options) == RunResult::kDone;
  KillTimer(nullptr, net);
  return ok;
}

LRESULT CALLBACK MenuWatch::CallHook(int code, WPARAM wParam, LPARAM lParam) {
  MenuWatch* watch = t_watch;
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && watch && m) {
    if (m->message == WM_IDLEUPDATECMDUI && m->hwnd == watch->bar_.m_hWnd) ++watch->idleUpdates_;
    if (m->hwnd == watch->owner_) {
      // TrackPopupMenu's loop tells the owner with wParam TRUE, the bar's
      // own with 0.
      if (m->message == WM_ENTERMENULOOP && m->wParam) ++watch->popups_;
      if (m->message == WM_EXITMENULOOP && m->wParam && watch->popups_ > 0) --watch->popups_;
      // The loop is idle with the bar in menu mode and no tracked pop-up open: this is level 0,
      // where an item is hot but no menu has dropped down.
      if (m->message == WM_ENTERIDLE && m->wParam == MSGF_MENU &&
          reinterpret_cast<HWND>(m->lParam) == watch->owner_ && watch->popups_ == 0 && watch->bar_.InMenuMode())
        watch->Arrived(watch->bar_.GetHotItem(), 0, nullptr);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MenuWatch::ReturnHook(int code, WPARAM wParam, LPARAM lParam) {
  MenuWatch* watch = t_watch;
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  // A pop-up the owner has filled: it shows (and paints) before the loop
  // takes the next posted message.
  if (code == HC_ACTION && watch && m && m->hwnd == watch->owner_ && m->message == WM_INITMENUPOPUP &&
      !HIWORD(m->lParam)) {
    // A pop-up opened later overwrites this, so the message still queued for the earlier one no
    // longer matches in FilterHook and is ignored.
    watch->pending_ = reinterpret_cast<HMENU>(m->wParam);
    PostMessageW(watch->owner_, watch->settled_, 0, static_cast<LPARAM>(m->wParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MenuWatch::FilterHook(int code, WPARAM wParam, LPARAM lParam) {
  MenuWatch* watch = t_watch;
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_MENU && watch && msg && msg->message == watch->settled_ &&
      reinterpret_cast<HMENU>(msg->lParam) == watch->pending_) {
    watch->pending_ = nullptr;
    const HMENU menu = reinterpret_cast<HMENU>(msg->lParam);
    HMENU bar = watch->bar_.GetMenu();
    int index = -1;
    for (int i = 0; bar && i < GetMenuItemCount(bar); ++i)
      if (GetSubMenu(bar, i) == menu) index = i;
    // A menu hanging directly from the bar is level 1. Everything else is reported as level 2 with
    // the bar's hot item, however deeply it is nested.
    if (index >= 0) watch->Arrived(index, 1, menu);
    else watch->Arrived(watch->bar_.GetHotItem(), 2, menu);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK MenuWatch::SafetyNet(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // Ends the active menu loop; the posted WM_CANCELMODE then reaches the bar, whose menu mode is
  // its own.
  EndMenu();
  if (MenuWatch* watch = t_watch) {
    watch->log_ += "safety net: the menus were still open\n";
    if (watch->bar_.m_hWnd) watch->bar_.PostMessage(WM_CANCELMODE, 0, 0);
  }
}

void MenuWatch::Arrived(int item, int level, HMENU menu) {
  const int hot = bar_.GetHotItem();
  log_ += "level " + std::to_string(level) + " item " + std::to_string(item) + " hot " + std::to_string(hot) + "\n";
  if (level > 0) shots_.push_back(Photograph(item, level, menu));
  if (next_ >= steps_.size()) return;
  const Step& step = steps_[next_];
  // The step is compared with the bar's hot item, not with the item passed in. An arrival that
  // does not match is still logged, and the step goes on waiting.
  if (step.level != level || step.item != hot) return;
  // Advanced before the action runs, because the action may open or close menus and so lead to
  // another arrival before it returns.
  ++next_;
  if (step.act) step.act();
}

MenuWatch::Shot MenuWatch::Photograph(int item, int level, HMENU menu) const {
  Shot shot;
  shot.item = item;
  shot.level = level;
  shot.menu = menu;
  // Without a visible window the shot keeps its initial rectangle and no pixels, but texts, ids
  // and states are still read from the menu.
  if (HWND window = PopupWindowOf(menu)) {
    // What it shows, once drawn.
    UpdateWindow(window);
    GetWindowRect(window, &shot.rect);
    shot.pixels = WindowPixels(window, shot.rect);
  }
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    shot.texts.push_back(text);
    // An item that opens a submenu has no command id; GetMenuItemID gives 0xFFFFFFFF for it.
    shot.ids.push_back(GetMenuItemID(menu, i));
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    shot.states.push_back(info.fState);
  }
  return shot;
}

}  // namespace ox::test
