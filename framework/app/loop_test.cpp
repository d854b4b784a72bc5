// The thread's message loop with real queued messages: the order in which
// windows see a message before it is dispatched, idle processing and what it
// reaches, a nested loop with WM_KICKIDLE that hands WM_QUIT on, ID_APP_EXIT
// and the wait cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/testing/main_window_of.h"
#include "framework/window/window.h"

namespace ox {
namespace {

using Log = std::vector<std::string>;

class Recorder : public CWnd {
 public:
  Recorder(Log* log, std::string name) : log_(log), name_(std::move(name)) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return FALSE;
    log_->push_back(name_ + " pre " + std::to_string(msg->wParam));
    return msg->wParam == take_;
  }
  OptResult OnKeyDown(UINT key, UINT, UINT) override {
    log_->push_back(name_ + " key " + std::to_string(key));
    return 0;
  }
  OptResult OnIdleUpdateCmdUI(BOOL disable) override {
    log_->push_back(name_ + " idle update " + std::to_string(disable));
    return 0;
  }
  OptResult OnClose() override {
    log_->push_back(name_ + " close");
    return 0;
  }
  WPARAM take_ = 0;

 protected:
  Log* log_;
  std::string name_;
};

using MainRecorder = test::MainWindowOf<Recorder>;

class CountingApp : public CAppBase {
 public:
  explicit CountingApp(Log* log) : log_(log) {}
  bool OnIdle(LONG count) override {
    log_->push_back("OnIdle " + std::to_string(count));
    return CAppBase::OnIdle(count);
  }
  Log* log_;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetApp(&app_);
    // Left of the screen, out of the cursor's reach: the desktop is shared
    // with other programs, and a cursor that one of them moves over the
    // window is a mouse move here, which rightly starts a new idle period.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) - 1000;
    ASSERT_TRUE(main_.CreateEx(0, nullptr, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, left, 0, 200,
                               100, nullptr, nullptr));
    ASSERT_TRUE(child_.Create(nullptr, L"", WS_VISIBLE, {0, 0, 50, 50}, &main_, 1));
    ASSERT_TRUE(grandchild_.Create(nullptr, L"", WS_VISIBLE, {0, 0, 20, 20}, &child_, 2));
    ASSERT_TRUE(other_.CreateEx(0, nullptr, L"other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    SetThreadMainWindow(&main_);
    // Settle what creating and showing queued.
    PumpMessagesFor(50);
    log_.clear();
  }
  void TearDown() override {
    SetThreadMainWindow(nullptr);
    SetApp(nullptr);
  }
  Log log_;
  CountingApp app_{&log_};
  MainRecorder main_{&log_, "main"};
  Recorder child_{&log_, "child"}, grandchild_{&log_, "grandchild"}, other_{&log_, "other"};
};

// A key that other programs on the desktop press: a program keeping the
// display awake taps 0xFC every 10 s, and it reaches whichever window has
// the focus, the test's too. Its entries leave the log; each such key may
// bring one more idle pass (the one of the key), which leaves the log too.
Log WithoutForeignKeys(Log log) {
  const Log pass{"OnIdle 0", "main idle update 1", "child idle update 1", "grandchild idle update 1", "OnIdle 1"};
  const auto isForeign = [](const std::string& entry) {
    return entry.size() > 4 && entry.compare(entry.size() - 4, 4, " 252") == 0;
  };
  // Every key reaches the main window's look last.
  size_t foreign = std::count(log.begin(), log.end(), "main pre 252");
  log.erase(std::remove_if(log.begin(), log.end(), isForeign), log.end());
  // The extra passes follow one another once the foreign keys' entries are
  // gone: one per foreign key is dropped.
  for (size_t i = 0; foreign > 0 && i + 2 * pass.size() <= log.size();) {
    if (std::equal(pass.begin(), pass.end(), log.begin() + i) &&
        std::equal(pass.begin(), pass.end(), log.begin() + i + pass.size())) {
      log.erase(log.begin() + i, log.begin() + i + pass.size());
      --foreign;
    } else {
      ++i;
    }
  }
  return log;
}

TEST_F(LoopTest, WindowsSeeAMessageFromItsTargetUpToTheMainWindowLast) {
  child_.take_ = 'B';
  grandchild_.PostMessage(WM_KEYDOWN, 'A');
  grandchild_.PostMessage(WM_KEYDOWN, 'B');
  other_.PostMessage(WM_KEYDOWN, 'C');
  PostMessageW(nullptr, WM_NULL, 0, 0);  // a thread message: no window to ask
  RunOptions options;
  options.timeoutMs = 5000;
  options.idle = false;
  EXPECT_EQ(RunUntil([&] { return !log_.empty() && log_.back() == "other key 67"; }, options),
            RunResult::kDone);
  EXPECT_EQ(WithoutForeignKeys(log_), (Log{"grandchild pre 65", "child pre 65", "main pre 65", "grandchild key 65",
                       "grandchild pre 66", "child pre 66",  // taken: never dispatched
                       "other pre 67", "main pre 67", "other key 67"}));
}

TEST_F(LoopTest, IdleProcessingUpdatesTheMainWindowTreeOnceThenRests) {
  RunOptions options;
  options.timeoutMs = 5000;
  int polls = 0;
  // Runs until the idle pass is over (OnIdle(1) answered false), then once
  // more after an idle message.
  RunUntil([&] { return WithoutForeignKeys(log_).size() >= 5; }, options);
  EXPECT_EQ(WithoutForeignKeys(log_), (Log{"OnIdle 0", "main idle update 1", "child idle update 1",
                                           "grandchild idle update 1", "OnIdle 1"}));
  log_.clear();
  main_.PostMessage(WM_KEYDOWN, 'D');
  options.timeoutMs = 300;
  EXPECT_EQ(RunUntil([&] { return ++polls < 0; }, options), RunResult::kTimeout);
  EXPECT_EQ(WithoutForeignKeys(log_), (Log{"main pre 68", "main key 68", "OnIdle 0", "main idle update 1",
                                           "child idle update 1", "grandchild idle update 1", "OnIdle 1"}));
}

TEST_F(LoopTest, ANestedLoopKicksItsDialogAndHandsQuitOn) {
  struct Dialog : Recorder {
    using Recorder::Recorder;
    OptResult OnKickIdle(UINT reason, LONG count) override {
      log_->push_back("kick " + std::to_string(reason) + " " + std::to_string(count));
      return count < 2;
    }
  } dialog(&log_, "dialog");
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, main_.m_hWnd, nullptr));
  RunOptions nested;
  nested.timeoutMs = 5000;
  nested.kickIdle = dialog.m_hWnd;
  nested.enterIdleOwner = main_.m_hWnd;
  bool ended = false;
  // The outer loop: runs the nested one from a posted message, as a modal
  // dialog's handler would.
  class Starter : public CWnd {
   public:
    std::function<void()> run;
    OptResult OnMessage(UINT message, WPARAM, LPARAM) override {
      if (message != WM_APP) return {};
      run();
      return 0;
    }
  } starter;
  ASSERT_TRUE(starter.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  RunResult nestedResult = RunResult::kDone;
  starter.run = [&] {
    dialog.PostMessage(WM_KEYDOWN, 'E');
    int kicks = 0;
    nestedResult = RunUntil(
        [&] {
          if (log_.size() > 0 && log_.back() == "kick 0 2" && ++kicks == 1) PostQuitMessage(3);
          return false;
        },
        nested);
    ended = true;
  };
  starter.PostMessage(WM_APP);
  int code = app_.RunMessageLoop();
  EXPECT_TRUE(ended);
  EXPECT_EQ(nestedResult, RunResult::kQuit);
  EXPECT_EQ(code, 3);
  // The outer loop idled first; inside the nested one only the dialog was
  // kicked (the application's idle processing waits for the outer loop).
  auto first = std::find(log_.begin(), log_.end(), "dialog pre 69");
  ASSERT_NE(first, log_.end());
  EXPECT_EQ(Log(first, log_.end()),
            (Log{"dialog pre 69", "main pre 69", "dialog key 69", "kick 0 0", "kick 0 1",
                 "kick 0 2"}));
}

// A drain of one range of messages takes what it asks for and leaves a
// pending quit, which every peek hands out, to the loop it ends.
TEST_F(LoopTest, TakingARangeLeavesAPendingQuit) {
  struct Case {
    const char* name;
    HWND window;
    UINT first, last;
  };
  const Case cases[] = {
      {"the mouse's messages", nullptr, WM_MOUSEFIRST, WM_MOUSELAST},
      {"a window's own message", child_.m_hWnd, WM_APP + 1, WM_APP + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(child_.PostMessage(c.first, 0, 0));
    PostQuitMessage(8);
    MSG msg = {};
    ASSERT_TRUE(TakeQueuedMessage(&msg, c.window, c.first, c.last));
    EXPECT_EQ(msg.message, c.first);
    EXPECT_FALSE(TakeQueuedMessage(&msg, c.window, c.first, c.last));
    EXPECT_EQ(app_.RunMessageLoop(), 8);
  }
}

TEST_F(LoopTest, AppExitClosesTheMainWindowThroughTheRoute) {
  child_.SendMessage(WM_COMMAND, ID_APP_EXIT, 0);
  EXPECT_EQ(log_, Log{"main close"});
}

TEST_F(LoopTest, TheWaitCursorIsCounted) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  {
    CWaitCursor outer;
    EXPECT_EQ(GetCursor(), wait);
    {
      CWaitCursor inner;
      SetCursor(nullptr);
      inner.Restore();
      EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_TRUE(app_.IsWaitCursorOn());
    EXPECT_EQ(GetCursor(), wait);
  }
  EXPECT_FALSE(app_.IsWaitCursorOn());
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace
}  // namespace ox
