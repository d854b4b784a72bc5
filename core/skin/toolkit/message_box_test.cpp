// The customised message box under Wine: the real MessageBoxW, found and
// driven from a timer on the same thread while it is open.
#include "core/skin/toolkit/message_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/skin/toolkit/testing/box_probe.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

// What a timer on the test's thread saw of the open box, and what it did.
struct Probe {
  // Cleared by the tick before it sends the click, since a second click would switch the check box
  // back.
  bool clickCheck = false;     // click the check box once
  // Held back while a screenshot is still pending, because pressing closes the box.
  int pressButton = 0;         // press this button once seen (0: leave the box)
  int focusButton = 0;         // move the focus to this button once seen, as Tab does
  const char* screenshot = nullptr;
  // Seen:
  HWND box = nullptr;
  // A text is added only when it differs from the last one, so polling every 50 ms still gives one
  // entry per second of a count-down.
  std::vector<std::wstring> texts;  // the message text, each change
  bool hadCheckBox = false;
  bool checkWasChecked = false;
  RECT window = {}, client = {}, text = {}, check = {};
  std::vector<RECT> buttons;
  // Starts as distances in dialog units, 7 across and 10 down. The first tick that sees the box
  // turns them into pixels for its font, so right and bottom are then pixel distances.
  RECT units = {0, 0, 7, 10};
  // The two have different origins: openedAt is the tick that first saw the box, while closedAfter
  // is counted from just before Show.
  DWORD openedAt = 0, closedAfter = 0;
  // Set before the box is told to close, so a later tick that still finds the window leaves it
  // alone.
  bool done = false;
};
// A timer callback gets no pointer of the caller's, so the tick finds its probe here. It is set
// around one showing and null otherwise.
Probe* g_probe = nullptr;
// Equal to none of the button ids the tests expect, so a box that had to be ended by the probe
// fails its test.
constexpr int kGaveUp = 4242;

// A RECT is two points in memory, hence the count of 2. The result is in the box's client
// coordinates and can be compared with the client rectangle.
RECT ChildRect(HWND box, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Runs inside the box's own modal message loop, which dispatches the timer. The first sighting
// takes the measurements and every tick samples the text. Then come the screenshot, the focus
// move, the check box click, the time limit and last the button press that ends the box.
void CALLBACK ProbeTick(HWND, UINT, UINT_PTR, DWORD) {
  Probe* p = g_probe;
  HWND box = test::FindThreadMessageBox();
  if (!p || !box || p->done) return;
  // Taken once and not refreshed: the rectangles and the check state are those of the first
  // sighting, before the probe has clicked anything.
  if (!p->box) {
    p->box = box;
    p->openedAt = GetTickCount();
    GetWindowRect(box, &p->window);
    GetClientRect(box, &p->client);
    MapDialogRect(box, &p->units);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[16] = L"";
      GetClassNameW(child, name, 16);
      // The id is tested before the class, because a check box is a window of class Button too and
      // would otherwise be listed among the push buttons.
      if (GetDlgCtrlID(child) == kMsgBoxCheckId) {
        p->hadCheckBox = true;
        p->check = ChildRect(box, child);
        p->checkWasChecked = SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
      } else if (!lstrcmpiW(name, L"Button")) {
        p->buttons.push_back(ChildRect(box, child));
      } else if (static_cast<UINT>(GetDlgCtrlID(child)) == 0xFFFF) {
        // The message text is the control with id 0xFFFF, the same id its words are read through
        // below.
        p->text = ChildRect(box, child);
      }
    }
  }
  wchar_t text[256] = L"";
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  if (p->texts.empty() || p->texts.back() != text) p->texts.push_back(text);
  // The 600 ms since the first sighting give the box time to paint. Clearing the path afterwards
  // makes this a single capture and releases the button press below.
  if (p->screenshot && GetTickCount() - p->openedAt > 600) {
    std::vector<uint32_t> pixels = test::CaptureScreen(p->window);
    test::SaveBitmap(p->screenshot, p->window.right - p->window.left,
                     p->window.bottom - p->window.top, pixels);
    p->screenshot = nullptr;
  }
  if (p->focusButton) {
    // With TRUE the message takes a window handle and lets the dialog update its default push
    // button as well, which a bare SetFocus would not do.
    SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(box, p->focusButton)), TRUE);
    p->focusButton = 0;
  }
  if (p->clickCheck) {
    p->clickCheck = false;
    SendMessageW(GetDlgItem(box, kMsgBoxCheckId), BM_CLICK, 0, 0);
  }
  // No test waits on a box that does not close by itself.
  if (GetTickCount() - p->openedAt > 10000) {
    p->done = true;
    // Ends the modal loop, so the showing returns and the test run goes on.
    EndDialog(box, kGaveUp);
    return;
  }
  if (p->pressButton && !p->screenshot) {
    p->done = true;
    SendMessageW(GetDlgItem(box, p->pressButton), BM_CLICK, 0, 0);
  }
}

// Shows the box with a probe ticking every 50 ms on this thread.
int ShowProbed(CVXMessageBox& box, Probe& probe, HWND owner, const wchar_t* text,
               const wchar_t* caption, UINT type, const MsgBoxOptions* options) {
  // Everything has to be in place before Show, which returns only when the box is closed. Without
  // a window the timer gets an id chosen by the system, so KillTimer needs the returned value.
  g_probe = &probe;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &ProbeTick);
  DWORD start = GetTickCount();
  int result = box.Show(owner, text, caption, type, options);
  probe.closedAfter = GetTickCount() - start;
  KillTimer(nullptr, timer);
  g_probe = nullptr;
  return result;
}

// Label and state are filled in even without the check box flag, so a record is valid unless a
// test spoils it. The shared state only supplies an address; the tests read m_nCheckState instead.
MsgBoxOptions Options(UINT flags, int seconds = 0) {
  static int state = 0;
  MsgBoxOptions o = {};
  o.size = sizeof(MsgBoxOptions);
  o.flags = flags;
  o.seconds = seconds;
  o.checkText = L"ignored: the box shows its own label";
  o.checkState = &state;
  return o;
}

class MessageBoxTest : public testing::Test {
 protected:
  // Without a handler the request reaches the real system box. The former handler is put back in
  // TearDown, which also runs after a failed assertion.
  void SetUp() override { previous_ = SetMessageBoxHandler(nullptr); }
  void TearDown() override { SetMessageBoxHandler(previous_); }
  MessageBoxHandler previous_;
};

// The capital <T> also covers matching the marker without regard to case. The texts run 3, 2, 1
// with no 0, as the box closes when the last second is over.
TEST_F(MessageBoxTest, CountDownAndCheckBoxWorkUnderWine) {
  CVXMessageBox box;
  box.m_strCheckText = L"Do not ask again";
  Probe probe;
  probe.clickCheck = true;
  MsgBoxOptions options = Options(kMsgBoxCheckBox | kMsgBoxCountDown, 3);
  int result = ShowProbed(box, probe, nullptr, L"Closing in <T> seconds.", L"Question",
                          MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, &options);
  // Closed by the count-down with the default button (No, the second).
  EXPECT_EQ(result, IDNO);
  EXPECT_EQ(probe.texts, (std::vector<std::wstring>{L"Closing in 3 seconds.",
                                                    L"Closing in 2 seconds.",
                                                    L"Closing in 1 seconds."}));
  // Three seconds nominally; the lower limit leaves half a second for timer inaccuracy.
  EXPECT_GE(probe.closedAfter, 2500u);
  EXPECT_TRUE(probe.hadCheckBox);
  EXPECT_EQ(box.m_nCheckState, 1);  // the click reached the caller
}

// The focus moved to Yes (the dialog then draws Yes as its default push
// button): the count-down still ends with the box's default button, No.
TEST_F(MessageBoxTest, CountDownEndsWithTheDefaultButtonWhereverTheFocusWent) {
  CVXMessageBox box;
  Probe probe;
  probe.focusButton = IDYES;
  MsgBoxOptions options = Options(kMsgBoxCountDown, 2);
  EXPECT_EQ(ShowProbed(box, probe, nullptr, L"Closing in <t> seconds.", L"Focus",
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, &options),
            IDNO);
  EXPECT_EQ(probe.texts.front(), L"Closing in 2 seconds.");
}

// The state goes in as 1, is seen checked in the open box and comes back as 1, since the probe
// does not click it.
TEST_F(MessageBoxTest, BoxWithoutCaptionIsCustomisedToo) {
  CVXMessageBox box;
  box.m_strCheckText = L"Remember";
  box.m_nCheckState = 1;
  Probe probe;
  probe.pressButton = IDOK;
  MsgBoxOptions options = Options(kMsgBoxCheckBox);
  EXPECT_EQ(ShowProbed(box, probe, nullptr, L"No caption given", nullptr, MB_OKCANCEL, &options),
            IDOK);
  EXPECT_TRUE(probe.hadCheckBox);
  EXPECT_TRUE(probe.checkWasChecked);
  EXPECT_EQ(box.m_nCheckState, 1);
}

// Every record here asks for the check box, so its presence tells whether the record was honoured.
// An invalid one still gives a box that OK closes.
TEST_F(MessageBoxTest, OnlyAValidRecordCustomises) {
  struct Case {
    const char* name;
    MsgBoxOptions options;
    bool customised;
  };
  MsgBoxOptions size32 = Options(kMsgBoxCheckBox);
  size32.size = 32;  // the size of the record on a 32-bit build
  MsgBoxOptions noState = Options(kMsgBoxCheckBox);
  noState.checkState = nullptr;
  MsgBoxOptions noLabel = Options(kMsgBoxCheckBox);
  noLabel.checkText = nullptr;
  const Case cases[] = {
      {"sizeof the record", Options(kMsgBoxCheckBox), true},
      {"size 32", size32, false},
      {"centred and placed", Options(kMsgBoxCheckBox | kMsgBoxCenterOwner | kMsgBoxPosition), false},
      {"check box without state", noState, false},
      {"check box without label", noLabel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidMsgBoxOptions(&c.options), c.customised);
    CVXMessageBox box;
    Probe probe;
    probe.pressButton = IDOK;
    EXPECT_EQ(ShowProbed(box, probe, nullptr, L"Text", L"Record", MB_OK, &c.options), IDOK);
    EXPECT_EQ(probe.hadCheckBox, c.customised);
  }
  EXPECT_FALSE(IsValidMsgBoxOptions(nullptr));
}

// Text, caption and buttons are the same in both showings, so a difference in layout comes from
// the check box alone.
TEST_F(MessageBoxTest, CheckBoxPushesTheButtonsDown) {
  const wchar_t text[] = L"The same text in both boxes.";
  CVXMessageBox plainBox, checkBox;
  checkBox.m_strCheckText = L"Do not show this again";
  Probe plain, checked;
  plain.pressButton = checked.pressButton = IDOK;
  ShowProbed(plainBox, plain, nullptr, text, L"Layout", MB_OK, nullptr);
  MsgBoxOptions options = Options(kMsgBoxCheckBox);
  ShowProbed(checkBox, checked, nullptr, text, L"Layout", MB_OK, &options);
  ASSERT_TRUE(checked.hadCheckBox);
  ASSERT_EQ(plain.buttons.size(), 1u);
  ASSERT_EQ(checked.buttons.size(), 1u);
  // The gap above the check box plus its height. If 10 units are 20 pixels and the check box is 16
  // high, buttons and lower edge both move down by 36.
  const LONG grow = checked.units.bottom + (checked.check.bottom - checked.check.top);
  EXPECT_EQ(checked.buttons[0].top - plain.buttons[0].top, grow);
  EXPECT_EQ((checked.window.bottom - checked.window.top) - (plain.window.bottom - plain.window.top),
            grow);
  // Below the text by 10 dialog units, at its left edge.
  EXPECT_EQ(checked.check.left, checked.text.left);
  EXPECT_EQ(checked.check.top, checked.text.bottom + checked.units.bottom);
  EXPECT_GE(checked.check.bottom - checked.check.top, GetSystemMetrics(SM_CYMENUCHECK));
}

// With no marker the text is sampled as one unchanged entry, yet the count-down runs and closes
// the box with OK, the default of the two buttons. 800 ms allows for an early timer.
TEST_F(MessageBoxTest, CountDownWithoutMarkerKeepsTheWords) {
  CVXMessageBox box;
  Probe probe;
  MsgBoxOptions options = Options(kMsgBoxCountDown, 1);
  EXPECT_EQ(ShowProbed(box, probe, nullptr, L"Plain words", L"Count", MB_OKCANCEL, &options), IDOK);
  EXPECT_EQ(probe.texts, std::vector<std::wstring>{L"Plain words"});
  EXPECT_GE(probe.closedAfter, 800u);
}

TEST_F(MessageBoxTest, PlacementOnTheNearestWorkArea) {
  // One monitor of 800 x 600 whose work area leaves 40 pixels at the bottom.
  MonitorLayoutHook previous = SetMonitorLayoutHook([](const RECT*, MonitorAreas* out) {
    *out = MonitorAreas{{0, 0, 800, 600}, {0, 0, 800, 560}, true};
    return true;
  });
  CVXMessageBox box;
  Probe probe;
  probe.pressButton = IDOK;
  MsgBoxOptions options = Options(kMsgBoxPosition | kMsgBoxRightButtons);
  // Off the work area on two sides: x is raised from -50 to 0, and y is moved up until the bottom
  // edge lies at 560.
  options.x = -50;
  options.y = 5000;
  ShowProbed(box, probe, nullptr, L"Placed", L"Place", MB_OKCANCEL, &options);
  const LONG height = probe.window.bottom - probe.window.top;
  EXPECT_EQ(probe.window.left, 0);
  EXPECT_EQ(probe.window.top, 560 - height);
  // Restored before the assertion below, which leaves the test at once when it fails.
  SetMonitorLayoutHook(previous);
  // The buttons end 7 dialog units before the box's right edge.
  ASSERT_FALSE(probe.buttons.empty());
  // Takes the maximum over the buttons, so the check does not depend on the order in which the
  // child windows were listed.
  LONG rightmost = 0;
  for (const RECT& r : probe.buttons) rightmost = std::max(rightmost, r.right);
  EXPECT_EQ(rightmost, probe.client.right - probe.units.right);

  // Centred over its owner.
  HWND owner = CreateWindowExW(0, L"STATIC", L"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400,
                               nullptr, nullptr, nullptr, nullptr);
  Probe centred;
  centred.pressButton = IDOK;
  MsgBoxOptions centre = Options(kMsgBoxCenterOwner);
  ShowProbed(box, centred, owner, L"Centred", L"Centre", MB_OK, &centre);
  const LONG w = centred.window.right - centred.window.left;
  const LONG h = centred.window.bottom - centred.window.top;
  // The owner starts at 100 and is 600 wide, so a box 200 wide would have its left edge at 100 +
  // 400 / 2 = 300.
  EXPECT_EQ(centred.window.left, 100 + (600 - w) / 2);
  EXPECT_EQ(centred.window.top, 100 + (400 - h) / 2);
  DestroyWindow(owner);

  // The right edge would be 900, 100 beyond the area, so x becomes 600. The bottom edge would be
  // 600, 40 beyond it, so y becomes 460.
  EXPECT_EQ(PlaceOnWorkArea({700, 500}, {200, 100}, {0, 0, 800, 560}).x, 600);
  EXPECT_EQ(PlaceOnWorkArea({700, 500}, {200, 100}, {0, 0, 800, 560}).y, 460);
  EXPECT_EQ(PlaceOnWorkArea({-10, -10}, {200, 100}, {0, 0, 800, 560}).x, 0);
}

// No window opens in the first part: the handler's return value is the result of Show, and the
// state it writes through the request ends up in m_nCheckState.
TEST_F(MessageBoxTest, HandlerAnswersThroughTheSeam) {
  std::vector<MessageBoxRequest> requests;
  SetMessageBoxHandler([&](const MessageBoxRequest& request) {
    requests.push_back(request);
    if (request.check_state) *request.check_state = 1;
    return IDYES;
  });
  CVXMessageBox box;
  MsgBoxOptions options = Options(kMsgBoxCheckBox | kMsgBoxCountDown, 5);
  EXPECT_EQ(box.Show(nullptr, L"Asked", L"Seam", MB_YESNO, &options), IDYES);
  EXPECT_EQ(box.m_nCheckState, 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, L"Asked");
  EXPECT_EQ(requests[0].caption, L"Seam");
  box.m_bEnabled = FALSE;
  // A disabled box answers IDOK without asking the handler, so the number of requests stays at
  // one.
  EXPECT_EQ(box.Show(nullptr, L"Not shown", L"Seam", MB_YESNO, &options), IDOK);
  EXPECT_EQ(requests.size(), 1u);
  SetMessageBoxHandler(nullptr);

  // The hook went with the answered box: the next system box is plain.
  Probe probe;
  probe.pressButton = IDOK;
  g_probe = &probe;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &ProbeTick);
  // Called directly and not through Show, so that a customisation left behind on this thread would
  // show up in this box.
  MessageBoxW(nullptr, L"Plain", L"Plain", MB_OK);
  KillTimer(nullptr, timer);
  g_probe = nullptr;
  EXPECT_FALSE(probe.hadCheckBox);
}

TEST(MessageBoxTextTest, SecondsMarker) {
  std::wstring out = L"unchanged";
  // Both cases of the letter are replaced, and the unfinished marker at the end stays as it is.
  EXPECT_TRUE(ReplaceSecondsMarker(L"<t> and <T>, <t", 12, &out));
  EXPECT_EQ(out, L"12 and 12, <t");
  out = L"unchanged";
  EXPECT_FALSE(ReplaceSecondsMarker(L"no marker <x>", 3, &out));
  // Without a marker the output string is not written at all.
  EXPECT_EQ(out, L"unchanged");
}

// On a virtual display: the box with its check box, saved for a person to
// look at.
TEST_F(MessageBoxTest, ScreenshotOfTheCheckBox) {
  // The variable holds the path of the bitmap to write; without it the test is skipped.
  const char* path = getenv("OX_SCREENSHOT_MSGBOX");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  CVXMessageBox box;
  box.m_strCheckText = L"Do not show this message again";
  box.m_nCheckState = 1;
  Probe probe;
  probe.screenshot = path;
  probe.pressButton = IDOK;
  // The count-down of 30 seconds is far longer than the wait for the screenshot, so it is the
  // probe's press that closes the box.
  MsgBoxOptions options = Options(kMsgBoxCheckBox | kMsgBoxCountDown | kMsgBoxRightButtons, 30);
  EXPECT_EQ(ShowProbed(box, probe, nullptr,
                       L"The video will be resized to fit the screen.\nThis box closes in <t> seconds.",
                       L"Ostrelbox Player", MB_OKCANCEL | MB_ICONINFORMATION, &options),
            IDOK);
  EXPECT_TRUE(probe.hadCheckBox);
}

}  // namespace
}  // namespace ox
