/*
 * Drives the small controls as real windows and checks what can be read back from them: text,
 * rectangles, frame numbers, colours and screen pixels. Each control that needs a parent gets a
 * popup declared before it, so the control object is destroyed first and the parent's window after
 * it. Colour and drawing requests are sent to the parent, because the controls see them only as
 * reflected messages. The property list tests also need the labels' language file opened before
 * the list is filled. The last test looks at painted pixels and is skipped when no output folder
 * is set.
 */
#include "core/skin/controls/small_controls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "framework/app/app.h"
#include "core/skin/controls/testing/repaint_and_save.h"

namespace ox {
namespace {

// A top-level window that exists as soon as the object does and goes with it, so a test that ends
// early on a failed ASSERT still removes its windows.
class Parent : public CWnd {
 public:
  Parent(int width = 400, int height = 300, DWORD style = WS_POPUP | WS_VISIBLE) {
    // WS_CLIPCHILDREN is added to whatever style is passed, which keeps the parent's background
    // out of the area of its children.
    CreateEx(0, RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW),
                                 GetSysColorBrush(COLOR_BTNFACE)),
             L"parent", style | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr);
  }
  ~Parent() override {
    if (IsWindow()) DestroyWindow();
  }
};

TEST(AnimateWndTest, TakesThePlaceholdersPlaceAndPlaysItsStripOnce) {
  Parent parent;
  CStatic placeholder;
  ASSERT_TRUE(placeholder.Create(L"", WS_CHILD | WS_VISIBLE, RECT{30, 40, 100, 90}, &parent, 321));
  CVXAnimateWnd anim;
  ASSERT_TRUE(anim.CreateFromControl(&placeholder));
  EXPECT_FALSE(placeholder.IsWindowVisible());
  EXPECT_EQ(anim.GetDlgCtrlID(), 321);
  EXPECT_EQ(anim.GetWindowText(), L"CVXAnimateWnd");
  // The window rectangle is in screen coordinates and has to be mapped to the parent before it can
  // be compared with the placeholder's 30, 40.
  RECT r = anim.GetWindowRect();
  parent.ScreenToClient(&r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);

  EXPECT_FALSE(anim.Play(0, unsigned(-1), 0));  // no strip yet
  EXPECT_FALSE(anim.Open(L"STRIP", 0));
  EXPECT_FALSE(anim.Open(L"NO_SUCH_STRIP", 40));
  // Ten frames of 40 need 400 pixels and a frame of 401 no longer fits, so the strip is exactly
  // 400 wide.
  EXPECT_FALSE(anim.Open(L"STRIP", 401));  // narrower than one frame
  ASSERT_TRUE(anim.Open(L"STRIP", 40));
  EXPECT_EQ(anim.GetFrameCount(), 10);
  // The placeholder was 70 x 50; Open shrinks the client area to one frame.
  RECT client = anim.GetClientRect();
  EXPECT_EQ(client.right, 40);
  EXPECT_EQ(client.bottom, 20);

  // Driven by its real timer: frames 0..8, then it stops on 8.
  std::vector<int> shown;
  // The end -1 becomes the last frame, 9, and playing ends on the frame before it, hence 8.
  ASSERT_TRUE(anim.Play(0, unsigned(-1), 0));
  // Frame 0 is recorded before messages are pumped, which also gives shown.back() an element to
  // read.
  shown.push_back(anim.GetCurrentFrame());
  EXPECT_TRUE(PumpMessagesUntil(
      [&] {
        // Only a change is recorded, so polling several times during one frame adds no duplicate.
        if (shown.back() != anim.GetCurrentFrame()) shown.push_back(anim.GetCurrentFrame());
        return !anim.IsPlaying();
      },
      10000));
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(anim.GetCurrentFrame(), 8);

  // Forever: still playing after many ticks.
  ASSERT_TRUE(anim.Play(0, unsigned(-1), -1));
  // Sending the timer message directly gives 50 ticks without waiting; with ten frames that passes
  // the end of the strip several times.
  for (int i = 0; i < 50; ++i) anim.SendMessage(WM_TIMER, CVXAnimateWnd::kTimerId);
  EXPECT_TRUE(anim.IsPlaying());
  EXPECT_TRUE(anim.Stop());
  // Unlike the end of Play, -1 here means the last frame itself, so 9 and not 8.
  EXPECT_TRUE(anim.ShowFrame(unsigned(-1)));
  EXPECT_EQ(anim.GetCurrentFrame(), 9);
  anim.Close();
  EXPECT_EQ(anim.GetFrameCount(), 0);
  EXPECT_FALSE(anim.Stop());
}

TEST(AnimateWndTest, PlaceholderWithoutParentIsRefused) {
  CStatic orphan;
  // CreateEx is used because the window must be a popup with a null parent, the case
  // CreateFromControl has to refuse.
  ASSERT_TRUE(orphan.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  CVXAnimateWnd anim;
  EXPECT_FALSE(anim.CreateFromControl(&orphan));
  orphan.DestroyWindow();
}

TEST(ColorTextTest, ReflectedColourMessageSetsItsTextColour) {
  Parent parent;
  CColorText text;
  ASSERT_TRUE(text.Create(L"text", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 7));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  ::SetTextColor(dc, RGB(1, 2, 3));
  // Without a colour: the default processing's.
  LRESULT brush = parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC),
                                     reinterpret_cast<LPARAM>(text.m_hWnd));
  EXPECT_NE(brush, 0);
  // The default colour is read from the DC rather than assumed, as it depends on the system's
  // settings.
  COLORREF defaultColor = GetTextColor(dc);
  text.SetTextColor(RGB(200, 10, 20));
  // The same brush must come back: a colour of its own changes the text only and leaves the
  // background to the default processing.
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC),
                               reinterpret_cast<LPARAM>(text.m_hWnd)),
            brush);
  EXPECT_EQ(GetTextColor(dc), RGB(200, 10, 20));
  // The DC still holds RGB(200, 10, 20) here, so the default shows up again only if the default
  // processing really runs.
  text.SetTextColor(CColorText::kNoColor);
  parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC),
                     reinterpret_cast<LPARAM>(text.m_hWnd));
  EXPECT_EQ(GetTextColor(dc), defaultColor);
}

// A language file with the rows' labels, opened as the process's strings.
class LanguageFile {
 public:
  LanguageFile() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"ox_proplist_test.lng";
    const char text[] =
        "[Main]\r\nResDBVersion=1\r\n"
        "[stats]\r\nstats.video=Video\r\nstats.rate=Bit rate\r\nstats.frames=Frames shown\r\n"
        "stats.audio=Audio\r\nstats.codec=Codec\r\n";
    HANDLE f = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    // One byte less than the array, so that the terminating null does not end up in the file.
    WriteFile(f, text, sizeof text - 1, &written, nullptr);
    // The file was opened with share mode 0, so it must be closed before the language database can
    // open it.
    CloseHandle(f);
    // The result is kept in a member for the test to assert, since ASSERT_TRUE cannot be used in a
    // constructor.
    opened = GetLanguageDB().Open(path_.c_str()) != FALSE;
  }
  ~LanguageFile() { DeleteFileW(path_.c_str()); }
  bool opened = false;

 private:
  std::wstring path_;
};

// Rows 0 and 3 are headers and 1, 2 and 4 take values; the null key ends the table, so the list
// gets five items. The list's records hold pointers to rows, which this table outlives at
// namespace scope.
const PropListRow kRows[] = {
    {CPropList::kHeaderRow, 0, 0, L"stats.video", {L"H.264", nullptr, nullptr, nullptr}},
    {0, 1, 1, L"stats.rate", {}},
    {0, 1, 1, L"stats.frames", {}},
    {CPropList::kHeaderRow, 0, 0, L"stats.audio", {L"AAC", nullptr, nullptr, nullptr}},
    {0, 1, 1, L"stats.codec", {}},
    {0, 0, 0, nullptr, {}},
};

TEST(PropListTest, FillsRowsAndMarksChangedValuesRed) {
  LanguageFile language;
  ASSERT_TRUE(language.opened);
  Parent parent;
  CPropList list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                          RECT{0, 0, 300, 200}, &parent, 9));
  EXPECT_EQ(list.Initialize(kRows, nullptr, L"stats"), 0);
  ASSERT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.GetItemText(1, 0), L"Bit rate");
  EXPECT_EQ(list.GetItemText(0, 1), L"H.264");
  // Masked, so further extended styles do not fail the test.
  EXPECT_EQ(list.GetExtendedStyle() & 0x420u, 0x420u);
  EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_SELECTED | LVIS_FOCUSED));
  HWND header = reinterpret_cast<HWND>(list.SendMessage(LVM_GETHEADER));
  wchar_t name[32] = {};
  HDITEMW item = {};
  // The header copies the column's text into the caller's buffer, so both the pointer and its size
  // must be set.
  item.mask = HDI_TEXT;
  item.pszText = name;
  item.cchTextMax = 32;
  Header_GetItem(header, 1, &item);
  EXPECT_STREQ(name, L"Settings");
  RECT client = list.GetClientRect();
  const int width0 = int(list.SendMessage(LVM_GETCOLUMNWIDTH, 0));
  const int width1 = int(list.SendMessage(LVM_GETCOLUMNWIDTH, 1));
  // The two columns together leave the width of a vertical scroll bar free.
  EXPECT_EQ(width0 + width1, client.right - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_GE(width1, width0);

  // First value, then the same again: nothing marked.
  EXPECT_TRUE(list.SetItemValue(1, 1, L"%d kbit/s", 1500));
  EXPECT_FALSE(list.IsChanged(1, 1));
  EXPECT_TRUE(list.SetItemValue(1, 1, L"%d kbit/s", 1500));
  EXPECT_FALSE(list.IsChanged(1, 1));
  EXPECT_EQ(list.GetItemText(1, 1), L"1500 kbit/s");
  // A new value after a non-empty one is red until it is set unchanged.
  EXPECT_TRUE(list.SetItemValue(1, 1, L"%d kbit/s", 1720));
  EXPECT_TRUE(list.IsChanged(1, 1));

  // What the list's custom drawing asks its parent, reflected to the list.
  auto subItemColour = [&](int row) {
    NMLVCUSTOMDRAW draw = {};
    // The sender's window handle is what lets the parent pass the notification back to the list.
    draw.nmcd.hdr = {list.m_hWnd, 9, UINT(NM_CUSTOMDRAW)};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = DWORD_PTR(row);
    draw.nmcd.lItemlParam = LPARAM(list.GetItemData(row));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    draw.nmcd.hdc = dc;
    draw.iSubItem = 1;
    LRESULT r = parent.SendMessage(WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&draw));
    // This result tells the list view that the colours or the font in the structure were changed
    // and must be used.
    EXPECT_EQ(r, CDRF_NEWFONT);
    return draw.clrText;
  };
  EXPECT_EQ(subItemColour(1), RGB(255, 0, 0));
  EXPECT_EQ(subItemColour(2), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(subItemColour(0), GetSysColor(COLOR_BTNTEXT));  // a header row

  EXPECT_TRUE(list.SetItemValue(1, 1, L"%d kbit/s", 1720));
  EXPECT_FALSE(list.IsChanged(1, 1));
  EXPECT_EQ(subItemColour(1), GetSysColor(COLOR_WINDOWTEXT));
  // Row 42 has no record, and column 4 lies just past the valid 0 to 3.
  EXPECT_FALSE(list.SetItemValue(42, 1, L"x"));
  EXPECT_FALSE(list.SetItemValue(1, 4, L"x"));

  list.ClearValues();
  EXPECT_EQ(list.GetItemText(1, 1), L"");
  // The rows below move up, so row 1 is now the former row 2, whose value was never set.
  EXPECT_TRUE(list.DeleteItem(1));
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_FALSE(list.IsChanged(1, 1));
}

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT_DIR): a
// property list with header rows and a changed value, and a picture static
// with a 640x480 picture in 320x320.
TEST(PropListTest, ScreenshotOfAPropertyListAndAFittedPicture) {
  const char* dir = getenv("OX_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  LanguageFile language;
  ASSERT_TRUE(language.opened);
  Parent window(680, 360, WS_POPUP | WS_VISIBLE | WS_BORDER);
  window.SetWindowPos(nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  CPropList list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                          RECT{10, 10, 320, 200}, &window, 9));
  list.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  list.Initialize(kRows, nullptr, L"stats");
  list.SetItemValue(1, 1, L"%d kbit/s", 1500);
  list.SetItemValue(1, 1, L"%d kbit/s", 1720);  // changed: red
  list.SetItemValue(2, 1, L"%d", 4312);
  list.SetItemValue(4, 1, L"%ls", L"AAC-LC 48 kHz");

  CBitmap picture;
  void* bits = nullptr;
  ASSERT_TRUE(picture.CreateDIBSection32(640, 480, &bits));
  // None of the three colours is black, so a black pixel can only come from the bars around the
  // picture.
  auto* p = static_cast<uint32_t*>(bits);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) p[y * 640 + x] = x < 320 ? 0x3060C0u : (y < 240 ? 0xF0C030u : 0x30A050u);
  CImageStatic image;
  ASSERT_TRUE(image.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, RECT{340, 10, 660, 330},
                           &window, 10));
  image.SetBitmap(picture);
  image.MoveWindow(340, 10, 320, 320);  // a bitmap static sizes itself to its bitmap
  // Starts at the screen's origin, so pixel (x, y) is at y * 700 + x, and holds the whole window,
  // which ends at 690, 370.
  const RECT area = {0, 0, 700, 380};
  std::vector<uint32_t> pixels =
      test::RepaintAndSave(window.m_hWnd, area, dir, "prop_list_screenshot.bmp");
  // An empty result means the saving failed; stopping here keeps the lookups below from indexing
  // an empty vector.
  ASSERT_FALSE(pixels.empty());
  // The picture static: black 40 pixels above and below the 320x240 picture.
  auto at = [&](int x, int y) { return pixels[size_t(y) * area.right + x] & 0xFFFFFFu; };
  const int left = 10 + 1 + 340, top = 10 + 1 + 10;  // window border
  // Fitting 640 x 480 into 320 x 320 halves it to 320 x 240 and leaves (320 - 240) / 2 = 40 rows
  // on each side. Rows 20 and 300 lie in the bars, row 100 in the picture.
  EXPECT_EQ(at(left + 100, top + 20), 0u);
  EXPECT_EQ(at(left + 100, top + 300), 0u);
  EXPECT_NE(at(left + 100, top + 100), 0u);
  // Makes the control let go of the bitmap while picture still owns it.
  image.SetBitmap(nullptr);
}

}  // namespace
}  // namespace ox
