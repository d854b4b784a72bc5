/*
 * Runs the thread, socket, datagram and wait helpers against real threads and loopback
 * connections. Most TCP tests connect to an echo peer, which must be running and which takes a
 * one-line command saying how to behave. TestSocket's hooks record what the socket's loop called,
 * and the test thread polls those records under a lock. The usual order is Attach, SelectEvents,
 * Start, then Stop or Close. Conditions are polled up to a common limit; fixed sleeps appear where
 * a test must show that nothing more happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/net/tcp_socket.h"
#include "protocol/net/thread.h"
#include "protocol/net/udp.h"
#include "protocol/net/wait.h"
#include "protocol/net/winsock_guard.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

constexpr DWORD kLimitMs = 10000;  // upper bound of every wait in these tests

// Waits until pred() holds, at most kLimitMs.
template <class Pred>
bool WaitUntil(Pred pred) {
  for (DWORD waited = 0; waited < kLimitMs; waited += 5) {
    if (pred()) return true;
    Sleep(5);
  }
  // Asked once more after the last sleep, so a condition that came true during it still counts.
  return pred();
}

// A connected socket to the echo peer, after sending it a command line.
SOCKET ConnectToPeer(const char* command) {
  WSADATA data;
  // Winsock has to be started in the process before socket() can succeed.
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  int port = test::PeerPort("ECHO");
  EXPECT_NE(port, 0) << "started without the echo peer";
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(WORD(port));
  EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string line = std::string(command) + "\n";
  EXPECT_EQ(send(s, line.data(), int(line.size()), 0), int(line.size()));
  // The socket is still blocking here; the tests hand it to Attach, and SelectEvents makes it
  // non-blocking.
  return s;
}

// Bytes waiting in the system's receive queue of s.
u_long Pending(SOCKET s) {
  u_long n = 0;
  // FIONREAD counts the bytes without taking them, so the tests can watch data arrive and leave
  // the later Receive undisturbed. If the call fails, n stays 0.
  ioctlsocket(s, FIONREAD, &n);
  return n;
}

// ---------------------------------------------------------------- thread

// What a test thread reports; owned apart from the thread object so that it
// can be read after the object is gone.
struct ThreadState {
  HANDLE self = nullptr;  // the running thread, duplicated by Run
  // Manual-reset and initially clear: once set it stays set, so it does not matter whether the
  // waiter or the setter comes first.
  HANDLE proceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> destroyed_on{0};
  std::atomic<bool> saw_stop_after_release{false};
  ~ThreadState() {
    if (self) CloseHandle(self);
    CloseHandle(proceed);
    CloseHandle(destroyed);
  }
};

class TestThread : public COXIL_Thread {
 public:
  enum Mode { kUntilStop, kOutliveStop };
  TestThread(std::shared_ptr<ThreadState> state, Mode mode) : state_(state), mode_(mode) {}

 protected:
  ~TestThread() override {
    // The destructor runs on whichever thread gives up the last reference, and this id shows which
    // one that was. It is stored before the event is set, so whoever has waited for the event
    // reads the final value.
    state_->destroyed_on = GetCurrentThreadId();
    SetEvent(state_->destroyed);
  }
  DWORD Run() override {
    // GetCurrentThread returns a pseudo handle that means the calling thread wherever it is used.
    // Only a duplicate lets the test thread wait on this thread and read its exit code.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &state_->self,
                    0, FALSE, DUPLICATE_SAME_ACCESS);
    WaitForSingleObject(StopEvent(), kLimitMs);
    if (mode_ == kOutliveStop) {
      // Blocked past Stop's 2 s (as in a slow connect); the owner lets go of
      // its reference meanwhile. The object must still be ours to use.
      WaitForSingleObject(state_->proceed, kLimitMs);
      // Touches the object after the owner has let go; this works only while the thread's own
      // reference keeps it alive.
      state_->saw_stop_after_release = IsStopRequested() != FALSE;
    }
    // A recognisable exit code: finding 7 later proves that Run returned by itself and the thread
    // was not cut short.
    return 7;
  }

 private:
  std::shared_ptr<ThreadState> state_;
  Mode mode_;
};

TEST(Thread, StartTwiceIsRefused) {
  auto state = std::make_shared<ThreadState>();
  auto thread = make_com<TestThread>(state, TestThread::kUntilStop);
  ASSERT_EQ(thread->Start(), S_OK);
  // 0x8007 marks a Windows error and 0x2735 is 10037, WSAEALREADY. The refused call leaves the
  // first thread running.
  EXPECT_EQ(thread->Start(), HRESULT(0x80072735));
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_TRUE(thread->Stop());
  EXPECT_FALSE(thread->IsRunning());
  // Once stopped it can start again.
  ASSERT_EQ(thread->Start(), S_OK);
  EXPECT_TRUE(thread->Stop());
}

// Stop waits without holding the lock that the ending thread needs to clear
// its handle: when Stop returns, the thread has ended completely.
TEST(Thread, StopReturnsWithTheThreadEnded) {
  auto state = std::make_shared<ThreadState>();
  auto thread = make_com<TestThread>(state, TestThread::kUntilStop);
  ASSERT_EQ(thread->Start(), S_OK);
  // Stop could otherwise come before Run has stored the handle, and the checks below would have
  // nothing to wait on.
  ASSERT_TRUE(WaitUntil([&] { return state->self != nullptr; }));
  EXPECT_TRUE(thread->Stop());
  // A timeout of 0 only looks at the state, so the thread must already have ended when Stop
  // returned.
  EXPECT_EQ(WaitForSingleObject(state->self, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(state->self, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(thread->IsRunning());
}

// A thread that outlives Stop keeps its object alive through its own
// reference: the owner's release does not delete it; the thread's end does.
TEST(Thread, ThreadOutlivingStopKeepsItsObject) {
  auto state = std::make_shared<ThreadState>();
  auto thread = make_com<TestThread>(state, TestThread::kOutliveStop);
  ASSERT_EQ(thread->Start(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return state->self != nullptr; }));
  EXPECT_FALSE(thread->Stop());  // gave up after 2 s
  thread.Reset();                // the owner's last reference
  // Not yet destroyed, though the owner has let go: the worker is still blocked on proceed and
  // holds a reference.
  EXPECT_EQ(WaitForSingleObject(state->destroyed, 0), WAIT_TIMEOUT);
  DWORD worker = GetThreadId(state->self);
  SetEvent(state->proceed);
  ASSERT_EQ(WaitForSingleObject(state->destroyed, kLimitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(state->saw_stop_after_release);
  // The worker dropped the last reference, so the destructor ran there. state outlives the object
  // because the test shares its ownership.
  EXPECT_EQ(state->destroyed_on.load(), worker);
}

// ---------------------------------------------------------------- TCP

class TestSocket : public COXIL_TCPSocket {
 public:
  using COXIL_TCPSocket::RunOnce;

  // Returns a copy made under the lock, because the socket's thread may append while the test
  // thread looks.
  std::vector<std::string> Hooks() {
    std::lock_guard<std::mutex> hold(mutex_);
    return hooks_;
  }
  std::string Received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }
  // These switches are plain members without a lock, so a test sets them before the loop starts
  // running.
  bool close_on_read = false;
  bool stop_on_idle = false;
  // -1 means that Stop has not been called yet, which neither FALSE (0) nor TRUE (1) could
  // express.
  std::atomic<int> stop_result{-1};
  // Not owned; the test keeps the child alive for as long as the server may accept into it.
  TestSocket* accept_into = nullptr;

 protected:
  void Record(const char* hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    hooks_.push_back(hook);
  }
  void OnRead(HRESULT) override {
    Record("read");
    char buf[256];
    UINT got = 0;
    // Reads until nothing is left. The lock covers only the append, so a polling test is not held
    // up by Receive.
    while (SUCCEEDED(Receive(buf, sizeof buf, &got)) && got > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      received_.append(buf, got);
    }
    // Called from inside the loop, so TRUE is passed to keep the thread: it is the one running
    // this hook.
    if (close_on_read) Close(TRUE);
  }
  void OnClose(HRESULT) override { Record("close"); }
  void OnWrite(HRESULT) override { Record("write"); }
  void OnAccept(HRESULT) override {
    Record("accept");
    if (accept_into) Accept(accept_into);
  }
  void OnIdle() override {
    Record("idle");
    if (stop_on_idle) stop_result = Stop();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> hooks_;
  std::string received_;
};

TEST(TcpSocket, ReceiveServesTheBufferBeforeReadingAgain) {
  auto sock = make_com<TestSocket>();
  SOCKET s = ConnectToPeer("SEND 100");
  // With all 100 bytes waiting first, a single recv can take them, which the check for 0 pending
  // bytes relies on. The peer sends the values 0 to 99, so a byte's value is also its position.
  ASSERT_TRUE(WaitUntil([&] { return Pending(s) == 100; }));
  ASSERT_EQ(sock->Attach(s), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);  // non-blocking from here

  unsigned char buf[200];
  UINT got = 0;
  ASSERT_EQ(sock->Receive(buf, 10, &got), S_OK);
  ASSERT_EQ(got, 10u);
  EXPECT_EQ(Pending(s), 0u);  // the one recv took all 100
  EXPECT_EQ(buf[9], 9);
  ASSERT_EQ(sock->Receive(buf, 200, &got), S_OK);
  ASSERT_EQ(got, 90u);
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(buf[89], 99);
  // Only 100 bytes were received, so 101 cannot be put back. Putting back 5 moves the read
  // position from 100 to 95, and the next byte delivered is 95.
  EXPECT_EQ(sock->Unread(101), E_INVALIDARG);
  ASSERT_EQ(sock->Unread(5), S_OK);
  ASSERT_EQ(sock->Receive(buf, 200, &got), S_OK);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buf[0], 95);
  ASSERT_EQ(sock->Receive(buf, 200, &got), S_OK);  // nothing there: would block
  EXPECT_EQ(got, 0u);
  sock->Close(FALSE);
}

TEST(TcpSocket, GracefulCloseReachesOnClose) {
  auto sock = make_com<TestSocket>();
  sock->SetIdleTimeout(50);
  ASSERT_EQ(sock->Attach(ConnectToPeer("SENDCLOSE 5")), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);
  ASSERT_EQ(sock->Start(), S_OK);
  auto hooks = [&] { return sock->Hooks(); };
  ASSERT_TRUE(WaitUntil([&] {
    auto h = hooks();
    return std::find(h.begin(), h.end(), "close") != h.end();
  }));
  // The explicit length is needed because the first byte is zero and would otherwise end the
  // string at once.
  EXPECT_EQ(sock->Received(), std::string("\x00\x01\x02\x03\x04", 5));
  auto h = hooks();
  auto read = std::find(h.begin(), h.end(), "read");
  auto close = std::find(h.begin(), h.end(), "close");
  EXPECT_LT(read, close);
  // The loop's thread is stopped first, so that the Receive below has the socket to itself.
  EXPECT_TRUE(sock->Stop());
  // Starts at 99 so that the 0 is seen to be written. The null buffer is not touched, since a
  // closed peer delivers no bytes.
  UINT got = 99;
  EXPECT_EQ(sock->Receive(nullptr, 10, &got), S_OK);  // the peer has closed
  EXPECT_EQ(got, 0u);
  sock->Close(FALSE);
}

// After Close(TRUE) the thread stays, with no socket: an event left
// signalled must not make the loop turn round without end.
TEST(TcpSocket, NoBusyLoopAfterCloseKeepingTheThread) {
  auto sock = make_com<TestSocket>();
  // A minute is far longer than the test, so idle rounds cannot add to the count.
  sock->SetIdleTimeout(60000);
  ASSERT_EQ(sock->Attach(ConnectToPeer("HOLD")), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);
  ASSERT_EQ(sock->Start(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return sock->LoopRounds() >= 1; }));
  sock->Close(TRUE);
  SetEvent(sock->NetworkEvent());  // as if an event had come just before
  Sleep(100);
  // Without a socket the loop waits on the stop event alone: a network
  // event that stays or becomes signalled does not wake it.
  LONG before = sock->LoopRounds();
  // 20 signals are sent in about 200 ms. A loop that woke for them would count far more than the
  // one round allowed below.
  for (int i = 0; i < 20; ++i) {
    SetEvent(sock->NetworkEvent());
    Sleep(10);
  }
  Sleep(100);
  EXPECT_LE(sock->LoopRounds() - before, 1);
  EXPECT_TRUE(sock->IsRunning());
  EXPECT_TRUE(sock->Stop());
}

TEST(TcpSocket, HookThatClosesDropsTheRestOfTheRound) {
  auto sock = make_com<TestSocket>();
  sock->close_on_read = true;
  SOCKET s = ConnectToPeer("SENDCLOSE 3");
  ASSERT_EQ(sock->Attach(s), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);
  // The data and the close must both have arrived before the first round, so that the read hook
  // closes the socket while the close event is already due.
  ASSERT_TRUE(WaitUntil([&] { return Pending(s) == 3; }));
  Sleep(100);  // let the close arrive too
  // Drives the loop by hand on the test thread, with no Start. Further rounds would give a
  // leftover close event the chance to show up.
  for (int i = 0; i < 3; ++i) sock->RunOnce(50);
  std::vector<std::string> h = sock->Hooks();
  EXPECT_NE(std::find(h.begin(), h.end(), "read"), h.end());
  EXPECT_EQ(std::find(h.begin(), h.end(), "close"), h.end());
  EXPECT_EQ(sock->Socket(), INVALID_SOCKET);
}

TEST(TcpSocket, StopFromInsideTheLoop) {
  auto sock = make_com<TestSocket>();
  sock->SetIdleTimeout(20);
  sock->stop_on_idle = true;
  ASSERT_EQ(sock->Attach(ConnectToPeer("HOLD")), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);
  ASSERT_EQ(sock->Start(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !sock->IsRunning(); }));
  EXPECT_EQ(sock->stop_result.load(), TRUE);  // no wait on itself
  sock->Close(FALSE);
}

TEST(TcpSocket, MutedSendSendsNothing) {
  auto sock = make_com<TestSocket>();
  ASSERT_EQ(sock->Attach(ConnectToPeer("ECHO")), S_OK);
  ASSERT_EQ(sock->SelectEvents(), S_OK);
  // Starts at -1 so that the 0 reported by a muted Send is seen to be written.
  int sent = -1;
  sock->SetMute(TRUE);
  ASSERT_EQ(sock->Send("abc", 3, &sent), S_OK);
  EXPECT_EQ(sent, 0);
  sock->SetMute(FALSE);
  ASSERT_EQ(sock->Send("X", 1, &sent), S_OK);
  EXPECT_EQ(sent, 1);
  std::string echoed;
  ASSERT_TRUE(WaitUntil([&] {
    char buf[16];
    UINT got = 0;
    sock->Receive(buf, sizeof buf, &got);
    echoed.append(buf, got);
    return !echoed.empty();
  }));
  // Gives late bytes time to arrive. If the muted "abc" had been sent or queued, it would turn up
  // in this last read beside the "X".
  Sleep(100);
  char buf[16];
  UINT got = 0;
  sock->Receive(buf, sizeof buf, &got);
  echoed.append(buf, got);
  EXPECT_EQ(echoed, "X");
  sock->Close(FALSE);
}

TEST(TcpSocket, ErrorsWithoutASocket) {
  auto sock = make_com<TestSocket>();
  const HRESULT not_sock = HRESULT(0x80072736);
  UINT got = 0;
  int sent = 0;
  WORD port = 0;
  EXPECT_EQ(sock->Listen(), not_sock);
  EXPECT_EQ(sock->SelectEvents(), not_sock);
  EXPECT_EQ(sock->Receive(nullptr, 1, &got), not_sock);
  EXPECT_EQ(sock->Send("a", 1, &sent), not_sock);
  EXPECT_EQ(sock->GetLocalPort(&port), not_sock);
  ASSERT_EQ(sock->Create(0), S_OK);
  // The first Create made a socket, and a second is refused as long as it is held.
  EXPECT_EQ(sock->Create(0), E_INVALIDARG);
  sock->Close(FALSE);
}

TEST(TcpSocket, ListenAndAccept) {
  auto server = make_com<TestSocket>();
  auto child = make_com<TestSocket>();
  // Set before Listen, because the accept hook can run on the server's thread as soon as a client
  // connects.
  server->accept_into = child.Get();
  ASSERT_EQ(server->Create(0), S_OK);
  ASSERT_EQ(server->Listen(), S_OK);
  // Create(0) let the system choose a free port, so it has to be asked for before the client can
  // connect.
  WORD port = 0;
  ASSERT_EQ(server->GetLocalPort(&port), S_OK);
  ASSERT_NE(port, 0);

  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // connect can succeed while the connection is still queued; a running child shows that the
  // accept hook has taken it. The test calls no Start itself.
  ASSERT_TRUE(WaitUntil([&] { return child->IsRunning(); }));
  send(client, "hello", 5, 0);
  EXPECT_TRUE(WaitUntil([&] { return child->Received() == "hello"; }));
  closesocket(client);
  server->Close(FALSE);
  child->Close(FALSE);
  EXPECT_FALSE(server->IsRunning());
  EXPECT_FALSE(child->IsRunning());
}

// ---------------------------------------------------------------- UDP, waits

TEST(Udp, SendAndReceiveOnLoopback) {
  SOCKET receiver = INVALID_SOCKET, sender = INVALID_SOCKET;
  // Port 0 takes a free port, which getsockname then reports in network order. Addresses are
  // passed in host order.
  ASSERT_EQ(UdpOpen(receiver, 0, INADDR_LOOPBACK), S_OK);
  sockaddr_in bound = {};
  int size = sizeof bound;
  getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &size);
  const WORD port = ntohs(bound.sin_port);

  EventHandle ready;
  ASSERT_TRUE(ready.Create(FALSE));
  ASSERT_EQ(UdpSelectRead(receiver, ready.Get()), S_OK);
  int sent = 0;
  ASSERT_EQ(UdpSendTo(sender, "ping", 4, INADDR_LOOPBACK, port, &sent), S_OK);  // opens
  EXPECT_NE(sender, INVALID_SOCKET);
  EXPECT_EQ(sent, 4);
  HANDLE h = ready.Get();
  ASSERT_EQ(WaitAny(&h, 1, FALSE, kLimitMs), 0);

  char buf[16];
  DWORD from = 0;
  WORD from_port = 0;
  int got = 0;
  ASSERT_EQ(UdpReceiveFrom(receiver, buf, sizeof buf, &from, &from_port, &got), S_OK);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  EXPECT_EQ(from, DWORD(INADDR_LOOPBACK));
  sockaddr_in sender_addr = {};
  size = sizeof sender_addr;
  getsockname(sender, reinterpret_cast<sockaddr*>(&sender_addr), &size);
  // The sender never chose a port; the system gave it one when it first sent, and the receiver
  // must see that same port.
  EXPECT_EQ(from_port, ntohs(sender_addr.sin_port));
  ASSERT_EQ(UdpReceiveFrom(receiver, buf, sizeof buf, nullptr, nullptr, &got), S_OK);
  EXPECT_EQ(got, 0);  // nothing more: would block

  UdpClose(receiver);
  UdpClose(sender);
  EXPECT_EQ(receiver, INVALID_SOCKET);
  // UdpClose also resets the caller's variable, so later use fails as not a socket instead of
  // reaching a reused handle.
  EXPECT_EQ(UdpSelectRead(receiver, ready.Get()), HRESULT(0x80072736));
}

TEST(Wait, WaitAnyResults) {
  EventHandle a, b, c;
  // a and b start unset. c starts set and stays set through the waits, so the rows do not depend
  // on their order.
  ASSERT_TRUE(a.Create(FALSE) && b.Create(FALSE) && c.Create(TRUE));
  HANDLE unset[2] = {a.Get(), b.Get()};
  HANDLE third_set[3] = {a.Get(), b.Get(), c.Get()};
  HANDLE one_set[1] = {c.Get()};
  HANDLE one_unset[1] = {a.Get()};
  struct Case {
    const char* name;
    HANDLE* handles;
    DWORD count;
    BOOL all;
    int expected;
  } cases[] = {
      {"none", unset, 0, FALSE, -1},
      {"one set", one_set, 1, FALSE, 0},
      {"one unset", one_unset, 1, FALSE, -1},
      {"two unset", unset, 2, FALSE, -1},
      {"third of three", third_set, 3, FALSE, 2},
      {"all of three", third_set, 3, TRUE, -1},
  };
  // The result is the index of the set handle, or -1 when the 10 ms run out or there is nothing to
  // wait for. Waiting for all three fails although c is set, because a and b are not.
  for (const Case& c : cases) {
    EXPECT_EQ(WaitAny(c.handles, c.count, c.all, 10), c.expected) << c.name;
  }
  EventHandle wrapped;
  wrapped.Wrap(c.Get());
  EXPECT_FALSE(wrapped.IsOwned());
  wrapped.Close();  // does not close c's handle
  // The wait succeeds only if the handle is still open, which shows that a wrapped handle is
  // merely borrowed.
  EXPECT_EQ(WaitForSingleObject(c.Get(), 0), WAIT_OBJECT_0);
}

TEST(Errors, WindowsErrorsAsHresults) {
  // WSAECONNREFUSED is 10061, or 0x274D, and goes into the low 16 bits under 0x8007. Zero becomes
  // S_OK, and a negative value is taken as an HRESULT already and passed through.
  EXPECT_EQ(HResultFromError(WSAECONNREFUSED), HRESULT(0x8007274D));
  EXPECT_EQ(HResultFromError(WSAENOTCONN), HRESULT(0x80072749));
  EXPECT_EQ(HResultFromError(0), S_OK);
  EXPECT_EQ(HResultFromError(-5), HRESULT(-5));
}

}  // namespace
}  // namespace ox
