// A box's connection end to end through the real OXIL.dll: by box id
// through the lookup service (with or without the application's proxy), a
// box id the service does not know, and boxes found by the box manager's
// discovery, which connect directly.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_requests.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "protocol/discovery/discovery.h"
#include "protocol/oxil_errors.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;
using test::RecordingCallback;

constexpr int kWait = 20000;

// The lookup service answers by the id's first byte (HTTP) and second byte
// (binary): 01/00 registered at the fake box, 02/01 not registered.
const uint8_t kRegisteredId[16] = {0x01, 0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF1};
const uint8_t kUnknownId[16] = {0x02, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF2};
// The ids the discovery responder answers with.
const uint8_t kLivingRoomId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
const uint8_t kKitchenId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};

// The discovery responder's address, the one adapter the discovery sees.
uint32_t g_adapterAddress = 0;

HRESULT ResponderAdapter(std::vector<discovery::Adapter>* out) {
  discovery::Adapter a;
  a.type = 6;  // Ethernet
  a.index = 1;
  a.address = g_adapterAddress;
  a.mask = 0xFFFFFFFFu;  // the broadcast goes to the responder alone
  *out = {a};
  return S_OK;
}

// The protocol's discovery object, searching on that adapter only.
HRESULT __cdecl LoopbackDiscovery(IOXIL_Discovery** out) {
  SetAdapterSource(&ResponderAdapter);
  return OXIL_CreateDiscovery(out);
}

class Changes : public IOstrelBoxCallback {
 public:
  struct Call {
    COstrelBox* box;
    int kind;
    uint32_t value;
    DWORD thread;
  };
  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override {
    calls.push_back({box, kind, value, GetCurrentThreadId()});
  }
  uint32_t BitsOf(COstrelBox* box) const {
    uint32_t bits = 0;
    for (const Call& c : calls)
      if (c.box == box && c.kind == 2) bits |= c.value;
    return bits;
  }
  std::vector<Call> calls;
};

class BoxConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartBoxTest(&host_, &profile_);
    ui_ = GetCurrentThreadId();
    boxPort_ = test::PeerPort("BOX");
    boxCtl_ = test::PeerPort("BOX_CTL");
    lookupCtl_ = test::PeerPort("LOOKUP_CTL");
    proxyCtl_ = test::PeerPort("PROXY_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(boxPort_, 0);
    ASSERT_NE(lookupCtl_, 0);
    ASSERT_NE(proxyCtl_, 0);
    ASSERT_NE(discoveryCtl_, 0);
    PeerCommand(boxCtl_, "reset {}");
    PeerCommand(lookupCtl_, "reset");
    PeerCommand(proxyCtl_, "reset {}");
    PeerCommand(discoveryCtl_, "reset");
    PeerCommand(discoveryCtl_, "replies good short long len91 good2");

    // The library's settings name the lookup service, as the application
    // loads them from its INI file.
    const std::wstring ini = profile_.folder + L"\\OXCore.ini";
    const std::string text = "[OXIL]\r\nServerAddress=127.0.0.1\r\nServerPortHTTP=" +
                             std::to_string(test::PeerPort("LOOKUP")) + "\r\nServerPort=" +
                             std::to_string(test::PeerPort("LOOKUP_BIN")) +
                             "\r\nSocketTimeout=5000\r\n";
    FILE* f = _wfopen(ini.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    ASSERT_TRUE(OxilLoadIniSettings(ini.c_str()));
  }

  void TearDown() override {
    test::ReleaseSessions(sessions_);
    for (COstrelBox* box : boxes_) test::CloseAndReleaseBox(box);
    if (manager_) {
      manager_->StopSearch();
      manager_->Shutdown(0);
      PumpUntil([] { return false; }, 100);
      EXPECT_EQ(manager_->GetBoxCount(), 0);
      g_pBoxManager = nullptr;
      manager_->Release();
      SetDiscoveryFactory(nullptr);
      SetAdapterSource(nullptr);
    }
    SetBoxModelHost(nullptr);
  }

  void UseHttpProxy() {
    host_.proxy.kind = 1;
    host_.proxy.address = htonl(INADDR_LOOPBACK);
    host_.proxy.port = static_cast<UINT16>(test::PeerPort("HTTPPROXY"));
  }

  // A box of the fake box's ids, the last byte given, connected to the fake
  // box (kept until the end of the test); null when it did not connect.
  COstrelBox* ConnectedBox(uint8_t last) {
    const uint8_t id[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, last};
    COstrelBox* box = new COstrelBox(id);
    boxes_.push_back(box);
    return test::ConnectToFakeBox(box, id, boxPort_) == S_OK ? box : nullptr;
  }

  // A box the user knows by its id only (kept until the end of the test).
  COstrelBox* BoxById(const uint8_t id[16]) {
    COstrelBox* box = new COstrelBox(id);
    boxes_.push_back(box);
    BoxConnectInfo info;
    info.boxId.Assign(id, 16);
    info.mode = 0;
    info.user = L"admin";
    EXPECT_EQ(box->SetConnectInfo(info), S_OK);
    return box;
  }

  RecordingCallback& NewCallback() { return callbacks_.emplace_back(); }

  // Attaches a new session and reads the box's general settings with it.
  COstrelBoxSession* AttachAndRead(COstrelBox* box, RecordingCallback* callback, uint32_t cookie) {
    COstrelBoxSession* session = test::NewSession(callback, &sessions_);
    box->AttachSession(session);
    EXPECT_EQ(session->ReadConfig(BoxConfigMask(kPartGeneral), cookie), S_OK);
    return session;
  }

  // After a session the time-out ended: the box reports the time-out, and
  // the next session, the box answering again, reads on a new connection.
  void ExpectTimedOutThenReadAfresh(COstrelBox* box) {
    BoxInfo info;
    box->GetInfo(0x0003, &info);
    EXPECT_EQ(info.error, OXIL_E_TIMEOUT);
    PeerCommand(boxCtl_, "scenario {}");
    RecordingCallback& again = NewCallback();
    COstrelBoxSession* next = AttachAndRead(box, &again, 2);
    ExpectReadDone(next, again, 2);
    EXPECT_EQ(PeerRecords(boxCtl_, "CONN").size(), 2u);  // a new connection
  }

  void ExpectReadDone(COstrelBoxSession* session, RecordingCallback& callback, uint32_t cookie) {
    ASSERT_TRUE(callback.WaitFor(cookie, kWait));
    const auto* done = callback.Find(cookie);
    EXPECT_EQ(done->result, S_OK) << std::string(done->text.begin(), done->text.end());
    EXPECT_EQ(done->thread, ui_);
    EXPECT_EQ(session->GetConfig().name, u"Den");
  }

  std::vector<std::string> RelayTargets() {
    std::vector<std::string> targets;
    for (auto& r : PeerRecords(proxyCtl_, "RELAY")) targets.push_back(r["target"]);
    return targets;
  }

  std::string BoxTarget() const { return "127.0.0.1:" + std::to_string(boxPort_); }

  test::TestHost host_;
  test::TempProfile profile_;
  COstrelBoxManager* manager_ = nullptr;
  Changes changes_;  // lives as long as the boxes that report to it
  std::vector<COstrelBox*> boxes_;
  std::vector<COstrelBoxSession*> sessions_;
  std::deque<RecordingCallback> callbacks_;
  int boxPort_ = 0, boxCtl_ = 0, lookupCtl_ = 0, proxyCtl_ = 0, discoveryCtl_ = 0;
  DWORD ui_ = 0;
};

TEST_F(BoxConnectTest, ByIdThroughTheLookupServiceAndTheConfiguredProxy) {
  struct Case {
    bool proxy;
    const char* what;
  } cases[] = {{false, "direct"}, {true, "through the proxy"}};
  uint32_t cookie = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeerCommand(lookupCtl_, "reset");
    PeerCommand(proxyCtl_, "reset {}");
    host_.proxy = {};
    if (c.proxy) UseHttpProxy();
    COstrelBox* box = BoxById(kRegisteredId);
    RecordingCallback& callback = NewCallback();
    COstrelBoxSession* session = AttachAndRead(box, &callback, ++cookie);
    ExpectReadDone(session, callback, cookie);

    // The service was asked for this id and its answer was used.
    const auto http = PeerRecords(lookupCtl_, "HTTP");
    ASSERT_EQ(http.size(), 1u);
    EXPECT_NE(test::Unhex(http[0].at("request")).find("id=01002233445566778899AABBCCDDEEF1 "),
              std::string::npos);
    EXPECT_TRUE(box->TestFlags(kBoxConnected));
    EXPECT_EQ(box->GetInfoText(0x0800), L"127.0.0.1:" + std::to_wstring(boxPort_));
    const std::string lookup = "127.0.0.1:" + std::to_string(test::PeerPort("LOOKUP"));
    if (c.proxy)
      EXPECT_EQ(RelayTargets(), (std::vector<std::string>{lookup, BoxTarget()}));
    else
      EXPECT_TRUE(RelayTargets().empty());

    // Once closed, the box still shows the address that worked (kept for
    // the next connection by id).
    session->Finish(S_OK, nullptr);
    box->CloseDevice(true);
    EXPECT_FALSE(box->TestFlags(kBoxConnected));
    EXPECT_EQ(box->GetInfoText(0x0800), L"127.0.0.1:" + std::to_wstring(boxPort_));
  }
}

TEST_F(BoxConnectTest, TheConfiguredCipherKeyReachesTheLibrary) {
  // The application's start-up hands the library the INI file's CipherKey:
  // a box with that key reads the login and answers.
  const char kKey[] = "00112233445566778899AABBCCDDEEFF";
  const std::wstring ini = profile_.folder + L"\\OXCore.ini";
  auto writeKey = [&](const std::string& key) {
    FILE* f = _wfopen(ini.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "[OXIL]\r\nSocketTimeout=5000\r\n" + key;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    OxilLoadIniSettings(ini.c_str());  // no lookup server named: the record stays
  };
  writeKey(std::string("CipherKey=") + kKey + "\r\n");
  // The box refuses a login whose user it cannot read.
  PeerCommand(boxCtl_, std::string("reset {\"key\": \"") + kKey + "\", \"user\": \"guest\"}");
  COstrelBox* box = BoxById(kRegisteredId);
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = AttachAndRead(box, &callback, 1);
  ExpectReadDone(session, callback, 1);
  const auto logins = PeerRecords(boxCtl_, "LOGIN");
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(test::Unhex(logins[0].at("user")), "guest");
  EXPECT_EQ(logins[0].at("answer"), "0");
  session->Finish(S_OK, nullptr);
  box->CloseDevice(true);
  writeKey("");  // the default key again for the tests that follow
}

TEST_F(BoxConnectTest, UnregisteredIdFailsTheConnectAndTheBoxStaysUsable) {
  COstrelBox* box = BoxById(kUnknownId);
  for (uint32_t cookie : {1u, 2u}) {  // a second try fails the same way
    RecordingCallback& callback = NewCallback();
    COstrelBoxSession* session = AttachAndRead(box, &callback, cookie);
    ASSERT_TRUE(PumpUntil([&] { return session->GetState() == CAsyncTask::kDone; }, kWait));
    EXPECT_EQ(session->GetResult(), OXIL_E_LOOKUP);
    EXPECT_EQ(session->GetResultText(), L"failure 9234006E");
    ASSERT_TRUE(callback.WaitFor(cookie, kWait));  // the read ends with its session
    EXPECT_TRUE(FAILED(callback.Find(cookie)->result));
    BoxInfo info;
    box->GetInfo(0x0003, &info);
    EXPECT_EQ(info.error, OXIL_E_LOOKUP);
    EXPECT_EQ(info.flags & kBoxConnected, 0u);
    EXPECT_EQ(box->GetState(), 0);
    EXPECT_EQ(box->GetBusyCount(), 0);
    // Both queries were made; nothing reached the box.
    EXPECT_EQ(PeerRecords(lookupCtl_, "HTTP").size(), cookie);
    EXPECT_EQ(PeerRecords(lookupCtl_, "BIN").size(), cookie);
  }
  EXPECT_TRUE(PeerRecords(boxCtl_, "CONN").empty());

  // The user gives the box's address instead: the same box connects.
  ASSERT_EQ(test::ConnectToFakeBox(box, kUnknownId, boxPort_), S_OK);
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = AttachAndRead(box, &callback, 3);
  ExpectReadDone(session, callback, 3);
}

TEST_F(BoxConnectTest, ManagerFindsBoxesByDiscoveryAndTheyConnectDirectly) {
  const char* address = getenv("OX_PEER_DISCOVERY_ADDR");
  ASSERT_NE(address, nullptr);
  g_adapterAddress = ntohl(inet_addr(address));
  SetDiscoveryFactory(&LoopbackDiscovery);
  UseHttpProxy();  // set, but a box found here does not use it

  COstrelBoxManager* manager = manager_ = new COstrelBoxManager();
  g_pBoxManager = manager;
  Changes& changes = changes_;
  manager->Advise(&changes);
  ASSERT_EQ(manager->Initialize(), S_OK);
  ASSERT_EQ(manager->StartSearch(300), S_OK);
  COstrelBox* living = nullptr;
  COstrelBox* kitchen = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return manager->GetBoxCount() >= 2; }, kWait));
  ASSERT_EQ(manager->FindBox(kLivingRoomId, &living), S_OK);
  ASSERT_EQ(manager->FindBox(kKitchenId, &kitchen), S_OK);
  boxes_ = {living, kitchen};
  ASSERT_TRUE(PumpUntil([&] {
    return (changes.BitsOf(living) & 0x0100) && (changes.BitsOf(kitchen) & 0x0100);
  }, kWait));
  PumpUntil([] { return false; }, 700);  // a few more rounds
  // Replies of the wrong size or length make no box.
  EXPECT_EQ(manager->GetBoxCount(), 2);
  for (const Changes::Call& c : changes.calls) EXPECT_EQ(c.thread, ui_);

  BoxInfo info;
  living->GetInfo(0x0501, &info);
  EXPECT_EQ(info.name, L"Ostrelbox in the living room 32");  // the last character ends it
  EXPECT_EQ(info.id, L"00112233-4455-66778899-AABB-CCDDEE01");
  EXPECT_TRUE(info.flags & kBoxFound);
  EXPECT_EQ(kitchen->GetInfoText(0x0100), L"Kitchen");
  BoxConnectInfo found;
  ASSERT_EQ(living->GetDiscoveredInfo(&found), S_OK);
  EXPECT_EQ(found.ipv4, g_adapterAddress);  // the replying address
  EXPECT_EQ(found.port, static_cast<uint32_t>(boxPort_));
  EXPECT_EQ(living->GetInfoText(0x0800),
            std::wstring(address, address + strlen(address)) + L":" + std::to_wstring(boxPort_));

  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = AttachAndRead(living, &callback, 1);
  ExpectReadDone(session, callback, 1);
  EXPECT_EQ(PeerRecords(discoveryCtl_, "RELAY").size(), 1u);  // straight to the box's address
  EXPECT_TRUE(PeerRecords(proxyCtl_, "HTTPPROXY").empty());
  EXPECT_TRUE(PeerRecords(proxyCtl_, "RELAY").empty());
  EXPECT_TRUE(PeerRecords(lookupCtl_, "HTTP").empty());
}

TEST_F(BoxConnectTest, AnAnswerInATrickleEndsTheSessionWithTheTimeOut) {
  // The box answers the general read one byte every five seconds: the whole
  // answer would take minutes. The read and its session end with the
  // time-out when the answer is overdue; the connection is given up, so the
  // next session of the box, with the box answering again, reads at once.
  PeerCommand(boxCtl_, "reset {\"replies\": {\"109\": {\"payload_hex\": \"" +
                           std::string(240, '0') + "\", \"encrypt\": true, \"trickle_ms\": 5000}}}");
  COstrelBox* box = ConnectedBox(0x31);
  ASSERT_NE(box, nullptr);
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = AttachAndRead(box, &callback, 1);
  const DWORD start = GetTickCount();
  ASSERT_TRUE(PumpUntil([&] { return session->GetState() == CAsyncTask::kDone; },
                        kRequestAnswerMs + kWait));
  const DWORD held = GetTickCount() - start;
  printf("the trickling box held the session %lu ms\n", static_cast<unsigned long>(held));
  EXPECT_EQ(session->GetResult(), OXIL_E_TIMEOUT);
  ASSERT_TRUE(callback.WaitFor(1, kWait));
  EXPECT_EQ(callback.Find(1)->result, OXIL_E_TIMEOUT);
  EXPECT_EQ(callback.Find(1)->thread, ui_);
  // The answer did trickle: it had begun when the session ended.
  const auto trickles = PeerRecords(boxCtl_, "TRICKLE");
  ASSERT_EQ(trickles.size(), 1u);
  EXPECT_EQ(trickles[0].at("code"), "109");
  EXPECT_TRUE(PumpUntil([&] { return !box->TestFlags(kBoxConnected) && box->GetBusyCount() == 0; }, kWait));
  EXPECT_EQ(box->PendingRequestCount(), 0u);
  ExpectTimedOutThenReadAfresh(box);
}

TEST_F(BoxConnectTest, ALoginAnsweredInATrickleEndsTheSessionWithTheTimeOut) {
  // The box accepts the login but answers it one byte every five seconds:
  // the connection never gets as far as a request, and nothing is silent
  // long enough for a keep-alive. The session ends with the time-out, the
  // connection is given up, and the next session logs in afresh.
  PeerCommand(boxCtl_, "reset {\"login\": {\"trickle_ms\": 5000}}");
  COstrelBox* box = ConnectedBox(0x32);
  ASSERT_NE(box, nullptr);
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = test::NewSession(&callback, &sessions_);
  ASSERT_EQ(box->AttachSession(session), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return session->GetState() == CAsyncTask::kDone; },
                        kRequestAnswerMs + kWait));
  EXPECT_EQ(session->GetResult(), OXIL_E_TIMEOUT);
  EXPECT_FALSE(box->TestFlags(kBoxConnected));
  const auto trickles = PeerRecords(boxCtl_, "TRICKLE");
  ASSERT_EQ(trickles.size(), 1u);
  EXPECT_EQ(trickles[0].at("code"), "103");
  EXPECT_TRUE(PumpUntil([&] { return box->GetBusyCount() == 0; }, kWait));
  ExpectTimedOutThenReadAfresh(box);
  EXPECT_EQ(PeerRecords(boxCtl_, "LOGIN").size(), 2u);
}

TEST_F(BoxConnectTest, AFloodOfBoxEventsLeavesRoomForTheRequests) {
  // From the login on, the box sends signal reports as fast as the
  // connection takes them. The session's reads still go out and their
  // answers, queued behind the events, come back: the read completes while
  // the flood goes on, and the session has seen the signal.
  PeerCommand(boxCtl_, R"(reset {"event_flood": {"status": 8, "payload_hex": "0102030405060708"}})");
  COstrelBox* box = ConnectedBox(0x33);
  ASSERT_NE(box, nullptr);
  RecordingCallback& callback = NewCallback();
  const DWORD start = GetTickCount();
  COstrelBoxSession* session = AttachAndRead(box, &callback, 1);
  ExpectReadDone(session, callback, 1);
  printf("the read took %lu ms with the flood\n", static_cast<unsigned long>(GetTickCount() - start));
  EXPECT_EQ(session->GetSignalState(nullptr), 1u);
  // The flood still went on when the read was done. (Under load the box's
  // side has been seen to start a second flood that ended at once, sending
  // nothing; only a flood that goes on counts.)
  const size_t floods = PeerRecords(boxCtl_, "FLOOD").size();
  ASSERT_GE(floods, 1u);
  EXPECT_LT(PeerRecords(boxCtl_, "FLOODEND").size(), floods) << "no flood went on past the read";
  PeerCommand(boxCtl_, "drop");
  ASSERT_TRUE(test::WaitForRecords(boxCtl_, "FLOODEND", kWait, [&](const auto& r) { return r.size() >= floods; }));
  uint64_t sent = 0;
  for (const auto& end : PeerRecords(boxCtl_, "FLOODEND")) sent = std::max<uint64_t>(sent, std::stoull(end.at("events")));
  printf("the box sent %llu events\n", static_cast<unsigned long long>(sent));
  EXPECT_GT(sent, 0u);
}

}  // namespace
}  // namespace ox
