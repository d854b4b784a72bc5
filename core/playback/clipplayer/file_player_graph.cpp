// The clip file player's binding to the platform's filter graph.
#include <cstring>

#include "core/playback/clipplayer/file_player.h"
#include "core/playback/graph/graph_utils.h"
#include "framework/com/com.h"

namespace ox {

namespace {

// The interfaces behind most calls exist only after RenderFile succeeded. Until then, and after
// Close for all but the events, those calls answer E_NOINTERFACE instead of touching a null
// pointer.
class CDirectShowClipGraph : public IClipGraph {
 public:
  // The result of AddToRot is not looked at, so a graph that could not be entered in the table
  // still plays.
  HRESULT Init() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  graph_.PutVoid());
    if (FAILED(hr)) return hr;
    AddToRot(graph_.Get(), &rot_);
    return S_OK;
  }
  // Close keeps events_ on purpose, so it is let go here, as the last hold this object has on the
  // graph.
  ~CDirectShowClipGraph() override {
    Close();
    events_ = {};
  }

  // renderer_ is set only once the filter is in the graph. After a failure it is unchanged, and
  // the caller may try the other renderer on the same graph.
  HRESULT AddVideoRenderer(bool vmr9) override {
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(vmr9 ? CLSID_VideoMixingRenderer9 : CLSID_VideoRendererDefault,
                                  nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
    if (FAILED(hr)) return hr;
    hr = graph_->AddFilter(filter.Get(), vmr9 ? L"Video Mixing Renderer 9" : L"Default Video Renderer");
    if (FAILED(hr)) return hr;
    renderer_ = filter;
    return S_OK;
  }
  // Success codes such as a partial rendering pass the FAILED test and come back as S_OK. If a
  // query fails, the interfaces already obtained stay until Close.
  HRESULT RenderFile(const std::wstring& path) override {
    HRESULT hr = graph_->RenderFile(path.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = graph_.QueryTo(IID_IVideoWindow, &window_)) ||
        FAILED(hr = graph_.QueryTo(IID_IMediaSeeking, &seeking_)) ||
        FAILED(hr = graph_.QueryTo(IID_IMediaControl, &control_)) ||
        FAILED(hr = graph_.QueryTo(IID_IMediaEventEx, &events_))) {
      return hr;
    }
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* d) override { return seeking_ ? seeking_->GetDuration(d) : E_NOINTERFACE; }
  HRESULT GetCapabilities(DWORD* c) override {
    if (!seeking_) return E_NOINTERFACE;
    *c = 0x21;
    // The mask is read as the question and overwritten with the part of it that the graph can do,
    // so it must be filled before the call.
    return seeking_->CheckCapabilities(c);
  }
  HRESULT GetCurrentPosition(LONGLONG* p) override {
    return seeking_ ? seeking_->GetCurrentPosition(p) : E_NOINTERFACE;
  }
  HRESULT SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
    return seeking_ ? seeking_->SetPositions(cur, cf, stop, sf) : E_NOINTERFACE;
  }
  HRESULT Run() override { return control_ ? control_->Run() : E_NOINTERFACE; }
  HRESULT Pause() override { return control_ ? control_->Pause() : E_NOINTERFACE; }
  HRESULT Stop() override { return control_ ? control_->Stop() : E_NOINTERFACE; }
  HRESULT GetState(LONG timeoutMs, OAFilterState* s) override {
    return control_ ? control_->GetState(timeoutMs, s) : E_NOINTERFACE;
  }
  HRESULT GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2) override {
    // With a timeout of 0 an empty queue returns at once, so a loop over the events never blocks.
    return events_ ? events_->GetEvent(code, p1, p2, 0) : E_NOINTERFACE;
  }
  void FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) override {
    if (events_) events_->FreeEventParams(code, p1, p2);
  }
  HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) override {
    return events_ ? events_->SetNotifyWindow(reinterpret_cast<OAHWND>(window), long(message), instance)
                   : E_NOINTERFACE;
  }
  // The window is shown last, once owner, styles and place are set. The rectangle holds edges
  // while the call wants a size: 20, 30, 180, 150 gives 160 by 120.
  HRESULT PlaceVideoWindow(HWND owner, LONG style, LONG exStyle, const RECT& r) override {
    if (!window_) return E_NOINTERFACE;
    HRESULT hr;
    if (FAILED(hr = window_->put_Owner(reinterpret_cast<OAHWND>(owner))) ||
        FAILED(hr = window_->put_WindowStyle(style)) ||
        FAILED(hr = window_->put_WindowStyleEx(exStyle)) ||
        FAILED(hr = window_->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top))) {
      return hr;
    }
    return window_->put_Visible(OATRUE);
  }
  HRESULT GetCurrentImage(std::vector<uint8_t>* dib) override {
    // The renderer's picture, else the graph's.
    ComPtr<IBasicVideo> video;
    if (!renderer_ || FAILED(renderer_.QueryTo(IID_IBasicVideo, &video))) {
      HRESULT hr = graph_.QueryTo(IID_IBasicVideo, &video);
      if (FAILED(hr)) return hr;
    }
    long size = 0;
    // Without a buffer the call only reports the bytes needed; the second call then fills a buffer
    // of that size.
    HRESULT hr = video->GetCurrentImage(&size, nullptr);
    if (FAILED(hr)) return hr;
    if (size <= 0) return E_FAIL;
    dib->assign(size_t(size), 0);
    return video->GetCurrentImage(&size, reinterpret_cast<long*>(dib->data()));
  }
  HRESULT SaveGraph(const std::wstring& path) override { return SaveGraphFile(graph_.Get(), path.c_str()); }
  // graph_ doubles as the open flag: a second call, such as the destructor's, returns at once.
  // Playback stops before the filters are removed.
  void Close() override {
    if (!graph_) return;
    if (control_) control_->Stop();
    if (rot_) RemoveFromRot(rot_);
    rot_ = 0;
    if (events_) events_->SetNotifyWindow(0, 0, 0);
    RemoveAllFilters(graph_.Get());
    window_ = {};
    renderer_ = {};
    // The event interface stays until the graph is destroyed: an event
    // handed on while the player closed is freed through it afterwards.
    control_ = {};
    seeking_ = {};
    graph_ = {};
  }

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> renderer_;
  ComPtr<IVideoWindow> window_;
  ComPtr<IMediaSeeking> seeking_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  // Zero means not registered, and Close then skips the removal.
  DWORD rot_ = 0;
};

}  // namespace

// COM must be initialised on the calling thread. *out is written only on success.
HRESULT CreateDirectShowClipGraph(std::unique_ptr<IClipGraph>* out) {
  auto graph = std::make_unique<CDirectShowClipGraph>();
  const HRESULT hr = graph->Init();
  if (FAILED(hr)) return hr;
  *out = std::move(graph);
  return S_OK;
}

}  // namespace ox
