// A session starts and stops the box's stream, is refused and takes the box
// over, asks for the stream with the player's encoder settings, and the
// transport then receives the stream that the box ties to the session;
// against the fake box through the real OXIL.dll.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/crypto/value_cipher.h"
#include "core/transport/stream_request.h"
#include "core/transport/stream_transport.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 20000;

// The player double: records what the session asks of it and, as the real
// player does, asks the session for the stream when it is attached.
class FakePlayer : public IStreamPlayer {
 public:
  void SetAdviceSink(IAsfPlayerAdviceSink* s) override { sink = s; }
  HRESULT ShowVideo(BOOL show) override {
    shown = show;
    return S_OK;
  }
  HRESULT AttachSession(COstrelBoxSession* s) override {
    ++attached;
    playState = stateOnAttach;
    EncodeControl settings{};
    settings.Profile = 1;
    return s->StartStream(settings, 500 + attached);
  }
  void DetachSession() override {
    ++detached;
    playState = 1;
  }
  std::wstring GetMessageText() override { return text; }
  void SetMessageText(const std::wstring& t) override { text = t; }
  bool HasWindow() override { return true; }
  int GetPlayState() override { return playState; }
  std::wstring GetStatusText() override { return L"play state " + std::to_wstring(playState); }

  IAsfPlayerAdviceSink* sink = nullptr;
  BOOL shown = FALSE;
  int attached = 0, detached = 0, playState = 1;
  // The real player stays "not connected" until the stream it asked for
  // is answered and opened.
  int stateOnAttach = 2;
  std::wstring text;
};

class SessionStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartBoxTest(&host_, &profile_);
    ctl_ = test::PeerPort("BOX_CTL");
    port_ = test::PeerPort("BOX");
    ASSERT_NE(ctl_, 0);
    PeerCommand(ctl_, "reset {}");
  }
  void TearDown() override {
    test::ReleaseSessions(sessions_);
    for (COstrelBox* b : boxes_) test::CloseAndReleaseBox(b);
    SetBoxModelHost(nullptr);
  }

  // A client: its own box object (its own control connection) and session,
  // reporting to the callback given (else a recording one of its own).
  COstrelBoxSession* Client(uint8_t id, IOXSessionCallback* callback = nullptr) {
    uint8_t boxId[16] = {0x5A, id};
    auto* box = new COstrelBox(boxId);
    boxes_.push_back(box);
    EXPECT_EQ(test::ConnectToFakeBox(box, boxId, port_), S_OK);
    COstrelBoxSession* session =
        test::NewSession(callback ? callback : &callbacks_.emplace_back(), &sessions_);
    EXPECT_EQ(box->AttachSession(session), S_OK);
    return session;
  }
  test::RecordingCallback& CallbackOf(size_t i) { return callbacks_[i]; }

  static bool WaitState(COstrelBoxSession* s, uint32_t state, StreamStatus* out = nullptr) {
    bool ok = PumpUntil([&] { return static_cast<uint32_t>(s->GetStreamState(nullptr)) == state; }, kWait);
    if (out) s->GetStreamState(out);
    return ok;
  }

  test::TestHost host_;
  test::TempProfile profile_;
  std::vector<COstrelBox*> boxes_;
  std::vector<COstrelBoxSession*> sessions_;
  std::deque<test::RecordingCallback> callbacks_;
  int ctl_ = 0, port_ = 0;
};

TEST_F(SessionStreamTest, StartsOnceAndStops) {
  COstrelBoxSession* a = Client(1);
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));  // never left "starting" by a fast reply
  EXPECT_EQ(a->StartBoxStream(false), S_FALSE);  // a second start sends nothing
  EXPECT_EQ(PeerRecords(ctl_, "STREAMCTL").size(), 1u);
  ASSERT_EQ(a->SendStreamControl(3), S_OK);
  StreamStatus st;
  ASSERT_TRUE(WaitState(a, 0, &st));
  EXPECT_EQ(st.result, S_OK);
  EXPECT_NE(CallbackOf(0).allBits & kSessionStream, 0);

  // A session that finishes while streaming stops the stream once.
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  a->Finish(S_OK, nullptr);
  a->Finish(S_OK, nullptr);
  EXPECT_TRUE(test::WaitForRecords(ctl_, "STREAMCTL", kWait, [](const auto& r) { return r.size() >= 4; }));
  PumpUntil([] { return false; }, 300);
  auto ctl = PeerRecords(ctl_, "STREAMCTL");
  ASSERT_EQ(ctl.size(), 4u);
  EXPECT_EQ(ctl[3]["op"], "3");
}

TEST_F(SessionStreamTest, PlayerFollowsTheStream) {
  COstrelBoxSession* a = Client(1);
  EXPECT_EQ(a->EnableStream(true, false), E_POINTER);  // no player
  FakePlayer player;
  a->SetPlayer(&player);
  ASSERT_NE(player.sink, nullptr);

  // Started: the notification hands the session to the player, which asks
  // for the stream.
  ASSERT_EQ(a->EnableStream(true, false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  ASSERT_TRUE(PumpUntil([&] { return player.attached == 1; }, kWait));
  EXPECT_TRUE(player.shown);
  ASSERT_TRUE(CallbackOf(0).WaitFor(501, kWait));
  EXPECT_EQ(CallbackOf(0).Find(501)->result, S_OK);
  // The status line: the player's own once it plays, the session's before.
  EXPECT_EQ(a->GetStatusText(), L"play state 2");
  player.playState = kPlayStateNotConnected;
  EXPECT_EQ(a->GetStatusText(), L"stream.connected");
  player.playState = 2;

  // The message: someone else's text is not cleared by an empty one.
  player.text = L"recording";
  EXPECT_FALSE(a->SetPlayerText(L""));
  EXPECT_EQ(player.text, L"recording");
  EXPECT_TRUE(a->SetPlayerText(L"no signal"));
  EXPECT_TRUE(a->SetPlayerText(L""));
  EXPECT_EQ(player.text, L"");

  // A play-state change reaches the owner.
  player.sink->OnPlayerEvent(&player, kPlayerEventPlayState, 3);
  EXPECT_TRUE(PumpUntil([&] { return (CallbackOf(0).allBits & kSessionPlayer) != 0; }, kWait));
  FakePlayer stranger;
  player.sink->OnPlayerEvent(&stranger, kPlayerEventError, E_FAIL);  // not this session's player
  PumpUntil([] { return false; }, 200);
  EXPECT_NE(a->GetState(), CAsyncTask::kDone);

  // Stopped: the player lets go of the session.
  ASSERT_EQ(a->EnableStream(false, false), S_OK);
  ASSERT_TRUE(WaitState(a, 0));
  EXPECT_TRUE(PumpUntil([&] { return player.detached >= 1; }, kWait));

  // A playback error finishes the session with the player's failure; once
  // its owner has heard of the end, the player's events no longer go to
  // the session (whose owner may let it go at once).
  player.sink->OnPlayerEvent(&player, kPlayerEventError, static_cast<int>(0x80040218));
  EXPECT_TRUE(PumpUntil([&] { return a->GetState() == CAsyncTask::kDone; }, kWait));
  EXPECT_EQ(static_cast<uint32_t>(a->GetResult()), 0x80040218u);
  EXPECT_TRUE(PumpUntil([&] { return (CallbackOf(0).allBits & 0x02) != 0; }, kWait));
  EXPECT_EQ(player.sink, nullptr);
  a->SetPlayer(nullptr);
  EXPECT_EQ(player.sink, nullptr);
}

// The notification of the start ("starting") may be delivered late, when
// the box's answer has made the stream running already: the one that
// follows ("running") finds it running too. The player is given the stream
// once, and asks for it once; a new start gives it again.
TEST_F(SessionStreamTest, OneStartGivesThePlayerTheStreamOnce) {
  // An owner still busy with "starting" when the box answers.
  struct BusyOwner : test::RecordingCallback {
    void OnSessionNotify(COstrelBoxSession* session, int bits) override {
      RecordingCallback::OnSessionNotify(session, bits);
      if (!(bits & kSessionStream) || session->GetStreamState(nullptr) != 1) return;
      PeerCommand(ctl, "resume");
      const ULONGLONG start = GetTickCount64();
      while (session->GetStreamState(nullptr) == 1 && GetTickCount64() - start < kWait) Sleep(10);
    }
    int ctl = 0;
  } owner;
  owner.ctl = ctl_;
  COstrelBoxSession* a = Client(1, &owner);
  FakePlayer player;
  player.stateOnAttach = kPlayStateNotConnected;
  a->SetPlayer(&player);
  ASSERT_TRUE(PumpUntil([&] { return (owner.allBits & kSessionConnection) != 0; }, kWait));
  // The box reads the start only once the owner has its notification.
  PeerCommand(ctl_, "pause");
  ASSERT_EQ(a->EnableStream(true, false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  ASSERT_TRUE(PumpUntil([&] { return !PeerRecords(ctl_, "STREAMREQ").empty(); }, kWait));
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(player.attached, 1);
  EXPECT_EQ(PeerRecords(ctl_, "STREAMREQ").size(), 1u);

  // Stopped and started again: given again.
  ASSERT_EQ(a->EnableStream(false, false), S_OK);
  ASSERT_TRUE(WaitState(a, 0));
  ASSERT_EQ(a->EnableStream(true, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player.attached == 2; }, kWait));
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(player.attached, 2);
  EXPECT_EQ(PeerRecords(ctl_, "STREAMREQ").size(), 2u);
  a->SetPlayer(nullptr);
  // The owner goes first: the session's last notifications before it.
  test::ReleaseSessions(sessions_);
  sessions_.clear();
}

TEST_F(SessionStreamTest, FailedSendRestoresTheState) {
  COstrelBoxSession* a = Client(1);
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  boxes_[0]->CloseDevice(true);
  EXPECT_TRUE(FAILED(a->SendStreamControl(3)));
  StreamStatus st;
  a->GetStreamState(&st);
  EXPECT_EQ(st.state, 2u);  // not left "stopping"
}

TEST_F(SessionStreamTest, RefusalShowsTheHolderAndTakeOverMovesTheStream) {
  COstrelBoxSession* a = Client(1);
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  COstrelBoxSession* b = Client(2);
  ASSERT_EQ(b->StartBoxStream(false), S_OK);
  StreamStatus st;
  ASSERT_TRUE(PumpUntil([&] { b->GetStreamState(&st); return st.state == 0 && FAILED(st.result); }, kWait));
  EXPECT_EQ(static_cast<uint32_t>(st.result), 0x93260013u);
  EXPECT_NE(st.text.find(L"viewer 1"), std::wstring::npos) << std::string(st.text.begin(), st.text.end());
  EXPECT_NE(st.text.find(L"Client 1"), std::wstring::npos);
  EXPECT_NE(st.text.find(L"127.0.0.1"), std::wstring::npos);

  // With the take-over flag: 106, the holder is told (event 6), the start
  // is asked again and succeeds.
  ASSERT_EQ(b->StartBoxStream(true), S_OK);
  ASSERT_TRUE(WaitState(b, 2));
  StreamStatus old;
  ASSERT_TRUE(WaitState(a, 0, &old));
  EXPECT_EQ(static_cast<uint32_t>(old.result), 0x93260400u);
  EXPECT_NE(old.text.find(L"viewer 2"), std::wstring::npos);
  EXPECT_EQ(PeerRecords(ctl_, "TAKEOVER").size(), 1u);
}

TEST_F(SessionStreamTest, TakeOverEventIsChecked) {
  COstrelBoxSession* a = Client(1);
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  // Kind 8 and a body too short for the kind word change nothing.
  PeerCommand(ctl_, R"(event {"kind": 6, "takeover_kind": 8})");
  PeerCommand(ctl_, R"(event {"kind": 6, "body_hex": "7f000001"})");
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(static_cast<uint32_t>(a->GetStreamState(nullptr)), 2u);
  PeerCommand(ctl_, R"(event {"kind": 6, "takeover_kind": 16})");
  StreamStatus st;
  ASSERT_TRUE(WaitState(a, 0, &st));
  EXPECT_EQ(static_cast<uint32_t>(st.result), 0x93260400u);
}

TEST_F(SessionStreamTest, StreamRequestFromEncoderSettingsThenTheStream) {
  PeerCommand(ctl_, R"(reset {"stream_request_status": 38})");
  COstrelBoxSession* a = Client(1);
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitState(a, 2));
  EncodeControl settings{};
  settings.Profile = 3;
  settings.AudioType = 1;
  settings.PlayerValue = 0x44;
  ASSERT_EQ(a->StartStream(settings, 77), S_OK);
  ASSERT_TRUE(CallbackOf(0).WaitFor(77, kWait));
  EXPECT_EQ(CallbackOf(0).Find(77)->result, S_OK);  // status 38 counts as success
  auto req = PeerRecords(ctl_, "STREAMREQ");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]["code"], "123");
  StreamRequestContext context;
  context.local = false;
  EXPECT_EQ(req[0]["body"], test::Hex(BuildStreamRequest(settings, context).body.data(), 40));

  // The session id the box gave this client, as the stream request names it.
  uint32_t session = 0;
  for (auto& m : PeerRecords(ctl_, "MSG"))
    if (m["code"] == "126") session = static_cast<uint32_t>(std::stoul(m["session"]));
  ASSERT_NE(session, 0u);
  auto t = make_com<CStreamTransport>();
  StreamConnectParams p;
  p.mask = kStreamParamAddress | kStreamParamRequest;
  p.host = L"127.0.0.1";
  p.port = static_cast<uint16_t>(port_);
  p.requestText = BuildStreamRequestText(static_cast<int>(session));
  ASSERT_EQ(t->SetConnectParams(&p), S_OK);
  ASSERT_EQ(t->Initialize(), S_OK);
  ASSERT_EQ(t->Start(), S_OK);
  std::string file = test::ReadFile(test::DataPath("stream/box.asf"));
  std::string got(file.size(), '\0');
  ULONG n = 0;
  ASSERT_EQ(t->Read(got.data(), static_cast<ULONG>(got.size()), &n), S_OK);
  EXPECT_TRUE(got == file);
  t->Stop();
  auto streams = PeerRecords(ctl_, "STREAM");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["session"], std::to_string(session));
  // The box's view of the session's stream key is the client's.
  uint8_t key[16];
  SessionStreamKey(TeaKeyFromBytes(kDefaultTeaKeyBytes), session, key);
  EXPECT_EQ(streams[0]["key"], test::Hex(key, 16));
}

}  // namespace
}  // namespace ox
