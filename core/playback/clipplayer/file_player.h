// The clip file player: plays a local recording so that the clip wizard
// can show it, seek, mark a start and an end, play the marked range and
// take a still picture. Positions and marks are milliseconds.
//
// The media framework's graph is reached through IClipGraph: the program
// binds the platform's filter graph, the tests a graph of their own.
#pragma once

#include <windows.h>
#include <dshow.h>
// dshow.h brings windowsx.h, whose macros clash with the class library.
#undef SubclassWindow

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/playback/clipplayer/clip_marks.h"

namespace ox {

// What the player needs of a filter graph.
struct IClipGraph {
  virtual ~IClipGraph() = default;
  // Adds the video mixing renderer 9 ("Video Mixing Renderer 9") or the
  // default video renderer ("Default Video Renderer"), kept for snapshots.
  virtual HRESULT AddVideoRenderer(bool mixingRenderer9) = 0;
  virtual HRESULT RenderFile(const std::wstring& path) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;  // 100 ns
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                               DWORD stopFlags) = 0;
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
  // The next pending event (E_ABORT when none), its parameters freed by
  // FreeEventParams (which still works after Close, until the graph is
  // destroyed).
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2) = 0;
  virtual void FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) = 0;
  // The video window: owner, styles and position (in the owner's client
  // coordinates), shown or hidden.
  virtual HRESULT PlaceVideoWindow(HWND owner, LONG style, LONG exStyle, const RECT& rect) = 0;
  // The current picture as a device-independent bitmap (info header,
  // masks or colours, pixels).
  virtual HRESULT GetCurrentImage(std::vector<uint8_t>* dib) = 0;
  virtual HRESULT SaveGraph(const std::wstring& path) = 0;
  // Stops, leaves the running-object table, clears the notification,
  // removes every filter and releases the interfaces.
  virtual void Close() = 0;
};

using ClipGraphFactory = std::function<HRESULT(std::unique_ptr<IClipGraph>* out)>;

// The platform's filter graph, made in-process and entered in the running
// object table; the program's binding.
HRESULT CreateDirectShowClipGraph(std::unique_ptr<IClipGraph>* out);

// Receives the graph's events twice: before the player's handling (a
// non-zero result stops it and is returned) and after it.
struct IFilePlayerCallback {
  virtual HRESULT OnPlayerEvent(BOOL before, long code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IFilePlayerCallback() = default;
};

class CFilePlayer {
 public:
  static constexpr DWORD kOpenMixingRenderer9 = 1;
  // How long Pause and Stop wait for the graph to reach the state.
  static constexpr DWORD kStateWaitMs = 5000;

  explicit CFilePlayer(ClipGraphFactory factory = CreateDirectShowClipGraph);
  virtual ~CFilePlayer();
  CFilePlayer(const CFilePlayer&) = delete;
  CFilePlayer& operator=(const CFilePlayer&) = delete;

  HRESULT Open(const wchar_t* path, DWORD flags);
  HRESULT Close();
  HRESULT SetEventSink(IFilePlayerCallback* callback, HWND window, UINT message);
  HRESULT AttachVideoWindow(HWND placeholder);
  BOOL CanSeek();
  HRESULT GetPosition(int32_t* ms);
  HRESULT Seek(int32_t ms);
  HRESULT GetDuration(int32_t* ms);
  HRESULT GetMarks(int32_t* start, int32_t* end);
  HRESULT GetMarkedLength(int32_t* ms);
  HRESULT SetMarks(int32_t start, int32_t end);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  HRESULT PlayMarked();
  // Hands every pending event to OnGraphEvent, then frees its parameters.
  HRESULT ProcessEvents();
  virtual HRESULT OnGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // null: "CFilePlayer.grf"; a name that is not absolute goes into the
  // program's folder.
  HRESULT SaveGraph(const wchar_t* path);
  // A bitmap file of the current picture; never left half-written.
  HRESULT SaveSnapshot(const wchar_t* path);

  bool IsOpen() const { return graph_ != nullptr; }
  const std::wstring& FileName() const { return path_; }
  DWORD Flags() const { return flags_; }

 private:
  ClipGraphFactory factory_;
  std::unique_ptr<IClipGraph> graph_;
  std::wstring path_;
  DWORD flags_ = 0;
  uint32_t durationMs_ = 0;
  playback::ClipMarks marks_;
  IFilePlayerCallback* callback_ = nullptr;
  // Events being handed on, and the graphs closed meanwhile (their events'
  // parameters are freed through them afterwards).
  int handlingEvents_ = 0;
  std::vector<std::unique_ptr<IClipGraph>> closedGraphs_;
};

// The absolute path SaveGraph writes for a name (see there).
std::wstring GraphFilePath(const wchar_t* name, const std::wstring& programFolder);

}  // namespace ox
