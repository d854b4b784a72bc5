#include "core/transport/stream_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "common/log/testing/text_log.h"
#include "core/transport/stream_request.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerPort;
using test::PeerRecords;

const HRESULT kErrState = static_cast<HRESULT>(kStreamErrState);

struct Event {
  int type;
  int value;
};

class RecordingSink : public ComObject<RecordingSink, IStreamAdviceSink> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<RecordingSink, IStreamAdviceSink>(IID_IStreamAdviceSink)};

  HRESULT STDMETHODCALLTYPE OnStreamEvent(CStreamTransport*, int type, int value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type != kStreamEventBuffered || events_.empty() || events_.back().type != kStreamEventBuffered)
      events_.push_back({type, value});
    else
      events_.back().value = value;  // runs of buffer levels kept as their last
    changed_.notify_all();
    return S_OK;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits (at most ms) for an event matching pred.
  template <class Pred>
  bool WaitFor(int ms, Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (const Event& e : events_)
        if (pred(e)) return true;
      return false;
    });
  }
  int Count(int type, int value) {
    int n = 0;
    for (const Event& e : Events()) n += e.type == type && e.value == value;
    return n;
  }
  int CountBits(int type, int bits) {
    int n = 0;
    for (const Event& e : Events()) n += e.type == type && (e.value & bits);
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Stops the transport when a blocking call has not come back in time, so
// that every wait of a test ends.
class Watchdog {
 public:
  Watchdog(CStreamTransport* t, int ms)
      : thread_([this, t, ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
            fired_ = true;
            t->Stop();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Looks at pred every 10 ms until it holds, at most ms.
template <class Pred>
bool PollUntil(Pred pred, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(10);
  }
  return true;
}

class StreamTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    box_ = PeerPort("BOX");
    ctl_ = PeerPort("BOX_CTL");
    ASSERT_NE(box_, 0);
    file_ = test::ReadFile(test::DataPath("stream/box.asf"));
    ASSERT_GT(file_.size(), 100000u);
    Box(R"({})");
  }
  void TearDown() override { SetDebugLog(nullptr); }

  void Box(const std::string& scenario) { PeerCommand(ctl_, "reset " + scenario); }

  // A transport for the fake box, initialised; started when start is set.
  ComPtr<CStreamTransport> Make(bool start = true, DWORD silenceMs = 60000,
                                const ProxySettings* proxy = nullptr, uint16_t port = 0) {
    auto t = make_com<CStreamTransport>();
    EXPECT_EQ(t->Advise(sink_.Get()), S_OK);
    t->SetProxy(proxy);
    StreamConnectParams p;
    p.mask = kStreamParamAddress | kStreamParamRequest | kStreamParamRetryDelay;
    p.host = L"127.0.0.1";
    p.port = port ? port : static_cast<uint16_t>(box_);
    p.requestText = BuildStreamRequestText(4660);
    p.retryDelay = 100;
    EXPECT_EQ(t->SetConnectParams(&p), S_OK);
    t->SetSilenceTimeoutMs(silenceMs);
    EXPECT_EQ(t->Initialize(), S_OK);
    if (start) {
      EXPECT_EQ(t->Start(), S_OK);
    }
    return t;
  }

  // Reads size bytes in reads of at most 64 KiB; stops at the first failure.
  static HRESULT ReadAll(CStreamTransport* t, size_t size, std::string* out, int ms = 30000) {
    Watchdog dog(t, ms);
    out->clear();
    std::vector<char> buf(65536);
    while (out->size() < size) {
      ULONG want = static_cast<ULONG>(std::min<size_t>(buf.size(), size - out->size()));
      ULONG got = 0;
      HRESULT hr = t->Read(buf.data(), want, &got);
      if (FAILED(hr)) return hr;
      if (got != want) return E_UNEXPECTED;  // a read is all or nothing
      out->append(buf.data(), got);
    }
    return S_OK;
  }

  int box_ = 0, ctl_ = 0;
  std::string file_;
  ComPtr<RecordingSink> sink_ = make_com<RecordingSink>();
};

TEST_F(StreamTransportTest, ReceivesTheBoxStreamExactly) {
  auto t = Make();
  std::string got;
  ASSERT_EQ(ReadAll(t.Get(), file_.size(), &got), S_OK);
  EXPECT_TRUE(got == file_);

  auto streams = PeerRecords(ctl_, "STREAM");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["session"], "4660");
  EXPECT_EQ(test::Unhex(streams[0]["line"]), BuildStreamRequestText(4660));

  StreamStatistics stats;
  ASSERT_EQ(t->GetStatistics(&stats), S_OK);
  EXPECT_GT(stats.bytesReceived, file_.size());  // the header counts as traffic
  EXPECT_GT(stats.bitRate, 0u);
  EXPECT_EQ(stats.ringSize, kStreamMinRingSize);
  EXPECT_EQ(stats.buffered, 0u);
  EXPECT_EQ(t->TestState(0xFF), VXST_STATE_INITIALIZED | VXST_STATE_WINSOCK | VXST_STATE_THREAD |
                                    VXST_STATE_RUNNING | VXST_STATE_CONNECTED);
  EXPECT_GE(sink_->CountBits(kStreamEventState, VXST_STATE_CONNECTED), 1);
  EXPECT_GE(sink_->CountBits(kStreamEventState, VXST_STATE_READER_WAITING), 1);
  EXPECT_EQ(t->Stop(), S_OK);
  EXPECT_EQ(t->TestState(VXST_STATE_RUNNING), 0u);
  ULONG n = 7;
  char c;
  EXPECT_EQ(t->Read(&c, 1, &n), kErrState);
  EXPECT_EQ(n, 0u);
}

TEST_F(StreamTransportTest, HttpHeaderNeverReachesTheReader) {
  auto log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  // "long" is a header of more than 256 bytes; "404" is logged and the
  // bytes after it are still the stream; "none" has no header at all.
  for (const char* header : {"long", "404", "none"}) {
    SCOPED_TRACE(header);
    Box(std::string(R"({"stream": {"header": ")") + header + "\"}}");
    auto t = Make();
    std::string got;
    ASSERT_EQ(ReadAll(t.Get(), file_.size(), &got), S_OK);
    EXPECT_TRUE(got == file_);
  }
  EXPECT_NE(log->Text().find("TRANSPRT: Stream answer: HTTP/1.0 404 Not Found\n"), std::string::npos)
      << log->Text();
  EXPECT_EQ(log->Text().find("200 OK"), std::string::npos);
}

TEST_F(StreamTransportTest, ThroughProxies) {
  const int proxyCtl = PeerPort("PROXY_CTL");
  ASSERT_NE(proxyCtl, 0);
  struct Case {
    const char* name;
    int kind;
    const char* port;
    const char* proxyScript;
    const char* boxScenario;
    std::string before;  // bytes the proxy sends right after its answer
  } cases[] = {
      {"http", 1, "HTTPPROXY", R"({"http": {"tunnel_hex": "4f58545241"}})",
       R"({"stream": {"header": "none"}})", "OXTRA"},
      {"socks5", 2, "SOCKS5", "{}", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerCommand(proxyCtl, std::string("reset ") + c.proxyScript);
    Box(c.boxScenario);
    ProxySettings proxy = {};
    proxy.kind = c.kind;
    proxy.address = htonl(INADDR_LOOPBACK);
    proxy.port = static_cast<UINT16>(PeerPort(c.port));
    auto t = Make(true, 60000, &proxy);
    std::string got;
    ASSERT_EQ(ReadAll(t.Get(), c.before.size() + file_.size(), &got), S_OK);
    EXPECT_EQ(got.substr(0, c.before.size()), c.before);
    EXPECT_TRUE(got.substr(c.before.size()) == file_);
    EXPECT_EQ(PeerRecords(proxyCtl, "RELAY").size(), 1u);
  }
}

TEST_F(StreamTransportTest, ReconnectsAfterADropAndResumes) {
  // A drop in the middle of the stream, and one right after the first bytes
  // (the close then arrives together with its data: taken by one receive).
  for (const char* first : {R"({"close_after": 200000})", R"({"close_after": 1000, "header": "none"})"}) {
    SCOPED_TRACE(first);
    sink_ = make_com<RecordingSink>();
    Box(std::string(R"({"stream": {"connections": [)") + first + R"(, {"header": "long"}]}})");
    auto t = Make();
    std::string got;
    ASSERT_EQ(ReadAll(t.Get(), file_.size(), &got), S_OK);
    EXPECT_TRUE(got == file_);
    auto streams = PeerRecords(ctl_, "STREAM");
    EXPECT_EQ(streams.size(), 2u);
    int connectedSet = 0;
    for (const Event& e : sink_->Events())
      connectedSet += e.type == kStreamEventState && (e.value & VXST_STATE_CONNECTED);
    EXPECT_GE(connectedSet, 3);  // up, down, up again
  }
}

TEST_F(StreamTransportTest, StopEndsTheWaitForDataAndStartConnectsAgain) {
  // The box sends a little and then stays silent with the connection open:
  // the receive thread waits for data when Stop comes.
  Box(R"({"stream": {"header": "none", "connections": [{"stall_after": 1000}, {}]}})");
  auto t = Make();
  std::string got;
  ASSERT_EQ(ReadAll(t.Get(), 1000, &got), S_OK);
  EXPECT_EQ(got, file_.substr(0, 1000));
  ASSERT_EQ(t->Stop(), S_OK);
  // The thread leaves the connection (and closes it: the box sees the client go).
  ASSERT_TRUE(PollUntil([&] { return t->TestState(VXST_STATE_CONNECTED) == 0; }, 10000));
  ASSERT_TRUE(PollUntil([&] { return PeerRecords(ctl_, "STREAMEND").size() == 1; }, 10000));
  EXPECT_EQ(PeerRecords(ctl_, "STREAMEND")[0]["how"], "stalled+client");
  // Started again, it asks again and the stream goes on where it stopped.
  ASSERT_EQ(t->Start(), S_OK);
  ASSERT_EQ(ReadAll(t.Get(), file_.size() - 1000, &got), S_OK);
  EXPECT_TRUE(got == file_.substr(1000));
  EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), 2u);
}

TEST_F(StreamTransportTest, SilenceStopsTheTransportAndItsReader) {
  Box(R"({"stream": {"stall_after": 1000}})");
  auto t = Make(true, 500);
  std::string got;
  EXPECT_EQ(ReadAll(t.Get(), file_.size(), &got, 20000), kErrState);
  EXPECT_TRUE(sink_->WaitFor(5000, [](const Event& e) {
    return e.type == kStreamEventState && (e.value & VXST_STATE_RUNNING);
  }));
  EXPECT_EQ(t->TestState(VXST_STATE_RUNNING | VXST_STATE_CONNECTED), 0u);
  EXPECT_EQ(sink_->Count(kStreamEventError, static_cast<int>(kStreamErrConnect)), 0);
}

TEST_F(StreamTransportTest, BoxThatClosesAtOnceIsAskedAgainOnlyAfterTheRetryDelay) {
  Box(R"({"stream": {"refuse": true}})");
  auto t = make_com<CStreamTransport>();
  StreamConnectParams p;
  p.mask = kStreamParamAddress | kStreamParamRetryDelay | kStreamParamRequest;
  p.host = L"127.0.0.1";
  p.port = static_cast<uint16_t>(box_);
  p.requestText = BuildStreamRequestText(0);
  p.retryDelay = 400;
  ASSERT_EQ(t->SetConnectParams(&p), S_OK);
  ASSERT_EQ(t->Initialize(), S_OK);
  ASSERT_EQ(t->Start(), S_OK);
  Sleep(1500);
  t->Stop();
  size_t n = PeerRecords(ctl_, "STREAM").size();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 6u);  // at once would be hundreds
}

TEST(StreamRetryDelayTest, DoublesUpToTheLongestAndKeepsALongerDelay) {
  struct Case {
    DWORD retryDelay;
    uint32_t emptyAnswers;
    DWORD expected;
  } cases[] = {
      {1000, 0, 1000},   {1000, 1, 2000},   {1000, 4, 16000},  {1000, 5, 30000},
      {1000, 200, 30000}, {100, 3, 800},    {20000, 1, 30000}, {45000, 0, 45000},
      {45000, 9, 45000}, {0, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.retryDelay << " after " << c.emptyAnswers);
    EXPECT_EQ(StreamRetryDelay(c.retryDelay, c.emptyAnswers), c.expected);
  }
}

TEST_F(StreamTransportTest, ABoxThatNeverGivesTheStreamIsAskedEverLessOften) {
  // An answer whose header runs past 8 KiB, and a box that closes at once:
  // no connection brings a stream byte. The box's own times of the requests
  // show the pauses between them doubling from the retry delay (100 ms).
  const std::string oversized = "HTTP/1.0 200 OK\\r\\nX-Padding: " + std::string(9000, 'p');
  const std::string scenarios[] = {R"({"stream": {"header": ")" + oversized + "\"}}",
                                   R"({"stream": {"refuse": true}})"};
  for (const std::string& scenario : scenarios) {
    SCOPED_TRACE(scenario.substr(0, 40));
    auto log = make_com<test::TextLog>();
    SetDebugLog(log.Get());
    Box(scenario);
    auto t = Make();
    ASSERT_TRUE(test::WaitForRecords(ctl_, "STREAM", 30000, [](const auto& r) { return r.size() >= 5; }));
    t->Stop();
    const auto streams = PeerRecords(ctl_, "STREAM");
    ASSERT_GE(streams.size(), 5u);
    double previous = std::stod(streams[0].at("t"));
    for (size_t i = 1; i < 5; ++i) {
      const double at = std::stod(streams[i].at("t"));
      SCOPED_TRACE(testing::Message() << "request " << i);
      EXPECT_GE(at - previous, 0.1 * (1 << (i - 1)) - 0.01);
      previous = at;
    }
    if (scenario.find("Padding") != std::string::npos)
      EXPECT_NE(log->Text().find("Stream answer header longer than 8192 bytes"), std::string::npos);
    SetDebugLog(nullptr);
  }
}

// A connection that brings no stream byte (closed at once, or after the
// answer's header alone) is a connect that failed; one that brings the
// stream starts the count again. The transport gives up as after a failed
// connect when the attempts are used up, or, with attempts that never run
// out, when the stream has gone without a byte for the silence time-out.
TEST_F(StreamTransportTest, ConnectionsThatBringNoStreamAreFailedConnects) {
  const std::string data = R"({"close_after": 1000, "header": "none"})";
  const std::string closed = R"({"refuse": true})";
  const std::string headerOnly = R"({"close_after": 0})";
  struct Case {
    const char* name;
    std::string connections;  // the box's plan, one per connection (the last repeats)
    uint32_t attempts;        // 0: the default, which never runs out
    DWORD silenceMs;
    size_t streamBytes;       // what all the connections bring
    size_t connectionsMade;   // 0: not fixed (at least three)
  } cases[] = {
      // Two retries after the first connection that brings nothing; the
      // data of the fourth connection gives two more.
      {"attempts", data + "," + closed + "," + headerOnly + "," + data + "," + closed + "," + headerOnly + "," +
                       closed,
       2, 60000, 2000, 7},
      {"silence", data + "," + headerOnly, 0, 1500, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = make_com<RecordingSink>();
    Box(R"({"stream": {"connections": [)" + c.connections + "]}}");
    auto t = Make(false, c.silenceMs);
    if (c.attempts) {
      StreamConnectParams p;
      p.mask = kStreamParamAttempts;
      p.connectAttempts = c.attempts;
      ASSERT_EQ(t->SetConnectParams(&p), S_OK);
    }
    ASSERT_EQ(t->Start(), S_OK);
    std::string got;
    ASSERT_EQ(ReadAll(t.Get(), c.streamBytes, &got), S_OK);
    EXPECT_TRUE(got == file_.substr(0, c.streamBytes));
    // The reader waits on for more: its read fails when the transport gives
    // up, and by then the sink has heard why (a player that heard the
    // reader's failure first would end the stream for a reason of its own).
    const DWORD waitFrom = GetTickCount();
    char byte;
    EXPECT_EQ(ReadAll(t.Get(), 1, &got, 30000), kErrState);
    EXPECT_EQ(sink_->Count(kStreamEventError, static_cast<int>(kStreamErrConnect)), 1);
    EXPECT_LT(GetTickCount() - waitFrom, 30000u) << "the transport did not give up";
    // Told before the stop (the last change of the running bit; Start made
    // the first).
    const std::vector<Event> events = sink_->Events();
    size_t told = events.size(), stopped = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].type == kStreamEventError && events[i].value == static_cast<int>(kStreamErrConnect)) told = i;
      if (events[i].type == kStreamEventState && (events[i].value & VXST_STATE_RUNNING)) stopped = i;
    }
    EXPECT_LT(told, stopped);
    EXPECT_LT(stopped, events.size());
    EXPECT_EQ(t->TestState(VXST_STATE_RUNNING | VXST_STATE_CONNECTING | VXST_STATE_CONNECTED), 0u);
    EXPECT_EQ(t->Read(&byte, 1, nullptr), kErrState);
    const auto streams = PeerRecords(ctl_, "STREAM");
    if (c.connectionsMade) {
      EXPECT_EQ(streams.size(), c.connectionsMade);
    } else {
      // Asked again, ever less often, until the stream had been without a
      // byte for the whole time-out: the last request comes then.
      ASSERT_GE(streams.size(), 3u);
      const auto ends = PeerRecords(ctl_, "STREAMEND");
      ASSERT_GE(ends.size(), 1u);
      EXPECT_GE(std::stod(streams.back().at("t")) - std::stod(ends[0].at("t")), c.silenceMs / 1000.0 - 0.05);
    }
  }
}

TEST_F(StreamTransportTest, ConnectFailures) {
  // A refused port is retried after the delay until the attempts run out.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  int len = sizeof(a);
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(probe);
  const uint16_t closedPort = ntohs(a.sin_port);

  auto t = Make(false, 60000, nullptr, closedPort);
  StreamConnectParams p;
  p.mask = kStreamParamAttempts;
  p.connectAttempts = 2;
  ASSERT_EQ(t->SetConnectParams(&p), S_OK);
  auto log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  ASSERT_EQ(t->Start(), S_OK);
  EXPECT_TRUE(sink_->WaitFor(10000, [](const Event& e) {
    return e.type == kStreamEventError && e.value == static_cast<int>(kStreamErrConnect);
  }));
  // Stopped once it has told why.
  EXPECT_TRUE(PollUntil([&] { return t->TestState(VXST_STATE_RUNNING) == 0; }, 5000));
  EXPECT_NE(log->Text().find("WSAGetLastError()=10061"), std::string::npos) << log->Text();

  // Another error (a host name that cannot be resolved) is not retried.
  auto sink2 = make_com<RecordingSink>();
  auto u = make_com<CStreamTransport>();
  u->Advise(sink2.Get());
  StreamConnectParams bad;
  bad.mask = kStreamParamAddress;
  bad.host = L"no-such-box.invalid";
  bad.port = 80;
  ASSERT_EQ(u->SetConnectParams(&bad), S_OK);
  ASSERT_EQ(u->Initialize(), S_OK);
  ASSERT_EQ(u->Start(), S_OK);
  EXPECT_TRUE(sink2->WaitFor(20000, [](const Event& e) {
    return e.type == kStreamEventError && e.value == static_cast<int>(kStreamErrConnect);
  }));
  EXPECT_TRUE(PollUntil([&] { return u->TestState(VXST_STATE_RUNNING) == 0; }, 5000));
}

TEST_F(StreamTransportTest, ReadWriteAndFlushRules) {
  // An open, silent stream: only the test writes into the ring.
  Box(R"({"stream": {"header": "none", "stall_after": 0}})");
  auto t = Make(false);
  char c;
  ULONG n = 5;
  EXPECT_EQ(t->Read(&c, 1, &n), kErrState);  // before Start
  EXPECT_EQ(n, 0u);
  StreamConnectParams p;
  p.mask = kStreamParamBlockSize;
  p.blockSize = 4096;
  ASSERT_EQ(t->SetConnectParams(&p), S_OK);
  ASSERT_EQ(t->Start(), S_OK);
  ASSERT_TRUE(sink_->WaitFor(10000, [](const Event& e) {
    return e.type == kStreamEventState && (e.value & VXST_STATE_CONNECTED);
  }));

  // More than the ring can ever hold fails at once instead of waiting.
  std::vector<char> big(kStreamMinRingSize + 1);
  EXPECT_EQ(t->Read(big.data(), static_cast<ULONG>(big.size()), &n), E_INVALIDARG);

  std::vector<char> data(10000, 'x');
  ULONG written = 0;
  ASSERT_EQ(t->Write(data.data(), 10000, &written), S_OK);
  EXPECT_EQ(written, 10000u);
  ASSERT_EQ(t->Flush(), S_OK);
  EXPECT_EQ(sink_->Count(kStreamEventDiscarded, 8192), 1);
  StreamStatistics stats;
  t->GetStatistics(&stats);
  EXPECT_EQ(stats.buffered, 1808u);

  // Fill the ring: a further write of 4 bytes waits for room until `end`.
  auto fillThenWrite = [&](auto end, ULONG* stored) {
    std::vector<char> fill(kStreamMinRingSize - stats.buffered, 'f');
    EXPECT_EQ(t->Write(fill.data(), static_cast<ULONG>(fill.size()), &written), S_OK);
    HRESULT hr = E_FAIL;
    std::thread writer([&] { hr = t->Write("wait", 4, stored); });
    Sleep(300);
    end();
    writer.join();
    return hr;
  };
  // A flush ends the wait (the ring holds whole blocks then: all of it goes)
  // and the write stores its bytes.
  ULONG stored = 0;
  EXPECT_EQ(fillThenWrite([&] { EXPECT_EQ(t->Flush(), S_OK); }, &stored), S_OK);
  EXPECT_EQ(stored, 4u);
  EXPECT_EQ(sink_->Count(kStreamEventDiscarded, static_cast<int>(kStreamMinRingSize)), 1);
  t->GetStatistics(&stats);
  EXPECT_EQ(stats.buffered, 4u);
  // A stop ends it without storing anything.
  stored = 99;
  EXPECT_EQ(fillThenWrite([&] { EXPECT_EQ(t->Stop(), S_OK); }, &stored), E_ABORT);
  EXPECT_EQ(stored, 0u);
  t->GetStatistics(&stats);
  EXPECT_EQ(stats.buffered, kStreamMinRingSize);
  EXPECT_EQ(sink_->Count(kStreamEventDiscarded, 4096), 0);
  EXPECT_EQ(t->Write("x", 1, &written), E_ABORT);
}

TEST_F(StreamTransportTest, ConnectParameters) {
  auto t = make_com<CStreamTransport>();
  StreamConnectParams p;
  p.mask = kStreamParamTime;
  p.timeValue = 999;
  EXPECT_EQ(t->SetConnectParams(&p), E_INVALIDARG);
  p.timeValue = 5000;
  EXPECT_EQ(t->SetConnectParams(&p), S_OK);
  p.mask = kStreamParamRingSize | kStreamParamTime;
  p.ringSize = 0x100000;
  p.timeValue = 100001;
  EXPECT_EQ(t->SetConnectParams(&p), E_INVALIDARG);  // nothing of it applied
  StreamConnectParams out;
  out.mask = kStreamParamRingSize | kStreamParamTime | kStreamParamAttempts | kStreamParamRetryDelay;
  ASSERT_EQ(t->GetConnectParams(&out), S_OK);
  EXPECT_EQ(out.timeValue, 5000u);
  EXPECT_EQ(out.ringSize, kStreamMinRingSize);
  EXPECT_EQ(out.connectAttempts, 0xFFFFFFFFu);
  EXPECT_EQ(out.retryDelay, 1000u);
  p.mask = kStreamParamRingSize;
  ASSERT_EQ(t->SetConnectParams(&p), S_OK);
  ASSERT_EQ(t->GetConnectParams(&out), S_OK);
  EXPECT_EQ(out.ringSize, kStreamMinRingSize);  // 1 MiB is raised to 2 MiB
  EXPECT_EQ(t->Start(), kErrState);  // not initialised
  EXPECT_EQ(t->Stop(), kErrState);
  EXPECT_EQ(t->Flush(), kErrState);
  EXPECT_EQ(t->Advise(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace ox
