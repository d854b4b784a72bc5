// The filtered edit (a table of typed characters) and the balloon tip's
// placement on a monitor layout given through the layer's seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/skin/toolkit/balloon_tip.h"
#include "core/skin/toolkit/vx_edit.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"
#include "tests/support/input_in_front.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    ASSERT_TRUE(parent_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), L"Parent",
                                 WS_POPUP | WS_VISIBLE | WS_CAPTION, 20, 20, 400, 200, nullptr,
                                 nullptr));
  }
  void TearDown() override { parent_.DestroyWindow(); }
  CWnd parent_;
};

// Puts text on the clipboard, as a copy in another program does.
bool SetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool ok = false;
  if (memory) {
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;  // the clipboard owns it now
    if (!ok) GlobalFree(memory);
  }
  CloseClipboard();
  return ok;
}

std::wstring GetClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// A typed character goes through the filter; pasted text meets the same
// filter and is cut to the room left, whichever way the paste comes:
// WM_PASTE (the context menu), Ctrl+V (a control character the filter lets
// through) or Shift+Insert.
TEST_F(ControlsTest, EditFiltersTypedAndPastedText) {
  struct Case {
    const char* name;
    UINT maxLength;
    const wchar_t* allowed;
    const wchar_t* forbidden;
    const wchar_t* before;
    bool selectAll;
    bool paste;  // false: typed (one character)
    const wchar_t* input;
    const wchar_t* after;
  };
  const wchar_t* digits = L"0123456789";
  const wchar_t* fileName = L"\\/:*?\"<>|";  // what a file name may not hold
  const Case cases[] = {
      {"digit in a digits field", 0, digits, nullptr, L"12", false, false, L"7", L"127"},
      {"letter in a digits field", 0, digits, nullptr, L"12", false, false, L"a", L"12"},
      {"backspace in a digits field", 0, digits, nullptr, L"12", false, false, L"\b", L"1"},
      {"forbidden character", 0, nullptr, fileName, L"name", false, false, L"/", L"name"},
      {"other character", 0, nullptr, fileName, L"name", false, false, L"x", L"namex"},
      {"full field takes backspace", 2, nullptr, nullptr, L"12", false, false, L"\b", L"1"},
      {"full field refuses a digit", 2, nullptr, nullptr, L"12", false, false, L"3", L"12"},
      {"full field: digit replaces a selection", 2, nullptr, nullptr, L"12", true, false, L"3", L"3"},
      {"room left", 2, nullptr, nullptr, L"1", false, false, L"3", L"13"},
      {"letters pasted into a 4-digit field", 4, digits, nullptr, L"12", false, true, L"abcdefgh", L"12"},
      {"pasted digits cut to the length", 4, digits, nullptr, L"12", false, true, L"345678", L"1234"},
      {"pasted mixed text keeps its digits", 4, digits, nullptr, L"", false, true, L"a1-b2 c3", L"123"},
      {"paste into a full field", 4, digits, nullptr, L"1234", false, true, L"5", L"1234"},
      {"paste over a selection", 4, digits, nullptr, L"1234", true, true, L"98765", L"9876"},
      {"pasted forbidden characters", 0, nullptr, fileName, L"", false, true, L"a/b:c", L"abc"},
      {"one line of a one-line field", 0, nullptr, nullptr, L"", false, true, L"first\r\nsecond", L"first"},
      {"paste without rules", 0, nullptr, nullptr, L"x", false, true, L"yz", L"xyz"},
  };
  for (const Case& c : cases) {
    const std::vector<const char*> ways =
        c.paste ? std::vector<const char*>{"WM_PASTE", "Ctrl+V", "Shift+Insert"}
                : std::vector<const char*>{"WM_CHAR"};
    for (const char* way : ways) {
      SCOPED_TRACE(std::string(c.name) + " by " + way);
      CVXEdit edit(c.maxLength, 0, c.allowed, c.forbidden);
      ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 200, 30}, &parent_, 100));
      edit.SetWindowText(c.before);
      const int end = static_cast<int>(wcslen(c.before));
      edit.SetSel(c.selectAll ? 0 : end, end);
      if (c.paste) {
        ASSERT_TRUE(SetClipboardText(c.input));
      }
      if (!strcmp(way, "WM_CHAR")) {
        edit.SendMessage(WM_CHAR, c.input[0], 1);
      } else if (!strcmp(way, "WM_PASTE")) {
        edit.Paste();
      } else if (!strcmp(way, "Ctrl+V")) {
        edit.SendMessage(WM_CHAR, 0x16, 1);
      } else {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
        SetKeyboardState(keys);
        edit.SendMessage(WM_KEYDOWN, VK_INSERT, 1);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = 0;
        SetKeyboardState(keys);
      }
      EXPECT_EQ(edit.GetWindowText(), c.after);
      if (c.maxLength) {
        EXPECT_EQ(edit.GetLimitText(), c.maxLength);
      }
      edit.DestroyWindow();
    }
  }
}

// Characters typed for real (the keyboard's Unicode input: one outside the
// basic plane arrives as its two halves) and given as code points
// (WM_UNICHAR, which the edit control takes as typed) meet the filter whole:
// a pair goes in when all of it fits, never half of it; a refused code point
// is not inserted. Pasting a pair into the last free place takes none of it.
TEST_F(ControlsTest, EditTakesTypedCharactersWhole) {
  const std::wstring smile = L"\U0001F600";  // two UTF-16 units
  struct Case {
    const char* name;
    UINT maxLength;
    const wchar_t* allowed;
    const wchar_t* before;
    const char* way;  // "typed", "WM_UNICHAR" or "paste"
    std::wstring input;
    std::wstring after;
  };
  const Case cases[] = {
      {"a pair typed with room for it", 4, nullptr, L"12", "typed", smile, L"12" + smile},
      {"a pair typed into the last free place", 4, nullptr, L"123", "typed", smile, L"123"},
      {"a pair typed into a digits field", 0, L"0123456789", L"12", "typed", smile, L"12"},
      {"a letter as a code point into a digits field", 0, L"0123456789", L"12", "WM_UNICHAR", L"a", L"12"},
      {"a digit as a code point", 0, L"0123456789", L"12", "WM_UNICHAR", L"3", L"123"},
      {"a pair as a code point into the last free place", 4, nullptr, L"123", "WM_UNICHAR", smile, L"123"},
      {"a pair as a code point with room", 4, nullptr, L"12", "WM_UNICHAR", smile, L"12" + smile},
      {"a pair pasted into the last free place", 4, nullptr, L"123", "paste", L"4" + smile, L"1234"},
      {"a pair pasted after a digit", 5, nullptr, L"12", "paste", L"3" + smile, L"123" + smile},
      {"a lone half pasted", 0, nullptr, L"12", "paste", std::wstring(1, L'\xD83D') + L"3", L"123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXEdit edit(c.maxLength, 0, c.allowed);
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 200, 30}, &parent_, 100));
    edit.SetWindowText(c.before);
    const int end = static_cast<int>(wcslen(c.before));
    if (!strcmp(c.way, "typed")) {
      // Home after it: once the caret is at the start, the character has
      // been taken or refused. (Typed again from the text before should
      // another window have taken the keys; the focus is given with each
      // try, since the window brought back to the front keeps it itself.
      // A click would do too, but one sent again when it came late makes
      // a double click, which selects the whole text.)
      EXPECT_TRUE(test::InputInFront(
          edit.m_hWnd,
          [&] {
            edit.SetFocus();
            edit.SetWindowText(c.before);
            edit.SetSel(end, end);
            test::TypeText(c.input);
            test::SendKey(VK_HOME);
          },
          [&] {
            int start = -1, stop = -1;
            edit.GetSel(start, stop);
            return start == 0 && stop == 0;
          }));
      EXPECT_EQ(edit.GetWindowText(), c.after);
    } else if (!strcmp(c.way, "WM_UNICHAR")) {
      edit.SetSel(end, end);
      const UINT32 codePoint = c.input.size() == 2 ? 0x10000 + ((c.input[0] - 0xD800) << 10) + (c.input[1] - 0xDC00)
                                                   : c.input[0];
      EXPECT_EQ(edit.SendMessage(WM_UNICHAR, UNICODE_NOCHAR, 0), TRUE) << "the control takes code points";
      edit.SendMessage(WM_UNICHAR, codePoint, 1);
      EXPECT_EQ(edit.GetWindowText(), c.after);
    } else {
      edit.SetSel(end, end);
      ASSERT_TRUE(SetClipboardText(c.input));
      edit.Paste();
      EXPECT_EQ(edit.GetWindowText(), c.after);
    }
    edit.DestroyWindow();
  }
}

// Ctrl+C copies out of a field whose allowed set refuses the character 3.
TEST_F(ControlsTest, EditCopiesWithCtrlC) {
  CVXEdit edit(4, 0, L"0123456789");
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 200, 30}, &parent_, 100));
  edit.SetWindowText(L"1234");
  edit.SetSel(1, 3);
  ASSERT_TRUE(SetClipboardText(L"before"));
  edit.SendMessage(WM_CHAR, 0x03, 1);
  EXPECT_EQ(GetClipboardText(), L"23");
  edit.SendMessage(WM_CHAR, 0x18, 1);  // Ctrl+X cuts
  EXPECT_EQ(edit.GetWindowText(), L"14");
}

TEST_F(ControlsTest, EditDropsLeadingBlanksAfterEachChange) {
  CVXEdit edit(0, kVXEditTrimLeadingBlanks);
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 200, 30}, &parent_, 100));
  edit.ReplaceSel(L" \t pasted text ");
  EXPECT_EQ(edit.GetWindowText(), L"pasted text ");
  CVXEdit plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 40, 200, 60}, &parent_, 101));
  plain.ReplaceSel(L"  kept");
  EXPECT_EQ(plain.GetWindowText(), L"  kept");
}

TEST(BalloonBoundsTest, KeepWithinBounds) {
  const RECT bounds = {0, 0, 1000, 700};
  struct Case {
    RECT target, expected;
  };
  const Case cases[] = {
      {{950, 100, 1150, 160}, {800, 100, 1000, 160}},  // beyond the right edge
      {{-30, -20, 170, 40}, {0, 0, 200, 60}},          // left of and above
      {{100, 680, 300, 740}, {100, 640, 300, 700}},    // below
      {{100, 100, 300, 160}, {100, 100, 300, 160}},    // inside
  };
  for (const Case& c : cases) {
    RECT r = KeepWithinBounds(c.target, bounds);
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << r.left << "," << r.top;
  }
}

TEST_F(ControlsTest, BalloonIsKeptOnTheScreen) {
  // The anchor near the right edge of a 1024-wide primary monitor; with a
  // second monitor to its right the tip may go on there.
  CStatic anchor;
  ASSERT_TRUE(anchor.Create(L"anchor", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 30}, &parent_));
  struct Layout {
    const char* name;
    bool twoMonitors;
    bool shifted;
  };
  for (const Layout& layout : {Layout{"one monitor", false, true}, Layout{"two monitors", true, false}}) {
    SCOPED_TRACE(layout.name);
    MonitorLayoutHook previous = SetMonitorLayoutHook([&](const RECT* nearTo, MonitorAreas* out) {
      const MonitorAreas primary = {{0, 0, 1024, 768}, {0, 0, 1024, 728}, true};
      const MonitorAreas second = {{1024, 0, 2048, 768}, {1024, 0, 2048, 768}, false};
      *out = layout.twoMonitors && nearTo && nearTo->right > 1100 ? second : primary;
      return true;
    });
    parent_.SetWindowPos(nullptr, 1000 - 10, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CVXBalloonToolTip tip;
    ASSERT_TRUE(tip.Create(&parent_, &anchor, L"Box found", L"Click here to connect to the box.",
                           10, 5, 300, 0, TTI_INFO));
    EXPECT_FALSE(tip.IsWindowVisible());
    // Made already: only the kept values change.
    EXPECT_TRUE(tip.Create(&parent_, &anchor, L"again", L"again", 10, 5, 300, 0, TTI_INFO));
    ASSERT_TRUE(tip.Show());
    EXPECT_TRUE(tip.IsShown());
    EXPECT_TRUE(tip.IsWindowVisible());
    RECT placed = tip.GetWindowRect();
    RECT anchorRect = anchor.GetWindowRect();
    ASSERT_GT(placed.right - placed.left, 0);
    EXPECT_EQ(placed.top, anchorRect.top + 5);
    if (layout.shifted) {
      EXPECT_EQ(placed.right, 1024);  // ends at the edge
    } else {
      EXPECT_EQ(placed.left, anchorRect.left + 10);
    }
    EXPECT_TRUE(tip.Hide());
    EXPECT_FALSE(tip.IsShown());
    EXPECT_FALSE(tip.IsWindowVisible());
    tip.DestroyWindow();
    SetMonitorLayoutHook(previous);
  }
  CVXBalloonToolTip none;
  EXPECT_FALSE(none.Show());
  EXPECT_FALSE(none.Hide());
  CWnd noWindow;
  EXPECT_FALSE(none.Create(&parent_, &noWindow, L"t", L"t", 0, 0, 100, 0, TTI_INFO));
  EXPECT_FALSE(none.Create(nullptr, &anchor, L"t", L"t", 0, 0, 100, 0, TTI_INFO));
}

// On a virtual display: a balloon at the right edge of the screen, saved
// for a person to look at.
TEST_F(ControlsTest, ScreenshotOfABalloonAtTheScreenEdge) {
  const char* path = getenv("OX_SCREENSHOT_BALLOON");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  parent_.SetWindowPos(nullptr, screen - 260, 40, 250, 120, SWP_NOZORDER);
  CStatic anchor;
  ASSERT_TRUE(anchor.Create(L"Box: Living room", WS_CHILD | WS_VISIBLE, RECT{120, 20, 240, 40}, &parent_));
  CVXEdit edit(0, 0, L"0123456789");
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 50, 120, 72}, &parent_, 100));
  CVXBalloonToolTip tip;
  ASSERT_TRUE(tip.Create(&parent_, &anchor, L"Box found",
                         L"A box was found on the network. Click here to watch it.", 40, 22, 260, 0,
                         TTI_INFO));
  ASSERT_TRUE(tip.Show());
  PumpMessagesFor(800);
  RECT tipRect = tip.GetWindowRect();
  RECT area = {screen - 520, 0, screen, 260};
  std::vector<uint32_t> pixels = test::CaptureScreen(area);
  ASSERT_TRUE(test::SaveBitmap(path, area.right - area.left, area.bottom - area.top, pixels));
  EXPECT_LE(tipRect.right, screen);
  tip.DestroyWindow();
}

}  // namespace
}  // namespace ox
