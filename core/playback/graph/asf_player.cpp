/*
 * Plays an ASF stream, from the network or from a file, through a DirectShow graph inside a child
 * window. Open adds the reader filter and starts the source; once enough has arrived, a worker
 * thread reads the header, the reader signals, and the window's thread builds the decoder,
 * post-processor and renderer paths and runs them. Callbacks from the reader and the transport
 * mostly post messages, so that graph work stays with the window. The phase, flags and
 * pending-event bits share one state word under lock_. Failures go through OnError, which closes
 * the stream. Close raises the generation so that messages left from one stream are not taken for
 * the next one's.
 */
#include "core/playback/graph/asf_player.h"

#include <dmodshow.h>
#include <dmoreg.h>
#include <evcode.h>

#include <cstring>
#include <exception>

#include "core/log/log.h"
#include "core/playback/filesource/file_stream.h"
#include "core/playback/graph/graph_utils.h"
#include "core/stream/stream_errors.h"
#include "core/transport/stream_request.h"

namespace ox {
namespace {

constexpr wchar_t kFilterDll[] = L"OXDS.ax";
constexpr wchar_t kReaderName[] = L"KV ASF Reader";
constexpr wchar_t kVppName[] = L"VX VPP";
constexpr wchar_t kAppName[] = L"VX APP";
constexpr wchar_t kAudioRendererName[] = L"Audio Renderer";
// Read lowest byte first: 0x68 'h', 0x32 '2', 0x36 '6', 0x34 '4'. The comparison is exact, so a
// stream marked with upper-case letters does not match and gets the WMV decoder.
constexpr DWORD kFourccH264 = 0x34363268;  // "h264"
// The wFormatTag value for which BuildAudioPath picks the AAC decoder; every other tag gets the
// WMA decoder.
constexpr WORD kAacTag = 0x706D;
// The platform's Windows Media decoder objects.
constexpr CLSID kClsidWmvDecoder = {
    0x82D353DF, 0x90BD, 0x4382, {0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7, 0x6E, 0x34}};
constexpr CLSID kClsidWmaDecoder = {
    0x2EEB4ADF, 0x4578, 0x4D10, {0xBC, 0xA7, 0xBB, 0x95, 0x5F, 0x56, 0x32, 0x0A}};

// Bounded waits for the graph's state: each GetState waits this long, at
// most this many times.
constexpr DWORD kStateWaitMs = 100;
// Together with kStateWaitMs this bounds the wait in Pause and Stop: 50 tries of 100 ms are about
// 5 seconds, spent on the calling thread.
constexpr int kStateTries = 50;
// The position thread ends at once when told; this only guards a hang.
constexpr DWORD kThreadJoinMs = 10000;

// Borrowed, not owned: whoever sets it must keep it alive while players use it. Null means that
// renderers are made through COM.
IPlayerRendererFactory* g_rendererFactory = nullptr;

LogTarget PlayerLog() { return LogTarget{GetDebugLog(), 1, "PLAYER"}; }

// Each +1 needs its -1 on the way out. Methods with many early returns, such as OpenSource and
// BuildGraphSteps, are therefore called from an outer method that does the pairing.
void Indent(int delta) {
  if (IDebugLog* log = GetDebugLog()) log->Indent(delta);
}

// The folder of the running program plus name.
bool ProgramFilePath(const wchar_t* name, std::wstring* out) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // On a path too long for the buffer GetModuleFileNameW cuts it and returns the buffer size, so n
  // == MAX_PATH means a truncated path and not a full one.
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring s(path, n);
  size_t slash = s.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  *out = s.substr(0, slash + 1) + name;
  return true;
}

// What the header thread needs, owned and deleted by that thread. It holds its own reference to
// the reader; the player is a bare pointer, which is why the destructor waits for the thread
// through EndHeaderRead.
struct HeaderReadJob {
  CAsfPlayer* player;
  ComPtr<IKvAsfReader> reader;
  uint32_t prechargeMs;
};

// The position thread's own references, taken once in Run, so it reads nothing from the player
// while it works. A post-processor put in later is seen by the next thread only; BuildGraphSteps
// stops the old thread before it changes filters. The two events remain the player's handles.
struct PositionJob {
  HANDLE stopEvent, tickEvent;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IVideoPostProcess> vpp;
  ComPtr<IAudioPostProcess> app;
};

}  // namespace

// Returns the factory used before, so that a caller can put it back. The pointer is read without a
// lock each time a renderer is made, so set it before players build graphs.
IPlayerRendererFactory* SetPlayerRendererFactory(IPlayerRendererFactory* factory) {
  IPlayerRendererFactory* old = g_rendererFactory;
  g_rendererFactory = factory;
  return old;
}

// Zeroes the bytes in front of prechargeMs; that field and those laid out after it keep their
// values. Moving a field across that border changes whether Clear resets it.
void PlayerStatistics::Clear() {
  std::memset(this, 0, offsetof(PlayerStatistics, prechargeMs));
}

// ---- The three callback sub-objects ----------------------------------------

// Each forwards its reference count to the player's; QueryInterface fails.
// A fixed count: the player window owns the three and outlives every
// holder (Close lets go of the graph, the reader and the transport before
// the window goes), so the count never deletes anything.
#define OX_PLAYER_SUBOBJECT_IUNKNOWN                                            \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {      \
    if (out) *out = nullptr;                                                    \
    return E_FAIL;                                                              \
  }                                                                             \
  ULONG STDMETHODCALLTYPE AddRef() override { return player_->AddRefPlayer(); } \
  ULONG STDMETHODCALLTYPE Release() override { return player_->ReleasePlayer(); }

// Turns the reader's callbacks into player events. Most only post a message and return, but the
// seek in a file and the change of playback rate are done at once, on the thread that calls.
class CAsfPlayer::ReaderSink final : public oxds::IKvAsfReaderCallback {
 public:
  explicit ReaderSink(CAsfPlayer* player) : player_(player) {}
  OX_PLAYER_SUBOBJECT_IUNKNOWN

  HRESULT STDMETHODCALLTYPE OnReaderStatus(HRESULT code) override {
    CAsfPlayer* p = player_;
    // These codes have the top bit set and are negative as HRESULT; the cast lets them match the
    // unsigned case labels. A code without a case of its own is raised as an error event, where
    // OnError closes the stream for a failure and lets a success code pass.
    switch (static_cast<uint32_t>(code)) {
      case 0x93300001:
        return S_OK;
      case 0x93300002:
        // The timer is the window's: set it there.
        if (p->Phase() != kPhaseClosing) p->PostReaderNote(kReaderNoteStopped);
        return S_OK;
      case 0x93300003:
        // The reader reads on from here: a file goes back to its first
        // data packet before that.
        if (ComPtr<CFileStream> file = p->CurrentFileStream()) file->SeekToData();
        p->PostReaderNote(kReaderNoteRestarted);
        return S_OK;
      case 0x93300005:
        // While closing, this code is expected and dropped; in any other phase it goes on to be
        // raised as an error like an unlisted code.
        if (p->Phase() == kPhaseClosing) return S_OK;
        break;
      default:
        break;
    }
    p->RaiseEvent(kAsfEventError, code);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnReaderSignal() override {
    // The header is known now. The posted event brings HandlePlayerEvent to BuildGraph on the
    // window's thread, which then waits for the header thread to end, so the build cannot be done
    // from here.
    player_->RaiseEvent(kAsfEventHeader, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnReaderRequest(int type, int value) override {
    switch (type) {
      case 0:
        // Bit 0 of value alone decides: 1 or 3 sets the flag, 0 or 2 clears it. UpdatePause later
        // pauses or runs the graph from this flag, together with the user's own pause.
        player_->SetStateBits(kStateBuffering, (value & 1) ? kStateBuffering : 0);
        return S_OK;
      case 1:
        // Straight to the post-processors, without the window's queue.
        return player_->UpdatePlaybackRate(value);
      case 2:
        player_->RaiseEvent(kAsfEventBitRate, value);
        return S_OK;
      default:
        // Type 3 returns 1 and type 5 returns 3: positive values, so the caller's SUCCEEDED test
        // holds although nothing was done. A negative type gives a failure.
        return type - 2;
    }
  }

 private:
  CAsfPlayer* player_;
};

// Hears from the transport and passes it on as posted events and phase changes, since acting on
// the transport from inside its own callback could wait for a lock that its thread holds.
class CAsfPlayer::TransportSink final : public IStreamAdviceSink {
 public:
  explicit TransportSink(CAsfPlayer* player) : player_(player) {}
  OX_PLAYER_SUBOBJECT_IUNKNOWN

  // The transport's thread, its state lock held for 1-3: only note and post.
  HRESULT STDMETHODCALLTYPE OnStreamEvent(CStreamTransport*, int type, int value) override {
    switch (type) {
      case kStreamEventError:
        player_->RaiseEvent(kAsfEventError, value);
        break;
      case kStreamEventBuffered:
        // A value of 512 is not enough, 513 is. The phase moves from opening alone, so later
        // notices of the same kind change nothing. The state event that comes with the move makes
        // the window's thread start the reader.
        if (value > 512) player_->AdvancePhase(kPhaseOpening, kPhaseBuffered);
        break;
      case kStreamEventDiscarded:
        player_->RaiseEvent(kAsfEventDiscarded, 0);
        break;
      case kStreamEventState:
        // RUNNING too: a transport that stops by itself (its stream silent
        // too long) before the reader reads from it has no one else to
        // tell.
        if (value & (VXST_STATE_CONNECTING | VXST_STATE_CONNECTED | VXST_STATE_RUNNING))
          player_->RaiseEvent(kAsfEventState, 0);
        break;
      default:
        break;
    }
    return S_OK;
  }

 private:
  CAsfPlayer* player_;
};

// Passes sound data straight on in the caller's thread. It is not posted, because the format and
// data pointers are promised for no longer than the call.
class CAsfPlayer::AudioSink final : public oxds::IAudioPostProcessCallback {
 public:
  explicit AudioSink(CAsfPlayer* player) : player_(player) {}
  OX_PLAYER_SUBOBJECT_IUNKNOWN

  HRESULT STDMETHODCALLTYPE OnAudioTime(const WAVEFORMATEX* format, const BYTE* data, long length,
                                        long aheadMs) override {
    player_->OnAudioData(format, data, length, aheadMs);
    return S_OK;
  }

 private:
  CAsfPlayer* player_;
};

#undef OX_PLAYER_SUBOBJECT_IUNKNOWN

// ---- Construction -----------------------------------------------------------

CAsfPlayer::CAsfPlayer()
    : readerSink_(new ReaderSink(this)),
      transportSink_(new TransportSink(this)),
      audioSink_(new AudioSink(this)) {
  // Both events are manual-reset and start unsignalled: once set they stay set until Run resets
  // them. A stop request therefore cannot be lost if the position thread is busy when it comes.
  sampleTickEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  stopEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Performance counters are not published: the counter block stays null.
  // The graph is made by MakeGraph, or at the first open: DirectShow,
  // Direct3D and the sound device are not loaded before a window needs
  // them.
}

// Close ends the stream if one is open and otherwise fails without effect. The filters kept from
// stream to stream are let go here, the interfaces before the graph that they belong to.
CAsfPlayer::~CAsfPlayer() {
  Close(0);
  EndHeaderRead();
  // BuildAudioPath hands audioSink_ to this filter and Close leaves it set, so it must be taken
  // back before the sink is deleted below.
  if (app_) app_->SetCallback(nullptr);
  if (graph_) RemoveAllFilters(graph_.Get());
  if (events_) events_->SetNotifyWindow(0, 0, 0);
  videoWindow_ = nullptr;
  basicAudio_ = nullptr;
  vpp_ = nullptr;
  app_ = nullptr;
  vppFilter_ = nullptr;
  appFilter_ = nullptr;
  videoDecoder_ = nullptr;
  audioDecoder_ = nullptr;
  videoRenderer_ = nullptr;
  audioRenderer_ = nullptr;
  seeking_ = nullptr;
  events_ = nullptr;
  control_ = nullptr;
  capture_ = nullptr;
  graph_ = nullptr;
  WipeKey();
  proxy_.FreeStrings();
  if (m_hWnd) DestroyWindow();
  // Last of all: the reader, the transport and the audio post-processor hold plain pointers to
  // these, and their AddRef and Release go through to the player, so they must outlive every
  // holder.
  delete readerSink_;
  delete transportSink_;
  delete audioSink_;
}

oxds::IKvAsfReaderCallback* CAsfPlayer::ReaderCallback() const { return readerSink_; }

// fetch_sub returns the count from before: with 3 references the count becomes 2, and 2 is what
// the caller gets.
ULONG CAsfPlayer::ReleasePlayer() { return refs_.fetch_sub(1) - 1; }

BOOL CAsfPlayer::Create(DWORD style, CWnd* parent, UINT id) {
  const wchar_t* cls = RegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr);
  if (!cls) PlayerLog().Print("The player's window class cannot be registered: error %lu\n", ::GetLastError());
  RECT empty{};
  if (!CreateEx(0, cls, L"", style | WS_CHILD | WS_GROUP, empty, parent, id)) {
    PlayerLog().Print("The player's window cannot be created: error %lu\n", ::GetLastError());
    return FALSE;
  }
  // Covers a graph made before the window existed. In the other order CreateBaseGraph makes the
  // same call once the graph has its event interface.
  SetNotifyWindow();
  return TRUE;
}

HRESULT CAsfPlayer::MakeGraph() { return MakeGraph(true); }

// The graph is tried once in a player's life: graphTried_ is set before the attempt, so a failure
// is not repeated at every open. Open passes false because BuildVideoPath chooses the renderer for
// each stream anyway.
HRESULT CAsfPlayer::MakeGraph(bool withVideoRenderer) {
  if (!graphTried_) {
    graphTried_ = true;
    const HRESULT hr = CreateBaseGraph(withVideoRenderer);
    if (FAILED(hr)) {
      // As a player whose graph cannot be made: nothing opens (Open says
      // why); no stream is there to stop.
      PlayerLog().Print("The player's graph cannot be made: %08X\n", static_cast<unsigned>(hr));
      lastError_ = hr;
    }
  }
  // Only these three interfaces count. If a later step failed, for instance a post-processor, the
  // graph still counts as made, and BuildVideoPath and BuildAudioPath try to add what is absent.
  return graph_ && capture_ && control_ ? S_OK : E_NOINTERFACE;
}

// Makes the parts that stay from stream to stream: graph, builder, interfaces, decoders, sound
// renderer and post-processors. The reader filter is not among them; each open adds its own.
HRESULT CAsfPlayer::CreateBaseGraph(bool withVideoRenderer) {
  // A step that fails is named in the log: the error code alone does not
  // say why.
  auto failed = [](HRESULT hr, const char* step) {
    if (FAILED(hr)) PlayerLog().Print("The graph cannot be made: %s failed: %08X\n", step, static_cast<unsigned>(hr));
    return FAILED(hr);
  };
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.PutVoid());
  if (failed(hr, "the filter graph")) return hr;
  if (failed(hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICaptureGraphBuilder2, capture_.PutVoid()),
             "the capture graph builder"))
    return hr;
  if (failed(hr = capture_->SetFiltergraph(graph_.Get()), "the capture graph builder's graph")) return hr;
  if (failed(hr = graph_.QueryTo(IID_IMediaControl, &control_), "IMediaControl")) return hr;
  if (failed(hr = graph_.QueryTo(IID_IMediaEventEx, &events_), "IMediaEventEx")) return hr;
  if (failed(hr = graph_.QueryTo(IID_IMediaSeeking, &seeking_), "IMediaSeeking")) return hr;
  if (withVideoRenderer && failed(hr = SelectVideoRenderer(), "the video renderer")) return hr;
  // The decoders are chosen again from the stream's format when the graph
  // is built, so one that cannot be made now (the platform's WMV and WMA
  // objects are not always there) does not stop the player.
  if (FAILED(hr = SelectVideoDecoder()))
    PlayerLog().Print("Video decoder not added: %08X\n", static_cast<unsigned>(hr));
  // Without a sound device there is no audio renderer yet; building the
  // graph tries again (and says so when a stream has sound).
  AddAudioRenderer();
  SetNotifyWindow();
  if (FAILED(hr = SelectAudioDecoder()))
    PlayerLog().Print("Audio decoder not added: %08X\n", static_cast<unsigned>(hr));
  if (failed(hr = AddFilter(oxds::CLSID_AudioPostProcessor, kAppName, &appFilter_, kFilterDll),
             "the audio post-processor"))
    return hr;
  if (failed(hr = AddFilter(oxds::CLSID_VideoPostProcessor, kVppName, &vppFilter_, kFilterDll),
             "the video post-processor"))
    return hr;
  ComPtr<IAudioPostProcess> app;
  ComPtr<IVideoPostProcess> vpp;
  appFilter_.QueryTo(oxds::IID_IAudioPostProcess, &app);
  vppFilter_.QueryTo(oxds::IID_IVideoPostProcess, &vpp);
  // The queries are done before, and only the assignment is under the lock: UpdatePlaybackRate
  // copies both pointers from the reader's callback and must not meet one half written.
  EnterCriticalSection(&lock_);
  app_ = app;
  vpp_ = vpp;
  LeaveCriticalSection(&lock_);
  return S_OK;
}

// With a DLL name the filter is made from that file in the program's folder, without one through
// COM's registration. The caller's pointer is set only after the filter is in the graph, so a
// non-null member means both made and added.
HRESULT CAsfPlayer::AddFilter(const CLSID& clsid, const wchar_t* name, ComPtr<IBaseFilter>* out,
                              const wchar_t* dllName) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr;
  if (dllName) {
    std::wstring path;
    if (!ProgramFilePath(dllName, &path)) return E_FAIL;
    hr = CreateObjectFromDll(path.c_str(), clsid, nullptr, IID_IBaseFilter, filter.PutVoid());
  } else {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
  }
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_->AddFilter(filter.Get(), name))) return hr;
  *out = std::move(filter);
  return S_OK;
}

// Wraps a DMO, which is no filter by itself, in the platform's wrapper filter so that the graph
// can connect it. Init names the DMO and comes before the wrapper is added. The two player codes
// replace the original error, so the log tells a DMO that cannot be set up from one that the graph
// refuses.
HRESULT CAsfPlayer::AddDmoFilter(const CLSID& dmo, const GUID& category, const wchar_t* name,
                                 ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IDMOWrapperFilter> wrapper;
  if (FAILED(filter.QueryTo(IID_IDMOWrapperFilter, &wrapper)) ||
      FAILED(wrapper->Init(dmo, category)))
    return kPlayerDmoInitFailed;
  if (FAILED(graph_->AddFilter(filter.Get(), name))) return kPlayerDmoAddFailed;
  *out = std::move(filter);
  return S_OK;
}

// The one place where renderers are made, so that a factory, when set, replaces both kinds. The
// video flag matters with a factory only. A success that brings no object is turned into
// E_POINTER, and callers can rely on the code.
HRESULT CreatePlayerRenderer(const CLSID& clsid, bool video, ComPtr<IBaseFilter>* out) {
  HRESULT hr;
  if (!g_rendererFactory)
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, out->PutVoid());
  else if (video)
    hr = g_rendererFactory->CreateVideoRenderer(clsid, out->Put());
  else
    hr = g_rendererFactory->CreateAudioRenderer(clsid, out->Put());
  return SUCCEEDED(hr) && !*out ? E_POINTER : hr;
}

// Tries the renderers from the most capable to the plainest and keeps the first that can be made
// and added. BuildVideoPath calls it again with plainOnly when the chosen one does not connect.
HRESULT CAsfPlayer::SelectVideoRenderer(bool plainOnly) {
  // Not made yet: the graph chooses from the settings as it is made.
  if (!graphTried_) return S_OK;
  if (!graph_) return E_NOINTERFACE;
  // The old renderer goes first, so two never stand in the graph together. If every choice fails,
  // there is none left and RenderPath refuses to build.
  if (videoRenderer_) {
    graph_->RemoveFilter(videoRenderer_.Get());
    videoRenderer_ = nullptr;
  }
  struct Choice {
    const CLSID* clsid;
    const wchar_t* name;
    int kind;
  };
  const Choice vmr9{&CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9", 0};
  const Choice byDefault{&CLSID_VideoRendererDefault, L"Video Renderer Default", 1};
  const Choice plain{&CLSID_VideoRenderer, L"Video Renderer", kRendererPlain};
  HRESULT hr = E_FAIL;
  // Writes its result to the outer hr, so when all choices fail the method returns the error of
  // the last one tried, the plain renderer.
  auto tryChoice = [&](const Choice& c) {
    ComPtr<IBaseFilter> filter;
    hr = CreatePlayerRenderer(*c.clsid, true, &filter);
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(filter.Get(), c.name);
    if (FAILED(hr)) {
      PlayerLog().Print("%ls not added: %08X\n", c.name, static_cast<unsigned>(hr));
      return false;
    }
    // Its window shows only when the player shows it: a renderer left out
    // of a stream (one without pictures) would otherwise show its own
    // window on the desktop as the graph runs.
    ComPtr<IVideoWindow> window;
    if (SUCCEEDED(filter.QueryTo(IID_IVideoWindow, &window))) window->put_AutoShow(OAFALSE);
    videoRenderer_ = std::move(filter);
    rendererKind_ = c.kind;
    return true;
  };
  // useVMR9 counts only together with useVMR: with useVMR off, both better choices are skipped and
  // the plain renderer is taken.
  if (!plainOnly && props_.useVMR && props_.useVMR9 && tryChoice(vmr9)) {
    SetStateBits(0, kStateVmr9);
    return S_OK;
  }
  SetStateBits(kStateVmr9, 0);
  if (!plainOnly && props_.useVMR && tryChoice(byDefault)) return S_OK;
  if (tryChoice(plain)) return S_OK;
  return hr;
}

HRESULT CAsfPlayer::SelectVideoDecoder() {
  if (!graphTried_) return S_OK;
  if (!graph_) return E_NOINTERFACE;
  // Removing the old decoder from the graph also breaks its connections. The new one comes in
  // unconnected and has to be joined by RenderPath.
  if (videoDecoder_) {
    graph_->RemoveFilter(videoDecoder_.Get());
    videoDecoder_ = nullptr;
  }
  if (props_.h264Decoder)
    return AddDmoFilter(oxds::CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER,
                        L"VX H264 Decoder DMO", &videoDecoder_);
  return AddDmoFilter(kClsidWmvDecoder, DMOCATEGORY_VIDEO_DECODER, L"WMVideo Decoder DMO",
                      &videoDecoder_);
}

HRESULT CAsfPlayer::SelectAudioDecoder() {
  if (!graph_) return E_NOINTERFACE;
  if (audioDecoder_) {
    graph_->RemoveFilter(audioDecoder_.Get());
    audioDecoder_ = nullptr;
  }
  // aacChoice_ is set from the stream's format tag in BuildAudioPath. Until a stream has said
  // otherwise, the value it holds picks the decoder for the base graph.
  if (aacChoice_)
    return AddDmoFilter(oxds::CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER, L"VX AAC Decoder DMO",
                        &audioDecoder_);
  return AddDmoFilter(kClsidWmaDecoder, DMOCATEGORY_AUDIO_DECODER, L"WMAudio Decoder DMO",
                      &audioDecoder_);
}

// Does not take out a renderer that is there already: callers check for one (BuildAudioPath) or
// remove it first (RecoverAudioDevice), or the graph would hold two.
HRESULT CAsfPlayer::AddAudioRenderer() {
  if (!graph_) return E_NOINTERFACE;
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CreatePlayerRenderer(CLSID_DSoundRender, false, &filter);
  // DirectSound is preferred; the waveOut renderer is the second try. The error returned is that
  // of the second.
  if (FAILED(hr) || !filter) hr = CreatePlayerRenderer(CLSID_AudioRender, false, &filter);
  if (SUCCEEDED(hr) && !filter) hr = E_POINTER;
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_->AddFilter(filter.Get(), kAudioRendererName))) return hr;
  audioRenderer_ = std::move(filter);
  return S_OK;
}

HRESULT CAsfPlayer::SetNotifyWindow() {
  // Needs both the graph and the window, which may come in either order, so this is called from
  // each side. Close switches the notices off, and BuildGraphSteps therefore calls it again for
  // each stream.
  if (!events_ || !m_hWnd) return S_FALSE;
  return events_->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), WM_GRAPHEVENT, 0);
}

// ---- State ------------------------------------------------------------------

uint32_t CAsfPlayer::SetStateBits(uint32_t clear, uint32_t set) {
  EnterCriticalSection(&lock_);
  uint32_t old = state_;
  // Clear comes before set, so a bit named in both ends up set. With state 0x13, clear 0x0F and
  // set 0x02 the result is 0x12 and changed is 0x01.
  state_ = (state_ & ~clear) | set;
  uint32_t changed = old ^ state_;
  LeaveCriticalSection(&lock_);
  // An event is raised only for a real change in the low 16 bits. The pending bits that RaiseEvent
  // keeps in the same word are written directly there and cause no state event.
  if (changed & 0xFFFF) RaiseEvent(kAsfEventState, 0);
  return changed;
}

void CAsfPlayer::SetPhase(uint32_t phase) { SetStateBits(kPhaseMask, phase); }

bool CAsfPlayer::AdvancePhase(uint32_t from, uint32_t to) {
  // Test and change are one step under the lock. With Phase followed by SetPhase, a Close between
  // the two could have its closing phase overwritten.
  EnterCriticalSection(&lock_);
  bool advance = (state_ & kPhaseMask) == from;
  if (advance) state_ = (state_ & ~kPhaseMask) | to;
  LeaveCriticalSection(&lock_);
  if (advance) RaiseEvent(kAsfEventState, 0);
  return advance;
}

uint32_t CAsfPlayer::Phase() { return StateWord() & kPhaseMask; }

uint32_t CAsfPlayer::StateWord() {
  EnterCriticalSection(&lock_);
  uint32_t s = state_;
  LeaveCriticalSection(&lock_);
  return s;
}

ComPtr<CFileStream> CAsfPlayer::CurrentFileStream() {
  EnterCriticalSection(&lock_);
  // The copy holds a reference, so the file stays alive for the caller even if Close empties
  // fileStream_ meanwhile.
  ComPtr<CFileStream> file = fileStream_;
  LeaveCriticalSection(&lock_);
  return file;
}

int CAsfPlayer::GetPlayState() {
  uint32_t s = StateWord();
  bool connecting = transport_ && transport_->TestState(VXST_STATE_CONNECTING);
  return PlayStateOf(s, static_cast<bool>(CurrentFileStream()), connecting);
}

BOOL CAsfPlayer::IsStreamActive() { return IsActivePlayState(GetPlayState()); }

void CAsfPlayer::SetAdviceSink(IAsfPlayerAdviceSink* sink) {
  EnterCriticalSection(&lock_);
  adviceSink_ = sink;
  LeaveCriticalSection(&lock_);
}

void CAsfPlayer::NotifySink(int kind, int value) {
  EnterCriticalSection(&lock_);
  IAsfPlayerAdviceSink* sink = adviceSink_;
  LeaveCriticalSection(&lock_);
  // Called without the lock, so the sink may call back into the player or take its time without
  // blocking the reader's and the transport's callbacks.
  if (sink) sink->OnPlayerEvent(GetStreamPlayer(), kind, value);
}

void CAsfPlayer::SetProxy(const ProxySettings& proxy) { proxy_.Copy(&proxy); }

// Length 0 clears the key, 16 sets it. Both checks come before the wipe, so a refused call leaves
// the old key in place. OpenSource hands the key to the reader, so a change counts from the next
// open.
HRESULT CAsfPlayer::SetKey(const BYTE* key, unsigned length) {
  if (length != 0 && length != 16) return E_INVALIDARG;
  if (length && !key) return E_POINTER;
  WipeKey();
  if (length) std::memcpy(streamKey_, key, 16);
  streamKeyLength_ = length;
  return S_OK;
}

void CAsfPlayer::WipeKey() {
  // SecureZeroMemory is used because a plain memset of memory that is not read again may be
  // optimised away.
  SecureZeroMemory(streamKey_, sizeof streamKey_);
  streamKeyLength_ = 0;
}

// Posts at most one message of each kind at a time. While one is pending, a further one is dropped
// together with its value, which keeps a busy reader from flooding the queue. Kind 2 in generation
// 5 travels as 0x502.
void CAsfPlayer::RaiseEvent(int kind, int value) {
  if (kind < 0 || kind > 6) return;
  const uint32_t bit = 1u << (kStatePendingShift + kind);
  EnterCriticalSection(&lock_);
  // The stream's generation goes with the kind: what a closed stream left
  // in the queue is not taken for the next one's.
  const WPARAM w = static_cast<WPARAM>(kind) | (static_cast<WPARAM>(generation_) << 8);
  // The bit is set only if the message was really posted. Set after a failed post, it would block
  // this kind until the stream is closed, since no handler would run to clear it.
  if (!(state_ & bit) && m_hWnd &&
      ::PostMessageW(m_hWnd, WM_PLAYEREVENT, w, static_cast<LPARAM>(value)))
    state_ |= bit;
  LeaveCriticalSection(&lock_);
}

// Unlike RaiseEvent this has no pending bit: stop and restart notes come in pairs whose order
// counts, so each is posted. The tick is the time of the note and not of its handling, which may
// be later.
void CAsfPlayer::PostReaderNote(WPARAM note) {
  EnterCriticalSection(&lock_);
  const WPARAM w = note | (static_cast<WPARAM>(generation_) << 8);
  LeaveCriticalSection(&lock_);
  PostMessage(WM_PLAYERREADERNOTE, w, static_cast<LPARAM>(GetTickCount()));
}

bool CAsfPlayer::IsCurrentGeneration(WPARAM w) {
  EnterCriticalSection(&lock_);
  // Undoes the packing: 0x502 >> 8 is 5. The generation is kept to 24 bits so that with the 8 bits
  // of the kind it fits a 32-bit WPARAM.
  const bool current = (w >> 8) == (generation_ & 0xFFFFFF);
  LeaveCriticalSection(&lock_);
  return current;
}

// ---- Opening ----------------------------------------------------------------

HRESULT CAsfPlayer::Open(const PlayerOpenParams& params, DWORD flags) {
  if (Phase() != kPhaseClosed) return E_FAIL;
  if (params.network ? params.host.empty() : params.filePath.empty()) return E_INVALIDARG;
  // Made for this stream: its build chooses the video renderer.
  if (FAILED(MakeGraph(false))) return E_NOINTERFACE;
  // The check comes after MakeGraph on purpose of order: a caller who only asks also learns that
  // no graph can be made. No phase has changed yet.
  if (flags & kPlayerCheckOnly) return S_OK;
  Indent(+1);
  SetPhase(kPhaseOpening);
  openParams_ = params;
  // A recovery reopens through this same method and must keep its count, or a sound device that
  // keeps failing would be reopened without end.
  if (!recovering_) audioRecoveries_ = 0;
  HRESULT hr;
  try {
    hr = OpenSource(flags);
  } catch (const std::exception&) {
    hr = E_FAIL;
  }
  // OnError closes what OpenSource had set up and tells the sink, so after a failed open the
  // player is closed and may be opened again.
  if (FAILED(hr)) OnError(hr);
  Indent(-1);
  return hr;
}

// A file can be read at once and starts the reader here. For the network only the transport is
// started; the reader follows from HandlePlayerEvent when enough data has been buffered.
HRESULT CAsfPlayer::OpenSource(DWORD flags) {
  HRESULT hr = AddFilter(oxds::CLSID_AsfReaderFilter, kReaderName, &readerFilter_, kFilterDll);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = readerFilter_.QueryTo(oxds::IID_IKvAsfReader, &reader_))) return hr;
  reader_->SetLogSink(GetDebugLog());
  reader_->SetFillReporting(props_.autoRateControl ? 1 : 0);
  reader_->SetBufferingBypass(props_.streamFastStart);
  // The key is handed over at every open and never logged.
  reader_->SetKey(streamKeyLength_ ? streamKey_ : nullptr, streamKeyLength_);
  if (openParams_.network) {
    ComPtr<CStreamTransport> transport = make_com<CStreamTransport>();
    // The sink is in place before Initialize and Start, so no early event is lost.
    if (FAILED(hr = transport->Advise(transportSink_))) return hr;
    if (FAILED(hr = transport->SetProxy(&proxy_))) return hr;
    if (!props_.recordPath.empty()) reader_->SetDumpFileName(props_.recordPath.c_str());
    requestLine_ = BuildStreamRequestText(openParams_.sessionId);
    StreamConnectParams cp;
    cp.mask = kStreamParamAddress | kStreamParamRingSize | kStreamParamRequest;
    cp.host = openParams_.host;
    cp.port = openParams_.port;
    cp.ringSize = props_.bufferSize;
    cp.requestText = requestLine_;
    if (FAILED(hr = transport->SetConnectParams(&cp))) return hr;
    EnterCriticalSection(&lock_);
    // Stored before Initialize and Start: if one of these fails, Open's OnError leads to Close,
    // which stops transport_ and lets it go. Events that arrive early find it here as well.
    transport_ = transport;
    LeaveCriticalSection(&lock_);
    if (FAILED(hr = transport->Initialize())) return hr;
    return transport->Start();
  }
  ComPtr<CFileStream> file = make_com<CFileStream>(openParams_.filePath);
  EnterCriticalSection(&lock_);
  fileStream_ = file;
  LeaveCriticalSection(&lock_);
  // Start-paused is taken up for files only; the network branch has returned by now.
  startPaused_ = (flags & kPlayerStartPaused) ? TRUE : FALSE;
  return StartReader(file.Get());
}

// Called with the file from OpenSource or with the transport from HandlePlayerEvent. The phase
// moves on only once the reader has taken its source, which also keeps a second state event from
// starting it twice.
HRESULT CAsfPlayer::StartReader(ISequentialStream* source) {
  if (!reader_) return E_NOINTERFACE;
  HRESULT hr = reader_->SetSource(source, readerSink_);
  if (FAILED(hr)) return hr;
  SetPhase(kPhaseReaderStarted);
  if (props_.recording) reader_->EnableDump(1);
  // The reader reads the stream's header as it opens. That waits for the
  // network, so it runs on a thread of its own; Close ends it by stopping
  // the transport.
  auto* job = new HeaderReadJob{this, reader_, props_.prechargeMs};
  headerThread_.Reset(CreateThread(nullptr, 0, HeaderReadProc, job, 0, nullptr));
  // The job belongs to the thread as soon as there is one. Without a thread nobody else would
  // delete it.
  if (!headerThread_) {
    delete job;
    return HRESULT_FROM_WIN32(::GetLastError());
  }
  return S_OK;
}

DWORD WINAPI CAsfPlayer::HeaderReadProc(void* param) {
  auto* job = static_cast<HeaderReadJob*>(param);
  // Blocks until the header is there or the source fails. The graph is not built when this returns
  // but when the reader signals the header.
  HRESULT hr = job->reader->Open(nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    job->reader->SetBufferTarget(job->prechargeMs);
  } else if (job->player->Phase() != kPhaseClosing) {
    // During Close the stopped transport makes this read fail by design, which is no error of the
    // stream.
    job->player->RaiseEvent(kAsfEventError, hr);
  }
  delete job;
  return 0;
}

// May be called when no thread exists. Do not call it with lock_ held: the thread takes that lock
// in Phase and RaiseEvent, and the two would wait for each other. On the network the transport
// must be stopped first if the header may still be outstanding.
void CAsfPlayer::EndHeaderRead() {
  if (!headerThread_) return;
  // The read ends by itself, or fails once the transport stops.
  WaitForSingleObject(headerThread_, INFINITE);
  headerThread_.Reset();
}

// ---- Building ---------------------------------------------------------------

HRESULT CAsfPlayer::BuildGraph() {
  const uint32_t phase = Phase();
  if (phase == kPhaseClosing) return E_FAIL;
  // A positive value is a success for OnError, so a header event that finds the player closed does
  // nothing.
  if (phase == kPhaseClosed) return 1;
  Indent(+1);
  HRESULT hr;
  try {
    hr = BuildGraphSteps();
  } catch (const std::exception&) {
    hr = E_FAIL;
  }
  Indent(-1);
  return hr;
}

HRESULT CAsfPlayer::BuildGraphSteps() {
  // The header has been read; the reading thread is at its end.
  EndHeaderRead();
  // A header may arrive for a graph that is already built. Stopping and disconnecting first makes
  // the steps below the same for a first build and a rebuild.
  Stop();
  if (!reader_) return E_NOINTERFACE;
  HRESULT hr = DisconnectAll(graph_.Get());
  if (FAILED(hr)) return hr;
  BOOL hasVideo = FALSE, hasAudio = FALSE;
  if (FAILED(hr = reader_->CreatePins(&hasVideo, &hasAudio))) return hr;
  if (transport_) {
    // The packet size is known only from the header, so the transport gets its block size now and
    // not with the address in OpenSource.
    UINT32 packetSize = 0;
    reader_->GetPacketSize(&packetSize);
    StreamConnectParams cp;
    cp.mask = kStreamParamBlockSize;
    cp.blockSize = packetSize;
    transport_->SetConnectParams(&cp);
  }
  // Picture before sound: BuildVideoPath disconnects the whole graph on its way and would tear
  // apart a sound path built earlier.
  if (hasVideo && FAILED(hr = BuildVideoPath())) {
    PlayerLog().Print("The video path cannot be built: %08X\n", static_cast<unsigned>(hr));
    return hr;
  }
  withoutSound_ = false;
  if (hasAudio && FAILED(hr = BuildAudioPath())) {
    // Without a sound device (no audio renderer can be made) the picture
    // plays alone: the reader's audio pin stays unconnected. A stream of
    // sound only has nothing left to play.
    if (!hasVideo) {
      PlayerLog().Print("The audio path cannot be built: %08X\n", static_cast<unsigned>(hr));
      return hr;
    }
    PlayerLog().Print("The audio path cannot be built (%08X): the picture plays without sound\n",
                      static_cast<unsigned>(hr));
    if (FAILED(hr = LeaveAudioUnconnected())) return hr;
    // Remembered for OnGraphEvent: an abort of this stream cannot come from a lost sound device.
    withoutSound_ = true;
  }
  AttachVideoWindow(hasVideo);
  // Dropped so that ApplyVolume asks the graph as it is now connected, and not through an
  // interface from before the build.
  basicAudio_ = nullptr;
  ApplyVolume();
  // The graph's events come to this window.
  SetNotifyWindow();
  // The base for GetPicturesAtRenderer. It is read after BuildVideoPath, which may have put in a
  // new post-processor with a count of its own.
  picturesAtBuild_ = vpp_ ? vpp_->GetPicturesDelivered() : 0;
  SetPhase(kPhaseRunning);
  counterTimer_ = SetTimer(kPlayerCounterTimer, 1000);
  if (startPaused_) {
    // Pausing a stopped graph cues it, so the stream is ready without running. The position thread
    // is not started yet; that happens in Run, when the pause is lifted.
    TogglePause(0);
    // Nothing is cleared here: the bits are added to the running phase set above and do not
    // replace it.
    SetStateBits(0, kPhasePausedStart);
    return S_OK;
  }
  return Run();
}

// Fits decoder, post-processor and renderer to the stream and connects them. A renderer that
// cannot connect is replaced once by the plain one; picture values and frame interpolation may
// fail without stopping the stream.
HRESULT CAsfPlayer::BuildVideoPath() {
  BITMAPINFOHEADER bih{};
  HRESULT hr;
  if (SUCCEEDED(reader_->GetVideoFormat(&bih))) {
    // The stream's format overrides the setting, and SelectVideoDecoder on the next line reads it.
    props_.h264Decoder = bih.biCompression == kFourccH264 ? 1 : 0;
    if (FAILED(hr = SelectVideoDecoder())) return hr;
    if (vppFilter_) {
      graph_->RemoveFilter(vppFilter_.Get());
      // The pointer is cleared under the lock because UpdatePlaybackRate may be copying it in a
      // reader callback. A copy taken before keeps the old filter alive until that call is done.
      EnterCriticalSection(&lock_);
      vpp_ = nullptr;
      LeaveCriticalSection(&lock_);
      vppFilter_ = nullptr;
    }
  }
  if (!vppFilter_) {
    if (FAILED(hr = AddFilter(oxds::CLSID_VideoPostProcessor, kVppName, &vppFilter_, kFilterDll)))
      return hr;
    ComPtr<IVideoPostProcess> vpp;
    vppFilter_.QueryTo(oxds::IID_IVideoPostProcess, &vpp);
    EnterCriticalSection(&lock_);
    vpp_ = vpp;
    LeaveCriticalSection(&lock_);
  }
  if (FAILED(hr = DisconnectAll(graph_.Get()))) return hr;
  if (FAILED(hr = SelectVideoRenderer())) return hr;
  hr = RenderPath(MEDIATYPE_Video, videoDecoder_.Get(), vppFilter_.Get(), videoRenderer_.Get());
  if (FAILED(hr) && rendererKind_ != kRendererPlain) {
    // A mixing renderer can be made and added and still refuse every
    // picture at connect (no Direct3D device): the plain renderer draws
    // with GDI into the video window itself.
    PlayerLog().Print("Video renderer %d did not connect (%08X): the plain Video Renderer instead\n",
                      rendererKind_, static_cast<unsigned>(hr));
    if (FAILED(hr = DisconnectAll(graph_.Get()))) return hr;
    if (FAILED(hr = SelectVideoRenderer(/*plainOnly=*/true))) return hr;
    hr = RenderPath(MEDIATYPE_Video, videoDecoder_.Get(), vppFilter_.Get(), videoRenderer_.Get());
  }
  if (FAILED(hr)) return hr;
  // Frame interpolation, on decoders that have the setting.
  ComPtr<IBaseFilter> decoder = videoDecoder_;
  if (!decoder) decoder = FindFilterByName(graph_.Get(), L"WMVideo Decoder DMO");
  ComPtr<IPropertyBag> bag;
  if (decoder && SUCCEEDED(decoder.QueryTo(IID_IPropertyBag, &bag))) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // A VARIANT boolean is -1 for true, not 1, so the setting is translated and not assigned. The
    // result of the write is ignored, as not every decoder knows the property.
    v.boolVal = props_.videoSmoothing ? VARIANT_TRUE : VARIANT_FALSE;
    bag->Write(L"_FRAMEINTERPOLATIONENABLED", &v);
  }
  // The header's highest bit rate is the first value; bit rate events from the reader change it
  // later through the same method.
  SetPostProcessMode(props_.videoPostProcessing ? static_cast<int>(reader_->GetMaxBitrate()) : 0);
  // The picture values are a nicety: a renderer that refuses them still
  // plays.
  if (FAILED(hr = ApplyProcAmp()))
    PlayerLog().Print("Picture values not applied: %08X\n", static_cast<unsigned>(hr));
  // The same event the position thread waits for: when it is signalled, the thread answers with
  // the graph's current position through SetClockTime.
  if (vpp_) vpp_->SetSyncEvent(sampleTickEvent_);
  return S_OK;
}

HRESULT CAsfPlayer::BuildAudioPath() {
  HRESULT hr;
  // The reader copies the first 18 bytes of its format.
  WAVEFORMATEX wfx{};
  if (SUCCEEDED(reader_->GetAudioFormat(&wfx))) {
    bool wantAac = wfx.wFormatTag == kAacTag;
    // The decoder is exchanged only when the kind changes: a second AAC stream in a row keeps the
    // first one's decoder. If making the new one fails, audioDecoder_ is null and the check
    // further down tries again at the next build.
    if (wantAac != aacChoice_) {
      aacChoice_ = wantAac;
      if (FAILED(hr = SelectAudioDecoder())) return hr;
    }
  }
  if (!audioDecoder_ && FAILED(hr = SelectAudioDecoder())) return hr;
  if (!appFilter_) {
    if (FAILED(hr = AddFilter(oxds::CLSID_AudioPostProcessor, kAppName, &appFilter_, kFilterDll)))
      return hr;
    ComPtr<IAudioPostProcess> app;
    appFilter_.QueryTo(oxds::IID_IAudioPostProcess, &app);
    EnterCriticalSection(&lock_);
    app_ = app;
    LeaveCriticalSection(&lock_);
  }
  // A renderer the base graph could not make (no sound device then).
  if (!audioRenderer_ && FAILED(hr = AddAudioRenderer())) return hr;
  if (FAILED(hr = RenderPath(MEDIATYPE_Audio, audioDecoder_.Get(), appFilter_.Get(),
                             audioRenderer_.Get())))
    return hr;
  if (app_) {
    app_->SetCallback(audioSink_);
    app_->SetSyncEvent(sampleTickEvent_);
  }
  // Starts the stream from a fill of 100. With automatic rate control off this returns at once,
  // and the next line records the normal rate.
  UpdatePlaybackRate(100);
  if (!props_.autoRateControl) playbackRate_ = 1.0;
  return S_OK;
}

// Breaks the connections but leaves the filters in the graph, so the next stream with sound can
// use them. A half-connected path left behind could keep the graph from running.
HRESULT CAsfPlayer::LeaveAudioUnconnected() {
  // What the failed build connected of the audio path: the reader's audio
  // pin, the decoder, "VX APP" and the renderer.
  for (IBaseFilter* filter : {audioDecoder_.Get(), appFilter_.Get(), audioRenderer_.Get()}) {
    if (!filter) continue;
    HRESULT hr = DisconnectFilter(graph_.Get(), filter);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Connects one kind of stream in two halves, reader to decoder to post-processor and then
// post-processor to renderer. Each half is first left to the capture graph builder and, if that
// fails, connected pin by pin. The filters must already be in the graph.
HRESULT CAsfPlayer::RenderPath(const GUID& major, IBaseFilter* decoder, IBaseFilter* post,
                               IBaseFilter* renderer) {
  if (!decoder || !post || !renderer) return E_NOINTERFACE;
  HRESULT hr = capture_->RenderStream(nullptr, &major, readerFilter_.Get(), decoder, post);
  if (FAILED(hr)) {
    // The same path pin by pin: the reader's pin of this type.
    ComPtr<IPin> out;
    // Walks the reader's output pins until one offers the wanted type. Only the first type of each
    // pin is looked at. When the pins run out, the builder's original error is returned.
    for (int i = 0; !out; ++i) {
      ComPtr<IPin> pin = FindFilterPin(readerFilter_.Get(), PINDIR_OUTPUT, i);
      if (!pin) return hr;
      AM_MEDIA_TYPE mt{};
      if (SUCCEEDED(pin->ConnectionMediaType(&mt))) continue;  // connected already
      ComPtr<IEnumMediaTypes> types;
      AM_MEDIA_TYPE* first = nullptr;
      if (SUCCEEDED(pin->EnumMediaTypes(types.Put())) && types->Next(1, &first, nullptr) == S_OK) {
        bool match = first->majortype == major;
        // The caller owns what the enumerator returns: the format block, the reference in pUnk and
        // the structure itself. Adopt takes over that reference without adding one, so it is
        // released at the end of this block.
        if (first->cbFormat) CoTaskMemFree(first->pbFormat);
        ComPtr<IUnknown> unk = ComPtr<IUnknown>::Adopt(first->pUnk);
        CoTaskMemFree(first);
        if (match) out = pin;
      }
    }
    ComPtr<IPin> decIn = FindFilterPin(decoder, PINDIR_INPUT);
    ComPtr<IPin> decOut = FindFilterPin(decoder, PINDIR_OUTPUT);
    ComPtr<IPin> postIn = FindFilterPin(post, PINDIR_INPUT);
    if (!decIn || !decOut || !postIn) return hr;
    if (FAILED(hr = graph_->ConnectDirect(out.Get(), decIn.Get(), nullptr))) {
      PlayerLog().Print("The reader does not connect to the decoder: %08X\n", static_cast<unsigned>(hr));
      return hr;
    }
    if (FAILED(hr = graph_->ConnectDirect(decOut.Get(), postIn.Get(), nullptr))) {
      PlayerLog().Print("The decoder does not connect to the post-processor: %08X\n", static_cast<unsigned>(hr));
      return hr;
    }
  }
  hr = capture_->RenderStream(nullptr, &major, post, nullptr, renderer);
  if (FAILED(hr)) {
    ComPtr<IPin> postOut = FindFilterPin(post, PINDIR_OUTPUT);
    ComPtr<IPin> in = FindFilterPin(renderer, PINDIR_INPUT);
    if (!postOut || !in) return hr;
    hr = graph_->ConnectDirect(postOut.Get(), in.Get(), nullptr);
    // The post-processor passes the decoder's pictures on as they are: a
    // renderer that takes none of the decoder's first choice (the plain
    // Video Renderer draws RGB only) gets them in RGB32.
    if (FAILED(hr) && major == MEDIATYPE_Video) hr = ReconnectAsRgb32(decoder, post, postOut.Get(), in.Get());
    if (FAILED(hr)) return hr;
  }
  // Told only after the whole path is connected, so the factory sees the graph as it will run.
  if (g_rendererFactory)
    g_rendererFactory->OnPathRendered(graph_.Get(), renderer, major == MEDIATYPE_Video);
  return S_OK;
}

// Looks for RGB32 among the types the decoder offers, joins decoder and post-processor again with
// it, and then tries the renderer once more. Both halves must be redone because the post-processor
// passes on what it receives.
HRESULT CAsfPlayer::ReconnectAsRgb32(IBaseFilter* decoder, IBaseFilter* post, IPin* postOut, IPin* in) {
  ComPtr<IPin> decOut = FindFilterPin(decoder, PINDIR_OUTPUT);
  ComPtr<IPin> postIn = FindFilterPin(post, PINDIR_INPUT);
  if (!decOut || !postIn) return E_FAIL;
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(decOut->EnumMediaTypes(types.Put()))) return E_FAIL;
  // The answer when the decoder lists no RGB32 at all; the existing connection is then left alone.
  HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* mt = nullptr;
  while (types->Next(1, &mt, nullptr) == S_OK) {
    const bool rgb = mt->subtype == MEDIASUBTYPE_RGB32;
    if (rgb) {
      // Disconnect frees only the pin it is given, so both ends have to be named before they can
      // be connected again.
      graph_->Disconnect(decOut.Get());
      graph_->Disconnect(postIn.Get());
      hr = graph_->ConnectDirect(decOut.Get(), postIn.Get(), mt);
      if (SUCCEEDED(hr)) hr = graph_->ConnectDirect(postOut, in, nullptr);
    }
    if (mt->cbFormat) CoTaskMemFree(mt->pbFormat);
    ComPtr<IUnknown> unk = ComPtr<IUnknown>::Adopt(mt->pUnk);
    CoTaskMemFree(mt);
    // One RGB32 type is tried, whether it connects or not. The break stands after the freeing, so
    // the last type is not leaked.
    if (rgb) break;
  }
  PlayerLog().Print("Pictures to the renderer in RGB32: %08X\n", static_cast<unsigned>(hr));
  return hr;
}

// ---- Running ----------------------------------------------------------------

OAFilterState CAsfPlayer::GraphState(DWORD waitMs, HRESULT* result) {
  // Without a graph or on an error this stays at stopped, so a caller that passes no result
  // pointer sees a failing graph as a stopped one.
  OAFilterState fs = State_Stopped;
  HRESULT hr = control_ ? control_->GetState(waitMs, &fs) : E_NOINTERFACE;
  if (result) *result = hr;
  return fs;
}

// Starts the graph or resumes it after a pause, and makes sure that the position thread runs.
HRESULT CAsfPlayer::Run() {
  if (!control_) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  if (GraphState(0, nullptr) != State_Running) {
    hr = control_->Run();
    if (FAILED(hr)) return hr;
  }
  // StopPositionThread leaves the event signalled; without this reset a new thread would end at
  // its first wait.
  ResetEvent(stopEvent_);
  ResetEvent(sampleTickEvent_);
  // Pause leaves the thread alive, so on resuming there is one already. If it cannot be created
  // the graph still plays, only without clock times for the post-processors.
  if (!positionThread_) {
    EnterCriticalSection(&lock_);
    auto* job = new PositionJob{stopEvent_, sampleTickEvent_, seeking_, vpp_, app_};
    LeaveCriticalSection(&lock_);
    positionThread_.Reset(CreateThread(nullptr, 0, PositionThreadProc, job, 0, nullptr));
    if (!positionThread_) delete job;
  }
  SetPhase(kPhaseRunning);
  ShowVideo(props_.showVideo);
  return S_OK;
}

DWORD WINAPI CAsfPlayer::PositionThreadProc(void* param) {
  auto* job = static_cast<PositionJob*>(param);
  HANDLE waits[2] = {job->stopEvent, job->tickEvent};
  for (;;) {
    // The stop event comes first in the array, and the lowest signalled index is reported, so a
    // stop wins over a waiting tick. A failed wait also ends the loop.
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1) break;
    LONGLONG position = 0;
    if (job->seeking && SUCCEEDED(job->seeking->GetCurrentPosition(&position))) {
      if (job->vpp) job->vpp->SetClockTime(position);
      if (job->app) job->app->SetClockTime(position);
    }
    // The tick event is manual-reset and not reset here; without the pause this loop would take a
    // whole processor while it stays signalled.
    Sleep(1);
  }
  if (job->vpp) job->vpp->EndFlush();
  delete job;
  return 0;
}

void CAsfPlayer::StopPositionThread() {
  if (!positionThread_) return;
  SetEvent(stopEvent_);
  if (WaitForSingleObject(positionThread_, kThreadJoinMs) != WAIT_OBJECT_0)
    PlayerLog().Print("Position thread did not end\n");
  positionThread_.Reset();
}

HRESULT CAsfPlayer::Pause() {
  if (!control_) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  // Bounded: the graph may take its time to cue, never forever.
  for (int i = 0; i < kStateTries; ++i) {
    HRESULT state;
    // Paused with a result other than S_OK means that the graph is still cueing, so both are
    // tested. The test comes before the request: a graph already paused is not asked again.
    if (GraphState(kStateWaitMs, &state) == State_Paused && state == S_OK) return S_OK;
    if (FAILED(state)) return state;
    if (FAILED(hr = control_->Pause())) return hr;
  }
  // A graph still cueing after the last try is not reported as an error: this is the result of the
  // last Pause request.
  return hr;
}

HRESULT CAsfPlayer::Stop() {
  if (!control_) return E_NOINTERFACE;
  // A graph that stopped by itself may have left the position thread running, so that is checked
  // too before returning early.
  if (GraphState(0, nullptr) == State_Stopped && !positionThread_) return S_OK;
  if (vpp_) vpp_->EndFlush();
  // The thread ends before the graph stops, so it does not ask for positions while the filters are
  // shutting down.
  StopPositionThread();
  HRESULT hr = control_->Stop();
  for (int i = 0; i < kStateTries; ++i) {
    if (GraphState(kStateWaitMs, nullptr) == State_Stopped) return hr;
  }
  PlayerLog().Print("Graph did not stop\n");
  return FAILED(hr) ? hr : VFW_E_TIMEOUT;
}

// Brings the graph in line with two independent reasons to pause, the user's and the reader's
// buffering. If buffering ends while the user's pause stands, the graph stays paused. A stopped
// graph is cued when a pause is wanted but is not run from here.
HRESULT CAsfPlayer::UpdatePause() {
  const uint32_t s = StateWord();
  const bool wantPause = (s & (kStatePauseAsked | kStateBuffering)) != 0;
  const OAFilterState fs = GraphState(0, nullptr);
  if (wantPause && fs != State_Paused) return Pause();
  if (!wantPause && fs == State_Paused) return Run();
  return S_OK;
}

HRESULT CAsfPlayer::TogglePause(DWORD flags) {
  if (Phase() == kPhaseClosed) return E_FAIL;
  if (flags & kPlayerCheckOnly) return S_OK;
  EnterCriticalSection(&lock_);
  const uint32_t paused = state_ & kStatePauseAsked;
  LeaveCriticalSection(&lock_);
  // Clears the flag and sets it again only if it was off, which makes this a toggle. The state
  // event also leads to UpdatePause, which then finds nothing left to do.
  SetStateBits(kStatePauseAsked, paused ? 0 : kStatePauseAsked);
  return UpdatePause();
}

HRESULT CAsfPlayer::FlushStreamBuffer(DWORD flags) {
  if (!transport_ || !reader_) return E_NOINTERFACE;
  if (flags & kPlayerCheckOnly) return S_OK;
  Indent(+1);
  // Buffering holds the graph paused, so it is set running before the data is dropped, and the
  // flag goes so that UpdatePause does not pause it again.
  if (StateWord() & kStateBuffering) {
    Run();
    SetStateBits(kStateBuffering, 0);
  }
  // Order counts: the reader enters its flush before the transport drops its data and leaves it
  // afterwards, so it does not go on with a mixture of old and new data.
  reader_->Flush(1);
  HRESULT hr = transport_->Flush();
  if (SUCCEEDED(hr)) hr = reader_->Flush(0);
  Indent(-1);
  return hr;
}

// ---- Rate, volume, post-processing ------------------------------------------

HRESULT CAsfPlayer::UpdatePlaybackRate(int fill) {
  // A success value, so the reader's callback sees no failure when rate control is switched off.
  if (!props_.autoRateControl) return 1;
  EnterCriticalSection(&lock_);
  ComPtr<IAudioPostProcess> app = app_;
  ComPtr<IVideoPostProcess> vpp = vpp_;
  // The smoothing keeps state between calls, and calls come from the reader's callback as well as
  // from the window, so it runs under the lock. The filters are called after it is released.
  const int effective = rateHysteresis_.Smooth(fill);
  LeaveCriticalSection(&lock_);
  if (!app) return E_FAIL;
  const double r = PlaybackRateForFill(effective, props_.rateControlMode, props_.fixedRate,
                                       props_.prechargeMs, props_.rateControlRange);
  REFERENCE_TIME shift = 0;
  // Sound goes first because it fills in shift, which the picture needs to follow. It is passed in
  // two halves: 0x100000005 becomes a low part of 5 and a high part of 1.
  app->SetRate(r, &shift);
  if (vpp)
    vpp->SetRate(r, static_cast<int>(shift & 0xFFFFFFFF), static_cast<int>(shift >> 32));
  playbackRate_ = r;
  return S_OK;
}

// Goes back to normal speed whatever the rate control setting says. The smoothing state is left as
// it is.
HRESULT CAsfPlayer::ResetPlaybackRate() {
  EnterCriticalSection(&lock_);
  ComPtr<IAudioPostProcess> app = app_;
  ComPtr<IVideoPostProcess> vpp = vpp_;
  LeaveCriticalSection(&lock_);
  if (!app) return E_FAIL;
  REFERENCE_TIME shift = 0;
  app->SetRate(1.0, &shift);
  if (vpp) vpp->SetRate(1.0, static_cast<int>(shift & 0xFFFFFFFF), static_cast<int>(shift >> 32));
  playbackRate_ = 1.0;
  return S_OK;
}

HRESULT CAsfPlayer::SetPostProcessMode(int mode) {
  if (!vpp_) return E_FAIL;
  // With the setting off, every mode becomes 0, so a later bit rate event cannot switch the
  // processing on again.
  return vpp_->SetValue(props_.videoPostProcessing ? mode : 0);
}

HRESULT CAsfPlayer::ApplyVolume() {
  if (!basicAudio_ && graph_) graph_.QueryTo(IID_IBasicAudio, &basicAudio_);
  if (!basicAudio_) return S_FALSE;
  // Mute acts on the renderer's volume alone; the post-processor's gain follows the volume setting
  // even while muted.
  HRESULT hr = basicAudio_->put_Volume(VolumeToAttenuation(props_.volume, props_.mute != 0));
  if (app_) app_->SetGain(VolumeToLevel(props_.volume));
  return hr;
}

// Tells a lost sound device from other causes of an abort: setting the volume reaches the
// renderer, and a failure there is taken as the device being gone.
bool CAsfPlayer::AudioDeviceAlive() {
  ComPtr<IBasicAudio> audio;
  if (!graph_ || FAILED(graph_.QueryTo(IID_IBasicAudio, &audio))) return false;
  // A value inside the range: the current one, set and set back.
  long current = 0;
  if (FAILED(audio->get_Volume(&current))) return false;
  if (FAILED(audio->put_Volume(current))) return false;
  audio->put_Volume(current);
  return true;
}

// ---- Statistics -------------------------------------------------------------

uint32_t CAsfPlayer::GetPicturesAtRenderer() {
  // "VX VPP" stays in the graph from one stream to the next: what it
  // delivered before this stream's graph was built is not this stream's.
  const uint32_t phase = Phase();
  if (phase != kPhaseRunning && phase != kPhasePausedStart) return 0;
  EnterCriticalSection(&lock_);
  ComPtr<IVideoPostProcess> vpp = vpp_;
  LeaveCriticalSection(&lock_);
  // If 1500 pictures had been delivered at the build and 1530 have been by now, this stream's
  // count is 30.
  return vpp ? vpp->GetPicturesDelivered() - picturesAtBuild_ : 0;
}

DWORD CAsfPlayer::GetFirstPictureTick() {
  EnterCriticalSection(&lock_);
  ComPtr<IVideoPostProcess> vpp = vpp_;
  LeaveCriticalSection(&lock_);
  return vpp ? vpp->GetFirstPictureTick() : 0;
}

HRESULT CAsfPlayer::GetStatistics(unsigned mask, PlayerStatistics* out) {
  if (!out) return E_POINTER;
  // The structure is three blocks in a row: the transport's, the reader's from iFrameIntervalMs
  // on, and the player's own from renderFrameRate on. The first two are filled through casts, so a
  // field added on one side only must stop the build here.
  static_assert(sizeof(StreamStatistics) == offsetof(PlayerStatistics, iFrameIntervalMs));
  static_assert(sizeof(oxds::ReaderStatistics) ==
                offsetof(PlayerStatistics, renderFrameRate) -
                    offsetof(PlayerStatistics, iFrameIntervalMs));
  // Fields whose group is not asked for, or whose source does not exist, keep what the caller had
  // in them, so clear the structure first if that matters.
  if (mask & kStatsRenderer) {
    ComPtr<IQualProp> qual;
    if (videoRenderer_) videoRenderer_.QueryTo(IID_IQualProp, &qual);
    if (vpp_) {
      out->renderFrameRate = static_cast<uint32_t>(vpp_->GetFrameRate());
    } else if (qual) {
      int rate = 0;
      if (SUCCEEDED(qual->get_AvgFrameRate(&rate))) out->renderFrameRate = rate;
    }
    int dropped = 0;
    if (qual && SUCCEEDED(qual->get_FramesDroppedInRenderer(&dropped)))
      out->droppedFrames = dropped;
  }
  if ((mask & kStatsTransport) && transport_)
    transport_->GetStatistics(reinterpret_cast<StreamStatistics*>(out));
  if (mask & kStatsReader) {
    if (reader_)
      reader_->GetStatistics(reinterpret_cast<oxds::ReaderStatistics*>(&out->iFrameIntervalMs));
    out->prechargeMs = props_.prechargeMs;
    // Copied after the transport and the reader have written their blocks, so it carries this
    // call's value.
    out->bufferedMsCopy = out->bufferedMs;
    out->playbackRate = playbackRate_;
  }
  out->h264Decoder = (videoDecoder_ && props_.h264Decoder) ? 1 : 0;
  return S_OK;
}

// ---- Events -----------------------------------------------------------------

OptResult CAsfPlayer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Graph events carry no generation. Close empties the graph's own event queue instead, so a
    // message left over finds nothing old to read.
    case WM_GRAPHEVENT:
      DrainGraphEvents();
      return 0;
    case WM_PLAYEREVENT:
      // The low 8 bits are the kind, the rest the generation. A stale message is dropped here
      // without clearing its pending bit, which is why Close clears those bits itself.
      if (IsCurrentGeneration(wParam))
        HandlePlayerEvent(static_cast<int>(wParam & 0xFF), static_cast<int>(lParam));
      return 0;
    case WM_PLAYERREADERNOTE:
      if (IsCurrentGeneration(wParam)) OnReaderNote(wParam & 0xFF, static_cast<DWORD>(lParam));
      return 0;
    default:
      return CWnd::OnMessage(message, wParam, lParam);
  }
}

void CAsfPlayer::DrainGraphEvents() {
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // One window message may stand for several events, so all are taken. The time limit of 0 ends
  // the loop as soon as the queue is empty.
  while (events_ && events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    ComPtr<IMediaEventEx> events = events_;
    OnGraphEvent(code, p1, p2);
    events->FreeEventParams(code, p1, p2);
  }
}

// Errors are raised as posted events and not handled on the spot: closing empties the same event
// queue that DrainGraphEvents is still walking through.
void CAsfPlayer::OnGraphEvent(long code, LONG_PTR, LONG_PTR) {
  switch (code) {
    case EC_COMPLETE:
      if (props_.loop) {
        // Stop ends the position thread along with the graph, and Run starts a new one, so a loop
        // is a fresh start from position 0.
        Stop();
        LONGLONG zero = 0;
        if (seeking_)
          seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
        Run();
      }
      break;
    case EC_USERABORT:
      PlayerLog().Print("Graph event: EC_USERABORT\n");
      RaiseEvent(kAsfEventError, kPlayerGraphAborted);
      break;
    // The stream is reopened only if a sound renderer exists, this stream uses it, the volume test
    // fails and recoveries are left. Otherwise the abort ends the stream.
    case EC_ERRORABORT:
      PlayerLog().Print("Graph event: EC_ERRORABORT\n");
      // A stream whose sound no renderer plays has no audio device that
      // could have been lost: opening it again would change nothing.
      if (!audioRenderer_ || withoutSound_ || AudioDeviceAlive() ||
          audioRecoveries_ >= kMaxAudioRecoveries)
        RaiseEvent(kAsfEventError, kPlayerGraphAborted);
      else
        RaiseEvent(kAsfEventAudioDevice, kPlayerGraphAborted);
      break;
    default:
      break;
  }
}

void CAsfPlayer::HandlePlayerEvent(int kind, int value) {
  if (kind < 0 || kind > 6) return;
  // Cleared before the work, so an event of the same kind raised while this one is handled is
  // posted and not dropped.
  SetPendingClear(kind);
  // OnError tells the sink itself, after closing; passing on to NotifySink here would tell it
  // twice.
  if (kind == kAsfEventError) {
    OnError(value);
    return;
  }
  // The state is read now, not when the event was raised. Several changes merged into one message
  // therefore still give the latest state.
  if (kind == kAsfEventState) value = GetPlayState();
  NotifySink(kind, value);
  switch (kind) {
    case kAsfEventState: {
      const uint32_t phase = Phase();
      // Up to here no reader watches the transport, so its end has to be noticed by the player.
      // Once the reader has started, failures come through the reader.
      if (phase == kPhaseOpening || phase == kPhaseBuffered) {
        EnterCriticalSection(&lock_);
        ComPtr<CStreamTransport> transport = transport_;
        LeaveCriticalSection(&lock_);
        // The stream never came (the transport gave up waiting for it):
        // this stream ends here, as when its connection fails.
        if (transport && !transport->TestState(VXST_STATE_RUNNING)) {
          PlayerLog().Print("The stream stopped before it could be read\n");
          OnError(static_cast<HRESULT>(kStreamErrConnect));
          return;
        }
      }
      if (Phase() == kPhaseBuffered) {
        EnterCriticalSection(&lock_);
        ComPtr<CStreamTransport> transport = transport_;
        LeaveCriticalSection(&lock_);
        // StartReader moves the phase on, so the state event that this causes does not come here a
        // second time.
        HRESULT hr = transport ? StartReader(transport.Get()) : E_NOINTERFACE;
        if (FAILED(hr)) {
          OnError(hr);
          return;
        }
      }
      // OnError passes a success through untouched, so it can be wrapped around any call whose
      // failure should end the stream.
      OnError(UpdatePause());
      break;
    }
    case kAsfEventDiscarded:
      if (reader_ && GraphState(0, nullptr) == State_Paused) reader_->SetFlushOnRun(1);
      break;
    case kAsfEventHeader:
      OnError(BuildGraph());
      break;
    case kAsfEventFill:
      UpdatePlaybackRate(value);
      break;
    case kAsfEventBitRate:
      SetPostProcessMode(value);
      break;
    case kAsfEventAudioDevice:
      RecoverAudioDevice();
      break;
    default:
      break;
  }
}

void CAsfPlayer::SetPendingClear(int kind) {
  EnterCriticalSection(&lock_);
  state_ &= ~(1u << (kStatePendingShift + kind));
  LeaveCriticalSection(&lock_);
}

// Replaces the sound renderer and opens the same source again with no flags, so a file starts from
// its beginning and not paused. If no renderer can be made now, BuildAudioPath tries once more and
// may leave the picture to play alone.
void CAsfPlayer::RecoverAudioDevice() {
  Close(0);
  if (audioRenderer_) {
    graph_->RemoveFilter(audioRenderer_.Get());
    audioRenderer_ = nullptr;
  }
  HRESULT hr = AddAudioRenderer();
  if (FAILED(hr)) PlayerLog().Print("Audio renderer not added: %08X\n", static_cast<unsigned>(hr));
  ++audioRecoveries_;
  // Needed only while Open runs, to keep it from setting the recovery count back to 0.
  recovering_ = true;
  Open(openParams_, 0);
  recovering_ = false;
}

void CAsfPlayer::OnReaderNote(WPARAM note, DWORD tick) {
  const uint32_t phase = Phase();
  // A note of a stream that has been closed meanwhile.
  if (phase == kPhaseClosed || phase == kPhaseClosing) return;
  if (note == kReaderNoteStopped) {
    // Half a second of grace: if no restart note stops the timer, OnTimer ends the stream.
    SetTimer(kPlayerReaderTimer, 500);
  } else if (note == kReaderNoteRestarted) {
    if (CurrentFileStream()) {
      // A file may restart again and again without getting anywhere. Unless restarts_ accepts this
      // restart, the timer runs on and closes the stream; for the network any restart stops it.
      if (restarts_.OnRestart(tick)) KillTimer(kPlayerReaderTimer);
    } else {
      KillTimer(kPlayerReaderTimer);
      LayoutSource();
    }
  }
}

OptResult CAsfPlayer::OnTimer(UINT_PTR id) {
  if (id == kPlayerReaderTimer) {
    // A window timer repeats until it is killed, and this one is meant to fire once.
    KillTimer(kPlayerReaderTimer);
    OnError(E_FAIL);
    return 0;
  }
  if (id == kPlayerCounterTimer) {
    // No counter block is published.
    return 0;
  }
  return CWnd::OnTimer(id);
}

OptResult CAsfPlayer::OnSize(UINT, int, int) {
  Relayout();
  return {};
}

HRESULT CAsfPlayer::OnError(HRESULT hr) {
  if (SUCCEEDED(hr)) return hr;
  PlayerLog().Print("Stop on errror: %08X\n", static_cast<unsigned>(hr));
  // Closed before the sink is told, so the sink finds a closed player and may open another stream
  // from its callback. The error is stored after Close.
  Close(0);
  lastError_ = hr;
  NotifySink(kAsfEventError, hr);
  return hr;
}

// ---- Closing ----------------------------------------------------------------

HRESULT CAsfPlayer::Close(DWORD flags) {
  if (Phase() == kPhaseClosed) return E_FAIL;
  if (flags & kPlayerCheckOnly) return S_OK;
  Indent(+1);
  // Set first: from here on the header thread and the reader's sink hold back what the shutdown
  // itself causes, and BuildGraph refuses to start.
  SetPhase(kPhaseClosing);
  if (m_hWnd) {
    KillTimer(kPlayerCounterTimer);
    KillTimer(kPlayerReaderTimer);
  }
  counterTimer_ = 0;
  // Stopping the transport also ends a header read that waits for it.
  if (transport_) transport_->Stop();
  EndHeaderRead();
  Stop();
  if (reader_) reader_->Close();
  // The video window is taken out of the player's window while the renderer is still connected;
  // its owner must be reset before the path goes.
  AttachVideoWindow(FALSE);
  if (graph_) {
    DisconnectAll(graph_.Get());
    if (events_) {
      events_->SetNotifyWindow(0, 0, 0);
      // What the stopping graph reported (a decoder losing its buffers as
      // it stops) belongs to this stream, not to the next one.
      long code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) events_->FreeEventParams(code, p1, p2);
    }
    // Only the reader leaves the graph. Decoders, post-processors and renderers stay in,
    // disconnected, for the next stream.
    if (readerFilter_) graph_->RemoveFilter(readerFilter_.Get());
  }
  reader_ = nullptr;
  readerFilter_ = nullptr;
  EnterCriticalSection(&lock_);
  // Moved out under the lock but released after it: the last release may have to wait for the
  // transport's thread, which itself needs lock_ to raise an event.
  ComPtr<CStreamTransport> transport = std::move(transport_);
  ComPtr<CFileStream> file = std::move(fileStream_);
  LeaveCriticalSection(&lock_);
  transport = nullptr;
  file = nullptr;
  basicAudio_ = nullptr;
  // What the closed stream still has in the queue is dropped.
  EnterCriticalSection(&lock_);
  // Wraps within 24 bits, from 0xFFFFFF to 0, to match what IsCurrentGeneration compares.
  generation_ = (generation_ + 1) & 0xFFFFFF;
  // The dropped messages no longer reach SetPendingClear. Left set, these seven bits would keep
  // the next stream from raising the same kinds of event.
  state_ &= ~(0x7Fu << kStatePendingShift);
  LeaveCriticalSection(&lock_);
  // After the new generation, not before: the state event raised here must carry the new number to
  // be delivered and tell the sink that the player is closed.
  SetStateBits(0xFFFF, 0);
  startPaused_ = FALSE;
  withoutSound_ = false;
  restarts_.Reset();
  Indent(-1);
  return S_OK;
}

// ---- Presentation defaults ----------------------------------------------------

HRESULT CAsfPlayer::GetAspectRatio(int ratio[2]) {
  // The default stands when no size can be had; S_FALSE tells the caller so, and GetVideoRect uses
  // 4:3 without looking at the result.
  ratio[0] = 4;
  ratio[1] = 3;
  ComPtr<IBasicVideo> video;
  long w = 0, h = 0;
  if (!graph_ || FAILED(graph_.QueryTo(IID_IBasicVideo, &video)) ||
      FAILED(video->GetVideoSize(&w, &h)) || w <= 0 || h <= 0)
    return S_FALSE;
  // Makes up for pictures stored with half their lines or columns: 720 by 240 becomes 720 by 480,
  // and 352 by 480 becomes 704 by 480. A size such as 640 by 480 is left as it is.
  if (h < w / 2) h *= 2;
  else if (w < h) w *= 2;
  ratio[0] = w;
  ratio[1] = h;
  return S_OK;
}

void CAsfPlayer::GetVideoRect(RECT* rect) {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  int ratio[2] = {4, 3};
  GetAspectRatio(ratio);
  const long cw = client.right - client.left, ch = client.bottom - client.top;
  // Fits the width first and falls back to the height. A client area of 800 by 400 at 4:3 would
  // need 600 lines, so the height becomes 400, the width 533 and the left edge 133. Without a
  // window the rectangle is empty.
  long w = cw, h = ratio[0] ? cw * ratio[1] / ratio[0] : ch;
  if (h > ch) {
    h = ch;
    w = ratio[1] ? ch * ratio[0] / ratio[1] : cw;
  }
  rect->left = client.left + (cw - w) / 2;
  rect->top = client.top + (ch - h) / 2;
  rect->right = rect->left + w;
  rect->bottom = rect->top + h;
}

void CAsfPlayer::Relayout() {
  // A hidden picture is not moved, since ShowVideo has given it an empty size; only the player's
  // own window is repainted.
  if (!videoWindow_ || !props_.showVideo || videoHeldHidden_) {
    if (m_hWnd) Invalidate();
    return;
  }
  LayoutSource();
  RECT r;
  GetVideoRect(&r);
  videoWindow_->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (m_hWnd) ::UpdateWindow(m_hWnd);
}

void CAsfPlayer::LayoutSource() {}

HRESULT CAsfPlayer::ApplyProcAmp() { return S_OK; }

// Takes the renderer's window into the player's window, or with FALSE gives it back. The stream
// plays on without a picture window if the renderer has none or refuses the new owner, so this
// still returns S_OK.
HRESULT CAsfPlayer::AttachVideoWindow(BOOL hasVideo) {
  if (hasVideo && graph_) {
    ComPtr<IVideoWindow> window;
    // A renderer without a window of its own (a null renderer) leaves the
    // player without a video window.
    // The window shows only when this player says so: it neither shows
    // itself as the graph runs nor comes into the player's window shown
    // while the player holds the picture hidden.
    if (SUCCEEDED(graph_.QueryTo(IID_IVideoWindow, &window))) {
      window->put_AutoShow(OAFALSE);
      if (videoHeldHidden_) window->put_Visible(OAFALSE);
    }
    if (window && SUCCEEDED(window->put_Owner(reinterpret_cast<OAHWND>(m_hWnd)))) {
      window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
      videoWindow_ = window;
      Relayout();
      if (videoHeldHidden_) window->put_Visible(OAFALSE);
    } else {
      videoWindow_ = nullptr;
    }
  } else if (videoWindow_) {
    // Hidden before the owner is taken away; the other way round it would stand on the desktop as
    // a window of its own for a moment.
    videoWindow_->put_Visible(OAFALSE);
    videoWindow_->put_Owner(0);
    videoWindow_ = nullptr;
  }
  if (m_hWnd) Invalidate();
  return S_OK;
}

HRESULT CAsfPlayer::ShowVideo(BOOL show) {
  props_.showVideo = show ? 1 : 0;
  if (videoWindow_) {
    // The setting is stored as asked, but a hold wins: the picture stays hidden until
    // HoldVideoHidden releases it.
    const bool shown = show && !videoHeldHidden_;
    if (!shown)
      videoWindow_->SetWindowPosition(0, 0, 0, 0);
    else
      Relayout();
    videoWindow_->put_Visible(shown ? OATRUE : OAFALSE);
  }
  if (m_hWnd) Invalidate();
  return S_OK;
}

// Hides the picture without touching the showVideo setting, so releasing the hold brings back
// whatever the user had chosen. The flag is changed before ShowVideo, which reads it.
void CAsfPlayer::HoldVideoHidden(bool hold) {
  if (hold == videoHeldHidden_) return;
  videoHeldHidden_ = hold;
  // Hidden at once, or shown again as the setting says (the presentation
  // layer's own ShowVideo, which knows what else keeps it hidden).
  ShowVideo(props_.showVideo);
}

void CAsfPlayer::OnAudioData(const WAVEFORMATEX*, const BYTE*, long, long) {}

}  // namespace ox
