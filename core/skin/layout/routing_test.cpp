// Commands and records of skin controls through real windows: a frame
// (class-library layer), a plain panel window in it and a control window in
// the panel. A command a control fires is posted to its window and passes up
// the owner chain to the frame, the main window and the application, the
// route command state takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/skin/layout/slider.h"
#include "core/skin/layout/testing/fake_tools.h"
#include "framework/app/app.h"
#include "framework/frame/frame.h"
#include "framework/routing/cmd_ui.h"

namespace ox {
namespace {

using Log = std::vector<std::string>;
using skintest::FakeTool;
using skintest::PumpMessages;
using skintest::RecordingOwner;

constexpr UINT kFrameOnly = 601, kPanelToo = 602, kWindowToo = 603, kDisabled = 604,
               kNobody = 605, kAppOnly = 606, kVolume = 607;

class Frame : public CFrameWnd {
 public:
  explicit Frame(Log* log) : log_(log) {
    m_bAutoDelete = FALSE;
    for (UINT id : {kFrameOnly, kPanelToo, kWindowToo, kDisabled})
      AddCommand(id, [this, id] { log_->push_back("frame " + std::to_string(id)); });
    AddUpdate(kDisabled, [](CCmdUI* ui) { ui->Enable(FALSE); });
    AddNotify(kControlNotifySliderPos, kVolume, kVolume, [this](UINT, NMHDR* h, LRESULT* result) {
      log_->push_back("frame volume " + std::to_string(reinterpret_cast<SliderPosNotify*>(h)->pos));
      *result = 7;
      return true;
    });
  }
  Log* log_;
};

class Panel : public CWnd {
 public:
  explicit Panel(Log* log) : log_(log) {
    AddCommand(kPanelToo, [this] { log_->push_back("panel 602"); });
  }
  Log* log_;
};

class App : public CCmdTarget {
 public:
  explicit App(Log* log) : log_(log) {
    AddCommand(kAppOnly, [this] { log_->push_back("app 606"); });
  }
  Log* log_;
};

class ControlRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApp(&appObject_);
    SetAppCmdTarget(&app_);
    ASSERT_TRUE(frame_.Create(nullptr, L"frame", WS_POPUP, {0, 0, 400, 300}));
    ASSERT_TRUE(panel_.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, {0, 0, 400, 300}, &frame_, 10));
    ASSERT_TRUE(window_.CreateWindowFor(panel_.m_hWnd, 11));
    window_.AddCommand(kWindowToo, [this] { log_.push_back("window 603"); });
  }
  void TearDown() override {
    frame_.DestroyWindow();
    SetAppCmdTarget(nullptr);
    SetApp(nullptr);
  }
  // A button of the control window, clicked.
  void Click(UINT id) {
    auto button = make_com<CVXButtonControl>();
    button->rect = {0, 0, 10, 10};
    button->commandId = static_cast<uint16_t>(id);
    button->SetOwner(&window_);
    ASSERT_TRUE(button->OnButtonUp({5, 5}));
    PumpMessages();
  }

  Log log_;
  CAppBase appObject_;
  App app_{&log_};
  Frame frame_{&log_};
  Panel panel_{&log_};
  RecordingOwner window_;
};

TEST_F(ControlRoutingTest, CommandsPassUpTheOwnerChain) {
  Click(kFrameOnly);
  Click(kPanelToo);   // the panel is on the chain before the frame
  Click(kWindowToo);  // the window's own table first
  Click(kAppOnly);
  Click(kNobody);
  EXPECT_EQ(log_, (Log{"frame 601", "panel 602", "window 603", "app 606"}));
  // Every command reached the control's window first.
  ASSERT_EQ(window_.commands.size(), 5u);
  EXPECT_EQ(window_.commands[1].id, kPanelToo);
}

TEST_F(ControlRoutingTest, ACommandItsUpdateHandlerDisablesIsDropped) {
  Click(kDisabled);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(window_.commands.size(), 1u);
}

// Command state of the window's controls takes the same route: enabled
// exactly when the command reaches a handler.
TEST_F(ControlRoutingTest, CommandStateTakesTheSameRoute) {
  struct Case {
    UINT id;
    BOOL enabled;
  } cases[] = {{kFrameOnly, TRUE}, {kPanelToo, TRUE}, {kWindowToo, TRUE}, {kAppOnly, TRUE},
               {kNobody, FALSE},   {kDisabled, FALSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CTestCmdUI ui;
    ui.m_nID = c.id;
    ui.DoUpdate(&window_, TRUE);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
  }
  EXPECT_TRUE(log_.empty());  // probes run no handler
}

TEST_F(ControlRoutingTest, RecordsReachTheFrameWhenTheWindowLeavesThem) {
  auto slider = make_com<CVXSliderControl>();
  slider->rect = {10, 0, 110, 20};
  slider->commandId = kVolume;
  slider->SetOwner(&window_);
  EXPECT_EQ(slider->SetPos(30, TRUE), 7);  // the frame's answer
  EXPECT_EQ(log_, (Log{"frame volume 30"}));
  ASSERT_EQ(window_.notifications.size(), 1u);
  EXPECT_EQ(window_.notifications[0].from, window_.m_hWnd);

  // The window's own handler takes it first.
  window_.AddNotify(kControlNotifySliderPos, kVolume, kVolume, [this](UINT, NMHDR*, LRESULT* r) {
    log_.push_back("window volume");
    *r = 3;
    return true;
  });
  EXPECT_EQ(slider->SetPos(40, TRUE), 3);
  EXPECT_EQ(log_.back(), "window volume");
}

}  // namespace
}  // namespace ox
