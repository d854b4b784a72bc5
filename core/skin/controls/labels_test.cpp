#include "core/skin/controls/labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/system/system.h"
#include "core/system/url.h"
#include "framework/app/app.h"
#include "core/skin/controls/testing/repaint_and_save.h"

namespace ox {
namespace {

// A parent window object (so that its controls' notifications are
// reflected to them) whose background is red left of x = 100 and green
// from there on.
class ParentWnd : public CWnd {
 public:
  explicit ParentWnd(int width = 400, int height = 200, DWORD style = WS_POPUP | WS_VISIBLE) {
    CreateEx(0, RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"parent",
             style | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr);
  }
  ~ParentWnd() override {
    if (IsWindow()) DestroyWindow();
  }
  OptResult OnEraseBkgnd(HDC dc) override {
    ++erases;
    RECT left = {0, 0, 100, 2000}, right = {100, 0, 2000, 2000};
    CBrush red(RGB(255, 0, 0)), green(RGB(0, 255, 0));
    ::FillRect(dc, &left, red);
    ::FillRect(dc, &right, green);
    return TRUE;
  }
  // Private messages (WM_APP and above) go to the test's handler.
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message < WM_APP || !onPrivate) return CWnd::OnMessage(message, wParam, lParam);
    onPrivate(message, wParam);
    return 0;
  }
  int erases = 0;
  std::function<void(UINT message, WPARAM wParam)> onPrivate;
};

// A 32-bit memory picture to draw into and read back.
class MemoryPicture {
 public:
  MemoryPicture(int width, int height) : width_(width), height_(height) {
    dc_.CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_.CreateDIBSection32(width, height, &bits);
    bits_ = static_cast<uint32_t*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    Fill(RGB(255, 255, 255));
  }
  ~MemoryPicture() { SelectObject(dc_, old_); }
  HDC dc() const { return dc_; }
  void Fill(COLORREF color) {
    CBrush brush(color);
    RECT r = {0, 0, width_, height_};
    ::FillRect(dc_, &r, brush);
  }
  COLORREF At(int x, int y) const {
    GdiFlush();
    uint32_t p = bits_[y * width_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  int CountInColumn(int x, COLORREF color) const {
    int n = 0;
    for (int y = 0; y < height_; ++y) n += At(x, y) == color;
    return n;
  }
  int Count(COLORREF color) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += At(x, y) == color;
    return n;
  }

 private:
  int width_, height_;
  CDC dc_;
  CBitmap bitmap_;
  uint32_t* bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Records what the core's shell helper would start.
class ShellRecorder {
 public:
  ShellRecorder() {
    launcher_.shellOpen = [this](const std::wstring& url, int show) {
      opened.push_back(url);
      shows.push_back(show);
      return shellOpenWorks;
    };
    launcher_.run = [this](const std::string& command, int) {
      commands.push_back(command);
      return true;
    };
    SetShellLauncher(&launcher_);
  }
  ~ShellRecorder() { SetShellLauncher(nullptr); }
  std::vector<std::wstring> opened;
  std::vector<int> shows;
  std::vector<std::string> commands;
  bool shellOpenWorks = true;

 private:
  ShellLauncher launcher_;
};

POINT Centre(const HtmlRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

LOGFONTW SharpFont(int height) {
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfQuality = NONANTIALIASED_QUALITY;
  lstrcpyW(lf.lfFaceName, L"Tahoma");
  return lf;
}

TEST(HtmlLabelTest, AppLinksSendTheCommandOfALiveWindowWhateverTheCase) {
  ParentWnd parent;
  CVXHTMLLabel label;
  ASSERT_TRUE(label.Create(L"Open <A HREF=\"App:ShowHelp\">help</A> or <a href=APP:gone>this</a>",
                           WS_CHILD | WS_VISIBLE, RECT{10, 10, 390, 60}, &parent, 100));
  EXPECT_TRUE(label.GetStyle() & SS_NOTIFY);
  ParentWnd gone(10, 10), target(10, 10);
  std::vector<std::pair<UINT, WPARAM>> received;
  target.onPrivate = [&](UINT message, WPARAM w) { received.push_back({message, w}); };
  label.AddAppCommand(gone.m_hWnd, WM_APP + 5, 1, L"SHOWHELP");
  label.AddAppCommand(target.m_hWnd, WM_APP + 5, 7, L"showhelp");
  gone.DestroyWindow();

  MemoryPicture picture(380, 50);
  label.DrawContent(picture.dc());
  ASSERT_EQ(label.GetLinkAreas().size(), 2u);
  // A press on the first link: the static reports the click, the label
  // finds the link and sends the command of the first live record.
  POINT at = Centre(label.GetLinkAreas()[0].rect);
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  label.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].second, 7u);

  // A name nobody registered sends nothing and opens nothing.
  ShellRecorder shell;
  at = Centre(label.GetLinkAreas()[1].rect);
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(received.size(), 1u);
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(shell.commands.empty());
  // Quoted, in another case.
  EXPECT_TRUE(label.OpenLink(L"\"app:ShowHelp\""));
  EXPECT_EQ(received.size(), 2u);
}

// A dialog's static taken over, as the wizard pages do: clicks reach the
// label, which draws with a copy of the static's font.
TEST(HtmlLabelTest, TakesADialogStaticOver) {
  ParentWnd parent;
  HWND item = CreateWindowExW(0, L"STATIC", L"<a href=\"APP:next\">Next</a>", WS_CHILD | WS_VISIBLE,
                              10, 10, 200, 40, parent.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
  ASSERT_TRUE(item);
  CFont big;
  LOGFONTW lf = SharpFont(-30);
  big.CreateFontIndirect(lf);
  SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(big.m_hObject), FALSE);
  CVXHTMLLabel label;
  ASSERT_TRUE(label.SubclassDlgItem(77, &parent));
  EXPECT_TRUE(label.GetStyle() & SS_NOTIFY);
  int nexts = 0;
  parent.onPrivate = [&](UINT message, WPARAM) { nexts += message == WM_APP + 9; };
  label.AddAppCommand(parent.m_hWnd, WM_APP + 9, 0, L"next");
  MemoryPicture picture(200, 40);
  label.DrawContent(picture.dc());
  ASSERT_EQ(label.GetLinkAreas().size(), 1u);
  // Drawn with the static's 30-pixel font.
  const HtmlRect& area = label.GetLinkAreas()[0].rect;
  EXPECT_GE(area.bottom - area.top, 30);
  POINT at = Centre(area);
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  EXPECT_EQ(nexts, 1);
  // A press beside the link opens nothing.
  label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.right + 20, at.y));
  EXPECT_EQ(nexts, 1);
}

TEST(HtmlLabelTest, OnlyWebAndMailAddressesAreHandedToTheShell) {
  CVXHTMLLabel label;
  ShellRecorder shell;
  struct Case {
    const wchar_t* target;
    const wchar_t* opened;  // null: refused
  } cases[] = {
      {L"\"http://example.com/page\"", L"http://example.com/page"},
      {L"https://example.com/?q=1", L"https://example.com/?q=1"},
      {L"\"HTTPS://example.com/a\"b\"", L"HTTPS://example.com/a%22b"},
      {L"\"mailto:support@example.com\"", L"mailto:support@example.com"},
      {L"\"file:///C:/windows/system32/calc.exe\"", nullptr},
      {L"C:\\windows\\system32\\calc.exe", nullptr},
      {L"\"\\\\server\\share\\setup.exe\"", nullptr},
      {L"\"javascript:alert(1)\"", nullptr},
      {L"\"ftp://example.com/\"", nullptr},
      {L"\"http://\"", nullptr},
      {L"\"help.htm\"", nullptr},  // not even a page of the program folder
      {L"\" http://example.com/\"", nullptr},
      {L"\"\"http://example.com/\"\"", nullptr},  // quotes are removed once only
  };
  // A help page of the program folder, which the shell helper itself
  // would open, is no link target either.
  const std::wstring helpPage = L"\"" + GetAppDir() + L"\\Help\\index.htm\"";
  EXPECT_FALSE(label.OpenLink(helpPage));
  EXPECT_TRUE(shell.opened.empty());
  for (const Case& c : cases) {
    shell.opened.clear();
    BOOL ok = label.OpenLink(c.target);
    if (c.opened) {
      EXPECT_TRUE(ok) << c.target;
      ASSERT_EQ(shell.opened.size(), 1u) << c.target;
      EXPECT_EQ(shell.opened[0], c.opened);
      EXPECT_EQ(shell.shows.back(), SW_SHOW);
    } else {
      EXPECT_FALSE(ok) << c.target;
      EXPECT_TRUE(shell.opened.empty()) << c.target;
    }
  }
  EXPECT_TRUE(shell.commands.empty());
}

// The registered ".htm" program when the shell cannot open the address:
// the address is one quoted argument, its own quotes encoded.
TEST(HtmlLabelTest, FallbackProgramGetsTheAddressAsOneArgument) {
  HKEY key;
  wchar_t old[256] = {};
  LONG oldSize = sizeof old;
  const bool hadOld = RegQueryValueW(HKEY_CLASSES_ROOT, L".htm", old, &oldSize) == ERROR_SUCCESS;
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L".htm", REG_SZ, L"ox.test.htmlfile", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, L"ox.test.htmlfile\\shell\\open\\command", &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, L"ox.test.htmlfile\\shell\\open\\command", REG_SZ,
                         L"\"C:\\Browser\\browser.exe\" -url \"%1\"", 0),
            ERROR_SUCCESS);
  CVXHTMLLabel label;
  ShellRecorder shell;
  shell.shellOpenWorks = false;
  EXPECT_TRUE(label.OpenLink(L"\"http://example.com/a\" --evil \"b\""));
  EXPECT_FALSE(label.OpenLink(L"\"file:///C:/x.exe\""));
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ox.test.htmlfile");
  if (hadOld)
    RegSetValueW(HKEY_CLASSES_ROOT, L".htm", REG_SZ, old, 0);
  else
    RegDeleteValueW(HKEY_CLASSES_ROOT, L".htm"), RegDeleteKeyW(HKEY_CLASSES_ROOT, L".htm");
  ASSERT_EQ(shell.commands.size(), 1u);
  EXPECT_EQ(shell.commands[0],
            "\"C:\\BROWSER\\BROWSER.EXE\" \"http://example.com/a%22 --evil %22b\"");
}

// An empty label of that size in the 20-pixel test font.
bool CreateSharpLabel(CVXHTMLLabel* label, ParentWnd* parent, const RECT& rect) {
  if (!label->Create(L"", WS_CHILD | WS_VISIBLE, rect, parent, 100)) return false;
  LOGFONTW lf = SharpFont(-20);
  label->SetLogFont(&lf);
  return true;
}

TEST(HtmlLabelTest, DrawsColouredTextAndRulesOfTheirThickness) {
  ParentWnd parent;
  CVXHTMLLabel label;
  ASSERT_TRUE(CreateSharpLabel(&label, &parent, RECT{0, 0, 200, 120}));
  label.SetWindowText(L"<FONT COLOR=\"#FF0000\">MMMM</FONT><HR SIZE=4>W<hr>");
  label.SetTextColor(RGB(0, 0, 255));
  MemoryPicture picture(200, 120);
  label.DrawContent(picture.dc());
  EXPECT_GT(picture.Count(RGB(255, 0, 0)), 20);
  // Two rules across the whole width, both 4 pixels thick.
  EXPECT_EQ(picture.CountInColumn(199, RGB(0, 0, 255)), 8);
  // The same picture on the next paint.
  MemoryPicture again(200, 120);
  label.DrawContent(again.dc());
  EXPECT_EQ(again.CountInColumn(199, RGB(0, 0, 255)), 8);
  EXPECT_EQ(again.Count(RGB(255, 0, 0)), picture.Count(RGB(255, 0, 0)));
}

// CODE text is monospace even where its face is not installed: narrow and
// wide letters take the same width (each run is a link, whose area is its
// width). A face that is there is used as it is; outside CODE a missing
// face stays proportional.
TEST(HtmlLabelTest, CodeIsMonospaceWhereItsFaceIsMissing) {
  ParentWnd parent;
  CVXHTMLLabel label;
  ASSERT_TRUE(CreateSharpLabel(&label, &parent, RECT{0, 0, 600, 200}));
  // The widths of "iiiiiiii" and "WWWWWWWW" in the face, in CODE or not.
  auto widths = [&](const wchar_t* face, bool code) {
    const std::wstring open = std::wstring(code ? L"<CODE>" : L"") + L"<FONT FACE=\"" + face + L"\">";
    const std::wstring close = code ? L"</FONT></CODE></A>" : L"</FONT></A>";
    label.SetWindowText((L"<A HREF=\"APP:a\">" + open + L"iiiiiiii" + close + L"<BR><A HREF=\"APP:b\">" + open +
                         L"WWWWWWWW" + close).c_str());
    MemoryPicture picture(600, 200);
    label.DrawContent(picture.dc());
    std::vector<int> w;
    for (const HtmlLinkArea& a : label.GetLinkAreas()) w.push_back(a.rect.right - a.rect.left);
    return w;
  };
  for (const wchar_t* face : {L"No Such Mono Face", L"Courier New"}) {
    SCOPED_TRACE(testing::Message() << face);
    const std::vector<int> w = widths(face, true);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_GT(w[0], 8 * 5);
    EXPECT_EQ(w[0], w[1]);
  }
  const std::vector<int> w = widths(L"No Such Face", false);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_LT(w[0], w[1]);
}

TEST(HtmlLabelTest, NewTextResetsColoursAndLinks) {
  ParentWnd parent;
  CVXHTMLLabel label;
  ASSERT_TRUE(label.Create(L"<a href=\"http://x/\">x</a>", WS_CHILD | WS_VISIBLE,
                           RECT{0, 0, 200, 40}, &parent, 100));
  label.SetTextColorText(L"red");
  label.SetBackgroundColorText(L"0,0,128");
  EXPECT_EQ(label.GetTextColor(), RGB(255, 0, 0));
  EXPECT_EQ(label.GetBackgroundColor(), RGB(0, 0, 128));
  MemoryPicture picture(200, 40);
  label.DrawContent(picture.dc());
  label.DrawContent(picture.dc());
  EXPECT_EQ(label.GetLinkAreas().size(), 1u);  // every paint lays the links out anew
  label.SetWindowText(L"plain");
  EXPECT_EQ(label.GetTextColor(), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(label.GetBackgroundColor(), GetSysColor(COLOR_WINDOW));
  EXPECT_TRUE(label.GetLinkAreas().empty());
  EXPECT_EQ(label.GetWindowText(), L"plain");
}

TEST(HtmlLabelTest, HandShowsOverALinkOnTheHoverTimer) {
  ParentWnd parent;
  CVXHTMLLabel label;
  ASSERT_TRUE(label.Create(L"go <a href=\"http://x/\">there</a>", WS_CHILD | WS_VISIBLE,
                           RECT{0, 0, 200, 40}, &parent, 100));
  MemoryPicture picture(200, 40);
  label.DrawContent(picture.dc());
  ASSERT_EQ(label.GetLinkAreas().size(), 1u);
  POINT over = Centre(label.GetLinkAreas()[0].rect);
  label.ClientToScreen(&over);
  // The cursor is the desktop's: put back where it was for the other tests.
  POINT before = {};
  GetCursorPos(&before);
  struct Restore {
    POINT pt;
    ~Restore() { SetCursorPos(pt.x, pt.y); }
  } restore{before};
  if (!SetCursorPos(over.x, over.y)) GTEST_SKIP() << "no cursor to move on this display";
  POINT now;
  GetCursorPos(&now);
  if (now.x != over.x || now.y != over.y) GTEST_SKIP() << "the cursor did not move";
  label.SendMessage(WM_TIMER, 1);
  EXPECT_TRUE(label.IsHandShown());
  EXPECT_EQ(GetCursor(), GetLinkHandCursor());
  EXPECT_EQ(label.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(label.m_hWnd),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  SetCursorPos(over.x + 500, over.y + 500);
  label.SendMessage(WM_TIMER, 1);
  EXPECT_FALSE(label.IsHandShown());
}

TEST(LabelTest, ParentBackgroundIsPaintedAtTheControlsPlace) {
  ParentWnd parent;
  CVXLabel label;
  ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, RECT{90, 10, 130, 30}, &parent));
  MemoryPicture picture(40, 20);
  EXPECT_EQ(PaintParentBackground(label.m_hWnd, picture.dc(), nullptr), TRUE);
  EXPECT_EQ(picture.At(5, 5), RGB(255, 0, 0));   // parent x 95
  EXPECT_EQ(picture.At(15, 5), RGB(0, 255, 0));  // parent x 105
  POINT origin;
  GetViewportOrgEx(picture.dc(), &origin);
  EXPECT_EQ(origin.x, 0);
  // Clipped to the rectangle given.
  picture.Fill(RGB(255, 255, 255));
  RECT part = {0, 0, 8, 20};
  PaintParentBackground(label.m_hWnd, picture.dc(), &part);
  EXPECT_EQ(picture.At(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(picture.At(15, 5), RGB(255, 255, 255));
  // WM_ERASEBKGND of the label and of the button does the same.
  picture.Fill(RGB(255, 255, 255));
  EXPECT_EQ(label.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(picture.dc())), TRUE);
  EXPECT_EQ(picture.At(15, 5), RGB(0, 255, 0));
  auto* button = new CVXTransparentButton;  // deletes itself with its window
  ASSERT_TRUE(button->Create(L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                             RECT{90, 50, 130, 70}, &parent, 2));
  picture.Fill(RGB(255, 255, 255));
  EXPECT_EQ(button->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(picture.dc())), TRUE);
  EXPECT_EQ(picture.At(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(picture.At(15, 5), RGB(0, 255, 0));
}

TEST(LabelTest, PictureFromTheResourceModuleIsScaledIntoTheLabel) {
  ParentWnd parent;
  CVXLabel label;
  ASSERT_TRUE(label.Create(L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 40, 40}, &parent));
  EXPECT_FALSE(label.SetImage(L"NO_SUCH_BITMAP", 1));
  // 80x40, red and blue halves, scaled to the label's width: 40x20 in the
  // middle.
  ASSERT_TRUE(label.SetImage(L"HALVES", 1));
  MemoryPicture picture(40, 40);
  label.DrawImage(picture.dc());
  EXPECT_EQ(picture.At(20, 5), RGB(255, 255, 255));
  EXPECT_EQ(picture.At(5, 20), RGB(255, 0, 0));
  EXPECT_EQ(picture.At(35, 20), RGB(0, 0, 255));
  // Unscaled: the centre part (x 20..60 of the picture).
  ASSERT_TRUE(label.SetImage(L"HALVES", 0));
  picture.Fill(RGB(255, 255, 255));
  label.DrawImage(picture.dc());
  EXPECT_EQ(picture.At(19, 2), RGB(255, 0, 0));  // 40 high: the whole height
  EXPECT_EQ(picture.At(20, 38), RGB(0, 0, 255));
}

TEST(LabelTest, PlainTextUsesTheStaticsStylesAndSwallowsUiState) {
  ParentWnd parent;
  CVXLabel label;
  ASSERT_TRUE(label.Create(L"WWWW", WS_CHILD | WS_VISIBLE | SS_RIGHT, RECT{0, 0, 200, 30}, &parent));
  MemoryPicture picture(200, 30);
  label.DrawContent(picture.dc());
  // Right-aligned: the left half stays white.
  int dark = 0;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 30; ++y) dark += picture.At(x, y) != RGB(255, 255, 255);
  EXPECT_EQ(dark, 0);
  EXPECT_LT(picture.Count(RGB(255, 255, 255)), 200 * 30);
  EXPECT_EQ(label.SendMessage(WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS)), 0);
}

// A text too long for the label: with an ellipsis style it stays on one
// line, shortened where the style says, and the window keeps the whole
// text; without one it wraps onto the lines below.
TEST(LabelTest, EllipsisStylesKeepALongTextOnOneLine) {
  ParentWnd parent;
  const std::wstring path = L"C:\\Program Files\\Ostrelbox\\packages\\from the box's own site\\firmware-1.0.82.bin";
  struct Case {
    DWORD style;
    bool oneLine;
  } cases[] = {
      {SS_LEFT | SS_PATHELLIPSIS, true},
      {SS_LEFT | SS_ENDELLIPSIS, true},
      {SS_LEFT | SS_WORDELLIPSIS, true},
      {SS_CENTER | SS_PATHELLIPSIS, true},
      {SS_LEFT, false},
  };
  for (const Case& c : cases) {
    CVXLabel label;
    ASSERT_TRUE(label.Create(path.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | c.style, RECT{0, 0, 200, 80},
                             &parent));
    MemoryPicture picture(200, 80);
    label.DrawContent(picture.dc());
    // The rows with ink, and the line height of the label's font.
    int first = -1, last = -1;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x)
        if (picture.At(x, y) != RGB(255, 255, 255)) {
          if (first < 0) first = y;
          last = y;
        }
    TEXTMETRICW metrics = {};
    {
      CSelectObject select(picture.dc(), GetStockObject(SYSTEM_FONT));
      GetTextMetricsW(picture.dc(), &metrics);
    }
    ASSERT_GE(first, 0) << std::hex << c.style;
    if (c.oneLine)
      EXPECT_LE(last - first + 1, metrics.tmHeight) << std::hex << c.style;
    else
      EXPECT_GT(last - first + 1, metrics.tmHeight) << std::hex << c.style;
    EXPECT_EQ(label.GetWindowText(), path) << std::hex << c.style;
    label.DestroyWindow();
  }
}

TEST(LabelTest, AutoDeletingLabelsGoWithTheirWindow) {
  ParentWnd parent;
  auto* label = new CVXHTMLLabel(TRUE);
  ASSERT_TRUE(label->Create(L"x", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, &parent, 5));
  HWND hwnd = label->m_hWnd;
  parent.DestroyWindow();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT_DIR): an
// HTML label with links and formatting over a two-coloured background.
TEST(HtmlLabelTest, ScreenshotOfFormattedTextWithLinks) {
  const char* dir = getenv("OX_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  class Window : public CWnd {
   public:
    OptResult OnEraseBkgnd(HDC dc) override {
      RECT r = GetClientRect();
      CBrush white(RGB(255, 255, 255)), band(RGB(255, 236, 200));
      ::FillRect(dc, &r, white);
      r.left = r.right * 2 / 3;
      ::FillRect(dc, &r, band);
      return TRUE;
    }
  } window;
  ASSERT_TRUE(window.CreateEx(0, CWnd::RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)),
                              L"HTML label", WS_POPUP | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN,
                              10, 10, 480, 300, nullptr, nullptr));
  CVXHTMLLabel label;
  ASSERT_TRUE(label.Create(
      L"<B>Welcome</B> to the <I>Ostrelbox</I> player. Text can be <U>underlined</U>, "
      L"<STRIKE>struck out</STRIKE>, <BIG><BIG><BIG>bigger</BIG></BIG></BIG> or "
      L"<SMALL><SMALL>smaller</SMALL></SMALL>; H<SUB>2</SUB>O and x<SUP>2</SUP>.<BR>"
      L"<FONT COLOR=\"#C00000\">Red</FONT>, <FONT COLOR=\"forestgreen\">forest green</FONT> and "
      L"<FONT COLOR=\"0,0,255\" FACE=\"Courier New\">blue courier</FONT>; "
      L"<CODE>code()</CODE>.<HR SIZE=3>"
      L"Visit <A HREF=\"http://www.example.com/support\"><U><FONT COLOR=\"blue\">our support "
      L"pages</FONT></U></A> or <A HREF=\"APP:help\"><U><FONT COLOR=\"blue\">open the "
      L"help</FONT></U></A>.<BR>Entities: &lt;tag&gt; &amp; &copy; &reg; &trade; &euro; &pound; "
      L"&bull; &para; &iquest; &quot;quoted&quot; and a long word: "
      L"Donaudampfschifffahrtsgesellschaftskapitaensmuetze.",
      WS_CHILD | WS_VISIBLE, RECT{10, 10, 460, 280}, &window, 100));
  LOGFONTW lf = {};
  lf.lfHeight = -13;
  lf.lfWeight = FW_NORMAL;
  lstrcpyW(lf.lfFaceName, L"Tahoma");
  label.SetLogFont(&lf);
  label.SetMargins(4, 4);
  ASSERT_FALSE(
      test::RepaintAndSave(window.m_hWnd, RECT{0, 0, 500, 320}, dir, "html_label_screenshot.bmp")
          .empty());
  EXPECT_GE(label.GetLinkAreas().size(), 2u);
}

}  // namespace
}  // namespace ox
