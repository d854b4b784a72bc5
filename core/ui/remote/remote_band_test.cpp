// The remote band with real skinned windows: layouts of a definition's
// package in the grid, the size it asks for, scrolling by command and
// wheel, and what it does with lists it was not made for.
#include "core/ui/remote/remote_band.h"

#include <gtest/gtest.h>

#include "core/settings/command_ids.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/window/testing/window_fixture.h"
#include "core/ui/remote/remote_control.h"
#include "framework/app/app.h"
#include "framework/ole/ole.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using namespace skintest;

constexpr int kHeader = 20;

// The application skin: the band's header (a title and the two scroll
// buttons) and the background of the remote area.
SkinPackageBuilder AppSkin() {
  return SkinPackageBuilder()
      .Png("header.png", TestImage(200, kHeader, kBlue))
      .Png("back.png", TestImage(8, 8, kGreen))
      .Png("key.png", TestImage(10, 10, kWhite))
      .Skin(SkinXml(
          "<ImageList id=\"img.header\" type=\"image\"><Image>header.png</Image></ImageList>"
          "<ImageList id=\"img.remote.background\" type=\"image\"><Image>back.png</Image></ImageList>"
          "<ImageList id=\"img.key\" type=\"image\"><Image>key.png</Image></ImageList>",
          "<VXLayout id=\"layout.header.remote\" backgroundID=\"img.header\">"
          "<Control type=\"button\" id=\"id.header.title\" backgroundID=\"img.key\" x=\"10\" y=\"10\" cx=\"10\" cy=\"10\"/>"
          "<Control type=\"button\" id=\"id.header.left\" backgroundID=\"img.key\" x=\"30\" y=\"10\" cx=\"10\" cy=\"10\"/>"
          "<Control type=\"button\" id=\"id.header.right\" backgroundID=\"img.key\" x=\"50\" y=\"10\" cx=\"10\" cy=\"10\"/>"
          "</VXLayout>"));
}

// The remote package: layouts r.1 to r.12 of 100 x 50, r.big of 120 x 60;
// one remote per device type with the layout list of the case.
SkinPackageBuilder RemotePackage() {
  static constexpr char kKey[] =
      "<Control type=\"button\" id=\"id.remote.pad.1\" backgroundID=\"img.panel\" x=\"20\" y=\"20\" cx=\"20\" cy=\"20\"/>";
  std::string layouts;
  for (int i = 1; i <= 12; ++i)
    layouts += "<VXLayout id=\"r." + std::to_string(i) + "\" backgroundID=\"img.panel\">" + kKey + "</VXLayout>";
  layouts += "<VXLayout id=\"r.big\" backgroundID=\"img.big\">" + std::string(kKey) + "</VXLayout>";
  struct Remote {
    const char* type;
    std::string list;
  } remotes[] = {
      {"THREE", "<L>r.1</L><L>r.2</L><L>r.3</L>"},
      {"FIVE", "<L>r.1</L><L>r.2</L><L>r.3</L><L>r.4</L><L>r.5</L>"},
      {"SIX", "<L>r.1</L><L>r.2</L><L>r.3</L><L>r.4</L><L>r.5</L><L>r.6</L>"},
      {"GAP", "<L> r.1 ; ; r.big </L>"},
      {"TWELVE", ""},
      {"BROKEN", "<L>r.1</L><L>r.missing</L><L>r.2</L>"},
  };
  for (int i = 1; i <= 12; ++i) remotes[4].list += "<L>r." + std::to_string(i) + "</L>";
  std::string xml = "<RemoteDB><Remotes>", links;
  for (const Remote& r : remotes) {
    xml += "<Remote id=\"" + std::string(r.type) + "\" guid=\"{" + r.type + "}\">" + r.list + "</Remote>";
    links += "<Link k=\"" + std::string(r.type) + "\" remote=\"" + r.type + "\"/>";
  }
  xml += "</Remotes><Links>" + links + "</Links></RemoteDB>";
  return SkinPackageBuilder()
      .Png("panel.png", TestImage(100, 50, kRed))
      .Png("big.png", TestImage(120, 60, kYellow))
      .Skin(SkinXml("<ImageList id=\"img.panel\" type=\"image\"><Image>panel.png</Image></ImageList>"
                    "<ImageList id=\"img.big\" type=\"image\"><Image>big.png</Image></ImageList>",
                    layouts))
      .Entry("Remote.xml", xml);
}

class RemoteBandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(ole_.result()));
    ASSERT_TRUE(gdiplus_.ok());
    SetApp(&app_);
    commands_.RegisterBuiltIns();
    dir_ = MakeTestFolder(L"band");
    ASSERT_EQ(S_OK, AppSkin().Write(PackageKind::kFolder, dir_ + L"\\skin"));
    ASSERT_EQ(S_OK, theme_.Open((dir_ + L"\\skin").c_str(), nullptr, GENERIC_READ, nullptr));
    CreateDirectoryW((dir_ + L"\\Remote").c_str(), nullptr);
    ASSERT_EQ(S_OK, RemotePackage().Write(PackageKind::kZip, dir_ + L"\\Remote\\Default.tqr"));
    RECT r = {40, 40, 440, 340};
    ASSERT_TRUE(frame_.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, r));
    ASSERT_TRUE(band_.Create(&theme_, &frame_));
    EXPECT_EQ(GetDlgCtrlID(band_.m_hWnd), static_cast<int>(kRemoteBandId));
  }
  void TearDown() override {
    band_.DestroyWindow();
    frame_.DestroyWindow();
    db_.FreeAll();
    theme_.Close();
    RemoveTree(dir_);
    SetApp(nullptr);
  }
  // Loads the remote of a device type into the band.
  BOOL Show(const wchar_t* type) {
    EXPECT_TRUE(db_.LoadAll(dir_ + L"\\Remote", L"UEI", type, L"", L""));
    CRemoteControl* remote = nullptr;
    EXPECT_TRUE(db_.SelectBest(nullptr, &remote));
    BOOL loaded = band_.Load(remote);
    EXPECT_TRUE(band_.remoteTheme()->IsOpen()) << "the remote's package as a theme";
    return loaded;
  }
  void Size(int width, int height) { band_.MoveWindow(0, 0, width, height, TRUE); }
  RECT Placed(int index) {
    RECT r;
    GetWindowRect(band_.RemoteAt(index)->m_hWnd, &r);
    MapWindowPoints(nullptr, band_.area().m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  BOOL Enabled(UINT id) {
    CTestCmdUI state;
    state.m_nID = id;
    band_.header().RouteCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.m_bEnabled;
  }
  SIZE Query(WPARAM which) {
    SIZE size = {-1, -1};
    EXPECT_EQ(SendMessageW(band_.m_hWnd, kBandSizeQuery, which, reinterpret_cast<LPARAM>(&size)), 1);
    return size;
  }

  OleInit ole_;
  GdiplusSession gdiplus_;
  CAppBase app_;
  CommandIdMap commands_{CommandIdMap::kFirstFreeId};
  SkinTheme theme_{&commands_};
  std::wstring dir_;
  RecordingFrame frame_;
  CRemoteManager band_;
  RemoteDatabase db_;
};

TEST_F(RemoteBandTest, PreferredSizesByCount) {
  ASSERT_TRUE(Show(L"THREE"));
  EXPECT_EQ(band_.RemoteCount(), 3);
  // The layouts come from the remote's own package.
  EXPECT_TRUE(band_.remoteTheme()->IsOpen());
  SIZE size = Query(kBandPreferredSize);
  EXPECT_EQ(size.cx, 100);
  EXPECT_EQ(size.cy, 3 * 50 + kHeader);
  size = Query(kBandSingleSize);
  EXPECT_EQ(size.cx, 100);
  EXPECT_EQ(size.cy, 50 + kHeader);
  size = Query(7);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  // The bar layout's question gets the preferred width and any height (the
  // band scrolls).
  AFX_SIZEPARENTPARAMS layout = {};
  SendMessageW(band_.m_hWnd, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  EXPECT_EQ(layout.sizeTotal.cx, 100);
  EXPECT_EQ(layout.sizeTotal.cy, 0);

  ASSERT_TRUE(Show(L"FIVE"));
  size = Query(kBandPreferredSize);
  EXPECT_EQ(size.cx, 200);
  EXPECT_EQ(size.cy, 2 * 50 + kHeader);
  // At its preferred size the fifth goes below the second column.
  Size(200, 2 * 50 + kHeader);
  EXPECT_EQ(Placed(4).left, 100);
  EXPECT_EQ(Placed(4).top, 100);
  EXPECT_TRUE(Enabled(kBandScrollDownCommand));

  ASSERT_TRUE(band_.Load(nullptr));
  EXPECT_EQ(band_.RemoteCount(), 0);
  size = Query(kBandPreferredSize);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, kHeader);
}

TEST_F(RemoteBandTest, RemotesPastTheGridStayReachable) {
  // Six remotes in a band that fits 2 x 2: the fifth and sixth go in rows
  // below, never beyond the band's right edge.
  ASSERT_TRUE(Show(L"SIX"));
  Size(200, 100 + kHeader);
  for (int i = 0; i < 6; ++i) EXPECT_LE(Placed(i).right, 200) << i;
  EXPECT_EQ(Placed(5).top, 150);
  while (Enabled(kBandScrollDownCommand)) SendMessageW(band_.m_hWnd, WM_COMMAND, kBandScrollDownCommand, 0);
  EXPECT_EQ(band_.scrollOffset(), -100);
  EXPECT_EQ(Placed(5).bottom, 100);  // the last is in view
}

TEST_F(RemoteBandTest, ScrollingByCommandWheelAndResize) {
  ASSERT_TRUE(Show(L"THREE"));
  Size(100, 100 + kHeader);  // one column, two rows visible
  EXPECT_FALSE(Enabled(kBandScrollUpCommand));
  EXPECT_TRUE(Enabled(kBandScrollDownCommand));
  EXPECT_TRUE(Enabled(kBandMenuCommand));
  SendMessageW(band_.m_hWnd, WM_COMMAND, kBandScrollDownCommand, 0);
  EXPECT_EQ(band_.scrollOffset(), -40);  // at most 40 at a time
  SendMessageW(band_.m_hWnd, WM_COMMAND, kBandScrollDownCommand, 0);
  EXPECT_EQ(band_.scrollOffset(), -50);  // only what is hidden
  EXPECT_FALSE(Enabled(kBandScrollDownCommand));
  EXPECT_TRUE(Enabled(kBandScrollUpCommand));
  // A wheel notch towards the user scrolls 20 up; outside the frame the
  // wheel is not the band's.
  MSG wheel = {frame_.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(60, 60)};
  EXPECT_TRUE(band_.HandleWheel(wheel));
  EXPECT_EQ(band_.scrollOffset(), -30);
  wheel.lParam = MAKELPARAM(600, 600);
  EXPECT_FALSE(band_.HandleWheel(wheel));
  EXPECT_EQ(band_.scrollOffset(), -30);
  // A taller band pulls the content down again, never past its top.
  Size(100, 130 + kHeader);
  EXPECT_EQ(band_.scrollOffset(), -20);
  Size(100, 400);
  EXPECT_EQ(band_.scrollOffset(), 0);
  EXPECT_FALSE(Enabled(kBandScrollUpCommand));
  EXPECT_FALSE(Enabled(kBandScrollDownCommand));
}

TEST_F(RemoteBandTest, ListsItWasNotMadeFor) {
  // An empty entry uses up its window: the first and the third of the set;
  // the cell is the largest background.
  ASSERT_TRUE(Show(L"GAP"));
  ASSERT_EQ(band_.RemoteCount(), 2);
  EXPECT_EQ(band_.RemoteAt(1) - band_.RemoteAt(0), 2);
  EXPECT_EQ(band_.cellSize().cx, 120);
  EXPECT_EQ(band_.cellSize().cy, 60);
  // Past ten entries the rest are left out.
  ASSERT_TRUE(Show(L"TWELVE"));
  EXPECT_EQ(band_.RemoteCount(), kMaxBandRemotes);
  // A layout that cannot be made stops the load; the ones before stay.
  EXPECT_FALSE(Show(L"BROKEN"));
  EXPECT_EQ(band_.RemoteCount(), 1);
}

// On a virtual display (scripts/xvfb-run, OX_SCREENSHOT naming the picture):
// the band with the program's own package of the fake box's cable box, in
// a frame that fits two columns. A person sees the header, then the digits
// and the channel keys side by side and the transport keys below.
TEST_F(RemoteBandTest, OnScreenWithTheProgramsPackage) {
  const char* picture = getenv("OX_SCREENSHOT");
  if (!picture || !*picture) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring folder = module;
  folder.resize(folder.find_last_of(L'\\') + 1);
  folder += L"..\\program\\Remote";
  ASSERT_TRUE(db_.LoadAll(folder, L"ZILOG", L"CABLEBOX", L"Acme", L""));
  CRemoteControl* remote = nullptr;
  ASSERT_TRUE(db_.SelectBest(nullptr, &remote));
  // The frame handles the remote's commands, as the main window does.
  frame_.AddCommandRange(41000, 45000, [](UINT) {});
  ASSERT_TRUE(band_.Load(remote));
  ASSERT_EQ(band_.RemoteCount(), 3);
  const SIZE cell = band_.cellSize();
  const int width = 2 * cell.cx + 16, height = 2 * cell.cy + kHeader;
  frame_.MoveWindow(40, 40, width, height, TRUE);
  Size(width, height);
  PumpMessagesUntil(nullptr, 400);
  RECT screen;
  GetWindowRect(frame_.m_hWnd, &screen);
  const std::vector<uint32_t> pixels = test::CaptureScreen(screen);
  ASSERT_TRUE(test::SaveBitmap(picture, width, height, pixels));
  auto at = [&](POINT pt) { return pixels[size_t(pt.y) * width + pt.x] & 0xFFFFFF; };
  // The header's colour, the remote area's background left of the columns,
  // the rim of the cable box's panels (two columns), a key's plate.
  EXPECT_EQ(at({100, kHeader / 2}), 0x0000FFu);
  EXPECT_EQ(at({3, kHeader + cell.cy / 2}), 0x00FF00u);
  const RECT first = Placed(0), third = Placed(2);
  EXPECT_EQ(at({first.left + 1, kHeader + first.top + cell.cy / 2}), 0x2078C8u);
  EXPECT_EQ(at({third.left + 1, kHeader + third.top + cell.cy / 2}), 0x2078C8u);
  EXPECT_EQ(at({first.left + 8 + 3, kHeader + first.top + 10 + 12}), 0x464650u);
}

}  // namespace
}  // namespace ox
