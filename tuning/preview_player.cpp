#include "tuning/preview_player.h"

#include "framework/window/window.h"

#include <dshow.h>
#include <dmoreg.h>
#include <dmodshow.h>

#include "common/media/oxds_interfaces.h"
#include "framework/com/com.h"
#include "tuning/oxds_graph.h"
#include "tuning/tuning_rules.h"

namespace ox::tuning {

namespace {

constexpr UINT kGraphEventMessage = WM_APP + 1;
constexpr UINT kPreviewEventMessage = WM_APP + 2;

HBITMAP g_background = nullptr;

class CDirectShowPreview final : public IPreviewPlayer, public CWnd {
 public:
  ~CDirectShowPreview() override {
    Close();
    if (m_hWnd) DestroyWindow();
  }

  BOOL Create(HWND parent, const RECT& rect, UINT id) override {
    return CreateEx(0, RegisterWndClass(CS_HREDRAW | CS_VREDRAW), L"",
                    WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, parent,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
  }
  HWND GetHwnd() const override { return m_hWnd; }
  void SetSink(IPreviewSink* sink) override { sink_ = sink; }
  void SetProperty(int id, bool on) override {
    if (id == kRendererVmr9) vmr9_ = on;
    if (id == kRendererVmr) vmr_ = on;
    if (id == kRendererOverlay) overlay_ = on;
  }

  HRESULT Open(const std::wstring& clip) override {
    Close();
    SetState(kPlayStateStarting);
    HRESULT hr = Build(clip);
    if (FAILED(hr)) {
      Close();
      SetState(kPlayStateIdle);
      return hr;
    }
    // Paused on its first picture; the renderers finish the change when
    // data arrives, so readiness follows once the pause completed.
    hr = control_->Pause();
    if (FAILED(hr)) {
      Close();
      SetState(kPlayStateIdle);
      return hr;
    }
    OAFilterState state;
    control_->GetState(5000, &state);
    SetState(kPlayStateReady);
    return S_OK;
  }

  HRESULT Play() override {
    if (!control_) return E_FAIL;
    HRESULT hr = control_->Run();
    if (FAILED(hr)) return hr;
    SetState(kPlayStateStreaming);
    return S_OK;
  }

  void Stop() override {
    if (!graph_ && state_ == kPlayStateIdle) return;
    Close();
    SetState(kPlayStateIdle);
  }

  int GetPlayState() const override { return state_; }

  void Move(const RECT& rect) override {
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    PlaceVideo();
  }

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kGraphEventMessage) {
      DrainGraphEvents();
      return 0;
    }
    if (message == kPreviewEventMessage) {
      if (sink_) sink_->OnPreviewEvent(this, static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    }
    return {};
  }
  OptResult OnSize(UINT, int, int) override {
    PlaceVideo();
    return {};
  }
  OptResult OnEraseBkgnd(HDC) override { return 1; }
  OptResult OnPaint() override {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    bool picture = false;
    if (g_background) {
      BITMAP bm;
      GetObjectW(g_background, sizeof bm, &bm);
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, g_background);
      SetStretchBltMode(dc, HALFTONE);
      picture = StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, bm.bmWidth,
                           bm.bmHeight, SRCCOPY) != FALSE;
      SelectObject(memory, old);
      DeleteDC(memory);
    }
    if (!picture) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The play-state name as the preview's text.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT text = client;
    InflateRect(&text, -4, -4);
    DrawTextW(dc, PlayStateName(state_), -1, &text, DT_LEFT | DT_BOTTOM | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    EndPaint(m_hWnd, &ps);
    return 0;
  }

 private:
  HRESULT Build(const std::wstring& clip) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph_.PutVoid());
    if (FAILED(hr)) return hr;
    graph_.QueryTo(IID_IMediaControl, &control_);
    graph_.QueryTo(IID_IMediaEventEx, &events_);
    if (!control_ || !events_) return E_NOINTERFACE;
    events_->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), kGraphEventMessage, 0);

    bool hasVideo = false, hasAudio = false;
    ComPtr<IBaseFilter> reader;
    if (FAILED(hr = OpenClipReader(clip, nullptr, &reader, &hasVideo, &hasAudio))) return hr;
    if (FAILED(hr = graph_->AddFilter(reader.Get(), L"KV ASF Reader"))) return hr;
    int output = 0;
    if (hasVideo && FAILED(hr = BuildVideo(reader.Get(), output++))) return hr;
    if (hasAudio) BuildAudio(reader.Get(), output);
    graph_.QueryTo(IID_IVideoWindow, &window_);
    if (window_) {
      window_->put_Owner(reinterpret_cast<OAHWND>(m_hWnd));
      window_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
      window_->put_MessageDrain(reinterpret_cast<OAHWND>(m_hWnd));
      PlaceVideo();
    }
    return S_OK;
  }

  HRESULT BuildVideo(IBaseFilter* reader, int output) {
    ComPtr<IBaseFilter> decoder;
    HRESULT hr = CreateDecoderFilter(oxds::CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER, &decoder);
    if (FAILED(hr)) return hr;
    graph_->AddFilter(decoder.Get(), L"VX H264 Decoder DMO");
    if (FAILED(hr = ConnectFilters(graph_.Get(), reader, decoder.Get(), output))) return hr;
    IBaseFilter* tail = decoder.Get();
    ComPtr<IBaseFilter> post;
    if (SUCCEEDED(CreatePluginObject(oxds::CLSID_VideoPostProcessor, IID_IBaseFilter, post.PutVoid()))) {
      graph_->AddFilter(post.Get(), L"VX VPP");
      if (SUCCEEDED(ConnectFilters(graph_.Get(), tail, post.Get())))
        tail = post.Get();
      else
        graph_->RemoveFilter(post.Get());
    }
    // The renderer the properties choose: VMR9, the default renderer of
    // the system ("VMR"), or the plain video renderer.
    const CLSID& clsid = vmr9_ ? CLSID_VideoMixingRenderer9
                         : vmr_ ? CLSID_VideoRendererDefault
                                : CLSID_VideoRenderer;
    ComPtr<IBaseFilter> renderer;
    if (FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     renderer.PutVoid())))
      return hr;
    graph_->AddFilter(renderer.Get(), L"Video Renderer");
    return ConnectFilters(graph_.Get(), tail, renderer.Get());
  }

  // Sound is muted; a clip whose sound cannot be rendered still plays.
  void BuildAudio(IBaseFilter* reader, int output) {
    ComPtr<IBaseFilter> decoder;
    if (FAILED(CreateDecoderFilter(oxds::CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER, &decoder)))
      return;
    graph_->AddFilter(decoder.Get(), L"VX AAC Decoder DMO");
    if (FAILED(ConnectFilters(graph_.Get(), reader, decoder.Get(), output))) {
      graph_->RemoveFilter(decoder.Get());
      return;
    }
    ComPtr<IBaseFilter> renderer;
    for (const CLSID* clsid : {&CLSID_DSoundRender, &CLSID_AudioRender}) {
      if (FAILED(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  renderer.PutVoid())))
        continue;
      graph_->AddFilter(renderer.Get(), L"Audio Renderer");
      if (SUCCEEDED(ConnectFilters(graph_.Get(), decoder.Get(), renderer.Get()))) break;
      graph_->RemoveFilter(renderer.Get());
      renderer = nullptr;
    }
    ComPtr<IBasicAudio> audio;
    if (renderer && SUCCEEDED(graph_.QueryTo(IID_IBasicAudio, &audio))) audio->put_Volume(-10000);
  }

  // The video fills the window's height (or width) at its own aspect,
  // centred.
  void PlaceVideo() {
    if (!window_ || !m_hWnd) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    long w = client.right, h = client.bottom, vw = 0, vh = 0;
    ComPtr<IBasicVideo> video;
    if (SUCCEEDED(graph_.QueryTo(IID_IBasicVideo, &video)) &&
        SUCCEEDED(video->GetVideoSize(&vw, &vh)) && vw > 0 && vh > 0) {
      if (h * vw / vh <= w)
        w = h * vw / vh;
      else
        h = w * vh / vw;
    }
    window_->SetWindowPosition((client.right - w) / 2, (client.bottom - h) / 2, w, h);
  }

  void DrainGraphEvents() {
    if (!events_) return;
    long code;
    LONG_PTR p1, p2;
    while (events_ && SUCCEEDED(events_->GetEvent(&code, &p1, &p2, 0))) {
      events_->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE)
        Raise(0, oxds::kReaderSourceEnded);
      else if (code == EC_ERRORABORT || code == EC_USERABORT)
        Raise(0, code == EC_USERABORT ? E_ABORT : static_cast<HRESULT>(p1));
    }
  }

  void Raise(int kind, int value) { PostMessage(kPreviewEventMessage, kind, value); }

  void SetState(int state) {
    if (state == state_) return;
    state_ = state;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    Raise(1, state);
  }

  void Close() {
    if (control_) control_->Stop();
    if (window_) {
      window_->put_Visible(OAFALSE);
      window_->put_Owner(0);
    }
    if (events_) events_->SetNotifyWindow(0, 0, 0);
    window_ = nullptr;
    events_ = nullptr;
    control_ = nullptr;
    graph_ = nullptr;
    if (m_hWnd) {
      // Graph events still queued belong to the graph just closed.
      MSG msg;
      while (PeekMessageW(&msg, m_hWnd, kGraphEventMessage, kGraphEventMessage, PM_REMOVE)) {
      }
      ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
  }

  IPreviewSink* sink_ = nullptr;
  bool vmr9_ = false, vmr_ = false, overlay_ = false;
  int state_ = kPlayStateIdle;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  ComPtr<IVideoWindow> window_;
};

}  // namespace

std::unique_ptr<IPreviewPlayer> CreateDirectShowPreview() {
  return std::make_unique<CDirectShowPreview>();
}

void SetPreviewBackground(HBITMAP bitmap) { g_background = bitmap; }

}  // namespace ox::tuning
