/*
 * Plays one clip file at a time through a graph object obtained from a factory, and turns
 * milliseconds into the graph's 100 ns units and back. Open builds the graph and Close drops it
 * together with the path, duration and marks; in between, the other methods work on that graph and
 * fail when there is none. Graph events are drained by ProcessEvents and pass through
 * OnGraphEvent, which may stop or close the player while an event is still in use.
 */
#include "core/playback/clipplayer/file_player.h"

#include <cstdio>

#include "core/system/system.h"

namespace ox {

namespace {
constexpr DWORD kSeekAbsolute = 1;     // AM_SEEKING_AbsolutePositioning
constexpr DWORD kSeekKeyFrame = 4;     // AM_SEEKING_SeekToKeyFrame
constexpr DWORD kCanSeek = 0x21;       // absolute seeking and duration
}  // namespace

std::wstring GraphFilePath(const wchar_t* name, const std::wstring& programFolder) {
  std::wstring n = name ? name : L"CFilePlayer.grf";
  const bool absolute = n.size() >= 2 && (n[1] == L':' || n[1] == L'\\');
  // The folder is joined as it is, so it must end with a separator. A colon or backslash as second
  // character marks a drive path or a network path.
  return absolute ? n : programFolder + n;
}

CFilePlayer::CFilePlayer(ClipGraphFactory factory) : factory_(std::move(factory)) {}

CFilePlayer::~CFilePlayer() { Close(); }

HRESULT CFilePlayer::Open(const wchar_t* path, DWORD flags) {
  Close();
  if (!path || !*path) return E_POINTER;
  path_ = path;
  flags_ = flags;
  HRESULT hr = factory_ ? factory_(&graph_) : E_FAIL;
  if (SUCCEEDED(hr) && !graph_) hr = E_FAIL;
  if (SUCCEEDED(hr) && (flags & kOpenMixingRenderer9)) {
    // The renderer has to be in the graph before RenderFile, so that rendering the file can
    // connect to it. If the first kind cannot be added, the other is tried before Open gives up.
    if (FAILED(graph_->AddVideoRenderer(true))) hr = graph_->AddVideoRenderer(false);
  }
  if (SUCCEEDED(hr)) hr = graph_->RenderFile(path_);
  LONGLONG duration = 0;
  if (SUCCEEDED(hr)) hr = graph_->GetDuration(&duration);
  if (FAILED(hr)) {
    // The graph as far as it was built, for diagnosis.
    if (graph_) SaveGraph(nullptr);
    Close();
    return hr;
  }
  // 10000 units of 100 ns make a millisecond: 900000000 becomes 90000 ms.
  durationMs_ = uint32_t(duration / 10000);
  return S_OK;
}

HRESULT CFilePlayer::Close() {
  if (graph_) {
    Stop();
    graph_->Close();
    // An event being handled still frees its parameters through it.
    if (handlingEvents_)
      closedGraphs_.push_back(std::move(graph_));
    else
      graph_.reset();
  }
  path_.clear();
  flags_ = 0;
  durationMs_ = 0;
  marks_.Reset();
  // The result is -1 even after a normal close, so it says nothing about success. callback_ is
  // kept, because OnGraphEvent still makes its second call through it after an abort has closed
  // the graph.
  return -1;
}

HRESULT CFilePlayer::SetEventSink(IFilePlayerCallback* callback, HWND window, UINT message) {
  // The notification window is set on the current graph, so this has to be called again after each
  // Open.
  if (!graph_) return E_NOINTERFACE;
  callback_ = callback;
  return callback ? graph_->SetNotifyWindow(window, message, reinterpret_cast<LONG_PTR>(this))
                  : graph_->SetNotifyWindow(nullptr, 0, 0);
}

HRESULT CFilePlayer::AttachVideoWindow(HWND placeholder) {
  if (!graph_) return E_NOINTERFACE;
  RECT rect;
  if (!GetWindowRect(placeholder, &rect)) return HRESULT_FROM_WIN32(GetLastError());
  HWND owner = GetParent(placeholder);
  // GetWindowRect gives screen coordinates, while the video window is placed inside the
  // placeholder's parent. The RECT is converted as two points, its top left and bottom right
  // corners.
  MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&rect), 2);
  const HRESULT hr = graph_->PlaceVideoWindow(owner, GetWindowLongW(placeholder, GWL_STYLE),
                                              GetWindowLongW(placeholder, GWL_EXSTYLE), rect);
  if (FAILED(hr)) return hr;
  // Hidden only once the video is in place, so a failure leaves the placeholder visible.
  ShowWindow(placeholder, SW_HIDE);
  return S_OK;
}

BOOL CFilePlayer::CanSeek() {
  DWORD caps = 0;
  return graph_ && SUCCEEDED(graph_->GetCapabilities(&caps)) && (caps & kCanSeek) == kCanSeek;
}

HRESULT CFilePlayer::GetPosition(int32_t* ms) {
  if (!graph_) return E_FAIL;
  LONGLONG pos = 0;
  const HRESULT hr = graph_->GetCurrentPosition(&pos);
  if (SUCCEEDED(hr) && ms) *ms = int32_t(pos / 10000);
  return hr;
}

HRESULT CFilePlayer::Seek(int32_t ms) {
  if (!graph_) return E_FAIL;
  LONGLONG pos = LONGLONG(ms) * 10000;
  return graph_->SetPositions(&pos, kSeekAbsolute | kSeekKeyFrame, nullptr, 0);
}

HRESULT CFilePlayer::GetDuration(int32_t* ms) {
  if (!graph_) return E_FAIL;
  if (ms) *ms = int32_t(durationMs_);
  return S_OK;
}

HRESULT CFilePlayer::GetMarks(int32_t* start, int32_t* end) {
  if (!graph_) return E_FAIL;
  marks_.Get(durationMs_, start, end);
  return S_OK;
}

HRESULT CFilePlayer::GetMarkedLength(int32_t* ms) {
  if (!graph_) return E_FAIL;
  if (ms) *ms = marks_.MarkedLength(durationMs_);
  return S_OK;
}

HRESULT CFilePlayer::SetMarks(int32_t start, int32_t end) {
  if (!graph_) return E_FAIL;
  marks_.Set(start, end);
  return S_OK;
}

HRESULT CFilePlayer::Run() {
  if (!graph_) return E_NOINTERFACE;
  OAFilterState state = State_Stopped;
  if (SUCCEEDED(graph_->GetState(0, &state)) && state == State_Running) return S_OK;
  return graph_->Run();
}

HRESULT CFilePlayer::Pause() {
  if (!graph_) return E_NOINTERFACE;
  // The graph may take a while to pause; not for ever.
  const DWORD start = GetTickCount();
  for (;;) {
    OAFilterState state = State_Stopped;
    const HRESULT hr = graph_->GetState(0, &state);
    if (FAILED(hr)) return hr;
    // The intermediate code is a success code, so FAILED does not catch it; it means the change of
    // state is still under way, and the loop must go on.
    if (hr != VFW_S_STATE_INTERMEDIATE && state == State_Paused) return S_OK;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start > kStateWaitMs) return E_FAIL;
    graph_->Pause();
    Sleep(100);
  }
}

HRESULT CFilePlayer::Stop() {
  if (!graph_) return E_NOINTERFACE;
  OAFilterState state = State_Running;
  HRESULT hr = graph_->GetState(0, &state);
  if (FAILED(hr)) return hr;
  if (state == State_Stopped) return S_OK;
  if (FAILED(hr = graph_->Stop())) return hr;
  const DWORD start = GetTickCount();
  for (;;) {
    if (FAILED(hr = graph_->GetState(100, &state))) return hr;
    if (state == State_Stopped) return S_OK;
    if (GetTickCount() - start > kStateWaitMs) return E_FAIL;
  }
}

HRESULT CFilePlayer::PlayMarked() {
  if (!graph_) return E_FAIL;
  Stop();
  int32_t start = 0, end = 0;
  marks_.Get(durationMs_, &start, &end);
  LONGLONG from = LONGLONG(start) * 10000;
  LONGLONG to = LONGLONG(end) * 10000;
  // Both positions are set in one call while the graph is stopped; only the start asks for a key
  // frame. Marks of 1000 and 3000 ms become 10000000 and 30000000.
  const HRESULT hr = graph_->SetPositions(&from, kSeekAbsolute | kSeekKeyFrame, &to, kSeekAbsolute);
  if (FAILED(hr)) return hr;
  return Run();
}

HRESULT CFilePlayer::ProcessEvents() {
  if (!graph_) return E_NOINTERFACE;
  long code;
  LONG_PTR p1, p2;
  // The parameters (strings among them) are freed once the event was handed
  // on. An abort event closes the player (and its graph) on the way: a
  // graph closed meanwhile is kept until its events are freed.
  while (graph_ && SUCCEEDED(graph_->GetEvent(&code, &p1, &p2))) {
    // Held separately because handling the event may close the player and move graph_ to
    // closedGraphs_; the parameters must be freed through the graph they came from.
    IClipGraph* graph = graph_.get();
    ++handlingEvents_;
    OnGraphEvent(code, p1, p2);
    --handlingEvents_;
    graph->FreeEventParams(code, p1, p2);
    // A count and not a flag: a callback may call ProcessEvents again, and only the outermost call
    // may destroy the closed graphs.
    if (!handlingEvents_) closedGraphs_.clear();
  }
  return S_OK;
}

HRESULT CFilePlayer::OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  if (callback_) {
    const HRESULT hr = callback_->OnPlayerEvent(TRUE, code, param1, param2);
    // The receiver is asked first, with TRUE. Anything but S_OK, S_FALSE included, skips both the
    // default action and the second call with FALSE.
    if (hr != S_OK) return hr;
  }
  if (code == EC_COMPLETE) {
    Stop();
  } else if (code == EC_USERABORT || code == EC_ERRORABORT) {
    Close();
  }
  return callback_ ? callback_->OnPlayerEvent(FALSE, code, param1, param2) : S_OK;
}

HRESULT CFilePlayer::SaveGraph(const wchar_t* path) {
  if (!graph_) return E_FAIL;
  std::wstring folder = MakeAppPath(L"x");
  // Dropping the one-letter name leaves just the part in front of it, with its separator, as
  // GraphFilePath needs.
  folder.pop_back();
  return graph_->SaveGraph(GraphFilePath(path, folder));
}

HRESULT CFilePlayer::SaveSnapshot(const wchar_t* path) {
  if (!graph_) return E_NOINTERFACE;
  if (!path) return E_POINTER;
  std::vector<uint8_t> dib;
  HRESULT hr = graph_->GetCurrentImage(&dib);
  if (FAILED(hr)) return hr;
  playback::BitmapFileHeader header;
  // Checked before the file is created, so an unusable image does not overwrite an existing file.
  if (!playback::MakeBitmapFileHeader(dib.data(), dib.size(), &header)) return E_FAIL;
  FILE* f = _wfopen(path, L"wb");
  if (!f) return HRESULT_FROM_WIN32(ERROR_CANNOT_MAKE);
  const bool ok = std::fwrite(&header, sizeof(header), 1, f) == 1 &&
                  std::fwrite(dib.data(), 1, dib.size(), f) == dib.size();
  // Buffered data may reach the disk only here, so a failed close counts as a failed write and the
  // file is removed.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    DeleteFileW(path);
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace ox
