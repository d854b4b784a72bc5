// The player under Wine, headless: OXDS.ax loaded from the program folder,
// Wine's filter graph, DMO wrapper, Sample Grabber and Null Renderer in the
// renderers' places; a file and the fake box's stream, asked for by a
// session of the fake box.
#include "core/playback/graph/asf_player.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/testing/text_log.h"
#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/log/log.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/playback/presentation/presented_player.h"
#include "core/transport/stream_request.h"
#include "filters/asf/asf_ffmpeg_fixtures.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

constexpr int kWait = 30000;
constexpr int kWidth = 320, kHeight = 240, kFrames = 100;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr HRESULT kReaderStoppedCode = static_cast<HRESULT>(0x93300002);
constexpr HRESULT kReaderStartedCode = static_cast<HRESULT>(0x93300003);

std::string Media(const std::string& name) { return test::DataPath("oxds/" + name); }

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The AAC frames of an ADTS file.
size_t AdtsFrameCount(const std::string& bytes) {
  size_t at = 0, n = 0;
  while (at + 7 <= bytes.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    size_t len = ((p[3] & 3u) << 11) | (p[4] << 3) | (p[5] >> 5);
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0 || len < 7 || at + len > bytes.size()) break;
    at += len;
    ++n;
  }
  return n;
}

// Records what the player tells its advice sink.
class RecordingSink : public IAsfPlayerAdviceSink {
 public:
  void OnPlayerEvent(IStreamPlayer*, int event, int value) override {
    events.push_back({event, value});
  }
  int Count(int kind) const {
    int n = 0;
    for (auto& e : events) n += e.first == kind;
    return n;
  }
  std::vector<int> Errors() const {
    std::vector<int> v;
    for (auto& e : events)
      if (e.first == kAsfEventError) v.push_back(e.second);
    return v;
  }
  std::vector<std::pair<int, int>> events;
};

// Runs its action once unless disarmed (destroyed) within the time: a poll
// that does not end by itself is ended that way, and the test fails on
// Fired() instead of hanging the run.
class Watchdog {
 public:
  Watchdog(DWORD ms, std::function<void()> action)
      : ms_(ms), action_(std::move(action)), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* w = static_cast<Watchdog*>(p);
          if (WaitForSingleObject(w->done_, w->ms_) == WAIT_TIMEOUT) {
            w->fired_ = true;
            w->action_();
          }
          return 0;
        },
        this, 0, nullptr);
  }
  ~Watchdog() {
    SetEvent(done_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(done_);
  }
  bool Fired() const { return fired_; }

 private:
  DWORD ms_;
  std::function<void()> action_;
  HANDLE done_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> fired_{false};
};

// A class object that refuses to make its objects (registered in place of
// a platform class that is not there).
class CRefusingFactory final : public ComObject<CRefusingFactory, IClassFactory> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CRefusingFactory, IClassFactory>(IID_IClassFactory)};
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override {
    *out = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// A hidden top-level window for the player to live in.
class HostWindow : public CWnd {
 public:
  HostWindow() { Make(); }
  void Make() {
    const wchar_t* cls = RegisterWndClass(0);
    CreateEx(0, cls, L"player host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr);
  }
  ~HostWindow() override {
    if (m_hWnd) DestroyWindow();
  }
  // The test's handler of one private message.
  UINT privateMessage = 0;
  std::function<void()> onPrivate;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != privateMessage || !onPrivate) return CWnd::OnMessage(message, wParam, lParam);
    onPrivate();
    return 0;
  }
};

class AsfPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The DMO wrapper creates the decoders by class id: register them.
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, n);
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"OXDS.ax";
    HMODULE module = LoadLibraryW(dll.c_str());
    ASSERT_NE(module, nullptr);
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }

  void TearDown() override { SetDebugLog(nullptr); }

  void SetUp() override {
    SetDebugLog(log_.Get());
    yuv_ = test::ReadFile(Media("av.yuv"));
    ASSERT_EQ(yuv_.size(), kFrameBytes * kFrames);
    audioFrames_ = AdtsFrameCount(test::ReadFile(Media("tone.aac")));
    ASSERT_GT(audioFrames_, 150u);
  }

  // A player in the host window, telling sink_. Files play without a
  // precharge: the reader's buffering at a file's end is not what these
  // tests are about (the box's stream keeps the player's default).
  void MakePlayer(uint32_t prechargeMs = 0, std::unique_ptr<CAsfPlayer> player = nullptr) {
    player_ = player ? std::move(player) : std::make_unique<CAsfPlayer>();
    player_->Props().prechargeMs = prechargeMs;
    // A fresh prefix starts its desktop with the first windows: give it time.
    for (int i = 0; i < 20 && !host_.m_hWnd; ++i) {
      PumpUntil([] { return false; }, 500);
      host_.Make();
    }
    ASSERT_NE(host_.m_hWnd, nullptr);
    bool made = false;
    for (int i = 0; i < 20 && !(made = player_->Create(WS_VISIBLE, &host_, 100)); ++i)
      PumpUntil([] { return false; }, 500);
    ASSERT_TRUE(made) << ::GetLastError();
    player_->SetAdviceSink(&sink_);
  }

  PlayerOpenParams FileParams() {
    PlayerOpenParams p;
    p.filePath = Wide(Media("av.asf"));
    return p;
  }

  uint32_t Phase() { return player_->StateWord() & kPhaseMask; }

  bool WaitPhase(uint32_t phase, int ms = kWait) {
    return PumpUntil([&] { return Phase() == phase; }, ms);
  }

  // Every picture (or the first count) equals ffmpeg's (the pictures come
  // as YV12: V before U).
  void ExpectPicturesBitExact(int count = kFrames) {
    std::vector<std::string> frames = renderers_.video.Samples();
    if (count == kFrames) ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    ASSERT_GE(frames.size(), static_cast<size_t>(count));
    const size_t y = kWidth * kHeight, c = y / 4;
    int mismatches = 0;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(frames[i].size(), kFrameBytes) << "frame " << i;
      const char* got = frames[i].data();
      const char* ref = yuv_.data() + i * kFrameBytes;
      bool same = std::memcmp(got, ref, y) == 0 && std::memcmp(got + y, ref + y + c, c) == 0 &&
                  std::memcmp(got + y + c, ref + y, c) == 0;
      if (!same && ++mismatches < 5) ADD_FAILURE() << "frame " << i << " differs from ffmpeg's";
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Both paths delivered everything.
  bool WaitEverything(int ms = 60000) {
    return PumpUntil(
        [&] {
          return renderers_.video.Count() >= static_cast<size_t>(kFrames) &&
                 renderers_.audio.TotalBytes() >= audioFrames_ * 4096;
        },
        ms);
  }

  ComPtr<test::TextLog> log_ = make_com<test::TextLog>();
  HostWindow host_;
  test::CGrabberRenderers renderers_;
  RecordingSink sink_;
  std::unique_ptr<CAsfPlayer> player_;
  std::string yuv_;
  size_t audioFrames_ = 0;
};

TEST_F(AsfPlayerTest, PlaysAFileToTheEndBitExact) {
  // No sound device when the player is made: building the graph adds the
  // audio renderer. The default video decoder choice (the platform's WMV
  // object, not there under Wine) does not stop the player either.
  renderers_.audioFailures = 2;
  MakePlayer();
  ASSERT_EQ(player_->MakeGraph(), S_OK);
  ASSERT_NE(player_->Graph(), nullptr);
  EXPECT_EQ(player_->AudioRenderer(), nullptr);
  EXPECT_EQ(player_->Props().h264Decoder, 0);

  ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
  EXPECT_EQ(player_->Open(FileParams(), 0), E_FAIL);  // one stream at a time
  ASSERT_TRUE(WaitPhase(kPhaseRunning));
  EXPECT_NE(player_->AudioRenderer(), nullptr);
  EXPECT_EQ(player_->Props().h264Decoder, 1);  // chosen from the stream's format
  EXPECT_EQ(player_->GetPlayState(), kPlayStateFile);
  ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() > 10; }, kWait));
  PlayerStatistics stats{};
  EXPECT_EQ(player_->GetStatistics(kStatsAll, &stats), S_OK);
  EXPECT_EQ(stats.h264Decoder, 1u);
  EXPECT_GT(stats.packetCount, 0u);
  EXPECT_EQ(stats.playbackRate, 1.0);
  ASSERT_TRUE(WaitEverything());
  ExpectPicturesBitExact();
  EXPECT_EQ(renderers_.audio.TotalBytes(), audioFrames_ * 4096);
  // The end of the file's data ends playback.
  ASSERT_TRUE(PumpUntil([&] { return Phase() == kPhaseClosed; }, kWait));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x93300005)});
  EXPECT_EQ(renderers_.video.Count(), static_cast<size_t>(kFrames));
  EXPECT_GE(sink_.Count(kAsfEventHeader), 1);
  EXPECT_GE(sink_.Count(kAsfEventState), 3);
  EXPECT_EQ(player_->Close(0), E_FAIL);  // nothing open
}

TEST_F(AsfPlayerTest, WithoutASoundDeviceThePicturePlaysAlone) {
  // No audio renderer can be made at all (neither DirectSound nor wave-out,
  // as on a machine without a sound device): every picture of the file
  // still reaches the video renderer, the sound's pin stays unconnected,
  // one log line says so, and only the file's end is reported.
  renderers_.audioFailures = 1000;
  MakePlayer();
  const size_t logged = log_->Text().size();
  ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
  ASSERT_TRUE(WaitPhase(kPhaseRunning)) << "errors reported: " << sink_.Errors().size();
  EXPECT_EQ(player_->AudioRenderer(), nullptr);
  EXPECT_TRUE(player_->PlaysWithoutSound());
  ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() >= static_cast<size_t>(kFrames); }, 60000));
  ExpectPicturesBitExact();
  EXPECT_EQ(renderers_.audio.TotalBytes(), 0u);
  const std::string text = log_->Text().substr(logged);
  const std::string line = "the picture plays without sound";
  const size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
  ASSERT_TRUE(WaitPhase(kPhaseClosed));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x93300005)});
  EXPECT_FALSE(player_->PlaysWithoutSound());
  // With a sound device again the next stream plays its sound.
  renderers_.audioFailures = 0;
  ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
  ASSERT_TRUE(WaitPhase(kPhaseRunning));
  EXPECT_FALSE(player_->PlaysWithoutSound());
  EXPECT_NE(player_->AudioRenderer(), nullptr);
}

TEST_F(AsfPlayerTest, AMixingRendererThatCannotConnectGivesWayToThePlainOne) {
  // Both mixing renderers are wanted, and each is made and added but
  // refuses the pictures at connect: the plain renderer takes the path.
  renderers_.mixersRefuseConnect = true;
  MakePlayer();
  player_->Props().useVMR = 1;
  player_->Props().useVMR9 = 1;
  const size_t logged = log_->Text().size();
  ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
  ASSERT_TRUE(WaitEverything()) << "errors reported: " << sink_.Errors().size();
  EXPECT_GE(renderers_.refusingMixersMade, 1);
  EXPECT_EQ(player_->RendererKind(), CAsfPlayer::kRendererPlain);
  EXPECT_EQ(player_->StateWord() & kStateVmr9, 0u);
  EXPECT_NE(log_->Text().find("the plain Video Renderer instead", logged), std::string::npos);
  ExpectPicturesBitExact();
  ASSERT_TRUE(WaitPhase(kPhaseClosed));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x93300005)});
}

TEST_F(AsfPlayerTest, RefusedPictureValuesAreLoggedAndTheFilePlaysToTheEnd) {
  // A valid colour record is stored; the renderer made for the stream has a
  // VMR-9's picture values and refuses them (its range, or the values).
  const ProcAmpRecord record{0, 6000, 5000, 4000, 5000};
  struct Case {
    int refusal;
    const char* logged;
  } cases[] = {
      {test::CGrabberRenderers::kMixerRefusesRange, "Picture values not applied: 80004001"},
      {test::CGrabberRenderers::kMixerRefusesSet, "Picture values not applied: 80004005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    renderers_.mixerRefusal = test::CGrabberRenderers::kMixerNone;
    renderers_.video.Clear();
    renderers_.audio.Clear();
    sink_.events.clear();
    auto made = std::make_unique<CPresentedPlayer>();
    CPresentedPlayer* presented = made.get();
    MakePlayer(0, std::move(made));
    EXPECT_EQ(presented->ApplyProcAmp(record), S_OK);
    EXPECT_EQ(presented->GetProcAmp(), record);
    renderers_.mixerRefusal = c.refusal;
    const int calls = renderers_.mixerCalls;
    const size_t logged = log_->Text().size();
    ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
    ASSERT_TRUE(WaitEverything()) << "errors reported: " << sink_.Errors().size();
    EXPECT_GT(renderers_.mixerCalls, calls);  // building asked the renderer
    EXPECT_NE(log_->Text().find(c.logged, logged), std::string::npos);
    ExpectPicturesBitExact();
    EXPECT_EQ(renderers_.audio.TotalBytes(), audioFrames_ * 4096);
    // Only the end of the file's data ends playback.
    ASSERT_TRUE(WaitPhase(kPhaseClosed));
    EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x93300005)});
    player_.reset();
  }
}

TEST_F(AsfPlayerTest, StatePollsEndWhenAFilterNeverCompletesItsChange) {
  MakePlayer();
  ASSERT_EQ(player_->MakeGraph(), S_OK);
  ComPtr<test::CStallingFilter> stall = make_com<test::CStallingFilter>();
  ASSERT_EQ(player_->Graph()->AddFilter(stall.Get(), L"test stall"), S_OK);
  // Posted while the player polls for the pause: handled once it gives up.
  bool handled = false;
  host_.privateMessage = WM_APP + 6;
  host_.onPrivate = [&] { handled = true; };
  stall->onFirstStall = [&] { host_.PostMessage(WM_APP + 6); };
  {
    // Far above the player's bound; ends a poll without one.
    Watchdog watchdog(90000, [&] { stall->Finish(); });
    ASSERT_EQ(player_->Open(FileParams(), kPlayerStartPaused), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return handled && Phase() == kPhasePausedStart; }, 180000));
    const bool fired = watchdog.Fired();
    EXPECT_FALSE(fired) << "the poll for the pause state has no bound";
    EXPECT_GT(stall->stalledPolls, 1);  // asked again, a bounded number of times
    EXPECT_TRUE(sink_.Errors().empty());
    EXPECT_EQ(player_->Close(0), S_OK);
    EXPECT_EQ(Phase(), kPhaseClosed);
    if (!fired) EXPECT_FALSE(watchdog.Fired()) << "closing waited for the stalled filter";
  }
  stall->onFirstStall = nullptr;
}

TEST_F(AsfPlayerTest, WithoutACaptureGraphBuilderNothingOpens) {
  // The platform's capture-graph builder cannot be made while the player
  // makes its base graph: whether that is asked for early or comes with the
  // first open, nothing opens, then or later.
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "graph made early" : "graph made by the first open");
    ComPtr<CRefusingFactory> refusing = make_com<CRefusingFactory>();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_CaptureGraphBuilder2, refusing.Get(),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    MakePlayer();
    if (early) EXPECT_EQ(player_->MakeGraph(), E_NOINTERFACE);
    else EXPECT_EQ(player_->Open(FileParams(), 0), E_NOINTERFACE);
    CoRevokeClassObject(cookie);
    ASSERT_NE(player_->Graph(), nullptr);
    ASSERT_EQ(player_->Open(FileParams(), 0), E_NOINTERFACE);
    EXPECT_EQ(Phase(), kPhaseClosed);
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(Phase(), kPhaseClosed);
    EXPECT_EQ(renderers_.video.Count(), 0u);
    player_.reset();
  }
}

TEST_F(AsfPlayerTest, SettingsGivenBeforeTheGraphIsMadeChooseItsFilters) {
  // A player is made with nothing of DirectShow: no graph, no renderer.
  // The renderer, decoder and picture settings it gets meanwhile are taken
  // as they are and chosen from when the graph is made.
  renderers_.mixersRefuseConnect = true;
  auto made = std::make_unique<CPresentedPlayer>();
  CPresentedPlayer* presented = made.get();
  MakePlayer(0, std::move(made));
  EXPECT_FALSE(player_->IsGraphMade());
  EXPECT_EQ(player_->Graph(), nullptr);
  EXPECT_EQ(player_->VideoRenderer(), nullptr);
  EXPECT_EQ(renderers_.audioCreated.load(), 0);
  EXPECT_EQ(presented->SetPropertyInt(kPropUseVMR, 1), S_OK);
  EXPECT_EQ(presented->SetPropertyInt(kPropUseVMR9, 1), S_OK);
  EXPECT_EQ(presented->SetPropertyInt(kPropH264Decoder, 1), S_OK);
  EXPECT_EQ(presented->SetPropertyInt(kPropUseVMR9, 0, 2), 0);  // takes effect at once
  const ProcAmpRecord record{0, 6000, 5000, 4000, 5000};
  EXPECT_EQ(presented->ApplyProcAmp(record), S_OK);
  EXPECT_EQ(renderers_.refusingMixersMade.load(), 0);

  ASSERT_EQ(player_->MakeGraph(), S_OK);
  EXPECT_TRUE(player_->IsGraphMade());
  ASSERT_NE(player_->Graph(), nullptr);
  // The VMR-9 the settings asked for, the sound device's renderer.
  EXPECT_EQ(renderers_.refusingMixersMade.load(), 1);
  EXPECT_NE(player_->StateWord() & kStateVmr9, 0u);
  EXPECT_NE(player_->VideoRenderer(), nullptr);
  EXPECT_EQ(renderers_.audioCreated.load(), 1);
  EXPECT_EQ(player_->MakeGraph(), S_OK);  // once
  EXPECT_EQ(renderers_.audioCreated.load(), 1);
  // From now on a renderer change waits for the next stream.
  EXPECT_EQ(presented->SetPropertyInt(kPropUseVMR9, 0, 2), 1);
  EXPECT_EQ(presented->GetProcAmp(), record);

  // The stream plays through the plain renderer the mixer gives way to,
  // with the picture values asked of the renderer made for it.
  const int calls = renderers_.mixerCalls;
  renderers_.mixerRefusal = test::CGrabberRenderers::kMixerRefusesSet;
  ASSERT_EQ(player_->Open(FileParams(), 0), S_OK);
  ASSERT_TRUE(WaitEverything()) << "errors reported: " << sink_.Errors().size();
  EXPECT_GT(renderers_.mixerCalls, calls);
  EXPECT_EQ(player_->RendererKind(), CAsfPlayer::kRendererPlain);
  ExpectPicturesBitExact();
  ASSERT_TRUE(WaitPhase(kPhaseClosed));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x93300005)});
}

TEST_F(AsfPlayerTest, KeyReachesTheReaderAtEveryOpenAndIsNeverLogged) {
  const BYTE key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::string clear = test::ReadFile(Media("av.asf"));
  asf::test::Bytes enciphered =
      asf::test::EncipherAsf(asf::test::Bytes(clear.begin(), clear.end()), key);
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  PlayerOpenParams p;
  p.filePath = std::wstring(dir) + L"ox_player_keyed.asf";
  test::WriteWholeFile(p.filePath, std::string(enciphered.begin(), enciphered.end()));
  MakePlayer();
  ASSERT_EQ(player_->SetKey(key, 16), S_OK);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    renderers_.video.Clear();
    renderers_.audio.Clear();
    ASSERT_EQ(player_->Open(p, 0), S_OK);
    // Deciphered: the pictures are ffmpeg's (without the key the decoder
    // gets garbage from the first key frame on).
    ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() >= 50; }, 60000));
    ExpectPicturesBitExact(50);
    player_->Close(0);
  }
  const std::string log = log_->Text();
  EXPECT_FALSE(log.empty());
  for (const char* form : {"1032547698BADCFE", "1032547698badcfe", "10 32 54 76"})
    EXPECT_EQ(log.find(form), std::string::npos) << form;
  DeleteFileW(p.filePath.c_str());
}

TEST_F(AsfPlayerTest, OpenChecksItsArguments) {
  MakePlayer();
  PlayerOpenParams p;
  p.network = TRUE;
  EXPECT_EQ(player_->Open(p, 0), E_INVALIDARG);
  p.network = FALSE;
  EXPECT_EQ(player_->Open(p, 0), E_INVALIDARG);
  EXPECT_EQ(player_->Open(FileParams(), kPlayerCheckOnly), S_OK);
  EXPECT_EQ(Phase(), kPhaseClosed);
  EXPECT_EQ(player_->TogglePause(0), E_FAIL);
  EXPECT_EQ(player_->FlushStreamBuffer(0), E_NOINTERFACE);
  EXPECT_EQ(player_->SetKey(nullptr, 8), E_INVALIDARG);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(AsfPlayerTest, UnopenableFileIsReportedOnce) {
  MakePlayer();
  PlayerOpenParams p;
  p.filePath = L"Z:\\no\\such\\file.asf";
  ASSERT_EQ(player_->Open(p, 0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, kWait));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(sink_.Errors().size(), 1u);
  EXPECT_EQ(Phase(), kPhaseClosed);
}

TEST_F(AsfPlayerTest, GraphEventsAreAnswered) {
  MakePlayer();
  auto notify = [&](long code) {
    ComPtr<IMediaEventSink> events;
    ASSERT_EQ(ComPtr<IGraphBuilder>::Retain(player_->Graph()).QueryTo(IID_IMediaEventSink, &events),
              S_OK);
    ASSERT_EQ(events->Notify(code, 0, 0), S_OK);
  };
  auto openPaused = [&] {
    sink_.events.clear();
    ASSERT_EQ(player_->Open(FileParams(), kPlayerStartPaused), S_OK);
    ASSERT_TRUE(WaitPhase(kPhasePausedStart));
  };

  // The end of the stream without the loop property: nothing changes.
  openPaused();
  EXPECT_EQ(renderers_.volume, 0);  // volume 80: the renderer's full level
  notify(EC_COMPLETE);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Phase(), kPhasePausedStart);
  EXPECT_TRUE(sink_.Errors().empty());

  // An error abort with a working sound device (at full volume, the top of
  // the range): the stream ends with the graph's abort code, the volume is
  // as it was and the stream is not opened again.
  const int created = renderers_.audioCreated;
  const int sets = renderers_.volumeSets;
  notify(EC_ERRORABORT);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, kWait));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(kPlayerGraphAborted)});
  EXPECT_EQ(sink_.Count(kAsfEventAudioDevice), 0);
  EXPECT_GT(renderers_.volumeSets, sets);  // probed
  EXPECT_EQ(renderers_.volume, 0);
  EXPECT_EQ(renderers_.audioCreated, created);
  EXPECT_EQ(Phase(), kPhaseClosed);

  // A user abort.
  openPaused();
  notify(EC_USERABORT);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, kWait));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(kPlayerGraphAborted)});

  // A lost sound device: a new audio renderer and the stream again, a
  // limited number of times.
  openPaused();
  renderers_.deviceLost = true;
  for (int i = 0; i < kMaxAudioRecoveries; ++i) {
    const int before = renderers_.audioCreated;
    notify(EC_ERRORABORT);
    ASSERT_TRUE(PumpUntil([&] { return renderers_.audioCreated > before; }, kWait)) << i;
    // Opened again and built (the graph's events come to the window again).
    ASSERT_TRUE(WaitPhase(kPhaseRunning)) << i;
  }
  EXPECT_EQ(sink_.Count(kAsfEventAudioDevice), kMaxAudioRecoveries);
  EXPECT_TRUE(sink_.Errors().empty());
  notify(EC_ERRORABORT);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, kWait));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(kPlayerGraphAborted)});
  EXPECT_EQ(sink_.Count(kAsfEventAudioDevice), kMaxAudioRecoveries);
  renderers_.deviceLost = false;

  // Two errors before the first is handled: one report, the first value.
  openPaused();
  player_->RaiseEvent(kAsfEventError, static_cast<int>(0x80040001));
  player_->RaiseEvent(kAsfEventError, static_cast<int>(0x80040002));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(0x80040001)});
  EXPECT_EQ(player_->GetLastError(), static_cast<HRESULT>(0x80040001));

  // What the graph reported just before a Close is not the next stream's.
  openPaused();
  notify(EC_USERABORT);
  ASSERT_EQ(player_->Close(0), S_OK);
  openPaused();
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(sink_.Errors().empty());
  EXPECT_EQ(Phase(), kPhasePausedStart);
}

// Calls the player's reader callback as the reader does: from a thread of
// its own.
void ReaderStatusFromAnotherThread(CAsfPlayer* player, HRESULT code) {
  struct Call {
    oxds::IKvAsfReaderCallback* cb;
    HRESULT code;
  } call{player->ReaderCallback(), code};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* c = static_cast<Call*>(p);
        c->cb->OnReaderStatus(c->code);
        return 0;
      },
      &call, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}

TEST_F(AsfPlayerTest, ReaderStopEndsPlaybackThroughTheWindowsTimer) {
  MakePlayer();
  ASSERT_EQ(player_->Open(FileParams(), kPlayerStartPaused), S_OK);
  ASSERT_TRUE(WaitPhase(kPhasePausedStart));
  // The reader stopped and did not start again: half a second later the
  // window's timer ends playback.
  ReaderStatusFromAnotherThread(player_.get(), kReaderStoppedCode);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, 3000));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(E_FAIL)});
  EXPECT_EQ(Phase(), kPhaseClosed);
}

TEST_F(AsfPlayerTest, ThirdFileRestartWithinASecondEndsPlayback) {
  MakePlayer();
  ASSERT_EQ(player_->Open(FileParams(), kPlayerStartPaused), S_OK);
  ASSERT_TRUE(WaitPhase(kPhasePausedStart));
  // A second after the start, a new series of restarts.
  PumpUntil([] { return false; }, 1100);
  auto stopAndRestart = [&] {
    ReaderStatusFromAnotherThread(player_.get(), kReaderStoppedCode);
    ReaderStatusFromAnotherThread(player_.get(), kReaderStartedCode);
  };
  stopAndRestart();  // more than a second after the first: the series restarts
  stopAndRestart();
  stopAndRestart();
  // Longer than the stop timer's 500 ms, and short enough that the next
  // restart still falls within the series' second on a loaded machine.
  PumpUntil([] { return false; }, 600);
  EXPECT_TRUE(sink_.Errors().empty());
  EXPECT_EQ(Phase(), kPhasePausedStart);
  stopAndRestart();  // the third of the series within the second
  ASSERT_TRUE(PumpUntil([&] { return !sink_.Errors().empty(); }, 3000));
  EXPECT_EQ(sink_.Errors(), std::vector<int>{static_cast<int>(E_FAIL)});
}

TEST_F(AsfPlayerTest, OpenPauseRunStopClose50Times) {
  MakePlayer();
  auto cycle = [&] {
    ASSERT_EQ(player_->Open(FileParams(), kPlayerStartPaused), S_OK);
    ASSERT_TRUE(WaitPhase(kPhasePausedStart));
    ASSERT_TRUE(SUCCEEDED(player_->TogglePause(0)));  // run
    ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() > 0; }, kWait));
    ASSERT_TRUE(SUCCEEDED(player_->TogglePause(0)));  // pause
    ASSERT_EQ(player_->Close(0), S_OK);
    EXPECT_EQ(Phase(), kPhaseClosed);
    renderers_.video.Clear();
  };
  cycle();
  PumpUntil([] { return false; }, 200);
  const DWORD start = GetTickCount();
  DWORD handlesBefore = 0, handlesAfter = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    cycle();
    if (HasFatalFailure()) return;
  }
  PumpUntil([] { return false; }, 300);
  GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
  EXPECT_LE(handlesAfter, handlesBefore + 8) << "handles leak";
  EXPECT_TRUE(sink_.Errors().empty());
  printf("50 cycles: %lu ms\n", GetTickCount() - start);
}

// ---- The fake box's stream, asked for by a session ----------------------------

class PlayerStreamTest : public AsfPlayerTest {
 protected:
  void SetUp() override {
    AsfPlayerTest::SetUp();
    test::StartBoxTest(&boxHost_, &profile_);
    ctl_ = test::PeerPort("BOX_CTL");
    port_ = test::PeerPort("BOX");
    ASSERT_NE(ctl_, 0);
  }
  void TearDown() override {
    player_.reset();
    test::ReleaseSessions(sessions_);
    for (COstrelBox* b : boxes_) test::CloseAndReleaseBox(b);
    SetBoxModelHost(nullptr);
    AsfPlayerTest::TearDown();
  }

  // Logs in, starts the box's stream, asks for it; the session id.
  uint32_t StartSessionStream() {
    uint8_t boxId[16] = {0x5A, 7};
    auto* box = new COstrelBox(boxId);
    boxes_.push_back(box);
    EXPECT_EQ(test::ConnectToFakeBox(box, boxId, port_), S_OK);
    COstrelBoxSession* session = test::NewSession(&callbacks_.emplace_back(), &sessions_);
    EXPECT_EQ(box->AttachSession(session), S_OK);
    EXPECT_EQ(session->StartBoxStream(false), S_OK);
    PumpUntil([&] { return static_cast<uint32_t>(session->GetStreamState(nullptr)) == 2; }, kWait);
    EncodeControl settings{};
    settings.Profile = 1;
    EXPECT_EQ(session->StartStream(settings, 77), S_OK);
    EXPECT_TRUE(callbacks_.back().WaitFor(77, kWait));
    uint32_t id = 0;
    for (auto& m : PeerRecords(ctl_, "MSG"))
      if (m["code"] == "126") id = static_cast<uint32_t>(std::stoul(m["session"]));
    return id;
  }

  PlayerOpenParams NetParams(uint32_t session) {
    PlayerOpenParams p;
    p.network = TRUE;
    p.sessionId = static_cast<int>(session);
    p.host = L"127.0.0.1";
    p.port = static_cast<uint16_t>(port_);
    return p;
  }

  // The fake box serves an ffmpeg file (a path of the machine it runs on).
  std::string Scenario(const std::string& extra, const std::string& file = "av.asf") {
    return "reset {\"stream\": {\"file\": \"" + test::Env("OX_TEST_DATA") + "/oxds/" + file +
           "\"" + extra + "}}";
  }

  test::TestHost boxHost_;
  test::TempProfile profile_;
  std::vector<COstrelBox*> boxes_;
  std::vector<COstrelBoxSession*> sessions_;
  std::deque<test::RecordingCallback> callbacks_;
  int ctl_ = 0, port_ = 0;
};

TEST_F(PlayerStreamTest, SessionStreamPlaysToTheEndBitExact) {
  PeerCommand(ctl_, Scenario(", \"chunk\": 1400"));
  const uint32_t session = StartSessionStream();
  ASSERT_NE(session, 0u);
  MakePlayer(5000);
  const DWORD asked = GetTickCount();
  ASSERT_EQ(player_->Open(NetParams(session), 0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() > 10; }, kWait))
      << "phase " << Phase() << ", errors " << sink_.Errors().size() << " "
      << (sink_.Errors().empty() ? 0 : sink_.Errors().back()) << "\n" << log_->Text();
  EXPECT_EQ(player_->GetPlayState(), kPlayStateStreaming);
  EXPECT_TRUE(player_->IsStreamActive());
  PlayerStatistics stats{};
  player_->GetStatistics(kStatsAll, &stats);
  EXPECT_GT(stats.bytesReceived, 0u);
  EXPECT_GE(stats.bufferCapacity, kStreamMinRingSize);
  EXPECT_GT(stats.packetCount, 0u);
  ASSERT_TRUE(WaitEverything());
  printf("stream request to first picture: %lu ms\n", renderers_.video.FirstTick() - asked);
  ExpectPicturesBitExact();
  EXPECT_EQ(renderers_.audio.TotalBytes(), audioFrames_ * 4096);
  // The request line, exactly.
  auto streams = PeerRecords(ctl_, "STREAM");
  ASSERT_EQ(streams.size(), 1u);
  const std::string line = BuildStreamRequestText(static_cast<int>(session));
  EXPECT_EQ(streams[0]["line"], test::Hex(line.data(), line.size()));
  EXPECT_EQ(streams[0]["session"], std::to_string(session));
  // The end of the stream's data ends playback, or Close does.
  player_->Close(0);
  for (int e : sink_.Errors()) EXPECT_EQ(e, static_cast<int>(0x93300005));
}

TEST_F(PlayerStreamTest, ReaderStartsOnlyAboveHalfAKilobyte) {
  // 512 bytes and the connection stays silent: no reader yet.
  PeerCommand(ctl_, Scenario(", \"stall_after\": 512, \"chunk\": 512"));
  const uint32_t session = StartSessionStream();
  MakePlayer(5000);
  ASSERT_EQ(player_->Open(NetParams(session), 0), S_OK);
  PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(Phase(), kPhaseOpening);
  EXPECT_EQ(player_->Close(0), S_OK);
}

// The box's stream stops for good in the middle of the clip (as at the end
// of a live clip: the connection held open and silent) and the transport
// gives up on the silence (made short here): the player closes with an
// error, which ends the session, instead of waiting for ever or opening the
// stream again. With and without a sound device (the audio path left out);
// and before any stream data came. A box that closes the connection instead
// and answers each new one with its header alone has the stream asked
// again until the silence runs out; then the player ends with the failed
// connect's error (the transport's reason, not the reader's that follows).
TEST_F(PlayerStreamTest, AStreamThatStopsEndsThePlayerWithAnError) {
  struct Case {
    const char* name;
    const char* scenario;
    int audioFailures;
    bool plays;
    HRESULT error;
    bool askedAgain;
  };
  const Case cases[] = {
      {"stopped while playing, with sound", ", \"stall_after\": 60000", 0, true, static_cast<HRESULT>(0x93250002),
       false},
      {"stopped while playing, without a sound device", ", \"stall_after\": 60000", 1000, true,
       static_cast<HRESULT>(0x93250002), false},
      {"silent from the start", ", \"stall_after\": 0", 0, false, static_cast<HRESULT>(0x93200005), false},
      {"closed while playing", ", \"connections\": [{\"close_after\": 60000}, {\"close_after\": 0}]", 0, true,
       static_cast<HRESULT>(0x93200005), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerCommand(ctl_, Scenario(c.scenario));
    const uint32_t session = StartSessionStream();
    renderers_.audioFailures = c.audioFailures;
    sink_.events.clear();
    MakePlayer(0);
    ASSERT_EQ(player_->Open(NetParams(session), 0), S_OK);
    ASSERT_NE(player_->Transport(), nullptr);
    player_->Transport()->SetSilenceTimeoutMs(3000);
    if (c.plays) {
      ASSERT_TRUE(WaitPhase(kPhaseRunning)) << "errors reported: " << sink_.Errors().size();
      EXPECT_EQ(player_->PlaysWithoutSound(), c.audioFailures > 0);
      ASSERT_TRUE(PumpUntil([&] { return player_->GetPicturesAtRenderer() > 0 || Phase() == kPhaseClosed; }, kWait));
    }
    ASSERT_TRUE(WaitPhase(kPhaseClosed, 60000)) << "phase " << Phase() << ", play state " << player_->GetPlayState();
    ASSERT_FALSE(sink_.Errors().empty());
    EXPECT_EQ(sink_.Errors().back(), static_cast<int>(c.error)) << std::hex << sink_.Errors().back();
    EXPECT_EQ(player_->GetPlayState(), kPlayStateNotConnected);
    if (c.askedAgain) {
      EXPECT_GE(PeerRecords(ctl_, "STREAM").size(), 2u);
    } else {
      // Not opened again: one stream connection.
      EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), 1u);
    }
    player_.reset();
  }
}

// The box's stream comes slower than it plays (at 60 % of the clip's own
// rate, as over a link too slow for the quality asked for): the reader runs
// dry, the player shows "buffering" with the graph paused for the precharge,
// and plays on. The reader's buffers take less of this stream's sound (300
// AAC frames at 48 kHz, 6.4 s) than the precharge and its margin (7 s):
// buffering ends when they are full, never waiting for a level they cannot
// hold.
TEST_F(PlayerStreamTest, AStreamSlowerThanItPlaysBuffersAndPlaysOn) {
  constexpr size_t kClipSeconds = 12;  // stats.asf
  const size_t clipBits = test::ReadFile(Media("stats.asf")).size() * 8;
  const std::string rate = std::to_string(clipBits / kClipSeconds * 6 / 10);
  PeerCommand(ctl_, Scenario(", \"rate_bps\": " + rate, "stats.asf"));
  const uint32_t session = StartSessionStream();
  ASSERT_NE(session, 0u);
  MakePlayer(5000);
  ASSERT_EQ(player_->Open(NetParams(session), 0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return player_->GetPlayState() == kPlayStateBuffering; }, kWait))
      << "play state " << player_->GetPlayState() << "\n" << log_->Text();
  const size_t shown = renderers_.video.Count();
  ASSERT_TRUE(PumpUntil([&] { return player_->GetPlayState() == kPlayStateStreaming; }, kWait))
      << "still buffering after " << shown << " pictures\n" << log_->Text();
  // Three seconds of pictures more than when the buffering began (the
  // reader had far less than that before it ran dry).
  ASSERT_TRUE(PumpUntil([&] { return renderers_.video.Count() >= shown + 75; }, kWait))
      << renderers_.video.Count() << " pictures, " << shown << " when the buffering began";
  EXPECT_TRUE(sink_.Errors().empty());
  EXPECT_EQ(player_->Close(0), S_OK);
}

TEST_F(PlayerStreamTest, CloseEndsAHeaderReadOnAStalledStream) {
  // The header is not complete before the stream stalls: the header read
  // waits off the window's thread, the window goes on, Close ends it.
  PeerCommand(ctl_, Scenario(", \"stall_after\": 2000, \"chunk\": 1000"));
  const uint32_t session = StartSessionStream();
  MakePlayer(5000);
  ASSERT_EQ(player_->Open(NetParams(session), 0), S_OK);
  ASSERT_TRUE(WaitPhase(kPhaseReaderStarted));
  // The window's messages are handled while the header read waits.
  bool ticked = false;
  host_.privateMessage = WM_APP + 5;
  host_.onPrivate = [&] { ticked = true; };
  host_.PostMessage(WM_APP + 5);
  EXPECT_TRUE(PumpUntil([&] { return ticked; }, 2000));
  const DWORD begin = GetTickCount();
  EXPECT_EQ(player_->Close(0), S_OK);
  EXPECT_LT(GetTickCount() - begin, 5000u);
  EXPECT_EQ(Phase(), kPhaseClosed);
}

}  // namespace
}  // namespace ox
