// The box manager and the model side of a box, without a network: stored
// boxes, callbacks, change delivery, display names and connection data.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/box/box_model.h"
#include "core/box/box_requests.h"
#include "core/box/box_test_env.h"

namespace ox {
namespace {

using test::PumpUntil;

// Keeps each notice with the thread it came on, so a test can check where it was delivered. The
// list has no lock, so it relies on delivery and checks sharing one thread.
class Changes : public IOstrelBoxCallback {
 public:
  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override {
    calls.push_back({kind, value, GetCurrentThreadId()});
  }
  struct Call {
    int kind;
    uint32_t value;
    DWORD thread;
  };
  std::vector<Call> calls;
};

class BoxManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureDispatcher();
    host_.profile = &profile_.store;
    SetBoxModelHost(&host_);
    // Initialize is not called, so there is no discovery and no timer; the tests feed replies and
    // ticks by hand.
    manager_ = new COstrelBoxManager();
    // The global borrows the pointer without a reference of its own, which is why TearDown clears
    // it before the fixture's single Release.
    g_pBoxManager = manager_;
  }
  void TearDown() override {
    manager_->Shutdown(0);
    // The condition is never true, so messages are pumped for the full 50 ms and work still queued
    // can run while the manager and host exist.
    PumpUntil([] { return false; }, 50);
    g_pBoxManager = nullptr;
    manager_->Release();
    SetBoxModelHost(nullptr);
  }

  // A discovery record (140 bytes) for a box.
  static std::vector<uint8_t> Record(const uint8_t id[16], const char16_t* name, uint32_t status = 0) {
    std::vector<uint8_t> r(140, 0);
    WriteU32(r, 32, status);
    // Must match the offset from which OnEvent takes the id.
    std::memcpy(&r[40], id, 16);
    WriteUtf16Field(r, 56, name, 31);
    WriteU16(r, 120, 5001);
    r[132] = 192, r[133] = 168, r[134] = 0, r[135] = 20;
    return r;
  }

  test::TestHost host_;
  test::TempProfile profile_;
  COstrelBoxManager* manager_ = nullptr;
};

const uint8_t kIdA[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIdB[16] = {0xB0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Covers both ways a callback reaches a box: early is handed over when the box is created, late by
// Advise going through the existing list.
TEST_F(BoxManagerTest, OneBoxPerIdAndCallbacksBeforeAndAfter) {
  Changes early, late;
  manager_->Advise(&early);
  COstrelBox* a = nullptr;
  COstrelBox* again = nullptr;
  ASSERT_EQ(manager_->FindOrCreateBox(kIdA, &a), S_OK);
  ASSERT_EQ(manager_->FindOrCreateBox(kIdA, &again), S_OK);
  EXPECT_EQ(a, again);
  EXPECT_EQ(manager_->GetBoxCount(), 1);
  manager_->Advise(&late);
  auto record = Record(kIdA, u"Den");
  manager_->OnEvent(OXIL_NOTIFY_DISCOVERED, S_OK, record.data());
  // Notices come through the message loop, so the test has to pump before it can see them.
  ASSERT_TRUE(PumpUntil([&] { return !early.calls.empty() && !late.calls.empty(); }, 5000));
  EXPECT_EQ(a->GetInfoText(0x0100), L"Den");
  // The null id returns before out is written, so again still holds its earlier reference for the
  // Release at the end.
  EXPECT_EQ(manager_->FindBox(nullptr, &again), S_FALSE);
  COstrelBox* missing = nullptr;
  EXPECT_EQ(manager_->FindBox(kIdB, &missing), E_FAIL);
  a->Release();
  again->Release();
}

// Makes several changes without pumping in between, so they must be merged into a single notice
// whose value combines their bits.
TEST_F(BoxManagerTest, ManyChangesGiveOneNoticePerKind) {
  Changes changes;
  COstrelBox* box = nullptr;
  manager_->FindOrCreateBox(kIdA, &box);
  box->Advise(&changes);
  box->ModifyFlags(kBoxAwaitingRediscovery, true);
  auto record = Record(kIdA, u"Den", 1);
  box->OnDiscoveryReply(record.data(), record.size(), 0);
  box->IncrementBusy();
  box->DecrementBusy();
  // Waits the whole 200 ms instead of stopping at the first notice, so that a surplus second one
  // would be counted.
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(changes.calls.size(), 1u);
  EXPECT_EQ(changes.calls[0].kind, 2);
  // Bits 0x1000, 0x0100 and 0x0001 must all be set; further bits are allowed.
  EXPECT_EQ(changes.calls[0].value & 0x1101, 0x1101u);  // flags, name, busy/remote
  EXPECT_EQ(changes.calls[0].thread, GetCurrentThreadId());
  // The flag was set by hand above; the discovery reply has cleared it.
  EXPECT_EQ(box->TestFlags(kBoxAwaitingRediscovery), 0u);
  box->Unadvise(&changes);
  box->Release();
}

TEST_F(BoxManagerTest, DisplayNamesAndAging) {
  COstrelBox* box = nullptr;
  manager_->FindOrCreateBox(kIdA, &box);
  BoxConnectInfo stored;
  stored.boxId.Assign(kIdA, 16);
  stored.name = L"Loft";
  ASSERT_EQ(box->SetConnectInfo(stored), S_OK);
  EXPECT_EQ(box->GetInfoText(0x0100), L"Loft");
  auto record = Record(kIdA, u"Den");
  // The reply is stamped with round 3, from which the ticks below measure the silence.
  box->OnDiscoveryReply(record.data(), record.size(), 3);
  // When the discovered and the stored name differ, the stored one follows in parentheses.
  EXPECT_EQ(box->GetInfoText(0x0100), L"Den (Loft)");
  box->OnTimerTick(7);  // four rounds silent: still found
  EXPECT_NE(box->TestFlags(kBoxFound), 0u);
  // 8 - 3 = 5 silent rounds make the box lost, and its text falls back to the stored name alone.
  box->OnTimerTick(8);
  EXPECT_EQ(box->TestFlags(kBoxFound), 0u);
  EXPECT_EQ(box->GetInfoText(0x0100), L"Loft");

  auto other = Record(kIdA, u"");
  COstrelBox* unnamed = nullptr;
  manager_->FindOrCreateBox(kIdB, &unnamed);
  auto recordB = Record(kIdB, u"");
  unnamed->OnDiscoveryReply(recordB.data(), recordB.size(), 0);
  // With no name either in the reply or stored, a fixed text is shown.
  EXPECT_EQ(unnamed->GetInfoText(0x0100), L"Ostrelbox");
  // This record carries the id of the first box. OnEvent picks the box by id, but a direct call
  // can mismatch, so the box checks for itself.
  EXPECT_EQ(unnamed->OnDiscoveryReply(other.data(), other.size(), 0), E_UNEXPECTED);
  unnamed->Release();
  box->Release();
}

TEST_F(BoxManagerTest, ConnectDataNeverTakesAnotherBoxesId) {
  COstrelBox* a = nullptr;
  COstrelBox* b = nullptr;
  manager_->FindOrCreateBox(kIdA, &a);
  manager_->FindOrCreateBox(kIdB, &b);
  BoxConnectInfo info;
  info.boxId.Assign(kIdB, 16);
  info.name = L"Mine";
  // The data is refused as a whole: the box keeps its id and is not marked as stored.
  EXPECT_EQ(a->SetConnectInfo(info), E_INVALIDARG);
  EXPECT_TRUE(a->IsBoxId(kIdA, 16));
  EXPECT_EQ(a->TestFlags(kBoxStored), 0u);
  // A host name or a dotted address chooses the connection mode.
  info.boxId.Assign(kIdA, 16);
  info.mode = 2;
  info.addressText = L"192.168.1.20";
  ASSERT_EQ(a->SetConnectInfo(info), S_OK);
  bool stored = false;
  BoxConnectInfo back;
  a->GetConnectInfo(&stored, &back);
  EXPECT_TRUE(stored);
  // Mode 2 went in, but the dotted text turned it into 1. The address is held as a number with the
  // first part highest: C0 A8 01 14 is 192.168.1.20.
  EXPECT_EQ(back.mode, 1u);
  EXPECT_EQ(back.ipv4, 0xC0A80114u);
  info.addressText = L"mybox";
  ASSERT_EQ(a->SetConnectInfo(info), S_OK);
  a->GetConnectInfo(&stored, &back);
  // Text that is not a dotted address counts as a host name and leaves mode 2.
  EXPECT_EQ(back.mode, 2u);
  a->Release();
  b->Release();
}

// Three records go in: a full id, one of 4 bytes and one with none. Only the first may become a
// box, and the others must not make the load fail.
TEST_F(BoxManagerTest, StoredBoxesLoadAndBadIdsAreSkipped) {
  std::wstring id1, id2, id3;
  ComPtr<CProfileRecord> r;
  ASSERT_EQ(profile_.store.FindDevice(id1, &r, true), S_OK);
  // These 32 digits decode to the bytes 1 to 16, the same as kIdA.
  std::wstring text = L"0102030405060708090A0B0C0D0E0F10", name = L"Stored";
  r->ExchangeString(true, L"id", text);
  r->ExchangeString(true, L"name", name);
  std::wstring password = L"secret";
  r->ExchangeString(true, L"password", password, kProfileSecret);
  ASSERT_EQ(profile_.store.FindDevice(id2, &r, true), S_OK);
  text = L"01020304";  // not 16 bytes
  r->ExchangeString(true, L"id", text);
  ASSERT_EQ(profile_.store.FindDevice(id3, &r, true), S_OK);  // no id at all

  ASSERT_EQ(manager_->LoadStoredBoxes(&profile_.store), S_OK);
  ASSERT_EQ(manager_->GetBoxCount(), 1);
  COstrelBox* box = nullptr;
  ASSERT_EQ(manager_->GetBox(0, &box), S_OK);
  EXPECT_TRUE(box->IsBoxId(kIdA, 16));
  EXPECT_EQ(box->GetInfoText(0x0100), L"Stored");
  std::wstring user, pw;
  box->GetCredentials(&user, &pw);
  // The password was written with kProfileSecret and must come back readable after the load.
  EXPECT_EQ(pw, L"secret");
  std::wstring profileId;
  box->GetProfileId(&profileId, false);
  EXPECT_EQ(profileId, id1);
  box->Release();
}

TEST_F(BoxManagerTest, AddressFromTheConnectionThreadIsStoredOnTheUiThread) {
  COstrelBox* box = nullptr;
  manager_->FindOrCreateBox(kIdA, &box);
  BoxConnectInfo info;
  info.boxId.Assign(kIdA, 16);
  info.mode = 2;
  info.addressText = L"mybox";
  ASSERT_EQ(box->SetConnectInfo(info), S_OK);
  std::thread connection([box] {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(5001);
    address.sin_addr.s_addr = htonl(0xC0A80014);
    box->OnDeviceNotify(2, S_OK, &address);
  });
  // Joined before the record is read, so the notification has fully returned; an address that is
  // still empty then shows that the write was deferred, not merely slow.
  connection.join();
  std::wstring id;
  box->GetProfileId(&id, false);
  ComPtr<CProfileRecord> record;
  // Looked up without creating, so this also proves that SetConnectInfo has already made the
  // record.
  ASSERT_EQ(profile_.store.FindDevice(id, &record, false), S_OK);
  std::wstring last;
  record->ExchangeString(false, L"last.address", last);
  EXPECT_EQ(last, L"");  // not on the connection thread
  // Pumping on this thread lets the deferred write run; the condition reads the record again each
  // time and gives up after 5 seconds.
  PumpUntil([&] {
    record->ExchangeString(false, L"last.address", last);
    return !last.empty();
  }, 5000);
  EXPECT_EQ(last, L"192.168.0.20");
  unsigned port = 0;
  EXPECT_EQ(record->ExchangeUInt(false, L"last.port", port), S_OK);
  EXPECT_EQ(port, 5001u);
  box->Release();
}

// A report that arrives late must not undo a newer state: 1 after 2 and 2 after 3 are refused, and
// the state stays as it was.
TEST(BoxRequestTest, StateOnlyMovesForward) {
  auto* request = new COstrelBoxRequest(nullptr, nullptr);
  EXPECT_TRUE(request->SetState(1));
  EXPECT_TRUE(request->SetState(2));
  EXPECT_FALSE(request->SetState(1));  // a late "posted" after "sent"
  EXPECT_EQ(request->GetState(), 2);
  EXPECT_TRUE(request->SetState(3));
  EXPECT_FALSE(request->SetState(2));
  EXPECT_EQ(request->GetState(), 3);
  request->Release();
}

}  // namespace
}  // namespace ox
