// Test support (Windows): a step of real input (SendInput) sent to a window
// that stays in front until the step has done what it was sent for.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>

#include "framework/app/app.h"
#include "tests/support/screenshot.h"

namespace ox::test {

namespace input_in_front {

// The key events and mouse button events this thread has taken off its
// queue while a Watch lives.
inline thread_local unsigned long long taken = 0;

inline LRESULT CALLBACK TakenKey(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) ++taken;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

inline LRESULT CALLBACK TakenMouse(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    switch (wParam) {
      case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
      case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_NCLBUTTONDBLCLK:
      case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP: case WM_NCRBUTTONDBLCLK:
      case WM_NCMBUTTONDOWN: case WM_NCMBUTTONUP: case WM_NCMBUTTONDBLCLK:
        ++taken;
        break;
      default:
        break;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

class Watch {
 public:
  Watch()
      : key_(SetWindowsHookExW(WH_KEYBOARD, &TakenKey, nullptr, GetCurrentThreadId())),
        mouse_(SetWindowsHookExW(WH_MOUSE, &TakenMouse, nullptr, GetCurrentThreadId())) {}
  ~Watch() {
    if (key_) UnhookWindowsHookEx(key_);
    if (mouse_) UnhookWindowsHookEx(mouse_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  bool Watching() const { return key_ && mouse_; }

 private:
  HHOOK key_, mouse_;
};

}  // namespace input_in_front

// A top-level window brought to the front as InputInFront brings it (put
// above every other window of the shared desktop, then made the foreground
// window); messages run until it is the foreground and the active window.
inline bool BringToFront(HWND top, DWORD ms = 20000) {
  SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(top);
  return PumpMessagesUntil([&] { return GetForegroundWindow() == top && GetActiveWindow() == top; }, ms);
}

// Real keys go to the focus of the foreground window, and a click to the
// window under the pointer; another test program on the shared desktop may
// bring its own window to the front at any moment and take the input that
// follows, and its window may give the front back as it closes. send() (real
// input through the functions of screenshot.h) is sent with window's
// top-level window in front (made topmost and activated), and messages run
// until done() holds. Should that window lose the front, or this thread's
// queue hold no more input while some of what send() sent never came to it,
// the window is brought back and, unless what was sent comes through after
// all, send() is sent again once what it sent is known lost. A window that
// stayed in front for ms, all its input taken, without done() fails at
// once: the input did not do it.
inline bool InputInFront(HWND window, const std::function<void()>& send, const std::function<bool()>& done,
                         DWORD ms = 20000) {
  namespace iif = input_in_front;
  HWND top = GetAncestor(window, GA_ROOT);
  iif::Watch watch;
  // The events the last send() sent, and the count taken before it.
  unsigned long long sent = 0, takenBefore = iif::taken;
  DWORD sentAt = GetTickCount();
  auto allTaken = [&] { return !watch.Watching() || iif::taken - takenBefore >= sent; };
  auto lost = [&] { return !allTaken() && GetTickCount() - sentAt > 250 && HIWORD(GetQueueStatus(QS_INPUT)) == 0; };
  // done() counts only with every event sent taken here: the front may have
  // gone away and come back in the middle of the step, leaving the window
  // with the end of it (a key's last part, the Home after it) and done()
  // holding for input that never came.
  auto doneWhole = [&] { return done() && allTaken(); };
  // Whether done() held before the last send(). A check that turned true
  // after it, with part of its input taken here and the rest known gone to
  // another window (the front moved between a key's press and its
  // release), was made true by what came here: sent again, the key would
  // act twice (Enter taken twice).
  bool doneBefore = false;
  auto doneHere = [&] { return !doneBefore && iif::taken > takenBefore && lost() && done(); };
  // Whether the front went elsewhere since the last send(): input taken
  // across such a change may have done nothing (a button whose click lost
  // the mouse capture between its press and its release ignores the
  // release).
  bool frontMoved = false;
  // A change of front ends a wait only while done() does not hold yet:
  // once it holds, the front may go and come back while the rest of the
  // step's input is still on its way here.
  auto waitEnds = [&] {
    if (GetForegroundWindow() != top) frontMoved = true;
    return doneWhole() || lost() || (GetForegroundWindow() != top && !done());
  };
  auto takenForNothing = [&] { return frontMoved && allTaken() && !done(); };
  bool sentOnce = false;
  // Why a step failed, for the test's log.
  auto giveUp = [&](const char* why, int attempt) {
    HWND focus = GetFocus();
    fprintf(stderr, "InputInFront: %s (attempt %d): %llu of %llu events taken, the check %s; front %s; focus %s\n",
            why, attempt + 1, iif::taken - takenBefore, sent, done() ? "holds" : "does not hold",
            DescribeWindow(GetForegroundWindow()).c_str(), DescribeWindow(focus).c_str());
    return false;
  };
  // Another test program's step may want the front as much as this one:
  // both bringing their windows back at once could hand it to and fro for
  // every attempt. The attempts go on for twice ms (at least five), and a
  // window that lost the front lets messages run a short while of its own
  // before it takes it back.
  const DWORD began = GetTickCount();
  for (int attempt = 0; attempt < 5 || (attempt < 50 && GetTickCount() - began < 2 * ms); ++attempt) {
    if (GetForegroundWindow() != top) {
      if (attempt > 0) {
        const DWORD pause = 20 + (GetTickCount() * 2654435761u + GetCurrentProcessId()) % 200;
        PumpMessagesUntil([] { return false; }, pause);
      }
      SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(top);
      if (!PumpMessagesUntil([&] { return GetForegroundWindow() == top; }, 5000)) continue;
    }
    if (sentOnce) {
      // What the last send() sent and this thread has not taken may still
      // be in its queue, or on its way there (it did not all go to another
      // window): sent again now, a click or key would come twice. Input
      // all taken across a change of front that still shows no effect after
      // a second in front is sent again.
      bool ended = PumpMessagesUntil(waitEnds, 1000);
      if (!ended && !takenForNothing()) ended = PumpMessagesUntil(waitEnds, ms);
      if (doneWhole() || doneHere()) return true;
      if (GetForegroundWindow() != top) continue;
      if (!ended && !lost() && !takenForNothing())
        return giveUp("in front, its input taken, without the step's effect", attempt);
    }
    const unsigned long long inputBefore = InputSent();
    takenBefore = iif::taken;
    sentAt = GetTickCount();
    doneBefore = done();
    send();
    sent = InputSent() - inputBefore;
    sentOnce = true;
    frontMoved = false;
    const bool ended = PumpMessagesUntil(waitEnds, ms);
    if (doneWhole() || doneHere()) return true;
    if (!ended && GetForegroundWindow() == top && !lost())
      return giveUp("in front, its input taken, without the step's effect", attempt);
  }
  return giveUp("the front or the input lost on every attempt", -1);
}

}  // namespace ox::test
