// The player window against the fake box through the real OXIL.dll and
// OXDS.ax: a session of the box hands it the stream, the player asks for
// the stream with its encoder settings, opens it when the box has answered
// and plays it through the renderer seam (Wine's Sample Grabber and Null
// Renderer). The threads ruling: the layout a reader's thread triggers is
// done on the window's thread, and a stream that stalls in its header
// neither blocks the window nor Close.
#include "core/playback/player/video_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/log/log.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/transport/stream_request.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 30000;

// The player's log lines, kept (and shown when OX_TEST_VERBOSE is set).
class RecordingLog final : public ComObject<RecordingLog, IDebugLog> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<RecordingLog, IDebugLog>(IID_IDebugLog)};
  HRESULT STDMETHODVCALLTYPE Print(int level, const char* tag, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    HRESULT hr = VPrint(level, tag, format, args);
    va_end(args);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE VPrint(int, const char* tag, const char* format, va_list args) override {
    char line[2048];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> hold(lock_);
    text_ += std::string(tag ? tag : "") + ": " + line;
    if (!test::Env("OX_TEST_VERBOSE").empty()) printf("%s: %s", tag ? tag : "", line);
    return S_OK;
  }
  void STDMETHODCALLTYPE Indent(int) override {}
  std::string Text() {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

// The player as the program embeds it, with the threads its layout and
// source rectangle are done on.
class ObservedPlayer : public CVideoPlayer {
 public:
  void LayoutSource() override {
    layoutThreads.push_back(GetCurrentThreadId());
    CVideoPlayer::LayoutSource();
  }
  std::vector<DWORD> layoutThreads;
};

// The owner's session callback: completed actions go to the player, as the
// main window hands them on.
class ForwardingCallback : public test::RecordingCallback {
 public:
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override {
    test::RecordingCallback::OnActionCompleted(session, action);
    if (player) player->OnStreamRequestDone(session, action);
  }
  CVideoPlayer* player = nullptr;
};

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The decoder objects are created by class id: OXDS.ax registered.
    oxds_ = LoadLibraryW(L"OXDS.ax");
    ASSERT_NE(oxds_, nullptr);
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(oxds_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    test::StartBoxTest(&host_, &profile_);
    SetDebugLog(log_.Get());
    ctl_ = test::PeerPort("BOX_CTL");
    port_ = test::PeerPort("BOX");
    ASSERT_NE(ctl_, 0);
    parent_.CreateEx(0, CWnd::RegisterWndClass(0), L"player test", WS_POPUP, 0, 0, 352, 288, nullptr,
                     nullptr);
    ASSERT_NE(parent_.m_hWnd, nullptr);
    ASSERT_TRUE(player_.Create(&parent_, 100));
    ::MoveWindow(player_.m_hWnd, 0, 0, 352, 288, FALSE);
    callback_.player = &player_;
  }
  void TearDown() override {
    if (session_) session_->SetPlayer(nullptr);
    player_.DetachSession();
    test::ReleaseSessions(sessions_);
    if (box_) test::CloseAndReleaseBox(box_);
    SetBoxModelHost(nullptr);
    SetDebugLog(nullptr);
    player_.DestroyWindow();
    parent_.DestroyWindow();
    CoUninitialize();
  }

  // A session of the fake box with the player as its stream's player. The
  // box streams the OXDS test media (H.264 with the FourCC h264 and AAC with
  // the tag 0x706D, as the box sends them); stream holds further keys of
  // the scenario's "stream".
  void Connect(const std::string& stream = "") {
    const std::string file = test::Env("OX_TEST_DATA") + "/oxds/av.asf";
    PeerCommand(ctl_, R"(reset {"stream": {"file": ")" + file + "\"" + (stream.empty() ? "" : ", " + stream) +
                          "}}");
    uint8_t id[16] = {0x5A, 1};
    box_ = new COstrelBox(id);
    ASSERT_EQ(test::ConnectToFakeBox(box_, id, port_), S_OK);
    session_ = test::NewSession(&callback_, &sessions_);
    ASSERT_EQ(box_->AttachSession(session_), S_OK);
    session_->SetPlayer(&player_);
  }

  test::TestHost host_;
  test::TempProfile profile_;
  ComPtr<RecordingLog> log_ = make_com<RecordingLog>();
  HMODULE oxds_ = nullptr;
  test::CGrabberRenderers renderers_;
  CWnd parent_;
  ObservedPlayer player_;
  ForwardingCallback callback_;
  COstrelBox* box_ = nullptr;
  COstrelBoxSession* session_ = nullptr;
  std::vector<COstrelBoxSession*> sessions_;
  int ctl_ = 0, port_ = 0;
};

TEST_F(VideoPlayerTest, SessionStreamPlaysInThePlayerWindow) {
  Connect();
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  // The session hands the running stream to the player, which asks for it
  // with its encoder settings; the box's answer opens it.
  ASSERT_TRUE(callback_.WaitFor(kCookieStreamAttach, kWait));
  EXPECT_EQ(callback_.Find(kCookieStreamAttach)->result, S_OK);
  ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() >= 30; }, kWait))
      << "pictures: " << renderers_.video.Count() << " state " << player_.GetPlayState() << " error "
      << std::hex << player_.GetLastError() << " streams " << PeerRecords(ctl_, "STREAM").size()
      << " host " << std::string(player_.GetOpenParams().host.begin(), player_.GetOpenParams().host.end());
  EXPECT_EQ(player_.GetPlayState(), 4);
  EXPECT_GT(renderers_.audio.TotalBytes(), 0u);

  // The request: the defaults of the encoder record, post-processing off,
  // and, from a box without capability 8, no key and a zero nonce.
  EncodeControl sent;
  SetDefaults(&sent);
  sent.PlayerValue = 0;
  auto req = PeerRecords(ctl_, "STREAMREQ");
  ASSERT_EQ(req.size(), 1u);
  StreamRequestContext context;
  context.local = false;
  const StreamRequest built = BuildStreamRequest(sent, context);
  EXPECT_EQ(req[0]["code"], std::to_string(built.code));
  EXPECT_EQ(req[0]["body"], test::Hex(built.body.data(), built.body.size()));
  // The stream connection names the session the box gave this client.
  uint32_t sessionId = 0;
  for (auto& m : PeerRecords(ctl_, "MSG"))
    if (m["code"] == "126") sessionId = static_cast<uint32_t>(std::stoul(m["session"]));
  auto streams = PeerRecords(ctl_, "STREAM");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["session"], std::to_string(sessionId));
  EXPECT_EQ(test::Unhex(streams[0]["line"]), BuildStreamRequestText(static_cast<int>(sessionId)));

  // The status line and the statistics texts follow the stream.
  EXPECT_FALSE(player_.GetStatusText().empty());
  EXPECT_NE(player_.GetStatisticText(1).find(L" Kbps"), std::wstring::npos);
  EXPECT_EQ(player_.GetStatisticToolTip(0), L"");

  // Every source layout the reader's restarts asked for ran on the
  // window's thread.
  ASSERT_FALSE(player_.layoutThreads.empty());
  for (DWORD t : player_.layoutThreads) EXPECT_EQ(t, GetCurrentThreadId());

  // Stopping the stream on the box lets the player go.
  ASSERT_EQ(session_->EnableStream(false, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 1; }, kWait));
  EXPECT_EQ(player_.GetSession(), nullptr);
}

// The box stops sending inside the stream's header: the window keeps
// handling its messages, and detaching (Close) ends the header read at once
// instead of waiting for the transport's minute of silence.
TEST_F(VideoPlayerTest, StalledHeaderReadDoesNotHoldTheWindowAndCloseCancelsIt) {
  Connect(R"("stall_after": 600)");
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  ASSERT_TRUE(callback_.WaitFor(kCookieStreamAttach, kWait));
  ASSERT_TRUE(test::WaitForRecords(ctl_, "STREAM", kWait, [](const auto& r) { return !r.empty(); }));
  // The reader has started on the buffered bytes and waits for the rest.
  ASSERT_TRUE(PumpUntil([&] { return (player_.StateWord() & 0xF) == 3; }, kWait))
      << "state word " << std::hex << player_.StateWord();
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(player_.StateWord() & 0xF, 3u);
  ::PostMessageW(parent_.m_hWnd, WM_NULL, 0, 0);
  MSG msg;
  const DWORD start = GetTickCount();
  bool got = false;
  while (!got && GetTickCount() - start < 5000) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_NULL && msg.hwnd == parent_.m_hWnd) got = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      Sleep(5);
    }
  }
  EXPECT_TRUE(got);
  EXPECT_EQ(renderers_.video.Count(), 0u);

  const DWORD before = GetTickCount();
  player_.DetachSession();
  const DWORD took = GetTickCount() - before;
  EXPECT_LT(took, 10000u) << "Close waited for the stalled header";
  EXPECT_EQ(player_.GetPlayState(), 1);
}

// Properties and picture values through the player window.
TEST_F(VideoPlayerTest, PropertiesAndPictureValues) {
  // The fixed rate reads back as set (it was 28 for 29).
  ASSERT_EQ(player_.SetPropertyUInt(kPropFixedRate, 29), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(player_.GetProperty(kPropFixedRate, &v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_UI4);
  EXPECT_EQ(V_UI4(&v), 29u);
  ASSERT_EQ(player_.GetProperty(kPropMessage, &v), S_OK);
  EXPECT_EQ(V_VT(&v), VT_BSTR);
  VariantClear(&v);
  EXPECT_EQ(player_.GetProperty(11, &v), E_FAIL);
  EXPECT_EQ(player_.SetPropertyInt(kPropVolume, 101, 1), E_INVALIDARG);
  ASSERT_EQ(player_.SetPropertyString(kPropMessage, L"No signal"), S_OK);
  EXPECT_EQ(player_.GetMessageText(), L"No signal");

  // An invalid record is refused before it is kept.
  const ProcAmpRecord good{0, 5000, 5000, 5000, 5000};
  EXPECT_EQ(player_.ApplyProcAmp(good), S_OK);  // kept; the seam's renderer has no picture values
  EXPECT_EQ(player_.GetProcAmp(), good);
  EXPECT_EQ(player_.ApplyProcAmp({0, -1, 5000, 5000, 5000}), E_FAIL);
  EXPECT_EQ(player_.GetProcAmp(), good);
}

TEST_F(VideoPlayerTest, AudioVolumeAndModes) {
  PlayerProperties p;
  player_.GetPlayerProperties(&p, FALSE);
  EXPECT_EQ(p.AudioVolume, 80);
  // A relative step below 0 fails and keeps the stored volume.
  ASSERT_TRUE(SUCCEEDED(player_.SetAudioVolume(5, 0)));
  EXPECT_EQ(player_.SetAudioVolume(-10, 0x1000), E_INVALIDARG);
  EXPECT_EQ(player_.GetAudioVolume(), 5);
  EXPECT_TRUE(SUCCEEDED(player_.SetAudioVolume(10, 0x1000)));
  EXPECT_EQ(player_.GetAudioVolume(), 15);
  EXPECT_EQ(player_.SetControlMode(TRUE, 0), E_FAIL);  // no active stream
  EXPECT_EQ(player_.GetStatusText(), L"status.not.connected");
}

}  // namespace
}  // namespace ox
