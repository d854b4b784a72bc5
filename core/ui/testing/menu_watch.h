// Test support: a frame's menus as a person uses them. Watches the menu bar
// of a frame and the pop-ups the frame owns (hooks on the thread's
// messages): each time the bar's own menu mode waits for the person, or a
// pop-up has opened and painted, the next step is looked for; when the
// bar's hot item and the pop-up open are what the step expects, the step's
// real input (SendInput) is sent. Every pop-up seen is photographed with
// its texts and item states.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/skin/window/menu_bar.h"

namespace ox::test {

// The pixels (top-down rows, 32-bit) of a window (rect: its window
// rectangle) as it has drawn itself, read from its own surface: the display
// may show them only a moment later.
std::vector<uint32_t> WindowPixels(HWND window, const RECT& rect);

class MenuWatch {
 public:
  // Where the person is: the bar's menu mode with no pop-up (level 0), the
  // pop-up of the hot item (1: a top-level one; item -1 for a pop-up of the
  // frame that is not the bar's, such as a context menu), or a submenu
  // opened inside it (2).
  struct Step {
    int item;
    int level;
    std::function<void()> act;  // what the person does then
  };
  struct Shot {
    int item = -1;
    int level = 0;
    HMENU menu = nullptr;
    RECT rect = {};
    std::vector<uint32_t> pixels;
    std::vector<std::wstring> texts;
    std::vector<UINT> ids;
    std::vector<UINT> states;  // MFS_ bits
  };

  MenuWatch(CVXMenuBar& bar, HWND owner);
  ~MenuWatch();
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;

  bool Hooked() const { return hooks_[0] && hooks_[1] && hooks_[2]; }
  // The idle command-state updates the bar got.
  int IdleUpdates() const { return idleUpdates_; }
  const std::vector<Shot>& Shots() const { return shots_; }
  // Runs the steps after start (the first real input) until the last step
  // has acted, no menu is open and done() holds, with the idle updates
  // running. A safety net ends a menu still open after half a minute.
  bool Play(std::vector<Step> steps, const std::function<void()>& start,
            const std::function<bool()>& done = nullptr);
  // What was seen, for a failure's message.
  const std::string& Log() const { return log_; }

 private:
  static LRESULT CALLBACK CallHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ReturnHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK FilterHook(int code, WPARAM wParam, LPARAM lParam);
  static void CALLBACK SafetyNet(HWND, UINT, UINT_PTR id, DWORD);
  void Arrived(int item, int level, HMENU menu);
  Shot Photograph(int item, int level, HMENU menu) const;

  CVXMenuBar& bar_;
  HWND owner_;
  UINT settled_ = 0;  // the marker posted once a pop-up opened
  HHOOK hooks_[3] = {};
  int idleUpdates_ = 0;
  int popups_ = 0;    // pop-up loops running
  HMENU pending_ = nullptr;  // opened, not yet painted
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<Shot> shots_;
  std::string log_;
};

}  // namespace ox::test
