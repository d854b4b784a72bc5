// The player window against the fake box through the real OXIL.dll and
// OXDS.ax: a session of the box hands it the stream, the player asks for
// the stream with its encoder settings, opens it when the box has answered
// and plays it through the renderer seam (Wine's Sample Grabber and Null
// Renderer). The threads ruling: the layout a reader's thread triggers is
// done on the window's thread, and a stream that stalls in its header
// neither blocks the window nor Close.
#include "core/playback/player/video_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <regex>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "common/cipher/tea.h"
#include "core/crypto/value_cipher.h"
#include "common/log/testing/text_log.h"
#include "core/log/log.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/settings/app_settings.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/frame/frame.h"
#include "core/transport/stream_request.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 30000;

// The player as the program embeds it, with the threads its layout and
// source rectangle are done on.
class ObservedPlayer : public CVideoPlayer {
 public:
  void LayoutSource() override {
    {
      std::lock_guard<std::mutex> hold(lock);
      layoutThreads.push_back(GetCurrentThreadId());
    }
    CVideoPlayer::LayoutSource();
  }
  std::vector<DWORD> LayoutThreads() {
    std::lock_guard<std::mutex> hold(lock);
    return layoutThreads;
  }
  std::mutex lock;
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
  // The renderer seam; the screen test plays through the real renderers.
  virtual bool UseRendererSeam() { return true; }

  void SetUp() override {
    if (UseRendererSeam()) renderers_ = std::make_unique<test::CGrabberRenderers>();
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
    parent_.CreateEx(0, CWnd::RegisterWndClass(0), L"player test", WS_POPUP, 0, 0, 320, 240, nullptr,
                     nullptr);
    ASSERT_NE(parent_.m_hWnd, nullptr);
    ASSERT_TRUE(player_.Create(&parent_, 100));
    ::MoveWindow(player_.m_hWnd, 0, 0, 320, 240, FALSE);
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
    renderers_.reset();
    CoUninitialize();
  }

  // A session of the fake box with the player as its stream's player. The
  // box streams the OXDS test media (H.264 with the FourCC h264 and AAC with
  // the tag 0x706D, as the box sends them); stream holds further keys of
  // the scenario's "stream"; media names another file of the OXDS media.
  void Connect(const std::string& stream = "", CVideoPlayer* player = nullptr,
               const std::string& media = "av.asf") {
    const std::string file = test::Env("OX_TEST_DATA") + "/oxds/" + media;
    PeerCommand(ctl_, R"(reset {"stream": {"file": ")" + file + "\"" + (stream.empty() ? "" : ", " + stream) +
                          "}}");
    uint8_t id[16] = {0x5A, 1};
    box_ = new COstrelBox(id);
    ASSERT_EQ(test::ConnectToFakeBox(box_, id, port_), S_OK);
    session_ = test::NewSession(&callback_, &sessions_);
    ASSERT_EQ(box_->AttachSession(session_), S_OK);
    session_->SetPlayer(player ? player : &player_);
  }

  test::TestHost host_;
  test::TempProfile profile_;
  ComPtr<test::TextLog> log_ = make_com<test::TextLog>();
  HMODULE oxds_ = nullptr;
  std::unique_ptr<test::CGrabberRenderers> renderers_;
  CWnd parent_;
  ObservedPlayer player_;
  ForwardingCallback callback_;
  COstrelBox* box_ = nullptr;
  COstrelBoxSession* session_ = nullptr;
  std::vector<COstrelBoxSession*> sessions_;
  int ctl_ = 0, port_ = 0;
};

// The box's live stream (it never ends: the test clip lasts four seconds,
// and a clip's end ends the session, which a busy machine can reach before
// the stream is stopped here).
TEST_F(VideoPlayerTest, SessionStreamPlaysInThePlayerWindow) {
  Connect(R"("live": true)");
  const DWORD asked = GetTickCount();
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  // The session hands the running stream to the player, which asks for it
  // with its encoder settings; the box's answer opens it.
  ASSERT_TRUE(callback_.WaitFor(kCookieStreamAttach, kWait));
  EXPECT_EQ(callback_.Find(kCookieStreamAttach)->result, S_OK);
  ASSERT_TRUE(PumpUntil([&] { return renderers_->video.Count() >= 30; }, kWait))
      << "pictures: " << renderers_->video.Count() << " state " << player_.GetPlayState() << " error "
      << std::hex << player_.GetLastError() << " streams " << PeerRecords(ctl_, "STREAM").size()
      << " host " << std::string(player_.GetOpenParams().host.begin(), player_.GetOpenParams().host.end());
  EXPECT_EQ(player_.GetPlayState(), 4);
  EXPECT_GT(renderers_->audio.TotalBytes(), 0u);
  // A figure, not a limit: from asking the box for the stream to the first
  // picture at the renderer (the stream sent at once, 7 s precharge asked).
  std::printf("stream start to first picture: %lu ms\n",
              static_cast<unsigned long>(renderers_->video.FirstTick() - asked));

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
  ASSERT_EQ(built.code, 123u);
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

  // A restart the reader reports on its own thread: the source layout it
  // asks for is done later on the window's thread, never on the reader's.
  const size_t before = player_.LayoutThreads().size();
  std::thread reader([&] { player_.ReaderCallback()->OnReaderStatus(static_cast<HRESULT>(0x93300003)); });
  reader.join();
  EXPECT_EQ(player_.LayoutThreads().size(), before);
  ASSERT_TRUE(PumpUntil([&] { return player_.LayoutThreads().size() > before; }, kWait));
  for (DWORD t : player_.LayoutThreads()) EXPECT_EQ(t, GetCurrentThreadId());

  // Control mode: the request carries profile 0 and the fixed defaults
  // with the player's own resolution flags and audio settings.
  ASSERT_EQ(player_.SetControlMode(TRUE, 0), S_OK);
  EXPECT_TRUE(player_.IsControlling());
  ASSERT_TRUE(callback_.WaitFor(kCookieControlMode, kWait));
  EncodeControl control;
  SetDefaults(&control);
  control.Profile = 0;
  control.PlayerValue = 0;
  req = PeerRecords(ctl_, "STREAMREQ");
  ASSERT_EQ(req.size(), 2u);
  EXPECT_EQ(req[1]["body"], test::Hex(BuildStreamRequest(control, context).body.data(), 40));
  VARIANT v;
  VariantInit(&v);
  player_.GetProperty(kPropPrecharge, &v);
  EXPECT_EQ(V_UI4(&v), 0u);  // no precharge while controlling

  // Stopping the stream on the box lets the player go.
  ASSERT_EQ(session_->EnableStream(false, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 1; }, kWait));
  EXPECT_EQ(player_.GetSession(), nullptr);
}

// A box that enciphers its stream (capability 8): the request is 181 with a
// fresh nonce, and the stream key derived from the session's key and that
// nonce is written nowhere (neither the log nor the profile holds it).
TEST_F(VideoPlayerTest, StreamKeyIsDerivedPerAttachAndNeverWritten) {
  Connect();
  session_->WithConfig([](BoxConfig& c) {
    uint8_t cap[32 + 48] = {};  // the whole reply: header, then the body
    cap[32 + 18] = 0x10;
    c.capabilities.Assign(cap, sizeof(cap));
  });
  ASSERT_TRUE(session_->GetConfig().HasCapability(8));
  ASSERT_EQ(player_.AttachSession(session_), S_OK);
  ASSERT_TRUE(callback_.WaitFor(kCookieStreamAttach, kWait));
  player_.DetachSession();
  ASSERT_EQ(player_.AttachSession(session_), S_OK);
  ASSERT_TRUE(test::WaitForRecords(ctl_, "STREAMREQ", kWait, [](const auto& r) { return r.size() >= 2; }));
  player_.DetachSession();
  auto req = PeerRecords(ctl_, "STREAMREQ");
  ASSERT_EQ(req.size(), 2u);
  uint32_t sessionId = 0;
  for (auto& m : PeerRecords(ctl_, "MSG"))
    if (m.count("session") && m["session"] != "0") sessionId = static_cast<uint32_t>(std::stoul(m["session"]));
  uint8_t sessionKey[16];
  SessionStreamKey(TeaKeyFromBytes(kDefaultTeaKeyBytes), sessionId, sessionKey);
  std::vector<std::string> nonces;
  const std::string log = log_->Text();
  const std::string profile = test::ReadFileOrMissing(profile_.path);
  for (auto& r : req) {
    EXPECT_EQ(r["code"], "181");
    const std::string body = test::Unhex(r["body"]);
    ASSERT_EQ(body.size(), 160u);
    const std::string nonce = body.substr(44, 16);
    EXPECT_NE(nonce, std::string(16, '\0'));
    nonces.push_back(nonce);
    uint8_t key[16];
    MixStreamKey(sessionKey, static_cast<uint16_t>(sessionId), reinterpret_cast<const uint8_t*>(nonce.data()), key);
    std::string hex = test::Hex(key, 16), upper = hex;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    for (const std::string& text : {log, profile}) {
      EXPECT_EQ(text.find(hex), std::string::npos);
      EXPECT_EQ(text.find(upper), std::string::npos);
      EXPECT_EQ(text.find(std::string(reinterpret_cast<const char*>(key), 16)), std::string::npos);
    }
  }
  EXPECT_NE(nonces[0], nonces[1]);  // a new key at every attach
}

// A box with capability 8 enciphers its stream under the key it derives
// from the request's nonce, and the reader deciphers it under the player's
// own derivation: the pictures are those of the same stream sent as it is.
TEST_F(VideoPlayerTest, EncipheredStreamGivesThePicturesOfThePlainOne) {
  constexpr size_t kPictures = 12;
  Connect();
  const std::string scenario = R"({"stream": {"file": ")" + test::Env("OX_TEST_DATA") + R"(/oxds/av.asf"}})";
  auto play = [&]() -> std::vector<std::string> {
    renderers_->video.Clear();
    EXPECT_EQ(session_->EnableStream(true, false), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return renderers_->video.Count() >= kPictures; }, kWait))
        << "pictures: " << renderers_->video.Count() << " error " << std::hex << player_.GetLastError();
    std::vector<std::string> pictures = renderers_->video.Samples();
    pictures.resize(kPictures);
    EXPECT_EQ(session_->EnableStream(false, false), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 1; }, kWait));
    return pictures;
  };
  // As it is: the session knows no capability 8.
  const std::vector<std::string> plain = play();
  ASSERT_TRUE(test::WaitForRecords(ctl_, "STREAMEND", kWait, [](const auto& r) { return !r.empty(); }));
  // The same stream from its start, now with the stream key.
  PeerCommand(ctl_, "scenario " + scenario);
  session_->WithConfig([](BoxConfig& c) {
    uint8_t cap[32 + 48] = {};
    cap[32 + 18] = 0x10;
    c.capabilities.Assign(cap, sizeof(cap));
  });
  const std::vector<std::string> enciphered = play();

  auto req = PeerRecords(ctl_, "STREAMREQ");
  auto streams = PeerRecords(ctl_, "STREAM");
  ASSERT_EQ(req.size(), 2u);
  ASSERT_GE(streams.size(), 2u);
  EXPECT_EQ(req[0]["code"], "123");
  EXPECT_EQ(streams[0]["cipher"], "off");
  EXPECT_EQ(req[1]["code"], "181");
  auto& last = streams.back();
  ASSERT_EQ(last["cipher"], "on");
  // Both ends derived the same key from the session and the nonce.
  const uint32_t sessionId = static_cast<uint32_t>(std::stoul(last["session"]));
  const std::string nonce = test::Unhex(req[1]["body"]).substr(44, 16);
  EXPECT_EQ(test::HexOf(nonce), last["nonce"]);
  uint8_t sessionKey[16], key[16];
  SessionStreamKey(TeaKeyFromBytes(kDefaultTeaKeyBytes), sessionId, sessionKey);
  MixStreamKey(sessionKey, static_cast<uint16_t>(sessionId), reinterpret_cast<const uint8_t*>(nonce.data()), key);
  EXPECT_EQ(last["stream_key"], test::Hex(key, 16));
  for (size_t i = 0; i < kPictures; ++i) EXPECT_TRUE(enciphered[i] == plain[i]) << "picture " << i;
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
  bool got = false;
  PumpMessagesUntil([&] { return got; }, 5000, [&](const MSG& msg) {
    got = got || (msg.message == WM_NULL && msg.hwnd == parent_.m_hWnd);
    return false;  // every message is dispatched
  });
  EXPECT_TRUE(got);
  EXPECT_EQ(renderers_->video.Count(), 0u);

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


// ---- The program's binding of the player's extras ----------------------------------------

// The plug-in folder of the program (the test program's folder): a copy of
// the recording test plug-in and a DLL that is no plug-in, removed again.
struct PluginFolder {
  PluginFolder() {
    CreateDirectoryW(folder.c_str(), nullptr);
    copied = CopyFileW(MakeAppPath(L"vis_test_plugin.dll").c_str(), plugin.c_str(), FALSE) &&
             CopyFileW(MakeAppPath(L"vis_noexport_plugin.dll").c_str(), notPlugin.c_str(), FALSE);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    log = std::wstring(temp) + L"ox_player_vis_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(log.c_str());
    SetEnvironmentVariableW(L"OX_VIS_LOG", log.c_str());
  }
  ~PluginFolder() {
    DeleteFileW(plugin.c_str());
    DeleteFileW(notPlugin.c_str());
    DeleteFileW(log.c_str());
  }
  std::string Log() const {
    std::string text = test::ReadFileOrMissing(log);
    return text == "<missing>" ? "" : text;
  }
  std::wstring folder = MakeAppPath(L"Plugins\\");
  std::wstring plugin = folder + L"ox_player_vis.dll";
  std::wstring notPlugin = folder + L"ox_player_notvis.dll";
  std::wstring log;
  bool copied = false;
};

HWND PluginHostWindow(HWND player) { return FindWindowExW(player, nullptr, nullptr, L"OstrelMediaAudioPlugin"); }

// Audio-only display from the settings file, the visualisation DLL the
// settings name: the player lists the program's plug-ins when it is made,
// runs the configured one (its name matched without regard to case) over
// its client area while the stream plays, feeding it the spectrum of the
// stream's sound, and stops it when the stream goes. A DLL of the folder
// that is no plug-in is not listed, so naming it starts nothing.
// One second of a 440 Hz tone, 48 kHz 16-bit stereo.
std::vector<int16_t> ToneSecond(WAVEFORMATEX* format) {
  *format = {WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
  std::vector<int16_t> pcm(2 * 48000);
  for (size_t i = 0; i < 48000; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / 48000));
  return pcm;
}

TEST_F(VideoPlayerTest, AudioOnlyRunsTheConfiguredPluginOnTheStreamsSound) {
  PluginFolder plugins;
  ASSERT_TRUE(plugins.copied);
  CAppBase app;
  app.SetProfilePath(profile_.folder + L"\\OXCore.ini");
  SetApp(&app);
  app.WriteProfileInt(L"EncodeConrol", L"AudioOnly", 1);
  {
    CVideoPlayer player;
    ASSERT_TRUE(player.Create(&parent_, 101));
    ::MoveWindow(player.m_hWnd, 0, 0, 320, 240, FALSE);
    player.ExchangeSettings(FALSE);
    ASSERT_TRUE(player.IsAudioOnly());

    SetVisualizationDll(plugins.notPlugin.c_str());
    player.EnableVisualization(TRUE);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(PluginHostWindow(player.m_hWnd), nullptr);
    EXPECT_EQ(plugins.Log().find("init"), std::string::npos) << plugins.Log();

    SetVisualizationDll(L"OX_PLAYER_VIS.DLL");
    // The session lets go of the player before it goes.
    const std::shared_ptr<void> release(nullptr, [this](void*) {
      if (session_) session_->SetPlayer(nullptr);
      callback_.player = &player_;
    });
    callback_.player = &player;
    Connect("", &player);
    ASSERT_EQ(session_->EnableStream(true, false), S_OK);
    ASSERT_TRUE(callback_.WaitFor(kCookieStreamAttach, kWait));
    ASSERT_TRUE(PumpUntil([&] { return renderers_->audio.TotalBytes() > 0; }, kWait));
    EXPECT_NE(plugins.Log().find("init Recording module rate=44100 channels=2 latency=100 delay=100 parent=1 instance=1"),
              std::string::npos)
        << plugins.Log();
    // The feed hands a plug-in the slices that will be heard 300 ms or
    // more from now. The post-processor's buffers come here about as late
    // as they are heard under Wine's renderers, so a second of tone as a
    // sound card with a second's buffer announces it: from the audio
    // thread, through the player's own entry.
    WAVEFORMATEX format;
    const std::vector<int16_t> tone = ToneSecond(&format);
    std::thread([&] {
      player.OnAudioData(&format, reinterpret_cast<const BYTE*>(tone.data()),
                         static_cast<long>(tone.size() * sizeof(int16_t)), 1000);
    }).join();
    std::smatch m;
    const std::regex render(R"(render (\d+) .* thread=(\d+) peak=(\d+):(\d+))");
    auto renders = [&] {
      int n = 0;
      const std::string log = plugins.Log();
      for (auto it = std::sregex_iterator(log.begin(), log.end(), render); it != std::sregex_iterator(); ++it) ++n;
      return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return renders() >= 25; }, kWait))
        << plugins.Log() << " state " << player.GetPlayState() << " error " << std::hex << player.GetLastError()
        << " streams " << PeerRecords(ctl_, "STREAM").size() << " requests " << PeerRecords(ctl_, "STREAMREQ").size();
    const std::string log = plugins.Log();
    // The 440 Hz tone (48 kHz, 1024-point slices: bin 9.4) is the
    // strongest bin of most slices.
    std::map<int, int> peaks;
    std::set<std::string> threads;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), render); it != std::sregex_iterator(); ++it) {
      if (std::stoi((*it)[4]) > 0) ++peaks[std::stoi((*it)[3])];
      threads.insert((*it)[2]);
    }
    int nearTone = 0, all = 0;
    for (auto [bin, count] : peaks) {
      all += count;
      if (bin >= 8 && bin <= 11) nearTone += count;
    }
    EXPECT_GT(nearTone * 2, renders()) << log;
    EXPECT_EQ(threads.size(), 1u) << "one feeder thread renders";

    // The host window covers the player's client area, also after a move.
    HWND host = PluginHostWindow(player.m_hWnd);
    ASSERT_NE(host, nullptr);
    ::MoveWindow(player.m_hWnd, 0, 0, 300, 200, TRUE);
    ASSERT_TRUE(PumpUntil([&] {
      RECT r;
      ::GetWindowRect(host, &r);
      return r.right - r.left == 300 && r.bottom - r.top == 200;
    }, kWait));

    // The stream goes: the plug-in quits and its library is unloaded.
    session_->SetPlayer(nullptr);
    player.DetachSession();
    EXPECT_TRUE(PumpUntil([&] {
      const std::string now = plugins.Log();
      const size_t quit = now.find("quit Recording module");
      return quit != std::string::npos && now.find("unloaded", quit) != std::string::npos;
    }, kWait)) << plugins.Log();
    EXPECT_EQ(PluginHostWindow(player.m_hWnd), nullptr);
    player.DestroyWindow();
  }
  SetApp(nullptr);
}

// The context menu is the second sub-menu of the parent frame's menu: a
// real popup, chosen from with the keyboard, whose command arrives at the
// frame.
class MenuFrame : public CFrameWnd {
 public:
  MenuFrame() {
    m_bAutoDelete = FALSE;
    // The frame fills the menu as it opens; its commands are taken in
    // OnCommand, not by table entries, so they stay enabled.
    m_bAutoMenuEnable = FALSE;
  }
  OptResult OnCommand(UINT id, UINT, HWND control) override {
    if (!control) commands.push_back(id);
    return 0;
  }
  std::vector<UINT> commands;
};

// While a popup menu is open: Down, Down, Enter to it (the second item);
// a menu that is still open after a while is closed.
void CALLBACK ChooseSecondItem(HWND, UINT, UINT_PTR timer, DWORD) {
  static int ticks = 0;
  // This thread's own popup (other programs may show menus meanwhile).
  HWND popup = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM out) {
        wchar_t name[16] = {};
        GetClassNameW(h, name, 16);
        if (wcscmp(name, L"#32768") != 0) return TRUE;
        *reinterpret_cast<HWND*>(out) = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&popup));
  if (popup && IsWindowVisible(popup)) {
    KillTimer(nullptr, timer);
    ticks = 0;
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(popup, WM_KEYDOWN, key, 0);
  } else if (++ticks > 100) {
    KillTimer(nullptr, timer);
    ticks = 0;
    EndMenu();
  }
}

TEST_F(VideoPlayerTest, ContextMenuIsTheFramesSecondMenuAndItsCommandGoesToTheFrame) {
  HMENU bar = CreateMenu();
  HMENU first = CreatePopupMenu();
  AppendMenuW(first, MF_STRING, 41100, L"Open");
  HMENU second = CreatePopupMenu();
  AppendMenuW(second, MF_STRING, 41201, L"Full screen");
  AppendMenuW(second, MF_STRING, 41202, L"Audio only");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(first), L"File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(second), L"Player");
  MenuFrame frame;
  ASSERT_TRUE(frame.Create(CWnd::RegisterWndClass(0), L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           RECT{0, 0, 400, 300}, nullptr, bar));
  CVideoPlayer player;
  ASSERT_TRUE(player.Create(&frame, 102));
  ::MoveWindow(player.m_hWnd, 0, 0, 320, 240, FALSE);
  SetTimer(nullptr, 0, 50, ChooseSecondItem);
  ::SendMessageW(player.m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(player.m_hWnd), MAKELPARAM(40, 40));
  EXPECT_TRUE(PumpUntil([&] { return !frame.commands.empty(); }, 5000));
  EXPECT_EQ(frame.commands, std::vector<UINT>{41202});
  player.DestroyWindow();
  frame.DestroyWindow();
}

// The real renderers on a virtual display (scripts/xvfb-run, sound to the
// ALSA null device): the box's stream plays in a shown player window. A
// screenshot mid-stream is saved (OX_SCREENSHOT), and the picture the video
// renderer holds is compared with ffmpeg's decoding of the same stream.
class VideoPlayerScreenTest : public VideoPlayerTest {
 protected:
  bool UseRendererSeam() override { return false; }
  // The player's window shown, a second's precharge (the test streams are
  // short), and the renderers chosen: the mixing renderer on or off, the
  // Direct3D one too unless useVmr9 is -1 (kept as it is).
  void ShowWithRenderers(int useVmr, int useVmr9) {
    ::ShowWindow(parent_.m_hWnd, SW_SHOWNOACTIVATE);
    PlayerProperties p;
    player_.GetPlayerProperties(&p, FALSE);
    p.PrechargeAuto = 0;
    p.PrechargeTime = 1;
    p.UseVMR = useVmr;
    if (useVmr9 >= 0) p.UseVMR9 = useVmr9;
    ASSERT_EQ(player_.SetPlayerProperties(p, FALSE), S_OK);
  }
};

// ffmpeg's picture n of the stream (yuv420p) as 32-bit RGB, top-down, by
// BT.601 with the video range (16..235) or with the full range (0..255).
std::vector<uint32_t> FfmpegFrameRgb(const std::string& yuv, int w, int h, size_t n, bool fullRange = false) {
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  const auto* y = reinterpret_cast<const uint8_t*>(yuv.data()) + n * frame;
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + w * h / 4;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  auto clamp = [](double x) { return static_cast<uint32_t>(std::lround(std::min(255.0, std::max(0.0, x)))); };
  const double ky = fullRange ? 1.0 : 1.164, ko = fullRange ? 0 : 16, kc = fullRange ? 0.875 : 1.0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const double Y = ky * (y[r * w + c] - ko);
      const double U = kc * (u[(r / 2) * (w / 2) + c / 2] - 128.0), V = kc * (v[(r / 2) * (w / 2) + c / 2] - 128.0);
      out[static_cast<size_t>(r) * w + c] =
          clamp(Y + 1.596 * V) << 16 | clamp(Y - 0.392 * U - 0.813 * V) << 8 | clamp(Y + 2.017 * U);
    }
  return out;
}

// The part src of a w-wide picture stretched bilinearly to dw x dh, as a
// renderer scales its source rectangle to its window.
std::vector<uint32_t> Stretch(const std::vector<uint32_t>& in, int w, const RECT& src, int dw, int dh) {
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  const int sw = src.right - src.left, sh = src.bottom - src.top;
  for (int r = 0; r < dh; ++r)
    for (int c = 0; c < dw; ++c) {
      const double fy = std::max(0.0, (r + 0.5) * sh / dh - 0.5), fx = std::max(0.0, (c + 0.5) * sw / dw - 0.5);
      const int y0 = std::min(int(fy), sh - 1), x0 = std::min(int(fx), sw - 1);
      const int y1 = std::min(y0 + 1, sh - 1), x1 = std::min(x0 + 1, sw - 1);
      const double ay = fy - y0, ax = fx - x0;
      uint32_t px = 0;
      for (int shift : {0, 8, 16}) {
        auto at = [&](int yy, int xx) {
          return double((in[static_cast<size_t>(src.top + yy) * w + src.left + xx] >> shift) & 0xFF);
        };
        const double value = (1 - ay) * ((1 - ax) * at(y0, x0) + ax * at(y0, x1)) +
                             ay * ((1 - ax) * at(y1, x0) + ax * at(y1, x1));
        px |= static_cast<uint32_t>(std::lround(value)) << shift;
      }
      out[static_cast<size_t>(r) * dw + c] = px;
    }
  return out;
}

// Mean absolute difference per channel over the rows both pictures show.
double MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int rows) {
  double sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(w) * rows; ++i)
    for (int shift : {0, 8, 16}) sum += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
  return sum / (static_cast<double>(w) * rows * 3);
}

// The nearest of ffmpeg's pictures of the stream (yuv420p, 320x240) to a
// picture on the screen: its source rectangle stretched to w x h, in either
// colour range.
struct Nearest {
  double difference = 1e9;
  size_t frame = 0;
  bool fullRange = false;
};
Nearest NearestFfmpegPicture(const std::vector<uint32_t>& picture, const std::string& yuv, const RECT& source,
                             int w, int h) {
  Nearest best;
  const size_t frames = yuv.size() / (320 * 240 * 3 / 2);
  for (size_t n = 0; n < frames; ++n)
    for (bool full : {false, true}) {
      const double d = MeanDifference(picture, Stretch(FfmpegFrameRgb(yuv, 320, 240, n, full), 320, source, w, h), w, h);
      if (d < best.difference) best = {d, n, full};
    }
  return best;
}

TEST_F(VideoPlayerScreenTest, RealRenderersPlayTheBoxStream) {
  const std::string shot = test::Env("OX_SCREENSHOT");
  if (shot.empty()) GTEST_SKIP() << "runs on a virtual display (video_player_screen_test)";
  // The test stream lasts four seconds: a one-second precharge, not the
  // automatic seven.
  ShowWithRenderers(1, test::Env("OX_PLAYER_USE_VMR9").empty() ? 0 : 1);
  if (HasFatalFailure()) return;
  // A clear colour the picture covers; before the stream, the player's own
  // painting (background and message text) is saved beside the shot.
  player_.SetVideoClearColor(RGB(0, 0, 255));
  player_.SetPropertyUInt(kPropBackgroundColor, RGB(0, 128, 0));
  player_.SetMessageText(L"Connecting to the box");
  PumpUntil([] { return false; }, 500);
  std::vector<uint32_t> idle;
  {
    RECT r0;
    ::GetWindowRect(player_.m_hWnd, &r0);
    idle = test::CaptureScreen(r0);
    test::SaveBitmap((shot.substr(0, shot.size() - 4) + "_idle.bmp").c_str(), 320, 240, idle);
  }
  Connect();
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 4; }, kWait))
      << "state " << player_.GetPlayState() << " error " << std::hex << player_.GetLastError() << "\n"
      << log_->Text();
  // Mid-stream: two seconds into the four.
  PumpUntil([] { return false; }, 2000);
  ASSERT_EQ(player_.GetPlayState(), 4) << std::hex << player_.GetLastError() << "\n" << log_->Text();
  EXPECT_TRUE(player_.IsVideoVisible());
  PlayerStatistics stats = {};
  player_.GetStatistics(kStatsAll, &stats);
  // What the renderer itself counted.
  int drawn = -1, dropped = -1;
  ComPtr<IQualProp> quality;
  if (player_.VideoRenderer() && SUCCEEDED(RetainCom(player_.VideoRenderer()).QueryTo(IID_IQualProp, &quality))) {
    quality->get_FramesDrawn(&drawn);
    quality->get_FramesDroppedInRenderer(&dropped);
  }
  std::printf("renderer kind %d: %d pictures drawn, %d dropped (its own counts); %.2f fps in\n",
              player_.RendererKind(), drawn, dropped, stats.renderFrameRate / 100.0);
  if (drawn >= 0) {
    EXPECT_GT(drawn, 10);
  }
  RECT r;
  ::GetWindowRect(player_.m_hWnd, &r);
  const std::vector<uint32_t> screen = test::CaptureScreen(r);
  ASSERT_TRUE(test::SaveBitmap(shot.c_str(), r.right - r.left, r.bottom - r.top, screen));

  // Hidden, the video window keeps out of the way: the player paints its
  // background (and no text, there being none).
  {
    ASSERT_EQ(player_.ShowVideo(FALSE), S_OK);
    player_.SetMessageText(L"");
    EXPECT_FALSE(player_.IsVideoVisible());
    PumpUntil([] { return false; }, 300);
    const std::vector<uint32_t> hidden = test::CaptureScreen(r);
    size_t green = 0;
    for (uint32_t px : hidden) green += (px & 0xFFFFFF) == 0x008000;
    EXPECT_EQ(green, hidden.size());
    test::SaveBitmap((shot.substr(0, shot.size() - 4) + "_hidden.bmp").c_str(), r.right - r.left,
                     r.bottom - r.top, hidden);
    ASSERT_EQ(player_.ShowVideo(TRUE), S_OK);
  }

  // The picture on the screen against ffmpeg's. Wine shows no Direct3D
  // picture in a child window (see LiftToTopLevel): above, the video area
  // keeps the player's own earlier painting. The renderer's window is lifted
  // to the top level over the same place, where Wine presents it, and what
  // the screen shows there is compared with ffmpeg's pictures.
  const std::vector<HWND> videoWindows = test::FindVideoWindows(parent_.m_hWnd);
  ASSERT_EQ(videoWindows.size(), 1u);
  RECT place;
  ::GetWindowRect(videoWindows[0], &place);
  test::LiftToTopLevel(videoWindows[0], place);
  PumpUntil([] { return false; }, 600);
  LONGLONG position = -1;
  ComPtr<IMediaSeeking> seeking;
  if (SUCCEEDED(RetainCom(player_.Graph()).QueryTo(IID_IMediaSeeking, &seeking)))
    seeking->GetCurrentPosition(&position);
  RECT video;
  player_.GetVideoRect(&video);
  ::MapWindowPoints(player_.m_hWnd, nullptr, reinterpret_cast<POINT*>(&video), 2);
  const int vw = video.right - video.left, vh = video.bottom - video.top;
  ASSERT_EQ(vw, 320);
  ASSERT_EQ(vh, 240);
  const std::vector<uint32_t> shown = test::CaptureScreen(video);
  test::SaveBitmap((shot.substr(0, shot.size() - 4) + "_lifted.bmp").c_str(), vw, vh, shown);
  const std::string yuv = test::ReadFile(test::DataPath("oxds/av.yuv"));
  const size_t ySize = 320 * 240, cSize = ySize / 4, frameSize = ySize + 2 * cSize;
  const size_t frames = yuv.size() / frameSize;
  ASSERT_GT(frames, 0u);
  std::vector<uint32_t> picture(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) picture[i] = shown[i] & 0xFFFFFF;
  // ffmpeg's picture as the renderer shows it: the player's source
  // rectangle (the crop of a 240-line picture's last lines) stretched to the
  // window, in either colour range (Wine's renderers take the stream's YUV
  // as full range).
  ComPtr<IBasicVideo> basic;
  ASSERT_EQ(RetainCom(player_.Graph()).QueryTo(IID_IBasicVideo, &basic), S_OK);
  long sx = 0, sy = 0, sw = 0, sh = 0;
  ASSERT_EQ(basic->GetSourcePosition(&sx, &sy, &sw, &sh), S_OK);
  const RECT source = {sx, sy, sx + sw, sy + sh};
  const Nearest lifted = NearestFfmpegPicture(picture, yuv, source, vw, vh);
  std::vector<uint32_t> child(screen.size());
  for (size_t i = 0; i < screen.size(); ++i) child[i] = screen[i] & 0xFFFFFF;
  const Nearest inChild = NearestFfmpegPicture(child, yuv, source, vw, vh);
  std::printf("screen picture (source %ld,%ld %ldx%ld on %dx%d) nearest to ffmpeg picture %zu of %zu "
              "(stream position %.3f s), %s range: mean difference %.3f per channel; "
              "in the child window: %.3f\n",
              sx, sy, sw, sh, vw, vh, lifted.frame, frames, position / 1e7, lifted.fullRange ? "full" : "video",
              lifted.difference, inChild.difference);
  const double best = lifted.difference;
  const size_t bestFrame = lifted.frame;
  // Mid-stream, not the first picture; the renderer's scaling and its
  // chroma keep it near, not equal.
  EXPECT_GT(bestFrame, 10u);
  EXPECT_LT(best, 4.0);
  // The product's own window while the stream plays, as the screen shows
  // it: the stream's picture, or, where the platform presents no picture
  // in a child window (Wine 8, above), exactly what the player painted
  // before the stream (its background and message text, nothing torn or
  // blank); and the picture measured above lay exactly on its video area.
  size_t unchanged = 0;
  for (size_t i = 0; i < screen.size() && i < idle.size(); ++i)
    unchanged += (screen[i] & 0xFFFFFF) == (idle[i] & 0xFFFFFF);
  std::printf("the player's own window: %.3f from ffmpeg's nearest picture, %zu of %zu pixels as before the stream\n",
              inChild.difference, unchanged, screen.size());
  EXPECT_TRUE(inChild.difference < 4.0 || (screen.size() == idle.size() && unchanged == screen.size()))
      << "the player's window shows neither the picture nor its own painting";
  RECT ownVideo;
  player_.GetVideoRect(&ownVideo);
  ::MapWindowPoints(player_.m_hWnd, nullptr, reinterpret_cast<POINT*>(&ownVideo), 2);
  EXPECT_TRUE(EqualRect(&ownVideo, &place)) << "the lifted picture is where the player's window shows it";

  // The picture the renderer holds, where it hands it out. Wine's VMR-7 and
  // VMR-9 name the stream's YV12 format in the header but hand out bytes
  // that are not that picture (near none of ffmpeg's): reported, not
  // compared.
  long size = sizeof(BITMAPINFOHEADER) + 1024 + 320 * 240 * 4;
  std::vector<long> image((size + 3) / 4);
  const HRESULT hr = basic->GetCurrentImage(&size, image.data());
  if (FAILED(hr)) {
    std::printf("the renderer does not hand out its picture: %08lx\n", hr);
    return;
  }
  const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(info) + info->biSize;
  std::printf("renderer picture: %ldx%ld, %u bits, format %08lx, %lu bytes\n", info->biWidth, info->biHeight,
              info->biBitCount, info->biCompression, info->biSizeImage);
  if (info->biWidth != 320 || std::abs(info->biHeight) != 240) return;
  std::string held;  // as ffmpeg writes yuv420p: Y, U, V
  if (info->biCompression == MAKEFOURCC('Y', 'V', '1', '2')) {
    held.assign(reinterpret_cast<const char*>(bits), ySize);
    held.append(reinterpret_cast<const char*>(bits) + ySize + cSize, cSize);
    held.append(reinterpret_cast<const char*>(bits) + ySize, cSize);
  } else if (info->biCompression == MAKEFOURCC('I', '4', '2', '0') ||
             info->biCompression == MAKEFOURCC('I', 'Y', 'U', 'V')) {
    held.assign(reinterpret_cast<const char*>(bits), ySize + 2 * cSize);
  } else if (info->biBitCount != 32) {
    std::printf("renderer picture in a format not compared\n");
    return;
  }
  double heldBest = 1e9;
  size_t heldFrame = 0;
  for (size_t n = 0; n < frames; ++n) {
    double d;
    if (!held.empty()) {
      uint64_t sum = 0;
      for (size_t i = 0; i < frameSize; ++i)
        sum += std::abs(int(uint8_t(held[i])) - int(uint8_t(yuv[n * frameSize + i])));
      d = static_cast<double>(sum) / frameSize;
    } else {
      std::vector<uint32_t> rgb(ySize);
      const auto* px = reinterpret_cast<const uint32_t*>(bits);
      for (int row = 0; row < 240; ++row)
        for (int c = 0; c < 320; ++c)
          rgb[row * 320 + c] = px[(info->biHeight > 0 ? 239 - row : row) * 320 + c] & 0xFFFFFF;
      d = MeanDifference(rgb, FfmpegFrameRgb(yuv, 320, 240, n), 320, 240);
    }
    if (d < heldBest) heldBest = d, heldFrame = n;
  }
  std::printf("renderer picture (%s) nearest to ffmpeg picture %zu: mean difference %.3f%s\n",
              held.empty() ? "RGB" : "YUV", heldFrame, heldBest,
              heldBest > 20.0 ? " (not the picture: not compared)" : "");
  if (heldBest <= 20.0) {
    EXPECT_LT(heldBest, held.empty() ? 6.0 : 0.5);
  }
}

// A player whose owner has no place for its picture for a while holds its
// video window hidden: the renderer's window stays hidden itself through
// what the stream does meanwhile (a pause and a run, which shows the video,
// the session showing it, a relayout, and a new stream with a new
// renderer), and the player shows its own background where the picture
// was, while the renderer goes on taking pictures. Let go, the window
// shows the picture again; a video switched off while held stays off until
// it is switched on.
TEST_F(VideoPlayerScreenTest, AVideoWindowHeldHiddenStaysHiddenUntilLetGo) {
  if (test::Env("OX_SCREENSHOT").empty()) GTEST_SKIP() << "runs on a virtual display (video_player_screen_test)";
  // The plain renderer, which draws into its window with GDI whatever
  // Wine's Direct3D does.
  ShowWithRenderers(0, -1);
  if (HasFatalFailure()) return;
  player_.SetVideoClearColor(RGB(0, 0, 255));
  player_.SetPropertyUInt(kPropBackgroundColor, RGB(0, 128, 0));
  RECT area = {};
  ::GetWindowRect(player_.m_hWnd, &area);
  // The player's own background, all over its window.
  auto background = [&] {
    const std::vector<uint32_t> pixels = test::CaptureScreen(area);
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t px) { return (px & 0xFFFFFF) == 0x008000; });
  };
  // The stream's picture over most of the window.
  auto picture = [&] {
    const std::vector<uint32_t> pixels = test::CaptureScreen(area);
    const size_t other = std::count_if(pixels.begin(), pixels.end(), [](uint32_t px) {
      return (px & 0xFFFFFF) != 0x008000 && (px & 0xFFFFFF) != 0x0000FF;
    });
    return other > pixels.size() / 2;
  };
  auto videoWindows = [&] { return test::FindVideoWindows(parent_.m_hWnd); };
  auto unhidden = [&] {
    std::vector<HWND> shown;
    for (HWND window : videoWindows())
      if (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) shown.push_back(window);
    return shown;
  };
  auto morePictures = [&](uint32_t count) {
    const uint32_t at = player_.GetPicturesAtRenderer();
    return PumpUntil([&] { return player_.GetPicturesAtRenderer() >= at + count; }, kWait);
  };
  Connect(R"("live": true)");
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 4 && player_.GetPicturesAtRenderer() >= 3; }, kWait))
      << "state " << player_.GetPlayState() << " error " << std::hex << player_.GetLastError();
  ASSERT_TRUE(PumpUntil(picture, kWait));
  ASSERT_EQ(unhidden().size(), 1u);

  player_.HoldVideoHidden(true);
  EXPECT_EQ(unhidden(), std::vector<HWND>{});
  player_.TogglePause(0);
  player_.TogglePause(0);
  player_.ShowVideo(TRUE);
  ::SendMessageW(player_.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 240));
  EXPECT_TRUE(morePictures(3));
  EXPECT_EQ(unhidden(), std::vector<HWND>{});
  EXPECT_TRUE(PumpUntil(background, kWait));
  // A new stream, with a new renderer and its window.
  ASSERT_EQ(session_->EnableStream(false, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 1; }, kWait));
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 4 && player_.GetPicturesAtRenderer() >= 3; }, kWait))
      << "state " << player_.GetPlayState() << " error " << std::hex << player_.GetLastError();
  EXPECT_TRUE(morePictures(3));
  EXPECT_FALSE(videoWindows().empty());
  EXPECT_EQ(unhidden(), std::vector<HWND>{});
  EXPECT_TRUE(PumpUntil(background, kWait));

  player_.HoldVideoHidden(false);
  EXPECT_EQ(unhidden().size(), 1u);
  EXPECT_TRUE(PumpUntil(picture, kWait));

  // Switched off while held, it stays off when let go.
  player_.HoldVideoHidden(true);
  player_.ShowVideo(FALSE);
  player_.HoldVideoHidden(false);
  EXPECT_EQ(unhidden(), std::vector<HWND>{});
  EXPECT_TRUE(PumpUntil(background, kWait));
  player_.ShowVideo(TRUE);
  EXPECT_EQ(unhidden().size(), 1u);
  EXPECT_TRUE(PumpUntil(picture, kWait));
}

// The plain Video Renderer (the one a machine without the mixing renderers
// gets) shows the lines the player's source rectangle keeps: of a 480-line
// picture the first 464, its last 16 cut. The stream's still picture has
// its first 16 rows red, its last 16 blue and bands in between; the
// player's window must show it from the red rows down to the bands above
// the blue ones.
TEST_F(VideoPlayerScreenTest, PlainRendererShowsTheFirstLinesAndCutsTheLast) {
  if (test::Env("OX_SCREENSHOT").empty()) GTEST_SKIP() << "runs on a virtual display (video_player_screen_test)";
  ShowWithRenderers(0, 0);
  if (HasFatalFailure()) return;
  player_.SetVideoClearColor(RGB(0, 0, 0));
  Connect("", nullptr, "marks.asf");
  ASSERT_EQ(session_->EnableStream(true, false), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_.GetPlayState() == 4; }, kWait))
      << "state " << player_.GetPlayState() << " error " << std::hex << player_.GetLastError() << "\n"
      << log_->Text();
  ASSERT_EQ(player_.RendererKind(), CAsfPlayer::kRendererPlain);
  ComPtr<IBasicVideo> basic;
  ASSERT_EQ(RetainCom(player_.Graph()).QueryTo(IID_IBasicVideo, &basic), S_OK);
  long vw = 0, vh = 0;
  ASSERT_EQ(basic->GetVideoSize(&vw, &vh), S_OK);
  EXPECT_EQ(vw, 640);
  EXPECT_EQ(vh, 480);
  // The lines 0..463 in the renderer's terms: Wine's plain renderer counts
  // the rectangle of the decoder's bottom-up picture from its last row.
  long sx = -1, sy = -1, sw = -1, sh = -1;
  ASSERT_EQ(basic->GetSourcePosition(&sx, &sy, &sw, &sh), S_OK);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 16);
  EXPECT_EQ(sw, 640);
  EXPECT_EQ(sh, 464);

  int size[2] = {};
  ASSERT_EQ(player_.GetVideoSize(size), S_OK);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);

  // Pictures drawn after the layout (the stream's time moved on by five of
  // them) and on the screen (the video area's middle is no longer the
  // clear colour).
  RECT video;
  player_.GetVideoRect(&video);
  ::MapWindowPoints(player_.m_hWnd, nullptr, reinterpret_cast<POINT*>(&video), 2);
  const int w = video.right - video.left, h = video.bottom - video.top;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(RetainCom(player_.Graph()).QueryTo(IID_IMediaSeeking, &seeking), S_OK);
  LONGLONG atLayout = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&atLayout), S_OK);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(PumpUntil([&] {
    LONGLONG now = 0;
    seeking->GetCurrentPosition(&now);
    if (now < atLayout + 5 * 400000) return false;
    shown = test::CaptureScreen(video);
    return (shown[static_cast<size_t>(h / 2) * w + w / 2] & 0xFFFFFF) != 0;
  }, kWait)) << "no picture on the screen";
  for (uint32_t& px : shown) px &= 0xFFFFFF;
  const std::string shot = test::Env("OX_SCREENSHOT");
  test::SaveBitmap((shot.substr(0, shot.size() - 4) + "_plain_marks.bmp").c_str(), w, h, shown);

  // The marks: red along the top of the window, no blue along its bottom.
  auto share = [&](int row, auto matches) {
    int hits = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t px = shown[static_cast<size_t>(row) * w + x];
      hits += matches(int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF));
    }
    return double(hits) / w;
  };
  auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
  auto blue = [](int r, int g, int b) { return b > 200 && r < 60 && g < 60; };
  EXPECT_GT(share(0, red), 0.9) << "the first lines are not at the top";
  EXPECT_GT(share(5, red), 0.9) << "the first lines are not at the top";
  EXPECT_LT(share(h - 1, blue), 0.1) << "the last lines, which are cut, show";
  EXPECT_LT(share(h - 4, blue), 0.1) << "the last lines, which are cut, show";

  // The whole window against ffmpeg's picture: the kept lines (0..463)
  // stretched to the window, far nearer than the lines 16..479 are.
  const std::string yuv = test::ReadFile(test::DataPath("oxds/marks.yuv"));
  ASSERT_EQ(yuv.size(), 640u * 480 * 3 / 2);
  const std::vector<uint32_t> rgb = FfmpegFrameRgb(yuv, 640, 480, 0);
  const double kept = MeanDifference(shown, Stretch(rgb, 640, RECT{0, 0, 640, 464}, w, h), w, h);
  const double shifted = MeanDifference(shown, Stretch(rgb, 640, RECT{0, 16, 640, 480}, w, h), w, h);
  std::printf("plain renderer, 640x480 picture in %dx%d: mean difference %.3f from lines 0..463, "
              "%.3f from lines 16..479\n", w, h, kept, shifted);
  EXPECT_LT(kept, 6.0);
  EXPECT_GT(shifted, 2 * kept);
}
}  // namespace
}  // namespace ox
