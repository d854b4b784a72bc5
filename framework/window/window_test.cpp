// Window objects under Wine's real user32 and comctl32: the handle map,
// creation, taking existing windows and dialogs over, the typed dispatch and
// what reaches default processing, reflection, owner-drawn menus, the
// exception boundary.
#include "framework/window/window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/menu/menu.h"
#include "framework/routing/cmd_ui.h"

namespace ox {
namespace {

using Log = std::vector<std::string>;

// Records its typed handlers and what its default processing gets.
class RecordingWnd : public CWnd {
 public:
  // The log is borrowed, not owned. The tests declare it before the window, so it is destroyed
  // after the window.
  explicit RecordingWnd(Log* log) : log_(log) {}
  // An empty OptResult leaves the message unhandled and lets dispatch go on to default processing.
  // A value, even 0, takes the message and becomes its result.
  OptResult OnCreate(CREATESTRUCTW*) override {
    log_->push_back("OnCreate");
    return {};  // the default must see it too
  }
  // Returning 0 takes the message, so no default line for WM_SIZE may follow this one in the log.
  OptResult OnSize(UINT, int cx, int cy) override {
    log_->push_back("OnSize " + std::to_string(cx) + "x" + std::to_string(cy));
    return 0;
  }
  OptResult OnTimer(UINT_PTR id) override {
    log_->push_back("OnTimer " + std::to_string(id));
    // The throw comes after the log entry, so the handler is seen to have run. Timer 1 takes the
    // normal path and serves as the comparison.
    if (id == 2) throw std::runtime_error("timer 2 failed");
    return 0;
  }
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kPrivate) {
      log_->push_back("private " + std::to_string(wParam) + " " + std::to_string(lParam));
      return 3;
    }
    // The registered number is known only at run time, so it is compared here and could not be a
    // case label. The entry ends in 1 when GetCurrentMessage describes this same message and
    // wParam, otherwise in 0.
    if (message == registered_) {
      const MSG* current = GetCurrentMessage();
      log_->push_back("registered " + std::to_string(wParam) + " current " +
                      std::to_string(current->message == registered_ && current->wParam == wParam));
      return 7;
    }
    return {};
  }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Just these four messages are logged. Windows sends many others during creation and
    // destruction, and logging them would break the exact comparisons in the tests.
    if (message == WM_CREATE || message == WM_SIZE || message == WM_SETTEXT ||
        message == WM_TIMER)
      log_->push_back("default " + std::to_string(message));
    return CWnd::DefWindowProc(message, wParam, lParam);
  }
  // Logs without deleting, because these objects live on the test's stack.
  void PostNcDestroy() override { log_->push_back("PostNcDestroy"); }

  static constexpr UINT kPrivate = WM_APP + 80;
  // The system returns the same number for the same string throughout a session, so every object
  // of this class agrees on it. Registered numbers start at 0xC000, above the WM_APP range that
  // kPrivate comes from.
  UINT registered_ = RegisterWindowMessageW(L"OxWindowTestMessage");

 private:
  Log* log_;
};

TEST(WindowTest, TypedHandlersDecideWhatTheDefaultGets) {
  Log log;
  RecordingWnd wnd(&log);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr));
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
  // WM_CREATE reached the handler, and (unhandled) the default after it.
  auto created = std::find(log.begin(), log.end(), "OnCreate");
  // Stops the test before the iterator is dereferenced if the handler was never called.
  ASSERT_NE(created, log.end());
  EXPECT_EQ(*(created + 1), "default " + std::to_string(WM_CREATE));

  log.clear();
  // The low word is the width and the high word the height, so MAKELPARAM(30, 40) is logged as
  // 30x40.
  wnd.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40));
  wnd.SetWindowText(L"caption");
  EXPECT_EQ(wnd.SendMessage(wnd.registered_, 5), 7);
  // WM_SIZE shows no default line because its handler returned a value. WM_SETTEXT has no handler
  // here and goes straight to the default, which stores the caption read back below.
  EXPECT_EQ(log, (Log{"OnSize 30x40", "default " + std::to_string(WM_SETTEXT),
                      "registered 5 current 1"}));
  EXPECT_EQ(wnd.GetWindowText(), L"caption");

  // Private messages, sent or posted, reach OnMessage the same way.
  log.clear();
  EXPECT_EQ(wnd.SendMessage(RecordingWnd::kPrivate, 1, 2), 3);
  // A posted message waits in the thread's queue and nothing is logged until the loop below
  // dispatches it. Its result, unlike the 3 above, is lost.
  wnd.PostMessage(RecordingWnd::kPrivate, 4, 5);
  MSG msg;
  // The filter takes this one message for this one window. PeekMessageW returns FALSE once none is
  // left, so the loop ends where GetMessageW would block.
  while (PeekMessageW(&msg, wnd.m_hWnd, RecordingWnd::kPrivate, RecordingWnd::kPrivate, PM_REMOVE))
    DispatchMessageW(&msg);
  EXPECT_EQ(log, (Log{"private 1 2", "private 4 5"}));

  log.clear();
  // Copied first, since destruction resets m_hWnd and the handle is still needed to show that the
  // map entry has gone.
  HWND hwnd = wnd.m_hWnd;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(log, Log{"PostNcDestroy"});
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

// WM_COMMAND and WM_NOTIFY reach typed handlers with their parameters
// decoded; what a handler leaves goes through the command tables, and what
// nothing takes reaches default processing.
class CommandWnd : public CWnd {
 public:
  // The lambdas capture this, so the tables they are stored in are good only for the object at
  // this address.
  explicit CommandWnd(Log* log) : log_(log) {
    AddCommand(8, [this] { log_->push_back("table 8"); });
    AddCommand(10, [this] { log_->push_back("table 10"); });
    AddUpdate(10, [](CCmdUI* ui) { ui->Enable(FALSE); });
    // The id range is 40 to 40, so the same code from id 41 falls through to the default.
    // Returning true marks the notification as taken, and the message's result travels back
    // through the pointer.
    AddNotify(NM_DBLCLK, 40, 40, [this](UINT id, NMHDR* header, LRESULT* result) {
      log_->push_back("table notify " + std::to_string(id) + " " +
                      std::to_string(header->hwndFrom == m_hWnd));
      *result = 6;
      return true;
    });
  }
  OptResult OnCommand(UINT id, UINT code, HWND control) override {
    // Logged before the decision, so each command leaves a trace here whoever takes it in the end.
    // The last digit tells a control (1) from a menu or accelerator (0).
    log_->push_back("command " + std::to_string(id) + " " + std::to_string(code) + " " +
                    std::to_string(control != nullptr));
    if (id == 7) return 0;
    // The base implementation is what consults the command tables. Returning an empty result here
    // instead would skip "table 8".
    return CWnd::OnCommand(id, code, control);
  }
  OptResult OnNotify(const NMHDR& header) override {
    // Common control codes count down from zero but are stored unsigned. The cast makes NM_CLICK
    // appear as -2 and not as a number above four billion.
    log_->push_back("notify " + std::to_string(header.idFrom) + " " +
                    std::to_string(static_cast<int>(header.code)));
    if (header.code == static_cast<UINT>(NM_CLICK)) return 5;
    return CWnd::OnNotify(header);
  }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // For WM_COMMAND the low word of wParam is the command id, and for WM_NOTIFY it is the low
    // part of the control id. One expression therefore serves both.
    if (message == WM_COMMAND || message == WM_NOTIFY)
      log_->push_back("default " + std::to_string(message) + " " + std::to_string(LOWORD(wParam)));
    return CWnd::DefWindowProc(message, wParam, lParam);
  }

 private:
  Log* log_;
};

TEST(WindowTest, CommandsAndNotificationsAreDecodedThenRoutedThenDefault) {
  Log log;
  CommandWnd wnd(&log);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  // For a child window the menu parameter holds the control id, here 7.
  HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD, 0, 0, 10, 10, wnd.m_hWnd,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_TRUE(button);
  // Builds the message as Windows does: id in the low word, notification code in the high word,
  // control handle in lParam. Accelerators send code 1 and no control, menu items code 0 and no
  // control.
  const auto command = [&](WORD id, WORD code, HWND control) {
    return wnd.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
  };
  command(7, BN_CLICKED, button);  // taken by the handler
  command(8, 1, nullptr);          // an accelerator: the table
  command(9, 0, nullptr);          // nobody's: default processing
  command(10, 0, nullptr);         // disabled by its update handler: dropped
  // Command 10 leaves only the handler's line. Its update handler disabled it, so neither "table
  // 10" nor a default entry may appear.
  EXPECT_EQ(log, (Log{"command 7 0 1", "command 8 1 0", "table 8", "command 9 0 0",
                      "default " + std::to_string(WM_COMMAND) + " 9", "command 10 0 0"}));

  log.clear();
  const auto notify = [&](UINT_PTR id, int code) {
    // The record lives on this lambda's stack, which is enough because SendMessage returns only
    // after the message has been handled.
    NMHDR header = {wnd.m_hWnd, id, static_cast<UINT>(code)};
    return wnd.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
  };
  // Three ways out: the handler returns 5, the table entry writes 6, and id 41 lies outside the
  // table's range and gets the default's 0.
  EXPECT_EQ(notify(40, NM_CLICK), 5);
  EXPECT_EQ(notify(40, NM_DBLCLK), 6);
  EXPECT_EQ(notify(41, NM_DBLCLK), 0);
  EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 42, 0), 0);  // no record: default, no handler
  const std::string click = std::to_string(static_cast<int>(NM_CLICK));
  const std::string dblclk = std::to_string(static_cast<int>(NM_DBLCLK));
  EXPECT_EQ(log, (Log{"notify 40 " + click, "notify 40 " + dblclk, "table notify 40 1",
                      "notify 41 " + dblclk,
                      "default " + std::to_string(WM_NOTIFY) + " 41",
                      "default " + std::to_string(WM_NOTIFY) + " 42"}));
}

TEST(WindowTest, AnExceptionStopsAtTheWindowProcedure) {
  std::vector<std::string> reported;
  // The reporter refers to a local vector, so the previous one must be put back before the test
  // ends.
  auto previous = SetCallbackExceptionReporter([&](const char* what) { reported.push_back(what); });
  Log log;
  RecordingWnd wnd(&log);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // The exception must not unwind through the system's frames that called the window procedure. It
  // is caught there, its text is reported, and the sender gets 0.
  EXPECT_EQ(wnd.SendMessage(WM_TIMER, 2), 0);
  EXPECT_EQ(reported, std::vector<std::string>{"timer 2 failed"});
  // The window goes on working.
  EXPECT_EQ(wnd.SendMessage(WM_TIMER, 1), 0);
  EXPECT_EQ(log.back(), "OnTimer 1");

  // A creation whose handler throws fails cleanly.
  struct Failing : CWnd {
    // Throws while WM_CREATE is being handled, so the creation has to be undone and the object
    // left without a handle.
    OptResult OnCreate(CREATESTRUCTW*) override { throw std::logic_error("no"); }
  } failing;
  EXPECT_FALSE(failing.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(failing.m_hWnd, nullptr);
  EXPECT_EQ(reported.back(), "no");
  // The error it leaves is not the class lookup's: a class made for this
  // creation was first looked up and not found.
  const wchar_t* fresh = CWnd::RegisterWndClass(CS_SAVEBITS | CS_NOCLOSE);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(failing.CreateEx(0, fresh, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Checked directly after the failed creation, because later API calls on this thread may
  // overwrite the last error.
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  SetCallbackExceptionReporter(previous);
}

// A window another handler makes on this thread while a creation runs (as
// a message sent from another thread and handled meanwhile does) is not
// taken for the window being created. Here a hook called before the
// creation's own makes it.
namespace foreign_window {
// A hook procedure is a plain function with no parameter for user data, so the test talks to it
// through these variables.
const wchar_t* madeFor = nullptr;  // the class whose creation makes one
HWND made = nullptr;
LRESULT CALLBACK MakeOne(int code, WPARAM wParam, LPARAM lParam) {
  wchar_t cls[64] = {};
  // Creating the STATIC window calls this hook again while made is still null. The class
  // comparison ends that recursion, since STATIC is not the awaited class. Once made is set, later
  // creations leave it alone.
  if (code == HCBT_CREATEWND && !made && madeFor && GetClassNameW(reinterpret_cast<HWND>(wParam), cls, 64) &&
      _wcsicmp(cls, madeFor) == 0)
    made = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  // Passes the call on so that hooks installed earlier, the creation hook among them, still see
  // the window. Its result is returned because a nonzero one would cancel the creation.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
}  // namespace foreign_window

TEST(WindowTest, AWindowMadeMeanwhileIsNotTakenForTheOneCreated) {
  namespace fw = foreign_window;
  Log log;
  RecordingWnd parent(&log), child(&log), popup(&log);
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
  fw::madeFor = CWnd::RegisterWndClass(CS_DBLCLKS | CS_SAVEBITS);
  ASSERT_NE(fw::madeFor, nullptr);
  // Both overloads of CreateEx are tried, the one with a parent and id and the one with plain
  // coordinates. Clearing made rearms the hook for the second round.
  for (RecordingWnd* wnd : {&child, &popup}) {
    fw::made = nullptr;
    log.clear();
    // A creation pending already, so that the creation hook is in place
    // before the one that makes the other window (called first).
    CWnd pending;
    CWnd::CreationHook outer(&pending);
    // Windows calls the most recently installed hook first, which puts MakeOne ahead of the
    // creation hook. A hook on a thread of this process, with its procedure in this program, needs
    // no module handle.
    HHOOK hook = SetWindowsHookExW(WH_CBT, &fw::MakeOne, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    const bool isChild = wnd == &child;
    const BOOL created = isChild ? wnd->CreateEx(0, fw::madeFor, L"", WS_CHILD, RECT{0, 0, 10, 10}, &parent, 7)
                                 : wnd->CreateEx(0, fw::madeFor, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    // Removed before the assertions, since a failing ASSERT returns from the test and would leave
    // the hook in place for the tests that follow.
    UnhookWindowsHookEx(hook);
    SCOPED_TRACE(isChild ? "child" : "popup");
    // Proves that the other window really was made during the creation. Without it the checks
    // below could pass with nothing having interfered.
    ASSERT_TRUE(fw::made);
    EXPECT_TRUE(created);
    EXPECT_NE(wnd->m_hWnd, fw::made);
    EXPECT_EQ(CWnd::FromHandlePermanent(fw::made), nullptr);
    ASSERT_TRUE(wnd->m_hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd->m_hWnd), wnd);
    // The object saw its own window's creation.
    EXPECT_NE(std::find(log.begin(), log.end(), "OnCreate"), log.end()) << ::testing::PrintToString(log);
    // No object owns this window, so the test destroys it itself, before the next round clears the
    // handle.
    DestroyWindow(fw::made);
    wnd->DestroyWindow();
  }
  parent.DestroyWindow();
}

TEST(WindowTest, WindowsNoObjectOwnsGetTemporaryWrappers) {
  HWND foreign = CreateWindowExW(0, L"STATIC", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
  CWnd* temp = CWnd::FromHandle(foreign);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hWnd, foreign);
  // A second lookup yields the same wrapper and not a new one.
  EXPECT_EQ(CWnd::FromHandle(foreign), temp);
  EXPECT_EQ(temp->GetWindowText(), L"x");
  CWnd::DeleteTempMap();
  // Wrappers never destroy what they wrap.
  { CWnd wrapper(foreign); }
  EXPECT_TRUE(IsWindow(foreign));
  DestroyWindow(foreign);
}

// A control object: takes reflected notifications.
class ReflectingButton : public CWnd {
 public:
  explicit ReflectingButton(Log* log) : log_(log) {}
  // Taking the command here keeps it from the parent, whose table would otherwise log "parent
  // command".
  OptResult OnReflectedCommand(UINT code) override {
    log_->push_back("child command " + std::to_string(code));
    return 0;
  }
  OptResult OnReflectedCtlColor(HDC, UINT message) override {
    log_->push_back("child ctlcolor " + std::to_string(message));
    // The result of a colour message is the background brush. Black here and white in the parent
    // show who answered, and stock brushes need no deletion.
    return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
  }
  OptResult OnReflectedNotify(NMHDR* header) override {
    log_->push_back("child notify " + std::to_string(static_cast<int>(header->code)));
    // A nonzero result, so the test can tell that it came back through the parent to the sender.
    if (header->code == NM_CUSTOMDRAW) return CDRF_NOTIFYITEMDRAW;
    if (header->code == LVN_DELETEITEM) return 0;
    return {};  // info tips go on to the parent
  }

 private:
  Log* log_;
};

class ParentWnd : public CWnd {
 public:
  explicit ParentWnd(Log* log) : log_(log) {
    AddCommand(IDOK, [this] { log_->push_back("parent command"); });
    // The range 1 to 99 covers the list view's id 5. This entry runs only because the child
    // returns an empty result for info tips.
    AddNotify(LVN_GETINFOTIPW, 1, 99, [this](UINT id, NMHDR*, LRESULT* result) {
      log_->push_back("parent infotip " + std::to_string(id));
      *result = 0;
      return true;
    });
  }
  OptResult OnCtlColor(HDC, HWND, UINT) override {
    log_->push_back("parent ctlcolor");
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  }

 private:
  Log* log_;
};

TEST(WindowTest, ControlsTakeTheirReflectedNotificationsFirst) {
  Log log;
  ParentWnd parent(&log);
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr));
  HWND button = CreateWindowExW(0, L"BUTTON", L"ok", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0,
                                50, 20, parent.m_hWnd, reinterpret_cast<HMENU>(IDOK), nullptr,
                                nullptr);
  // Shares the id IDOK with the first button but never gets an object. The colour messages below
  // thus show that reflection goes by window handle, not by id.
  HWND other = CreateWindowExW(0, L"BUTTON", L"other", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20,
                               parent.m_hWnd, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 60,
                              100, 100, parent.m_hWnd, reinterpret_cast<HMENU>(5), nullptr,
                              nullptr);
  ASSERT_TRUE(button && other && list);

  // Without an object of its own, the button's click reaches the parent.
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(log, Log{"parent command"});

  ReflectingButton object(&log);
  // Held by pointer so that the object can be destroyed in mid-test while its window stays.
  auto listObject = std::make_unique<ReflectingButton>(&log);
  ASSERT_TRUE(object.SubclassDlgItem(IDOK, &parent));
  EXPECT_EQ(object.m_hWnd, button);
  ASSERT_TRUE(listObject->SubclassWindow(list));
  log.clear();
  SendMessageW(button, BM_CLICK, 0, 0);
  HDC dc = GetDC(button);
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(button)),
            reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(other)),
            reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(button, dc);
  NMCUSTOMDRAW draw = {};
  // The NMHDR is the first member of the larger structure, so one address serves as both. The
  // receiver picks the full type by the code.
  draw.hdr = {list, 5, static_cast<UINT>(NM_CUSTOMDRAW)};
  draw.dwDrawStage = CDDS_PREPAINT;
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&draw)),
            CDRF_NOTIFYITEMDRAW);
  NMLVGETINFOTIPW tip = {};
  tip.hdr = {list, 5, static_cast<UINT>(LVN_GETINFOTIPW)};
  parent.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&tip));
  EXPECT_EQ(log, (Log{"child command " + std::to_string(BN_CLICKED),
                      "child ctlcolor " + std::to_string(WM_CTLCOLORBTN), "parent ctlcolor",
                      "child notify " + std::to_string(static_cast<int>(NM_CUSTOMDRAW)),
                      "child notify " + std::to_string(static_cast<int>(LVN_GETINFOTIPW)),
                      "parent infotip 5"}));

  // The list view's own deletion notice (sent by comctl32) is reflected.
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 50;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  // The field is not const because the same structure also receives text. Inserting an item only
  // reads it.
  item.pszText = const_cast<wchar_t*>(L"a");
  ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  // Drops whatever the insertions logged, so that the last entry belongs to the deletion.
  log.clear();
  SendMessageW(list, LVM_DELETEITEM, 0, 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "child notify " + std::to_string(static_cast<int>(LVN_DELETEITEM)));

  // Given back, the button's clicks reach the parent again.
  EXPECT_EQ(object.UnsubclassWindow(), button);
  log.clear();
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(log, Log{"parent command"});
  // Destroying the taken-over list view's object leaves the window.
  listObject.reset();
  EXPECT_TRUE(IsWindow(list));
}

TEST(WindowTest, SelfDeletingWindowsGoWithTheirWindow) {
  // Static because a local class cannot use the function's automatic variables, and because the
  // flag has to outlive the object that sets it.
  static bool deleted;
  // Reset here so that a repeated run of the test in the same process does not start with true.
  deleted = false;
  struct SelfDeleting : CWnd {
    ~SelfDeleting() override { deleted = true; }
    // Nothing may touch the object after this, and it must come from new, as it does below. The
    // test therefore never deletes it.
    void PostNcDestroy() override { delete this; }
  };
  auto* wnd = new SelfDeleting;
  ASSERT_TRUE(wnd->CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  HWND hwnd = wnd->m_hWnd;
  // Calls the Windows function, not the member, to show that the cleanup follows from the window's
  // own destruction however it was started.
  DestroyWindow(hwnd);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);

  // An object going out of scope destroys the window it created.
  HWND created;
  {
    CWnd scoped;
    ASSERT_TRUE(scoped.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    created = scoped.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(created));
}

TEST(WindowTest, DescendantsGetTheMessageDeepOrShallow) {
  struct Counter : CWnd {
    int count = 0;
    OptResult OnMessage(UINT message, WPARAM, LPARAM) override {
      if (message == WM_APP + 1) ++count;
      // Counts without taking the message, so dispatch carries on as if the handler were absent.
      return {};
    }
  };
  Counter top, child, grandchild;
  ASSERT_TRUE(top.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  ASSERT_TRUE(child.Create(nullptr, L"", WS_VISIBLE, {0, 0, 50, 50}, &top, 1));
  ASSERT_TRUE(grandchild.Create(nullptr, L"", WS_VISIBLE, {0, 0, 20, 20}, &child, 2));
  // FALSE limits the call to direct children, so the grandchild stays at 0. The next call goes
  // deep and brings the counts to 2 and 1, while the sender itself is never counted.
  top.SendMessageToDescendants(WM_APP + 1, 0, 0, FALSE);
  EXPECT_EQ(child.count, 1);
  EXPECT_EQ(grandchild.count, 0);
  top.SendMessageToDescendants(WM_APP + 1);
  EXPECT_EQ(child.count, 2);
  EXPECT_EQ(grandchild.count, 1);
  EXPECT_EQ(top.count, 0);
  // No frame window stands among the ancestors, so the search ends with null.
  EXPECT_EQ(grandchild.GetParentFrame(), nullptr);
}

class OwnerDrawnMenu : public CMenu {
 public:
  void MeasureItem(MEASUREITEMSTRUCT* mis) override {
    measured = mis->itemID;
    mis->itemHeight = 33;
  }
  void DrawItem(DRAWITEMSTRUCT* dis) override { drawn = dis->itemID; }
  UINT measured = 0, drawn = 0;
};

TEST(WindowTest, OwnerDrawnMenuItemsAreMeasuredAndDrawnByTheirMenu) {
  Log log;
  RecordingWnd wnd(&log);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  OwnerDrawnMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  // With MF_OWNERDRAW the last argument is item data, not text, so the small numbers are never
  // read as string pointers.
  menu.AppendMenu(MF_OWNERDRAW, 301, reinterpret_cast<const wchar_t*>(1));
  menu.AppendMenu(MF_OWNERDRAW, 302, reinterpret_cast<const wchar_t*>(2));
  EXPECT_EQ(CMenu::FromHandlePermanent(menu), &menu);

  MEASUREITEMSTRUCT mis = {};
  mis.CtlType = ODT_MENU;
  // A measure request carries no menu handle, so the menu has to be found from the item id alone.
  // The draw request below names its menu in hwndItem.
  mis.itemID = 302;
  EXPECT_TRUE(wnd.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis)));
  EXPECT_EQ(menu.measured, 302u);
  EXPECT_EQ(mis.itemHeight, 33u);
  DRAWITEMSTRUCT dis = {};
  dis.CtlType = ODT_MENU;
  dis.itemID = 301;
  dis.hwndItem = reinterpret_cast<HWND>(menu.m_hMenu);
  EXPECT_TRUE(wnd.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis)));
  EXPECT_EQ(menu.drawn, 301u);

  // A menu wrapper (not owning) is not known by handle.
  CMenu wrapper(menu.m_hMenu);
  // The wrapper holds the same handle, yet the lookup must still yield the owning object, or owner
  // drawing would go to the wrong one.
  EXPECT_EQ(CMenu::FromHandlePermanent(menu), &menu);
}

// A dialog from an in-memory template, as a window object.
class TemplateDialog : public CWnd {
 public:
  explicit TemplateDialog(Log* log) : log_(log) {
    AddCommand(IDOK, [this] { log_->push_back("dialog OK"); });
  }
  OptResult OnInitDialogMessage(HWND, LPARAM param) override {
    // The controls already exist when this runs, and the object is attached to the dialog, so
    // GetDlgItem finds the button. The number is the parameter given to the creation call.
    log_->push_back("init " + std::to_string(param) + " item " +
                    std::to_string(GetDlgItem(IDOK) != nullptr));
    return {};  // the dialog manager sets the first focus
  }

 private:
  Log* log_;
};

std::vector<WORD> DialogTemplate() {
  // DLGTEMPLATE, no menu, default class, empty title, one push button.
  std::vector<WORD> t;
  // Stores the low word first, which is how a DWORD lies in memory on Windows.
  auto dword = [&](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  dword(WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  dword(0);
  t.push_back(1);                            // items
  // These are dialog units, which the dialog manager scales by the font, not pixels.
  t.insert(t.end(), {0, 0, 100, 50});        // x y cx cy
  t.insert(t.end(), {0, 0, 0});              // menu, class, title
  // The header comes to 2 + 2 + 1 + 4 + 3 = 12 words, which is even, so nothing is added now. A
  // title would change that: "A" adds one word, and 13 would need the padding.
  if (t.size() % 2) t.push_back(0);          // item on a DWORD boundary
  dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  dword(0);
  t.insert(t.end(), {10, 10, 40, 14, IDOK});
  // The word 0xFFFF says that a predefined class number follows in place of a class name.
  t.insert(t.end(), {0xFFFF, 0x0080});       // button class
  t.insert(t.end(), {L'O', L'K', 0});
  t.push_back(0);                            // no creation data
  return t;
}

TEST(WindowTest, ADialogIsAWindowObject) {
  Log log;
  TemplateDialog dialog(&log);
  std::vector<WORD> tmpl = DialogTemplate();
  HWND hwnd;
  {
    // While the hook is in scope, the window being created is attached to dialog. The block ends
    // it right after the creation, so later windows are unaffected.
    CWnd::CreationHook hook(&dialog);
    hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                      reinterpret_cast<DLGTEMPLATE*>(tmpl.data()), nullptr,
                                      &CWnd::DialogProc, 42);
  }
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(dialog.m_hWnd, hwnd);
  EXPECT_EQ(log, Log{"init 42 item 1"});
  SendMessageW(GetDlgItem(hwnd, IDOK), BM_CLICK, 0, 0);
  EXPECT_EQ(log.back(), "dialog OK");
  // The dialog manager still runs underneath.
  EXPECT_EQ(LOWORD(dialog.SendMessage(DM_GETDEFID)), IDOK);
  // Done while dialog is still alive, so that the test can see its handle being cleared.
  DestroyWindow(hwnd);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

}  // namespace
}  // namespace ox
