// The surroundings of skinned-window tests (Windows, Wine): the test skin
// opened through the real theme, an application object, and a frame that
// records the commands, menu messages and tool-tip requests that reach it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/settings/command_ids.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/window/testing/window_skin.h"
#include "core/skin/window/vx_window.h"
#include "framework/app/app.h"
#include "framework/frame/frame.h"
#include "framework/ole/ole.h"

namespace ox::skintest {

class RecordingFrame : public CFrameWnd {
 public:
  RecordingFrame() {
    m_bAutoDelete = FALSE;
    AddNotify(TTN_NEEDTEXTW, 1, 0xFFFF, [this](UINT id, NMHDR* h, LRESULT* result) {
      auto it = tips.find(id);
      if (it == tips.end()) return false;
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(h);
      lstrcpynW(info->szText, it->second.c_str(), static_cast<int>(std::size(info->szText)));
      info->lpszText = info->szText;
      *result = 0;
      return true;
    });
  }
  // A command the frame handles (recorded).
  void Handle(UINT id) {
    AddCommand(id, [this, id] { commands.push_back(id); });
  }
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_ENTERMENULOOP: menuMessages.push_back("enter"); break;
      case WM_EXITMENULOOP: menuMessages.push_back("exit"); break;
      case WM_INITMENU: menuMessages.push_back("init"); break;
      case WM_MENUSELECT:
        menuMessages.push_back("select " + std::to_string(LOWORD(wParam)));
        break;
      case WM_ENTERIDLE:
        ++idles;
        if (onIdle) onIdle();
        break;
      default:
        if (auto it = onMessage.find(message); it != onMessage.end()) return it->second();
        break;
    }
    return {};
  }
  OptResult OnCommand(UINT id, UINT code, HWND control) override {
    posted.push_back(id);
    return CFrameWnd::OnCommand(id, code, control);
  }

  std::vector<UINT> commands;  // handled by the frame
  std::vector<UINT> posted;    // every WM_COMMAND that reached it
  std::vector<std::string> menuMessages;
  int idles = 0;
  std::function<void()> onIdle;  // run at each WM_ENTERIDLE
  // Handlers of private messages, by message.
  std::map<UINT, std::function<LRESULT()>> onMessage;
  std::map<UINT, std::wstring> tips;
};

// A skinned window whose controls may be dragged, recording what its drop
// target hands it.
class RecordingDragWindow : public CVXWindow {
 public:
  BOOL CanDragControls() override { return TRUE; }
  DWORD OnControlDragOver(int x, int y) override {
    overs.push_back({x, y});
    return DROPEFFECT_MOVE;
  }
  BOOL OnControlDrop(CVXWindow* source, int index, int x, int y) override {
    drops.push_back({source, index, {x, y}});
    return TRUE;
  }
  struct Drop {
    CVXWindow* source;
    int index;
    POINT at;
  };
  std::vector<POINT> overs;
  std::vector<Drop> drops;
};

// A skinned window (or bar) that deletes itself with its window, whose
// memory is kept as it was left at the delete: a write to the object after
// it was freed shows as a change of those bytes (Unchanged). Free()
// releases the memory at the end of the test.
// (GCC takes the kept memory for a mismatched free.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
template <class Window>
class FreedWatch : public Window {
 public:
  // A new self-deleting window object.
  static FreedWatch* Make() { return new FreedWatch; }
  static void* operator new(std::size_t size) {
    Kept().size = size;
    return ::operator new(size);
  }
  static void operator delete(void* p) {
    Kept().at = static_cast<const unsigned char*>(p);
    Kept().bytes.assign(Kept().at, Kept().at + Kept().size);
  }
  FreedWatch() : Window(TRUE) {}
  // Whether the object was freed and nothing wrote to it since.
  static bool Freed() { return Kept().at != nullptr; }
  static bool Unchanged() {
    return Freed() && std::equal(Kept().bytes.begin(), Kept().bytes.end(), Kept().at);
  }
  static void Free() {
    ::operator delete(const_cast<unsigned char*>(Kept().at));
    Kept() = {};
  }

 private:
  struct Memory {
    std::size_t size = 0;
    const unsigned char* at = nullptr;
    std::vector<unsigned char> bytes;
  };
  static Memory& Kept() {
    static Memory memory;
    return memory;
  }
};
#pragma GCC diagnostic pop

class WindowTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(ole_.result()));
    ASSERT_TRUE(gdiplus_.ok());
    SetApp(&app_);
    dir_ = MakeTestFolder(Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    const std::wstring path = dir_ + L"\\skin";
    ASSERT_EQ(S_OK, WindowTestSkin().Write(PackageKind::kFolder, path));
    ASSERT_EQ(S_OK, theme_.Open(path.c_str(), nullptr, GENERIC_READ, nullptr));
  }
  void TearDown() override {
    if (frame_.m_hWnd) frame_.DestroyWindow();
    theme_.Close();
    RemoveTree(dir_);
    SetApp(nullptr);
  }
  // The frame (visible, at x, y) with a client area of width x height.
  void MakeFrame(int x = 40, int y = 40, int width = 360, int height = 200) {
    RECT r = {x, y, x + width, y + height};
    AdjustWindowRectEx(&r, WS_POPUP, FALSE, 0);
    ASSERT_TRUE(frame_.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, r));
  }
  uint32_t Id(const char16_t* name) { return commands_.Lookup(name, true); }
  // A client point of window as lParam.
  static LPARAM At(POINT pt) { return MAKELPARAM(pt.x, pt.y); }
  static POINT Centre(const CVXControl* c) {
    return {(c->rect.left + c->rect.right) / 2, (c->rect.top + c->rect.bottom) / 2};
  }
  static void Pump(int ms = 0) { PumpMessagesUntil(nullptr, static_cast<DWORD>(ms)); }

  OleInit ole_;
  GdiplusSession gdiplus_;
  CAppBase app_;
  CommandIdMap commands_{CommandIdMap::kFirstFreeId};
  SkinTheme theme_{&commands_};
  std::wstring dir_;
  RecordingFrame frame_;
};

}  // namespace ox::skintest
