// Discovery against the fake responder on 127.0.0.2. The adapter list comes
// from the test (loopback addresses with host masks), so every request stays
// on this machine.
#include "protocol/discovery/discovery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

constexpr UINT32 kResponder = 0x7F000002;  // 127.0.0.2

struct Seen {
  UINT code;
  HRESULT hr;
  void* object;
  std::string record;
};

// Records events under a lock, because they arrive on the discovery thread while the test thread
// waits and reads. Release never deletes: the sink is a member of the fixture, and its count
// serves to show references that were not given back.
class Sink : public IOXIL_Notify {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) override {
    Seen s{code, hr, object, {}};
    // Only this event's object points to a record. Its 140 bytes are copied now, so tests can read
    // them after the callback has returned; for other codes the pointer is kept just for
    // comparison.
    if (code == OXIL_NOTIFY_DISCOVERED) s.record.assign(static_cast<char*>(object), 140);
    std::lock_guard<std::mutex> l(lock_);
    seen_.push_back(s);
    changed_.notify_all();
    return S_OK;
  }
  // Events seen before the call count as well, so one that arrives early is not missed. With ms 0
  // it only asks whether the event is already there.
  bool WaitFor(UINT code, DWORD ms) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(ms), [&] {
      for (const Seen& s : seen_)
        if (s.code == code) return true;
      return false;
    });
  }
  std::vector<Seen> Events() {
    std::lock_guard<std::mutex> l(lock_);
    return seen_;
  }
  // Works on the copy from Events, which takes the lock itself; holding lock_ here too would lock
  // a non-recursive mutex twice.
  std::vector<UINT> Codes() {
    std::vector<UINT> c;
    for (const Seen& s : Events()) c.push_back(s.code);
    return c;
  }
  ULONG refs() const { return refs_; }

 private:
  // Starts at 1 for the fixture's own reference, so 1 means that nobody else holds the sink.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

std::vector<discovery::Adapter> g_adapters;
HRESULT TestAdapters(std::vector<discovery::Adapter>* out) {
  *out = g_adapters;
  return S_OK;
}

// Route changes are only logged here, so the tests leave the machine's routing table alone and can
// compare the rows afterwards.
std::vector<MIB_IPFORWARDROW> g_added, g_removed;
DWORD AddRoute(MIB_IPFORWARDROW* row) {
  g_added.push_back(*row);
  return NO_ERROR;
}
DWORD RemoveRoute(MIB_IPFORWARDROW* row) {
  g_removed.push_back(*row);
  return NO_ERROR;
}
const RouteOps kTestRoutes = {&AddRoute, &RemoveRoute};

// Copies instead of casting, since the offset in the string need not be aligned. The caller makes
// sure that four bytes exist at that offset.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v;
  memcpy(&v, s.data() + at, 4);
  return v;
}

// A UDP socket on a loopback address that counts discovery requests.
class Listener {
 public:
  Listener(UINT32 address, WORD port) {
    s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    // Kept as a flag instead of a failure, because another program may hold the port and the test
    // can then be skipped.
    bound_ = bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    u_long nb = 1;
    // Non-blocking, so that Count ends when the queue is empty instead of waiting for another
    // datagram.
    ioctlsocket(s_, FIONBIO, &nb);
  }
  ~Listener() { closesocket(s_); }
  bool bound() const { return bound_; }
  // Takes the datagrams out of the queue, so a second call counts only newer ones. The first
  // datagram that is not 32 bytes long ends the count.
  int Count() {
    int n = 0;
    char buf[256];
    while (recv(s_, buf, sizeof(buf), 0) == 32) ++n;
    return n;
  }

 private:
  SOCKET s_;
  bool bound_ = false;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    port_ = WORD(test::PeerPort("DISCOVERY"));
    ctl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(port_, 0);
    test::PeerCommand(ctl_, "reset");
    // Of these replies only good and good2 may lead to events, in this order; the others break the
    // size or the length rule.
    test::PeerCommand(ctl_, "replies good short long len91 good2");
    g_adapters = {{6, 1, kResponder, 0xFFFFFFFFu, 0}};
    g_added.clear();
    g_removed.clear();
    // Both hooks are set before the object is created, so that it works with the test's adapters
    // and routes from the start.
    SetAdapterSource(&TestAdapters);
    SetRouteOps(&kTestRoutes);
    OXILSettings s;
    OXIL_GetSettings(&s);
    // This value is kNoModem, so BuildTargets adds no modem targets unless a test sets an address.
    s.QModemAddress = 0xFFFFFFFFu;
    OXIL_SetSettings(&s);
    ASSERT_EQ(OXIL_CreateDiscovery(&d_), S_OK);
    ASSERT_EQ(d_->SetNotify(&sink_), S_OK);
  }
  void TearDown() override {
    // Null when creation failed or when the test has already given up its reference.
    if (d_) {
      d_->Stop();
      // Zero after Stop means that the finished thread holds no reference to the object any more;
      // the sink's count below then shows that the object let go of the sink as well.
      EXPECT_EQ(d_->Release(), 0u);
    }
    EXPECT_EQ(sink_.refs(), 1u);
    SetAdapterSource(nullptr);
    SetRouteOps(nullptr);
  }

  WORD port_ = 0;
  int ctl_ = 0;
  IOXIL_Discovery* d_ = nullptr;
  Sink sink_;
};

TEST_F(DiscoveryTest, OneRoundFindsTheResponder) {
  ASSERT_EQ(d_->Start(TRUE, 1000, port_), S_OK);
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 5000));
  // Only the 124-byte replies with header length 92; 123, 125 and 91 are not.
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{11, 10, 10, 12}));
  // The order is round, two records, end. The first and last events carry the discovery object
  // itself, the middle ones a record.
  const auto events = sink_.Events();
  EXPECT_EQ(events[0].object, static_cast<void*>(d_));
  EXPECT_EQ(events[3].object, static_cast<void*>(d_));
  EXPECT_EQ(events[3].hr, S_OK);
  const std::string& r = events[1].record;
  ASSERT_EQ(r.size(), 140u);
  EXPECT_EQ(r[40], 0x00);
  EXPECT_EQ(uint8_t(r[55]), 0x01);
  const std::u16string name(u"Ostrelbox in the living room 32c");
  EXPECT_EQ(0, memcmp(r.data() + 56, name.data(), 64));  // fills all 32 characters
  EXPECT_EQ(Le32(r, 124), 0xFFFFFFFFu);                  // mask
  EXPECT_EQ(Le32(r, 128), kResponder);                   // own address
  // The explicit length 4 is needed because the text contains zero bytes, at which a plain literal
  // would end.
  EXPECT_EQ(r.substr(132, 4), std::string("\x7F\x00\x00\x02", 4));  // sender, network order
  EXPECT_EQ(Le32(r, 136), kResponder);                   // destination
  EXPECT_EQ(uint8_t(events[2].record[55]), 0x02);

  const auto requests = test::PeerRecords(ctl_, "REQUEST");
  ASSERT_EQ(requests.size(), 1u);
  // Eight bytes in hex are 16 digits; with 48 zeros that makes 64 digits, the full 32-byte
  // request.
  EXPECT_EQ(requests[0].at("data"), "0101000002000000" + std::string(48, '0'));

  // The finished one-shot object stays until Stop.
  EXPECT_EQ(d_->Start(TRUE, 1000, port_), E_UNEXPECTED);
  EXPECT_EQ(d_->Stop(), S_OK);
  EXPECT_EQ(d_->Start(TRUE, 200, port_), S_OK);
  EXPECT_EQ(d_->Stop(), S_OK);
}

TEST_F(DiscoveryTest, PortZeroMeans5004) {
  // Bound before Start, so the request waits in the socket's queue until Count reads it after the
  // round.
  Listener at5004(kResponder, 5004);
  if (!at5004.bound()) GTEST_SKIP() << "127.0.0.2:5004 is taken";
  ASSERT_EQ(d_->Start(TRUE, 300, 0), S_OK);
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 5000));
  EXPECT_EQ(at5004.Count(), 1);
}

TEST_F(DiscoveryTest, OnlyLoopbackAdaptersSendNothing) {
  g_adapters = {{discovery::kTypeLoopback, 1, 0x7F000001u, 0xFF000000u, 0},
                {6, 2, 0x7F000001u, 0xFF000000u, 0},
                {6, 3, 0, 0, 0}};
  // The lower limit of 450 for a 500 ms round leaves room for the coarse steps of GetTickCount.
  // The unsigned difference stays right even if the counter wraps.
  const DWORD start = GetTickCount();
  ASSERT_EQ(d_->Start(TRUE, 500, port_), S_OK);
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 5000));
  EXPECT_GE(GetTickCount() - start, 450u);  // slept through the round
  EXPECT_EQ(sink_.Codes(), (std::vector<UINT>{11, 12}));
  EXPECT_TRUE(test::PeerRecords(ctl_, "REQUEST").empty());
}

TEST_F(DiscoveryTest, StopEndsTheRoundAtOnce) {
  // A round of ten seconds makes sure that the end seen below comes from Stop and not from the
  // round running out.
  ASSERT_EQ(d_->Start(FALSE, 10000, port_), S_OK);
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERED, 5000));
  const DWORD start = GetTickCount();
  EXPECT_EQ(d_->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - start, 1000u);
  // No waiting time: the end event must have been delivered before Stop returned.
  EXPECT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 0));
}

TEST_F(DiscoveryTest, ContinuousRoundsUntilStop) {
  ASSERT_EQ(d_->Start(FALSE, 200, port_), S_OK);
  Sleep(1000);
  // Stopping first keeps the event list and the request list from growing between the two counts
  // below.
  d_->Stop();
  int rounds = 0;
  for (UINT c : sink_.Codes()) rounds += c == OXIL_NOTIFY_ROUND;
  // About five rounds of 200 ms fit into the second; asking for three tolerates a slow machine.
  EXPECT_GE(rounds, 3);
  EXPECT_GE(test::PeerRecords(ctl_, "REQUEST").size(), size_t(rounds));
}

TEST_F(DiscoveryTest, ThreadKeepsItsObjectAlive) {
  ASSERT_EQ(d_->Start(FALSE, 1500, port_), S_OK);
  // Waiting for the round makes sure that the thread is running when the reference is dropped.
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_ROUND, 5000));
  // The owner lets go in the middle of a round: the object lives on until
  // its thread has finished with it, then goes (and releases the sink).
  d_->Release();
  // Keeps TearDown from using an object that this test no longer owns.
  d_ = nullptr;
  EXPECT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 8000));
  // The end event comes before the thread gives up the object, so the sink's count may drop a
  // little later; this allows up to 100 times 20 ms, two seconds.
  for (int i = 0; i < 100 && sink_.refs() != 1; ++i) Sleep(20);
  EXPECT_EQ(sink_.refs(), 1u);
  EXPECT_GE(sink_.Events().size(), 3u);  // round, replies, end
}

TEST_F(DiscoveryTest, ModemTargetsAndHostRoute) {
  const UINT32 kModem = 0x7F000003, kSecond = 0x7F000004;
  // Only the first adapter has a gateway, so ChooseRouteAdapter must take it, and the route must
  // carry its index 7 and gateway 10.0.0.1.
  g_adapters = {{6, 7, kResponder, 0xFFFFFFFFu, 0x0A000001u}, {71, 9, kSecond, 0xFFFFFFFFu, 0}};
  OXILSettings s;
  OXIL_GetSettings(&s);
  s.QModemAddress = kModem;
  OXIL_SetSettings(&s);
  ASSERT_EQ(d_->Start(TRUE, 500, port_), S_OK);
  ASSERT_TRUE(sink_.WaitFor(OXIL_NOTIFY_DISCOVERY_END, 5000));
  // Two adapters, each with its broadcast and the modem: four requests.
  std::map<std::string, int> to;
  for (const auto& r : test::PeerRecords(ctl_, "REQUEST")) ++to[r.at("to")];
  // With host masks each broadcast equals the adapter's own address, and both adapters also send
  // to the modem, hence the 2.
  EXPECT_EQ(to, (std::map<std::string, int>{{"127.0.0.2", 1}, {"127.0.0.3", 2}, {"127.0.0.4", 1}}));
  ASSERT_EQ(g_added.size(), 1u);
  const MIB_IPFORWARDROW& row = g_added[0];
  // Route rows hold addresses in network order, while settings and adapters use host order.
  EXPECT_EQ(row.dwForwardDest, htonl(kModem));
  EXPECT_EQ(row.dwForwardMask, 0xFFFFFFFFu);
  EXPECT_EQ(row.dwForwardNextHop, htonl(0x0A000001u));
  EXPECT_EQ(row.dwForwardIfIndex, 7u);
  EXPECT_EQ(DWORD(row.dwForwardType), 3u);
  EXPECT_EQ(row.dwForwardMetric1, 1u);
  EXPECT_TRUE(g_removed.empty());
  // The route this object added goes with Stop.
  d_->Stop();
  ASSERT_EQ(g_removed.size(), 1u);
  // Compares the whole row, so the removal has to name exactly the route that was added.
  EXPECT_EQ(0, memcmp(&g_removed[0], &row, sizeof(row)));
  s.QModemAddress = 0xFFFFFFFFu;
  OXIL_SetSettings(&s);
}

TEST_F(DiscoveryTest, NotifySink) {
  IOXIL_Notify* got = nullptr;
  EXPECT_EQ(d_->GetNotify(&got), S_OK);
  EXPECT_EQ(got, &sink_);
  // GetNotify hands out a reference of its own; without this Release the count below would stay at
  // 2.
  got->Release();
  d_->SetNotify(nullptr);
  EXPECT_EQ(d_->GetNotify(&got), E_NOINTERFACE);
  EXPECT_EQ(sink_.refs(), 1u);
  EXPECT_EQ(d_->Stop(), S_OK);  // nothing to stop
}

}  // namespace
}  // namespace ox
