// The box debug-log listener against a fake box sender (a TCP client of
// this test) on loopback ports chosen free.
#include "core/wizard/dbglog/debug_log_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kOtherLoopback = 0x7F000002;
constexpr auto kWait = 10s;

// `lengthWord` replaces the whole word at 16, flag bits included: 0xF0000000 | 7 announces the 7
// bytes of "flagged" with the top four bits set.
std::string Frame(uint32_t code, const std::string& payload, uint32_t lengthWord = UINT32_MAX) {
  std::string f(32, '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(0, 0x00000101);
  put(4, code);
  put(16, lengthWord == UINT32_MAX ? static_cast<uint32_t>(payload.size()) : lengthWord);
  return f + payload;
}

sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

// A port nobody listens on now (never the box's own 5555).
uint16_t FreePort() {
  for (;;) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 lets the system pick a port, which getsockname then reads back. The socket is closed
    // again so that the listener can bind the same number.
    sockaddr_in a = Address(kLoopback, 0);
    int size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    uint16_t port = ntohs(a.sin_port);
    // Port 0 is still there when the bind failed, so that case goes round again as well.
    if (port != 0 && port != BoxDebugLogListener::kDefaultPort) return port;
  }
}

// The fake box: connects from a chosen loopback address and sends bytes.
class FakeSender {
 public:
  ~FakeSender() { Close(); }
  bool Connect(uint16_t port, uint32_t from = kLoopback, uint32_t to = kLoopback) {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = Address(from, 0);
    sockaddr_in remote = Address(to, port);
    // Binding to `from` before connecting fixes the peer address the listener sees, which is how
    // one computer can play both the box and a stranger.
    return s_ != INVALID_SOCKET && bind(s_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
           connect(s_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(s_, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
  }
  // Whether the listener closed the connection (a read ends) within ms.
  bool ClosedByListener(DWORD ms) {
    DWORD timeout = ms;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    char c;
    int n = recv(s_, &c, 1, 0);
    // 0 is an orderly close, and an error such as a reset counts as closed too. A timeout means
    // the connection is still open, and a received byte gives false as well.
    return n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT);
  }
  void Close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    // Marks the socket as gone, so the destructor does not close it a second time after a test's
    // own Close.
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// Records the sink calls as lines: "connect <peer>", "text <text>",
// "disconnect <error>". OnDebugText of "slow" takes a while and records
// "slow done" as it returns.
class RecordingSink : public IBoxDbgInfoSink {
 public:
  void OnConnect(SOCKET, const char* peer) override { Add(std::string("connect ") + peer); }
  void OnDisconnect(SOCKET, int error) override { Add("disconnect " + std::to_string(error)); }
  void OnDebugText(SOCKET, const char* text) override {
    // Recorded before the sleep, so a test that has seen "text slow" knows the call is still
    // running.
    Add(std::string("text ") + text);
    if (std::string(text) == "slow") {
      std::this_thread::sleep_for(700ms);
      Add("slow done");
    }
  }
  // Counts from the start of the test, not from the last call, and gives up after kWait.
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return lines_.size() >= n; });
  }
  // Returns a copy made under the lock, because the listener's thread may add lines while the test
  // compares.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Each test begins with a listener running on port_ that serves kLoopback alone. The WSAStartup
// here is for the test's own sockets, in FreePort and FakeSender.
class DebugLogListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    port_ = FreePort();
    ASSERT_TRUE(listener_.Start(kLoopback, port_, kLoopback, &sink_));
  }
  void TearDown() override {
    listener_.Stop();
    WSACleanup();
  }

  // Declared before listener_ and so destroyed after it: the listener's destructor calls Stop, and
  // the sink must still exist then.
  RecordingSink sink_;
  BoxDebugLogListener listener_;
  uint16_t port_ = 0;
};

TEST_F(DebugLogListenerTest, DeliversTheBoxTextsOfEachConnection) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> lines;
  } cases[] = {
      {"texts, other codes, an empty text, flag bits, the peer closing between frames",
       Frame(101, "boot ok") + Frame(7, "dropped") + Frame(101, "") +
           Frame(101, "flagged", 0xF0000000 | 7) + Frame(101, "%s%n%x"),
       {"connect 127.0.0.1", "text boot ok", "text ", "text flagged", "text %s%n%x", "disconnect 0"}},
      {"480 bytes delivered",
       Frame(101, std::string(480, 'x')),
       {"connect 127.0.0.1", "text " + std::string(480, 'x'), "disconnect 0"}},
      {"481 bytes end the connection",
       Frame(101, "before") + Frame(101, std::string(481, 'y')) + Frame(101, "after"),
       {"connect 127.0.0.1", "text before", "disconnect -3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one sink, so each compares only the lines added after this count.
    size_t before = sink_.Lines().size();
    FakeSender box;
    ASSERT_TRUE(box.Connect(port_));
    box.Send(c.stream);
    // The last line is the disconnect, which for the first two cases needs the close below. With
    // six lines expected this waits for five.
    ASSERT_TRUE(sink_.WaitForCount(before + c.lines.size() - 1));
    if (c.lines.back() == "disconnect 0") {
      box.Close();
    } else {
      EXPECT_TRUE(box.ClosedByListener(10000));  // the listener ended it
    }
    ASSERT_TRUE(sink_.WaitForCount(before + c.lines.size()));
    std::vector<std::string> lines = sink_.Lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), c.lines);
  }
}

TEST_F(DebugLogListenerTest, ASecondConnectionWaitsForTheFirst) {
  FakeSender first, second;
  ASSERT_TRUE(first.Connect(port_));
  ASSERT_TRUE(sink_.WaitForCount(1));
  // This connect succeeds while the listener is still serving the first box. The second text is
  // sent before the first one, yet has to be recorded after the first connection's disconnect.
  ASSERT_TRUE(second.Connect(port_));
  second.Send(Frame(101, "second"));
  first.Send(Frame(101, "first"));
  ASSERT_TRUE(sink_.WaitForCount(2));
  first.Close();
  // Five lines are the three of the first connection and then the connect and text of the second,
  // which is still open.
  ASSERT_TRUE(sink_.WaitForCount(5));
  second.Close();
  ASSERT_TRUE(sink_.WaitForCount(6));
  EXPECT_EQ(sink_.Lines(), (std::vector<std::string>{"connect 127.0.0.1", "text first", "disconnect 0",
                                                     "connect 127.0.0.1", "text second", "disconnect 0"}));
}

TEST_F(DebugLogListenerTest, OnlyTheBoxIsServed) {
  ComPtr<CLog> log = make_com<CLog>();
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string logPath = std::string(temp) + "boxdbg-listener-log.txt";
  ASSERT_EQ(log->Open(std::wstring(logPath.begin(), logPath.end()).c_str(), L"w"), S_OK);
  // A refused peer is not reported to the sink, only to the debug log, so the log goes to a file
  // that is searched at the end.
  SetDebugLog(log.Get());

  FakeSender stranger;
  ASSERT_TRUE(stranger.Connect(port_, kOtherLoopback));
  stranger.Send(Frame(101, "not the box"));
  // The refusal is logged before the socket is closed, so seeing the close also means the log line
  // has been written.
  EXPECT_TRUE(stranger.ClosedByListener(10000));
  FakeSender box;
  ASSERT_TRUE(box.Connect(port_));
  box.Send(Frame(101, "the box"));
  ASSERT_TRUE(sink_.WaitForCount(2));
  EXPECT_EQ(sink_.Lines(), (std::vector<std::string>{"connect 127.0.0.1", "text the box"}));

  // Listening on the one address only: the others are not served at all.
  FakeSender elsewhere;
  EXPECT_FALSE(elsewhere.Connect(port_, kOtherLoopback, kOtherLoopback));

  // The log is detached before it is closed, so the listener's thread no longer prints to it.
  SetDebugLog(nullptr);
  log->Close();
  std::string text = test::ReadFile(logPath);
  EXPECT_NE(text.find("refused a connection from 127.0.0.2 (the box is 127.0.0.1)"), std::string::npos)
      << text;
  DeleteFileA(logPath.c_str());
}

TEST_F(DebugLogListenerTest, StopEndsAnOpenConnectionWithNoSinkCallAfterIt) {
  FakeSender box;
  ASSERT_TRUE(box.Connect(port_));
  // "queued" is sent before Stop is called and must still not reach the sink.
  box.Send(Frame(101, "slow") + Frame(101, "queued"));
  ASSERT_TRUE(sink_.WaitForCount(2));  // inside the slow text
  auto start = std::chrono::steady_clock::now();
  listener_.Stop();
  auto took = std::chrono::steady_clock::now() - start;
  // The thread ended (Stop did not give up on it), after the call in
  // progress returned; nothing is called afterwards.
  EXPECT_LT(took, std::chrono::milliseconds(BoxDebugLogListener::kStopWaitMs));
  EXPECT_FALSE(listener_.IsStarted());
  // There is no disconnect line: a stopping listener does not report the end of the connection
  // either.
  EXPECT_EQ(sink_.Lines(), (std::vector<std::string>{"connect 127.0.0.1", "text slow", "slow done"}));
  EXPECT_TRUE(box.ClosedByListener(10000));
  // Gives a late sink call time to show up before the lines are counted again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink_.Lines().size(), 3u);

  // The port is free again.
  EXPECT_TRUE(listener_.Start(kLoopback, port_, kLoopback, &sink_));
}

// A sink whose text "hold" stays in the call until released.
class HoldingSink : public IBoxDbgInfoSink {
 public:
  void OnConnect(SOCKET, const char*) override { Add("connect"); }
  void OnDisconnect(SOCKET, int) override { Add("disconnect"); }
  void OnDebugText(SOCKET, const char* text) override {
    Add(std::string("text ") + text);
    std::unique_lock<std::mutex> lock(mutex_);
    // The limit lets the listener's thread go on if Release is never called.
    changed_.wait_for(lock, 30s, [&] { return released_; });
    // The wait returns with mutex_ held again, so the line is added directly; Add would lock the
    // same mutex twice.
    lines_.push_back("hold done");
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  bool WaitForLine(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool released_ = false;
};

// Stop gives up on a thread that is inside a sink call (here at once): it
// still returns only after that call has, so the sink may go with it.
TEST_F(DebugLogListenerTest, StopThatGivesUpOnTheThreadNeverLeavesASinkCallRunning) {
  HoldingSink sink;
  // With a wait of 0 ms Stop gives up on the thread at once, while the sink still holds it.
  BoxDebugLogListener listener(0);
  const uint16_t port = FreePort();
  ASSERT_TRUE(listener.Start(kLoopback, port, kLoopback, &sink));
  FakeSender box;
  ASSERT_TRUE(box.Connect(port));
  box.Send(Frame(101, "hold") + Frame(101, "after"));
  ASSERT_TRUE(sink.WaitForLine("text hold"));
  // Stop blocks until the sink call returns, and that needs Release from this thread, so Stop runs
  // on another one.
  std::thread stopper([&] {
    listener.Stop();
    sink.Add("stop returned");
  });
  // Stop has given up on the thread once it closed the listening socket.
  bool closed = false;
  for (auto until = std::chrono::steady_clock::now() + kWait; !closed && std::chrono::steady_clock::now() < until;) {
    FakeSender probe;
    // A refused connect shows that Stop is past its wait. Releasing the sink earlier would let the
    // thread end in time, and the case under test would not occur.
    closed = !probe.Connect(port);
    if (!closed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(closed);
  sink.Release();
  stopper.join();
  // "stop returned" after "hold done" is the proof that Stop waited for the call. "after" must be
  // missing, although it was sent.
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"connect", "text hold", "hold done", "stop returned"}));
}

TEST_F(DebugLogListenerTest, StartRefusesEveryAddressAndSecondStarts) {
  BoxDebugLogListener other;
  uint16_t port = FreePort();
  EXPECT_FALSE(other.Start(INADDR_ANY, port, kLoopback, &sink_));
  EXPECT_FALSE(other.Start(INADDR_BROADCAST, port, kLoopback, &sink_));
  EXPECT_FALSE(other.Start(0xE0000001, port, kLoopback, &sink_));  // multicast
  EXPECT_FALSE(other.Start(kLoopback, port, 0, &sink_));           // no box
  // port_ is held by the fixture's listener, so the bind fails.
  EXPECT_FALSE(other.Start(kLoopback, port_, kLoopback, &sink_));  // the port is taken
  EXPECT_FALSE(other.IsStarted());
  EXPECT_FALSE(listener_.Start(kLoopback, port, kLoopback, &sink_));  // already started
  EXPECT_EQ(listener_.GetLocalAddress(), kLoopback);
  // A null sink is allowed: the connection is still accepted and read, and the reports are
  // dropped.
  ASSERT_TRUE(other.Start(kLoopback, port, kLoopback, nullptr));  // no sink
  FakeSender box;
  ASSERT_TRUE(box.Connect(port));
  box.Send(Frame(101, "nobody listens"));
  box.Close();
  other.Stop();
  // The second Stop finds no state and returns.
  other.Stop();
  EXPECT_EQ(other.GetLocalAddress(), 0u);
}

TEST(DebugLogAddressTest, TheLocalEndTowardsTheBox) {
  EXPECT_EQ(LocalAddressTowards(kLoopback), kLoopback);
  EXPECT_EQ(LocalAddressTowards(0), 0u);
  char text[16];
  // Byte by byte from the top: C0 is 192, A8 is 168, 0A is 10 and 05 is 5.
  FormatIPv4(0xC0A80A05, text);
  EXPECT_STREQ(text, "192.168.10.5");
}

}  // namespace
}  // namespace ox
