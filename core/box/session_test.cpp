// Sessions against the fake box through the real OXIL.dll: configuration
// read and write, small actions, box events, shared and dropped connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "core/box/box_model.h"
#include "core/box/box_requests.h"
#include "core/box/box_test_env.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;
using test::RecordingCallback;

// The same sixteen bytes build the box and go to the fake box's connection set-up. The
// configuration test expects them back in the read boxId.
const uint8_t kId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Upper bound in milliseconds for each wait on the box. It is generous because a passing wait ends
// as soon as its condition holds.
constexpr int kWait = 20000;

// One message as the box recorded it. Two hex digits stand for a byte, so byte n of the body
// starts at position 2n of plain.
struct Sent {
  uint32_t code;
  std::string plain;  // hex
};

// Gives each test a box already set up against the fake one, with no session attached. A test that
// needs special box behaviour calls Reset with its own scenario before it attaches, so the
// session's first message already meets it.
class BoxSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartBoxTest(&host_, &profile_);
    // SetUp and the test body run on one thread, so this is the thread the tests expect callbacks
    // on.
    ui_ = GetCurrentThreadId();
    ctl_ = test::PeerPort("BOX_CTL");
    port_ = test::PeerPort("BOX");
    ASSERT_NE(ctl_, 0);
    Reset("{}");
    box_ = new COstrelBox(kId);
    ASSERT_EQ(test::ConnectToFakeBox(box_, kId, port_), S_OK);
  }

  void TearDown() override {
    // Sessions go before the box they are attached to, and the host is cleared last because
    // closing the box may still use it. host_ itself is destroyed only after TearDown.
    test::ReleaseSessions(sessions_);
    test::CloseAndReleaseBox(box_);
    SetBoxModelHost(nullptr);
  }

  // Callbacks live as long as the fixture: notifications may still be on
  // their way when a test body ends.
  RecordingCallback& NewCallback() { return callbacks_.emplace_back(); }

  // The scenario is JSON that tells the box how to answer, for instance which status to return for
  // a message code; "{}" asks for nothing special.
  void Reset(const std::string& scenario) { PeerCommand(ctl_, "reset " + scenario); }

  // A box manager of its own (the program's), with a box connected to the
  // fake box and a session of the caller's attached (the caller releases
  // all three and clears the program's manager).
  void ConnectManagedBox(COstrelBoxManager** manager, RecordingCallback* callback, COstrelBox** box,
                         COstrelBoxSession** session) {
    *manager = new COstrelBoxManager();
    // The global is set before the box is created and connected, so that code looking up the
    // program's manager finds this one.
    g_pBoxManager = *manager;
    (*manager)->FindOrCreateBox(kId, box);
    BoxConnectInfo info;
    info.boxId.Assign(kId, 16);
    info.addressText = L"127.0.0.1";
    info.mode = 1;
    info.port = static_cast<uint32_t>(port_);
    // A failed ASSERT only leaves this helper, not the test. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with null pointers.
    ASSERT_EQ((*box)->SetConnectInfo(info), S_OK);
    *session = make_com<COstrelBoxSession>(callback).Detach();
    // This session is not entered in sessions_, so TearDown does not release it; the reference
    // given up by Detach is the caller's.
    ASSERT_EQ((*box)->AttachSession(*session), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return (*box)->TestFlags(kBoxConnected) != 0; }, kWait));
  }

  // The session is recorded in sessions_ and released in TearDown, so tests must not release it.
  // EXPECT is used because ASSERT cannot appear in a function that returns a value.
  COstrelBoxSession* Attach(RecordingCallback* callback) {
    COstrelBoxSession* session = test::NewSession(callback, &sessions_);
    EXPECT_EQ(box_->AttachSession(session), S_OK);
    return session;
  }

  // What the box received after the login, deciphered, in order.
  std::vector<Sent> Received(size_t from = 0) {
    // The from argument counts raw MSG records, including those skipped below. A starting mark
    // must come from PeerRecords(...).size(), not from the size of Received or Codes.
    std::vector<Sent> out;
    auto records = PeerRecords(ctl_, "MSG");
    for (size_t i = from; i < records.size(); ++i) {
      auto& r = records[i];
      uint32_t code = static_cast<uint32_t>(std::stoul(r["code"]));
      // These codes are left out so that the tests can compare whole sequences without the login
      // traffic.
      if (code == 102 || code == 103 || code == 104) continue;
      out.push_back({code, r["plain"]});
    }
    return out;
  }
  std::vector<uint32_t> Codes(size_t from = 0) {
    std::vector<uint32_t> codes;
    for (const Sent& s : Received(from)) codes.push_back(s.code);
    return codes;
  }
  // The last message with the code wins, and the result is empty if there was none. An empty body
  // fails a comparison of its start, but substr at a later offset throws.
  std::string LastBody(uint32_t code) {
    std::string found;
    for (const Sent& s : Received())
      if (s.code == code) found = s.plain;
    return found;
  }

  // Members are destroyed in reverse order, so the callbacks go before the host and the profile.
  test::TestHost host_;
  test::TempProfile profile_;
  COstrelBox* box_ = nullptr;
  std::vector<COstrelBoxSession*> sessions_;
  // A deque, because NewCallback hands out references: emplace_back on a deque leaves earlier
  // elements where they are, while a growing vector would move them.
  std::deque<RecordingCallback> callbacks_;
  int ctl_ = 0, port_ = 0;
  DWORD ui_ = 0;
};

std::string Hex(const std::vector<uint8_t>& b) { return test::Hex(b.data(), b.size()); }

// Writes UTF-16 with the low byte first and no terminator: "Loft" at offset 20 puts 4C 00 in bytes
// 20 and 21. The buffer must already be zeroed and long enough.
void PutWide(std::vector<uint8_t>& b, size_t off, const char16_t* s) {
  for (size_t i = 0; s[i]; ++i) b[off + 2 * i] = s[i] & 0xFF, b[off + 2 * i + 1] = s[i] >> 8;
}

// Checks both sides of one full read: the order of requests the box saw, then the values the
// session decoded from the replies.
TEST_F(BoxSessionTest, ReadsTheWholeConfigurationInOrder) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  // The last argument is the caller's cookie, under which the callback files the result. Every
  // action in these tests is matched to its completion this way.
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(0x3000073F), 7), S_OK);
  ASSERT_TRUE(callback.WaitFor(7, kWait));
  const auto* done = callback.Find(7);
  EXPECT_EQ(done->result, S_OK) << std::string(done->text.begin(), done->text.end());
  EXPECT_EQ(done->thread, ui_);

  std::vector<uint32_t> codes = Codes();
  // Ten opening requests, five for each of three inputs and one 166 make 26. The assertion also
  // keeps begin() + 10 within the vector.
  ASSERT_GE(codes.size(), 26u);
  EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 10),
            (std::vector<uint32_t>{109, 111, 111, 143, 113, 115, 118, 129, 134, 172}));
  std::vector<uint32_t> inputs;
  // The place of 166 among the input requests is not fixed, so it is taken out here and counted
  // separately below.
  for (size_t i = 10; i < codes.size(); ++i)
    if (codes[i] != 166) inputs.push_back(codes[i]);
  std::vector<uint32_t> expect;
  // The five requests for one input must finish before the next input's begin; interleaved inputs
  // would fail the comparison.
  for (int i = 0; i < 3; ++i) expect.insert(expect.end(), {131, 146, 162, 188, 138});
  EXPECT_EQ(inputs, expect);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 166u), 1);
  EXPECT_EQ(LastBody(166).substr(0, 8), "00010000");

  BoxConfig c = session->GetConfig();
  EXPECT_EQ(c.name, u"Den");
  EXPECT_EQ(c.boxId.ToHexString(), u"00112233-4455-66778899-AABB-CCDDEEFF");
  EXPECT_EQ(c.CombinedFirmwareVersion(), 0x01000051u);
  EXPECT_EQ(c.firmwareDate, "2024-05-01");
  EXPECT_EQ(c.mac.FormatHex(u"", u':'), u"00:1A:2B:3C:4D:5E");
  EXPECT_EQ(c.accounts[0].text, u"Administrator");
  EXPECT_EQ(c.accounts[1].text, u"Visitor");
  EXPECT_EQ(c.accounts[0].password, u"Kw4$pT9zQe2Lx7");  // the box's password is never kept
  EXPECT_EQ(c.ipType, 3u);
  EXPECT_EQ(c.ipAddress, 0xC0A80014u);
  EXPECT_EQ(c.lastConflictedIp, 0xC0A80063u);
  EXPECT_EQ(c.serverAddress, 0x0A141E28u);
  EXPECT_EQ(c.registrationPeriod, 600u);
  EXPECT_STREQ(c.upnpUri, "/upnp/control/WANIP");
  EXPECT_EQ(c.sessionFlags, 0x00010002u);
  EXPECT_EQ(c.inputCount, 3u);
  EXPECT_EQ(c.inputs[1].brand(), "Acme");
  EXPECT_EQ(c.inputs[1].deviceTypeKey(), "CABLEBOX");
  EXPECT_EQ(c.inputs[1].video[1], 60);
  EXPECT_EQ(c.inputs[0].audio[0], 80);
  EXPECT_EQ(c.inputs[0].lineup[0], 1);
  ASSERT_EQ(c.inputs[0].channels.size(), 3u);
  EXPECT_EQ(c.inputs[0].channels[2].name, u"News");
  // 205.25 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(c.inputs[0].channels[2].value, 205.25f);
  EXPECT_EQ(c.irCodeCount, 3u);
  EXPECT_EQ(c.irCodes[17], 1);
  EXPECT_TRUE(c.HasCapability(1));
  uint8_t entry[28];
  EXPECT_TRUE(c.GetVideoModeEntry(2, entry));
  EXPECT_EQ(entry[4], 0xA1);
  // The keep-awake followed the busy box on the user-interface thread.
  PumpUntil([&] { return host_.keepAwake == 1; }, 2000);
  // The result of the wait above is dropped on purpose; this check is what reports a keep-awake
  // that never came.
  EXPECT_EQ(host_.keepAwake, 1);
  for (DWORD t : host_.keepAwakeThreads) EXPECT_EQ(t, ui_);
}

// Reads, edits a copy, and writes back only the difference. Whole bodies are compared, so a stray
// byte in a field that should be zero fails too.
TEST_F(BoxSessionTest, WritesEditedPartsWithTheirExactBytes) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(0x3000003F), 1), S_OK);
  ASSERT_TRUE(callback.WaitFor(1, kWait));
  ASSERT_EQ(callback.Find(1)->result, S_OK);

  BoxConfig edited = session->GetConfig();
  // Copied before the edits, since Diff needs the untouched state to find what changed.
  BoxConfig before = edited;
  edited.name = u"Loft";
  edited.accounts[1].password = u"newguestpw";
  edited.ipType = 2;
  edited.inputs[1].video[0] = 77;
  edited.inputs[1].set_deviceType(3);
  edited.currentInput = 2;
  BoxConfigMask all(0x3000003F);
  BoxConfigMask diff = edited.Diff(before, all);
  EXPECT_EQ(diff.parts, kPartGeneral | kPartNetwork | kPartInputSelection);
  // Counts every record so far, so that the requests of the read above stay out of the checks on
  // the write.
  size_t mark = PeerRecords(ctl_, "MSG").size();
  ASSERT_EQ(session->SetConfig(edited, diff, 2), S_OK);
  ASSERT_TRUE(callback.WaitFor(2, kWait));
  EXPECT_EQ(callback.Find(2)->result, S_OK);

  std::vector<uint32_t> codes = Codes(mark);
  // Codes below 110 are not part of the configuration write and would disturb the exact sequence.
  codes.erase(std::remove_if(codes.begin(), codes.end(), [](uint32_t c) { return c < 110; }),
              codes.end());
  // The current input (133) is written before the settings of the edited input (130 and 145). Only
  // the second account was changed, so there is a single 112.
  EXPECT_EQ(codes, (std::vector<uint32_t>{110, 112, 114, 133, 130, 145}));
  // The message has a fixed size of 120 bytes, with the name at byte 20. The rest stays zero.
  std::vector<uint8_t> general(120, 0);
  general[0] = 1;
  PutWide(general, 20, u"Loft");
  EXPECT_EQ(LastBody(110), Hex(general));
  // The user name, password and display text sit at bytes 4, 36 and 68. The first two differ from
  // what the edited configuration shows: the display text is Visitor, but the name sent is guest.
  std::vector<uint8_t> account(200, 0);
  account[0] = 1;
  PutWide(account, 4, u"guest");
  PutWide(account, 36, u"newguestpw");
  PutWide(account, 68, u"Visitor");
  EXPECT_EQ(LastBody(112), Hex(account));
  // Six 32-bit numbers, low byte first. The second is the edited ipType 2, the third turns
  // 0xC0A80014 into 14 00 a8 c0, and the last is 0x1389, port 5001.
  EXPECT_EQ(LastBody(114), "03000000" "02000000" "1400a8c0" "00ffffff" "0100a8c0" "89130000");
  EXPECT_EQ(LastBody(133), "0200000000000000");
  std::string input = LastBody(130);
  EXPECT_EQ(input.substr(0, 24), "020000000300000001000000");
  EXPECT_EQ(input.substr(128, 2), "01");  // index 1 at byte 64
  EXPECT_EQ(input.substr(136, 8), "01000000");  // country
  // Editing one picture value sends all four: 4d is the new 77, and 3c is the 60 that the box
  // already had.
  EXPECT_EQ(LastBody(145), "01000000" "0f000000" "4d3c3732" "00000000");
  // The acknowledged 133 moved the session's current input.
  EXPECT_EQ(session->GetConfig().currentInput, 2u);
}

// The box refuses message 192 with status 15. The write must then send 114 and still complete with
// S_OK, so the refusal does not reach the caller.
TEST_F(BoxSessionTest, MtuWriteFallsBackToTheNetworkMessage) {
  Reset(R"({"config": {"status": {"192": 15}}})");
  host_.mtu = 1400;
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  // Nothing is read first, so fields left unset here go out as zeros, as the fourth and fifth
  // numbers of the 114 body show.
  BoxConfig config;
  config.ipType = 3;
  config.ipAddress = 0x0A000005;
  config.port = 5001;
  ASSERT_EQ(session->SetConfig(config, BoxConfigMask(kPartNetwork), 3), S_OK);
  ASSERT_TRUE(callback.WaitFor(3, kWait));
  EXPECT_EQ(callback.Find(3)->result, S_OK);
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{192, 114}));
  EXPECT_EQ(LastBody(192).substr(0, 8), "07000000");
  // Position 64 is byte 32, where 1400, or 0x578, is stored as 78 05.
  EXPECT_EQ(LastBody(192).substr(64, 4), "7805");  // 1400
  EXPECT_EQ(LastBody(114), "03000000" "03000000" "0500000a" "00000000" "00000000" "89130000");
}

// Three outcomes that send nothing: a mask with no matching message is refused at once, a write
// the box cannot take is skipped, and an empty mask completes as a success.
TEST_F(BoxSessionTest, MasksWithoutMessagesAndSkippedWrites) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  BoxConfig config;
  config.inputCount = 1;
  EXPECT_EQ(session->SetConfig(config, BoxConfigMask(kPartCapabilities), 4), E_INVALIDARG);
  EXPECT_EQ(session->ReadConfig(BoxConfigMask(kPartServer), 4), E_INVALIDARG);
  // A refused call must leave no action queued, which is also why cookie 4 can be used for both
  // calls.
  EXPECT_EQ(session->PendingActionCount(), 0u);
  // No capability 0: the audio write is skipped and the action completes.
  ASSERT_EQ(session->SetConfig(config, BoxConfigMask::InitForInput(0, kInputAudio), 5), S_OK);
  ASSERT_TRUE(callback.WaitFor(5, kWait));
  EXPECT_EQ(callback.Find(5)->result, S_OK);
  ASSERT_EQ(session->SetConfig(config, BoxConfigMask(), 6), S_OK);
  ASSERT_TRUE(callback.WaitFor(6, kWait));
  // Checked once at the end, so it covers all the calls above.
  EXPECT_TRUE(Codes().empty());
}

// Queues several actions without waiting between them. They must reach the box in call order, and
// the refusal of one must not stop those behind it.
TEST_F(BoxSessionTest, SmallActionsCompleteWithTheirResults) {
  Reset(R"({"config": {"status": {"157": 24}}})");
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->ChangeChannel(2, 27, 255, 10), S_OK);
  ASSERT_EQ(session->LearnIrKey(0x21, 20, 255, 11), S_OK);
  const uint32_t codes[] = {1, 2, 3};
  ASSERT_EQ(session->SendIrCodes(codes, 3, 255, 12), S_OK);
  ASSERT_EQ(session->ReportSetupResult(true, 13), S_OK);
  // Twenty characters are refused before anything is sent, while the fifteen of the call below are
  // accepted.
  EXPECT_EQ(session->SetAccountPassword(L"admin", L"01234567890123456789", 14), E_INVALIDARG);
  std::vector<uint32_t> many(119, 5);
  EXPECT_EQ(session->SendIrCodes(many.data(), 119, 255, 15), E_INVALIDARG);
  ASSERT_EQ(session->SetAccountPassword(L"admin", L"012345678901234", 16), S_OK);
  // Byte 4 holds the message code, byte 16 the body length and byte 32 the start of the body: 32 +
  // 40 fills the 72 bytes. The reply is read from the same layout.
  uint8_t transfer[72] = {};
  transfer[0] = transfer[1] = 1;
  transfer[4] = 127;
  transfer[16] = 40;
  transfer[32 + 13] = 4;
  COstrelBoxAction* read = nullptr;
  ASSERT_EQ(session->TransferData(transfer, 17, &read), S_OK);
  // Cookies 14 and 15 are absent because those calls were refused and never became actions.
  for (uint32_t cookie : {10u, 11u, 12u, 13u, 16u, 17u}) ASSERT_TRUE(callback.WaitFor(cookie, kWait));
  EXPECT_EQ(callback.Find(10)->result, S_OK);
  // The box's status is added to a fixed base: 24 is 0x18, which gives 0x93260018.
  EXPECT_EQ(callback.Find(13)->result, static_cast<HRESULT>(0x93260018));
  EXPECT_EQ(callback.Find(17)->result, S_OK);
  // Taken only after cookie 17 has completed, since the reply bytes are not in the transfer before
  // that.
  std::vector<uint8_t> copy = static_cast<COXActionTransferData*>(read)->GetTransfer();
  EXPECT_EQ(copy[32 + 14], 0x30);
  EXPECT_EQ(copy[32 + 17], 0x33);
  // TransferData handed out a reference through its last argument, and the caller has to give it
  // back.
  read->Release();
  // The two refused calls leave no trace here, and the messages after the failed 157 are still
  // sent.
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{137, 175, 135, 157, 147, 127}));
  EXPECT_EQ(LastBody(137), "020000001b000000ff00000000000000");
  std::string pw = LastBody(147);
  // Sixty digits are thirty bytes, or fifteen UTF-16 characters. The length is given because the
  // text contains zeros, and the literals are split because "\01" would be read as one octal
  // escape.
  EXPECT_EQ(pw.substr(64, 60), test::HexOf(std::string("0\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0"
                                                       "7\0" "8\0" "9\0" "0\0" "1\0" "2\0" "3\0"
                                                       "4\0", 30)));
}

// The scan is a single action: its cookie completes when the scan is over, and the progress and
// status text can still be read afterwards.
TEST_F(BoxSessionTest, ChannelScanReportsProgress) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->StartChannelScan(255, 30, false), S_OK);
  ASSERT_TRUE(callback.WaitFor(30, kWait));
  EXPECT_EQ(callback.Find(30)->result, S_OK);
  // The first byte, ff, is the 255 passed to StartChannelScan.
  EXPECT_EQ(LastBody(138).substr(0, 4), "ff01");
  int progress[2] = {};
  session->GetProgress(progress);
  EXPECT_EQ(progress[0], 3);  // total, then done
  EXPECT_EQ(progress[1], 3);
  EXPECT_EQ(session->GetStatusText(), L"Scanning 100%");
}

// Events come from the box unasked, so no cookie is involved; the session shows them through its
// state and through notification bits.
TEST_F(BoxSessionTest, BoxEventsReachTheSessionOnTheUiThread) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  // Events are pushed over the connection, so it has to be up before the first one is sent.
  ASSERT_TRUE(PumpUntil([&] { return box_->TestFlags(kBoxConnected) != 0; }, kWait));
  PeerCommand(ctl_, R"(event {"kind": 8, "detail": 3})");
  ASSERT_TRUE(PumpUntil([&] { return (callback.allBits & kSessionSignal) != 0; }, kWait));
  uint8_t detail = 0;
  EXPECT_EQ(session->GetSignalState(&detail), 1u);
  EXPECT_EQ(detail, 3);
  PeerCommand(ctl_, R"(event {"kind": 10, "done": 0, "total": 0})");  // nothing
  PeerCommand(ctl_, R"(event {"kind": 10, "done": 30, "total": 120, "channel": {"number": 9}})");
  PeerCommand(ctl_, R"(event {"kind": 11})");
  PeerCommand(ctl_, R"(event {"kind": 12})");
  PeerCommand(ctl_, R"(event {"kind": 9})");
  PeerCommand(ctl_, R"(event {"kind": 15, "body_hex": "0102"})");  // short: ignored
  // Kind 9 clears the signal and was sent after the channel and ping events, so once it shows,
  // those have been handled as well.
  ASSERT_TRUE(PumpUntil([&] { return session->GetSignalState(nullptr) == 0; }, kWait));
  EXPECT_EQ(session->PingSuccessCount(), 1u);
  EXPECT_EQ(session->PingTimeoutCount(), 1u);
  // The result is 30, the event's done value, and not the 9 given for the channel.
  EXPECT_EQ(session->GetCurrentChannel().number, 30u);  // the entry read over the event body
  ASSERT_TRUE(PumpUntil([&] { return (callback.allBits & kSessionChannel) != 0; }, kWait));
  for (auto [bits, thread] : callback.notices) EXPECT_EQ(thread, ui_);
}

// Without a signal the session names what to check for the current input
// (the fake box's is an analog tuner), from the player's texts; a language
// file without that text gives the general one.
TEST_F(BoxSessionTest, NoVideoTextFollowsTheCurrentInput) {
  // The first case adds the same key in another section, to show that the section counts. The
  // second leaves out the analog tuner's key but keeps another specific one, which must not be
  // picked.
  struct Case {
    std::map<std::string, std::wstring> texts;
    const wchar_t* expected;
  } cases[] = {
      {{{"video.player/msg.no.video.tuner.analog", L"Check the antenna"},
        {"video.player/msg.no.video.baseband", L"Check the device"},
        {"video.player/msg.no.video", L"No video"},
        {"strings/msg.no.video.tuner.analog", L"wrong section"}},
       L"Check the antenna"},
      {{{"video.player/msg.no.video", L"No video"}, {"video.player/msg.no.video.baseband", L"Check the device"}},
       L"No video"},
  };
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  // The choice of text depends on the current input, which the session knows only after reading
  // the configuration.
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(0x3000073F), 7), S_OK);
  ASSERT_TRUE(callback.WaitFor(7, kWait));
  ASSERT_EQ(callback.Find(7)->result, S_OK);
  PeerCommand(ctl_, R"(event {"kind": 8, "detail": 3})");
  ASSERT_TRUE(PumpUntil([&] { return session->GetSignalState(nullptr) != 0; }, kWait));
  // Texts are supplied before this check, so the empty answer can come only from the signal and
  // not from a missing text.
  host_.sectionTexts = cases[0].texts;
  EXPECT_EQ(session->GetNoVideoText(), L"");  // the signal is there
  PeerCommand(ctl_, R"(event {"kind": 9})");
  ASSERT_TRUE(PumpUntil([&] { return session->GetSignalState(nullptr) == 0; }, kWait));
  // The session stays the same while the host's texts change, so the text has to be looked up on
  // each call.
  for (const Case& c : cases) {
    host_.sectionTexts = c.texts;
    EXPECT_EQ(session->GetNoVideoText(), c.expected);
  }
}

// One event ends one wait, in queue order. Had the first event ended both, cookie 21 would have
// S_OK instead of the E_FAIL that a lost signal gives.
TEST_F(BoxSessionTest, SignalEventsCompleteAnEventWaitInTestMode) {
  host_.mfgOutput = L"EVENT";
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_TRUE(PumpUntil([&] { return box_->TestFlags(kBoxConnected) != 0; }, kWait));
  ASSERT_EQ(session->QueueEventWait(20), S_OK);
  ASSERT_EQ(session->QueueEventWait(21), S_OK);
  PeerCommand(ctl_, R"(event {"kind": 8, "detail": 1})");
  ASSERT_TRUE(callback.WaitFor(20, kWait));
  EXPECT_EQ(callback.Find(20)->result, S_OK);
  PeerCommand(ctl_, R"(event {"kind": 9})");
  ASSERT_TRUE(callback.WaitFor(21, kWait));
  EXPECT_EQ(callback.Find(21)->result, E_FAIL);
}

// The busy count follows attached sessions, not references: Finish brings it to zero although both
// sessions are released only in TearDown.
TEST_F(BoxSessionTest, TwoSessionsShareOneConnection) {
  RecordingCallback& a = NewCallback();
  RecordingCallback& b = NewCallback();
  COstrelBoxSession* first = Attach(&a);
  COstrelBoxSession* second = Attach(&b);
  EXPECT_EQ(box_->GetBusyCount(), 2);
  ASSERT_EQ(first->ReadConfig(BoxConfigMask(kPartGeneral), 1), S_OK);
  ASSERT_EQ(second->ReadConfig(BoxConfigMask(kPartNetwork), 2), S_OK);
  ASSERT_TRUE(a.WaitFor(1, kWait));
  ASSERT_TRUE(b.WaitFor(2, kWait));
  EXPECT_EQ(first->GetConfig().name, u"Den");
  EXPECT_EQ(second->GetConfig().ipAddress, 0xC0A80014u);
  // Both reads have completed by now, so a second connection would already have been recorded.
  EXPECT_EQ(PeerRecords(ctl_, "CONN").size(), 1u);
  first->Finish(S_OK, nullptr);
  second->Finish(S_OK, nullptr);
  EXPECT_EQ(box_->GetBusyCount(), 0);
  // The next tick of the manager's timer closes the idle device.
  box_->OnTimerTick(0);
  EXPECT_TRUE(PumpUntil([&] { return !PeerRecords(ctl_, "CLOSE").empty(); }, kWait));
}

TEST_F(BoxSessionTest, DroppedConnectionFailsPendingActionsAndTheBoxRecovers) {
  Reset(R"({"config": {"drop": ["113"]}})");
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(kPartNetwork), 1), S_OK);
  // The connection may be cut only once the box has the request; otherwise the action would not be
  // waiting for an answer when the drop comes.
  ASSERT_TRUE(test::WaitForRecords(ctl_, "MSG", kWait, [](const auto& records) {
    for (auto r : records)
      if (r["code"] == "113") return true;
    return false;
  }));
  PeerCommand(ctl_, "drop");
  ASSERT_TRUE(callback.WaitFor(1, kWait));
  EXPECT_EQ(callback.Find(1)->result, static_cast<HRESULT>(0x9234006D));  // closed by the box
  // A request left in the list would still wait for an answer that the new connection cannot
  // bring.
  EXPECT_EQ(box_->PendingRequestCount(), 0u);

  // The connection comes back by itself and the same session works again;
  // so does a new one.
  PeerCommand(ctl_, "scenario {}");
  ASSERT_TRUE(PumpUntil([&] { return box_->TestFlags(kBoxConnected) != 0; }, kWait));
  // The failed action did not end the session, so it can be used again without attaching anew.
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(kPartNetwork), 2), S_OK);
  ASSERT_TRUE(callback.WaitFor(2, kWait));
  EXPECT_EQ(callback.Find(2)->result, S_OK);
  RecordingCallback& again = NewCallback();
  COstrelBoxSession* next = Attach(&again);
  ASSERT_EQ(next->ReadConfig(BoxConfigMask(kPartGeneral), 3), S_OK);
  ASSERT_TRUE(again.WaitFor(3, kWait));
  EXPECT_EQ(again.Find(3)->result, S_OK);
}

// Message 113 fails the read while the answer to 129 is still on its way. That answer must neither
// continue the sequence nor fill the configuration.
TEST_F(BoxSessionTest, LateReplyAfterAFailedReadChangesNothing) {
  Reset(R"({"config": {"status": {"113": 2}, "delay": {"129": 1.0}}})");
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(0x1000002F), 1), S_OK);
  ASSERT_TRUE(callback.WaitFor(1, kWait));
  EXPECT_EQ(callback.Find(1)->result, static_cast<HRESULT>(0x93260002));
  ASSERT_TRUE(test::WaitForRecords(ctl_, "MSG", kWait, [](const auto&) { return true; }));
  // The condition is never true, so this pumps for the full 1.5 seconds, longer than the 1.0
  // second delay of the reply.
  PumpUntil([] { return false; }, 1500);  // the late 129 reply arrives
  // In a full read 131 is the first request for an input and comes after 129, so seeing it would
  // mean that the failed read had gone on.
  for (uint32_t code : Codes()) EXPECT_NE(code, 131u);
  EXPECT_EQ(session->GetConfig().inputCount, 0u);
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

std::string Utf8Hex(const char* text) { return test::HexOf(text); }

// An empty user name is sent as the administrator's. "Admin" is sent as written yet gets the same
// password, so the choice ignores case.
TEST_F(BoxSessionTest, FactoryPasswordsWhenNoneIsGiven) {
  struct Case {
    const wchar_t* user;
    const char* sentUser;
    const char* sentPassword;
  } cases[] = {{L"Admin", "Admin", "vorpl"}, {L"guest", "guest", "mabir"}, {L"", "admin", "vorpl"}};
  // Login records pile up over the loop, so the old count is also the index of the first new one.
  size_t logins = 0;
  for (const Case& k : cases) {
    // Set before attaching, because attaching is what starts the login.
    box_->SetCredentials(k.user, L"", false);
    RecordingCallback& callback = NewCallback();
    COstrelBoxSession* session = Attach(&callback);
    ASSERT_TRUE(test::WaitForRecords(ctl_, "LOGIN", kWait,
                                     [&](const auto& r) { return r.size() > logins; }));
    auto records = PeerRecords(ctl_, "LOGIN");
    EXPECT_EQ(records[logins]["user"], Utf8Hex(k.sentUser));
    EXPECT_EQ(records[logins]["password"], Utf8Hex(k.sentPassword));
    logins = records.size();
    // The session is ended and the device closed so that the next case has to log in again instead
    // of sharing this connection.
    session->Finish(S_OK, nullptr);
    box_->CloseDevice(true);
  }
}

TEST_F(BoxSessionTest, DebugLogRequestNamesTheGivenAddress) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  ASSERT_EQ(session->ReadConfig(BoxConfigMask(kPartNetwork), 1), S_OK);
  ASSERT_TRUE(callback.WaitFor(1, kWait));
  // The call takes no cookie, so the test watches the box's records instead of a callback.
  ASSERT_EQ(session->StartBoxDebugLog(2, 0x7F000001, 5600), S_OK);
  ASSERT_TRUE(test::WaitForRecords(ctl_, "MSG", kWait, [](const auto& records) {
    for (auto r : records)
      if (r["code"] == "105") return true;
    return false;
  }));
  // Level, the listener's address (not this computer's name's), port.
  EXPECT_EQ(LastBody(105).substr(0, 20), "020000000100007fe015");
}

// The length field claims more than the array holds. Only the 40 bytes from offset 32 to the end
// may be sent, or memory past the caller's 72 bytes would go out.
TEST_F(BoxSessionTest, TransferSendsItsOwnSeventyTwoBytes) {
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = Attach(&callback);
  uint8_t transfer[72] = {};
  transfer[4] = 127;
  transfer[16] = 0xFF;  // a length far beyond the message (4095 bytes)
  transfer[17] = 0x0F;
  transfer[32] = 0x5A;
  transfer[32 + 13] = 4;
  ASSERT_EQ(session->TransferData(transfer, 18, nullptr), S_OK);
  ASSERT_TRUE(callback.WaitFor(18, kWait));
  std::string body = LastBody(127);
  EXPECT_EQ(body.size(), 80u);  // the 40 bytes of the message, no more
  EXPECT_EQ(body.substr(0, 2), "5a");
}

// Looks up the proxy (as the program's host does, resolving its name) and
// meanwhile checks from another thread that the box's lock is free.
class ProbingHost : public test::TestHost {
 public:
  // The probe may still be running after its wait timed out, so it is waited for before the handle
  // is closed.
  ~ProbingHost() {
    if (probe_) {
      WaitForSingleObject(probe_, INFINITE);
      CloseHandle(probe_);
    }
  }
  bool GetProxySettings(ProxySettings* out) override {
    ++calls;
    // Only the first lookup with a box set starts a probe; later ones are just counted.
    if (box && !probe_) {
      probe_ = CreateThread(
          nullptr, 0,
          [](void* b) -> DWORD { return static_cast<DWORD>(static_cast<COstrelBox*>(b)->GetBusyCount()); },
          box, 0, nullptr);
      // The probe needs the box's lock. If the caller of this method held it, the probe could not
      // finish while this thread waits, and the two seconds would run out.
      blocked = WaitForSingleObject(probe_, 2000) == WAIT_TIMEOUT;
    }
    return TestHost::GetProxySettings(out);
  }
  COstrelBox* box = nullptr;
  int calls = 0;
  bool blocked = false;

 private:
  HANDLE probe_ = nullptr;
};

TEST_F(BoxSessionTest, TheProxyIsLookedUpOutsideTheBoxLock) {
  ProbingHost probe;
  probe.profile = host_.profile;
  SetBoxModelHost(&probe);
  // The remaining bytes are zero. The id differs from kId, so this box is separate from the
  // fixture's.
  const uint8_t id[16] = {0x7E, 0x01};
  auto* box = new COstrelBox(id);
  probe.box = box;
  ASSERT_EQ(test::ConnectToFakeBox(box, id, port_), S_OK);
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = test::NewSession(&callback, &sessions_);
  ASSERT_EQ(box->AttachSession(session), S_OK);
  // Without at least one lookup, blocked would be false for want of a probe and the next check
  // would prove nothing.
  EXPECT_GE(probe.calls, 1);
  EXPECT_FALSE(probe.blocked);
  ASSERT_TRUE(PumpUntil([&] { return box->TestFlags(kBoxConnected) != 0; }, kWait));
  session->Finish(S_OK, nullptr);
  test::CloseAndReleaseBox(box);
  // probe ends with this scope, while TearDown still closes the fixture's box, so the fixture's
  // host has to be back in place.
  SetBoxModelHost(&host_);
}

TEST_F(BoxSessionTest, ShutdownWaitsForABusyBox) {
  COstrelBoxManager* manager = nullptr;
  COstrelBox* box = nullptr;
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = nullptr;
  ASSERT_NO_FATAL_FAILURE(ConnectManagedBox(&manager, &callback, &box, &session));
  // Gives back the reference from FindOrCreateBox; the manager still lists the box.
  box->Release();

  // The owner ends its session 600 ms from now, on another thread.
  std::thread owner([session] {
    Sleep(600);
    session->Finish(S_OK, nullptr);
  });
  DWORD start = GetTickCount();
  const int waited = manager->Shutdown(5000);
  DWORD took = GetTickCount() - start;
  owner.join();
  EXPECT_GT(waited, 0);
  // The bound is below 600 because the owner's sleep may begin before start is read, and
  // GetTickCount moves in steps of several milliseconds.
  EXPECT_GE(took, 500u);
  EXPECT_LT(took, 4000u);  // ended by the release, not by the 5 s bound
  EXPECT_EQ(session->GetResult(), S_OK);  // finished by its owner, not aborted
  EXPECT_EQ(manager->GetBoxCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !PeerRecords(ctl_, "CLOSE").empty(); }, kWait));
  // Cleared before the manager is released, so the global never points to a deleted object.
  g_pBoxManager = nullptr;
  session->SetCallback(nullptr, nullptr);
  session->Release();
  manager->Release();
}

// A request answered leaves the watch over answers running until its next
// tick (a second), holding the box; the shut-down ends that watch itself
// and, the box being disconnected, has no box to wait for.
TEST_F(BoxSessionTest, ShutdownEndsTheAnswerWatchOfAnIdleBox) {
  COstrelBoxManager* manager = nullptr;
  COstrelBox* box = nullptr;
  RecordingCallback& callback = NewCallback();
  COstrelBoxSession* session = nullptr;
  ASSERT_NO_FATAL_FAILURE(ConnectManagedBox(&manager, &callback, &box, &session));
  ASSERT_EQ(session->ChangeChannel(2, 27, 255, 10), S_OK);
  ASSERT_TRUE(callback.WaitFor(10, kWait));
  EXPECT_EQ(callback.Find(10)->result, S_OK);
  // With its only session finished the box is no longer busy, so what could still hold it is the
  // watch started by the answered request.
  session->Finish(S_OK, nullptr);
  // Disconnected, as the player's main window does before the run ends.
  EXPECT_EQ(box->CloseDevice(false), 0);
  ASSERT_TRUE(PumpUntil([&] { return !PeerRecords(ctl_, "CLOSE").empty(); }, kWait));
  box->Release();

  // Zero means that no box had to be waited for, in contrast to the busy box of the test above.
  EXPECT_EQ(manager->Shutdown(5000), 0);
  EXPECT_EQ(manager->GetBoxCount(), 0);
  g_pBoxManager = nullptr;
  session->SetCallback(nullptr, nullptr);
  session->Release();
  manager->Release();
}

}  // namespace
}  // namespace ox
