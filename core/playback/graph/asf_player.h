// The playback object: a child window that owns one DirectShow filter graph
// and plays one ASF stream at a time, the live stream of a box (received by
// a CStreamTransport) or a recorded file (read by a CFileStream), through
// the media filters' reader "KV ASF Reader", the decoder objects, the
// post-processors "VX VPP" and "VX APP" and the renderers.
//
// Threads: every operation, the timers and the window messages run on the
// thread that owns the window. The reader's threads, the transport's
// receive thread and the audio post-processor's thread reach the player
// only through the callbacks, which take the player lock, note what
// happened and post a message to the window; timers and the video layout
// they trigger are done there, in the order they were triggered.
//
// Opening a stream reads its header on a thread of the player's own (never
// the window's), so that a stalled stream cannot block the window; Close
// cancels that read.
//
// Events go to one IAsfPlayerAdviceSink (in practice the box session):
// kind 0 an error stopped playback (value: the HRESULT), 1 the play state
// changed (value: GetPlayState), 2 the transport discarded data, 3 the
// stream header was read, 4 the buffer fill changed (value: percent), 5 the
// reader's bit-rate hint (value), 6 the audio device failed and the stream
// is opened again.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <dshow.h>
#include <mmreg.h>
// dshow.h brings windowsx.h, whose macro hides CWnd::SubclassWindow.
#undef SubclassWindow

#include <atomic>
#include <cstdint>
#include <string>

#include "common/media/oxds_interfaces.h"
#include "core/playback/graph/player_math.h"
#include "core/transport/stream_player.h"
#include "core/transport/stream_transport.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "framework/window/window.h"
#include "protocol/oxil.h"

namespace ox {

class CFileStream;
using oxds::IAudioPostProcess;
using oxds::IKvAsfReader;
using oxds::IVideoPostProcess;

// Window messages of the player window.
inline constexpr UINT WM_GRAPHEVENT = 0xAC4;   // the graph's notify message
// wParam the kind (low byte; the stream's generation above, so that what a
// closed stream left in the queue is dropped), lParam the value.
inline constexpr UINT WM_PLAYEREVENT = 0xAC5;
// Posted by the reader's threads: wParam a PlayerReaderNote (low byte; the
// stream's generation above), lParam the tick count when it happened.
inline constexpr UINT WM_PLAYERREADERNOTE = 0xAC6;

// Timers of the player window.
inline constexpr UINT_PTR kPlayerCounterTimer = 20;  // 1000 ms while built
inline constexpr UINT_PTR kPlayerReaderTimer = 21;   // 500 ms after the reader stopped

// Player HRESULTs.
inline constexpr HRESULT kPlayerGraphAborted = static_cast<HRESULT>(0x93250002);
inline constexpr HRESULT kPlayerDmoInitFailed = static_cast<HRESULT>(0x93250004);
inline constexpr HRESULT kPlayerDmoAddFailed = static_cast<HRESULT>(0x93250005);

// Player event kinds (WM_PLAYEREVENT wParam, IAsfPlayerAdviceSink event).
enum AsfPlayerEvent : int {
  kAsfEventError = 0,
  kAsfEventState = 1,
  kAsfEventDiscarded = 2,
  kAsfEventHeader = 3,
  kAsfEventFill = 4,
  kAsfEventBitRate = 5,
  kAsfEventAudioDevice = 6,
};

// What the reader's threads post to the window (WM_PLAYERREADERNOTE).
enum PlayerReaderNote : WPARAM {
  kReaderNoteStopped = 1,    // start timer 21 unless closing
  kReaderNoteRestarted = 2,  // count a file restart / stop timer 21, layout
};

// Open flags (besides bit 0, "check only").
inline constexpr DWORD kPlayerCheckOnly = 1;
inline constexpr DWORD kPlayerStartPaused = 4;

// The most audio-device recoveries (event 6) one stream gets.
inline constexpr int kMaxAudioRecoveries = 3;

struct PlayerOpenParams {
  BOOL network = FALSE;    // TRUE: a box stream; FALSE: a file
  std::wstring filePath;   // file source
  int sessionId = 0;       // named in the request line; 0: the plain line
  std::wstring host;       // network source
  uint16_t port = 0;
};

// Filled by GetStatistics. Words 0-7 have the layout of the transport's
// StreamStatistics, words 8-17 that of the reader's ReaderStatistics.
struct PlayerStatistics {
  // The stream transport.
  uint32_t connectTick;
  uint32_t disconnectTick;
  uint64_t bytesReceived;
  uint32_t receivedBitRate;
  uint32_t bufferedBytes;
  uint32_t bufferCapacity;
  uint32_t transportReserved;
  // The reader.
  uint32_t iFrameIntervalMs;
  uint32_t packetCount;
  uint32_t maxBitRate;       // the reader's bit-rate hint (its "mode")
  uint32_t streamFrameRate;  // frames per second x 100
  uint32_t bufferedMs;
  uint32_t videoBitRate;
  uint32_t audioBitRate;
  uint32_t readerReserved;
  uint64_t presentationTimeMs;
  // The renderer.
  uint32_t renderFrameRate;  // frames per second x 100
  uint32_t droppedFrames;
  uint32_t reserved[2];
  // The player.
  uint32_t prechargeMs;
  uint32_t bufferedMsCopy;
  double playbackRate;
  uint32_t h264Decoder;

  // Zeroes the transport, reader and renderer words.
  void Clear();
};
static_assert(offsetof(PlayerStatistics, iFrameIntervalMs) == 32);
static_assert(offsetof(PlayerStatistics, presentationTimeMs) == 64);
static_assert(offsetof(PlayerStatistics, prechargeMs) == 88);
static_assert(offsetof(PlayerStatistics, playbackRate) == 96);

// GetStatistics mask bits.
inline constexpr unsigned kStatsRenderer = 1;
inline constexpr unsigned kStatsTransport = 2;
inline constexpr unsigned kStatsReader = 4;
inline constexpr unsigned kStatsAll = 7;

// The values of the numbered player properties the graph uses (ids in the
// comments), with the player's defaults. The property calls that read and
// write them by number, and the presentation values, live above this class.
struct PlayerPropertyValues {
  uint32_t bufferSize = 0x100000;   // 1: transport ring, bytes
  uint32_t prechargeMs = 5000;      // 2
  int mute = 0;                     // 3
  int volume = 80;                  // 4: 0..100, 80 = the renderer's full level
  COLORREF backgroundColor = 0;     // 5
  COLORREF textColor = 0xC0C0C0;    // 6
  std::wstring messageText;         // 7
  int loop = 0;                     // 9
  int showVideo = 1;                // 10
  int autoRateControl = 0;          // 256
  int rateControlMode = 0;          // 257: 0 the fixed rate, else the buffer
  double fixedRate = 1.0;           // 258 (stored as percent x 0.01)
  uint32_t rateControlRange = 10;   // 259: percent
  int useVMR9 = 0;                  // 512
  int useVMR = 1;                   // 513
  int useOverlay = 0;               // 514
  int recording = 0;                // 768
  int streamFastStart = 0;          // 769
  int videoSmoothing = 0;           // 0x10000
  int videoPostProcessing = 0;      // 0x20000
  std::wstring recordPath;          // 0x40000
  int h264Decoder = 0;              // 0x80000
};

// Where the player gets its renderers. The platform's by default; a test
// (or a headless run) sets its own before creating players. A failed
// creation counts as "this renderer is not available": the player goes on
// to its next choice as it does with the platform's.
class IPlayerRendererFactory {
 public:
  // wanted: CLSID_VideoMixingRenderer9, CLSID_VideoRendererDefault or
  // CLSID_VideoRenderer.
  virtual HRESULT CreateVideoRenderer(const CLSID& wanted, IBaseFilter** out) = 0;
  // wanted: CLSID_DSoundRender or CLSID_AudioRender.
  virtual HRESULT CreateAudioRenderer(const CLSID& wanted, IBaseFilter** out) = 0;
  // Called after the player connected a path into renderer.
  virtual void OnPathRendered(IGraphBuilder* /*graph*/, IBaseFilter* /*renderer*/,
                              bool /*video*/) {}

 protected:
  ~IPlayerRendererFactory() = default;
};
// Sets the process-wide factory (null: the platform's renderers); returns
// the previous one.
IPlayerRendererFactory* SetPlayerRendererFactory(IPlayerRendererFactory* factory);
// A renderer as the players get theirs: from the factory set, else the
// platform's; a creation that hands out nothing is E_POINTER.
HRESULT CreatePlayerRenderer(const CLSID& clsid, bool video, ComPtr<IBaseFilter>* out);

class CAsfPlayer : public CWnd {
 public:
  CAsfPlayer();
  ~CAsfPlayer() override;
  CAsfPlayer(const CAsfPlayer&) = delete;
  CAsfPlayer& operator=(const CAsfPlayer&) = delete;

  // ---- Operations (the window's thread; flags bit 0: check only) --------

  // The child window (style plus WS_CHILD | WS_GROUP, empty title and
  // rectangle).
  BOOL Create(DWORD style, CWnd* parent, UINT id);
  // Makes the base graph (the renderers and decoders the settings choose,
  // the post-processors) unless it has been made or tried: once, here or
  // at the first Open (whose stream's build then makes the video
  // renderer). Until then Graph() and the filters are null and a
  // renderer or decoder setting is only kept. S_OK when the graph can
  // open streams; E_NOINTERFACE when it could not be made.
  HRESULT MakeGraph();
  bool IsGraphMade() const { return graphTried_; }
  HRESULT Open(const PlayerOpenParams& params, DWORD flags);
  HRESULT Close(DWORD flags);
  HRESULT TogglePause(DWORD flags);
  HRESULT FlushStreamBuffer(DWORD flags);
  int GetPlayState();
  BOOL IsStreamActive();
  // Not reference-counted; null removes it.
  void SetAdviceSink(IAsfPlayerAdviceSink* sink);
  // Deep copy, used by the next network open.
  void SetProxy(const ProxySettings& proxy);
  // The stream key (length 0 or 16) handed to the reader at every open
  // (also a reopen after an audio-device failure). Kept in memory only,
  // never written anywhere nor logged; wiped when replaced and at the end.
  HRESULT SetKey(const BYTE* key, unsigned length);
  HRESULT GetStatistics(unsigned mask, PlayerStatistics* out);
  // The pictures handed to the video renderer since the current stream's
  // graph was built (0 while no stream's graph is built).
  uint32_t GetPicturesAtRenderer();
  // GetTickCount() when the first picture of the current stream, or of the
  // last one once it closed, reached the video renderer; 0 while none did.
  // Kept after a close, so a stream that ended before anyone asked still
  // tells when its first picture came.
  DWORD GetFirstPictureTick();
  // The current stream has sound that no audio renderer plays (none can be
  // made on this machine, or it takes none of the stream's sound): its
  // picture plays alone.
  bool PlaysWithoutSound() const { return withoutSound_; }
  HRESULT GetLastError() const { return lastError_; }
  // The callback the reader filter reports to (its threads call it).
  oxds::IKvAsfReaderCallback* ReaderCallback() const;
  const PlayerOpenParams& GetOpenParams() const { return openParams_; }

  // ---- What the property and presentation layers build on ---------------

  PlayerPropertyValues& Props() { return props_; }
  const PlayerPropertyValues& Props() const { return props_; }
  // plainOnly: the plain Video Renderer, whatever the settings say.
  HRESULT SelectVideoRenderer(bool plainOnly = false);
  HRESULT SelectVideoDecoder();
  HRESULT SelectAudioDecoder();
  // Volume and mute to the graph's audio and the post-processor's level.
  HRESULT ApplyVolume();
  // fill: buffer fill in percent. 1 when rate control is off.
  HRESULT UpdatePlaybackRate(int fill);
  HRESULT SetPostProcessMode(int mode);
  // Hands the post-processors rate 1.0 and records it.
  HRESULT ResetPlaybackRate();
  double GetPlaybackRate() const { return playbackRate_.load(); }

  IGraphBuilder* Graph() const { return graph_.Get(); }
  IKvAsfReader* Reader() const { return reader_.Get(); }
  CStreamTransport* Transport() const { return transport_.Get(); }
  IBaseFilter* VideoRenderer() const { return videoRenderer_.Get(); }
  IBaseFilter* AudioRenderer() const { return audioRenderer_.Get(); }
  IBaseFilter* VideoPostProcessor() const { return vppFilter_.Get(); }
  IBaseFilter* AudioPostProcessor() const { return appFilter_.Get(); }
  IVideoWindow* VideoWindow() const { return videoWindow_.Get(); }
  // Keeps the renderer's window hidden while held: whatever the stream, a
  // state change (every Run shows the video again) or a relayout asks, the
  // window stays hidden and is not moved, and a renderer built meanwhile
  // gets its window hidden. The owner holds it while it has no place to
  // show the picture. Let go, the window shows again as the show-video
  // setting says.
  void HoldVideoHidden(bool hold);
  bool IsVideoHeldHidden() const { return videoHeldHidden_; }
  bool HasBasicAudio() const { return static_cast<bool>(basicAudio_); }
  // The renderer kind handed to "VX VPP": 0 VMR-9, 1 default, 3 plain.
  static constexpr int kRendererPlain = 3;
  int RendererKind() const { return rendererKind_; }
  // State word bits (phase in bits 0-3, 0x100 VMR-9, 0x200 pause asked,
  // 0x400 buffering).
  uint32_t StateWord();

  // ---- Overridables, in slot order ---------------------------------------

  // The display aspect for the current aspect mode.
  virtual HRESULT GetAspectRatio(int ratio[2]);
  // One event drained from the graph.
  virtual void OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // Recomputes the video's source and destination rectangles.
  virtual void Relayout();
  // One posted player event.
  virtual void HandlePlayerEvent(int kind, int value);
  // The client rectangle in which the video is shown.
  virtual void GetVideoRect(RECT* rect);
  // The video window inside the player window (with video), or let go.
  virtual HRESULT AttachVideoWindow(BOOL hasVideo);
  virtual HRESULT ShowVideo(BOOL show);
  // The renderer's source rectangle from the native size (and crop).
  virtual void LayoutSource();
  // The renderer's picture values after a build.
  virtual HRESULT ApplyProcAmp();
  // "VX APP"'s thread: every audio buffer (nothing here).
  virtual void OnAudioData(const WAVEFORMATEX* format, const BYTE* data, long length,
                           long aheadMs);
  // The player the advice sink is told about (the player window).
  virtual IStreamPlayer* GetStreamPlayer() { return nullptr; }

  // The error path: nothing for a success; otherwise close, record it and
  // tell the advice sink.
  HRESULT OnError(HRESULT hr);
  // Any thread: posts one event of a kind unless one is pending.
  void RaiseEvent(int kind, int value);

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnSize(UINT type, int cx, int cy) override;

 private:
  class ReaderSink;
  class TransportSink;
  class AudioSink;
  friend class ReaderSink;
  friend class TransportSink;
  friend class AudioSink;

  ULONG AddRefPlayer() { return refs_.fetch_add(1) + 1; }
  ULONG ReleasePlayer();

  // withVideoRenderer: also the video renderer the settings choose (a
  // graph made for a stream leaves that to the stream's build).
  HRESULT MakeGraph(bool withVideoRenderer);
  HRESULT CreateBaseGraph(bool withVideoRenderer);
  HRESULT AddFilter(const CLSID& clsid, const wchar_t* name, ComPtr<IBaseFilter>* out,
                    const wchar_t* dllName);
  HRESULT AddDmoFilter(const CLSID& dmo, const GUID& category, const wchar_t* name,
                       ComPtr<IBaseFilter>* out);
  HRESULT AddAudioRenderer();
  HRESULT SetNotifyWindow();
  HRESULT OpenSource(DWORD flags);
  HRESULT StartReader(ISequentialStream* source);
  void EndHeaderRead();
  static DWORD WINAPI HeaderReadProc(void* self);
  HRESULT BuildGraph();
  HRESULT BuildGraphSteps();
  HRESULT BuildVideoPath();
  HRESULT BuildAudioPath();
  // Disconnects what a failed build connected of the audio path.
  HRESULT LeaveAudioUnconnected();
  // Decoder to post-processor again in RGB32, then post-processor to
  // renderer.
  HRESULT ReconnectAsRgb32(IBaseFilter* decoder, IBaseFilter* post, IPin* postOut, IPin* in);
  HRESULT RenderPath(const GUID& major, IBaseFilter* decoder, IBaseFilter* post,
                     IBaseFilter* renderer);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  HRESULT UpdatePause();
  OAFilterState GraphState(DWORD waitMs, HRESULT* result);
  bool AudioDeviceAlive();
  void DrainGraphEvents();
  void OnReaderNote(WPARAM note, DWORD tick);
  void RecoverAudioDevice();
  void WriteCounters();
  uint32_t SetStateBits(uint32_t clear, uint32_t set);
  void SetPhase(uint32_t phase);
  // Moves the phase from one value to another, atomically; false when the
  // phase was another.
  bool AdvancePhase(uint32_t from, uint32_t to);
  uint32_t Phase();
  void SetPendingClear(int kind);
  void PostReaderNote(WPARAM note);
  bool IsCurrentGeneration(WPARAM w);
  void NotifySink(int kind, int value);
  ComPtr<CFileStream> CurrentFileStream();
  static DWORD WINAPI PositionThreadProc(void* self);
  void RunPositionThread();
  void StopPositionThread();
  void WipeKey();

  // Reference count of the three sub-objects (shared with the reader's,
  // transport's and post-processor's threads).
  std::atomic<ULONG> refs_{0};
  ReaderSink* readerSink_;
  TransportSink* transportSink_;
  AudioSink* audioSink_;

  bool graphTried_ = false;  // MakeGraph has run
  ComPtr<IGraphBuilder> graph_;
  ComPtr<ICaptureGraphBuilder2> capture_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IVideoWindow> videoWindow_;
  bool videoHeldHidden_ = false;
  ComPtr<IBaseFilter> readerFilter_;
  ComPtr<IKvAsfReader> reader_;
  ComPtr<IBaseFilter> videoRenderer_, audioRenderer_;
  ComPtr<IBaseFilter> videoDecoder_, audioDecoder_;
  ComPtr<IBaseFilter> vppFilter_, appFilter_;
  ComPtr<IVideoPostProcess> vpp_;
  ComPtr<IAudioPostProcess> app_;
  ComPtr<IBasicAudio> basicAudio_;
  ComPtr<CStreamTransport> transport_;
  ComPtr<CFileStream> fileStream_;

  HRESULT lastError_ = S_OK;
  CriticalSection lock_;
  uint32_t state_ = 0;
  uint32_t generation_ = 0;  // of the stream; a new one at every Close
  IAsfPlayerAdviceSink* adviceSink_ = nullptr;
  std::string requestLine_;
  ProxySettings proxy_ = {};
  PlayerOpenParams openParams_;
  PlayerPropertyValues props_;
  bool aacChoice_ = true;
  int rendererKind_ = kRendererPlain;
  BYTE streamKey_[16] = {};
  unsigned streamKeyLength_ = 0;
  UniqueHandle sampleTickEvent_;
  UniqueHandle stopEvent_;
  UniqueHandle positionThread_;
  UniqueHandle headerThread_;
  ComPtr<ISequentialStream> headerSource_;
  UINT_PTR counterTimer_ = 0;
  BOOL startPaused_ = FALSE;
  RateHysteresis rateHysteresis_;
  std::atomic<double> playbackRate_{1.0};
  ReaderRestartGate restarts_;
  int audioRecoveries_ = 0;
  bool recovering_ = false;
  bool withoutSound_ = false;
  // What "VX VPP" had delivered when the current stream's graph was built.
  uint32_t picturesAtBuild_ = 0;
};

}  // namespace ox
