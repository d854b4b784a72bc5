// The previews of the tuning wizard: players of the playback graph opened
// on the sample clip, muted and without precharge, with the renderer their
// properties choose. A preview shows its play-state name as its text and a
// picture while no video is on show. Events reach the sink on the window's
// thread, always after the call that caused them has returned.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/playback/presentation/presented_player.h"
#include "core/transport/stream_player.h"

namespace ox::tuning {

class IPreviewPlayer;

class IPreviewSink {
 public:
  // kind 0: an error (value the HRESULT; 0x93300005 when the clip has
  // played to its end); kind 1: a new play state (value its code).
  virtual void OnPreviewEvent(IPreviewPlayer* player, int kind, int value) = 0;

 protected:
  ~IPreviewSink() = default;
};

class IPreviewPlayer {
 public:
  virtual ~IPreviewPlayer() = default;
  // The preview window over rect of parent (client coordinates), with id;
  // it is laid out again whenever its window is sized.
  virtual BOOL Create(HWND parent, const RECT& rect, UINT id) = 0;
  virtual HWND GetHwnd() const = 0;
  virtual void SetSink(IPreviewSink* sink) = 0;
  // The player's renderer properties: 512 use VMR9, 513 use VMR, 514 use
  // overlay (none set: the default renderer).
  virtual void SetProperty(int id, bool on) = 0;
  // Opens the clip paused at its start: "Starting" (2) at once, "Ready"
  // (8) once the graph is built and paused on its start. A clip that cannot
  // be opened is returned as the failure.
  virtual HRESULT Open(const std::wstring& clip) = 0;
  // Starts a ready preview ("Streaming", state 4).
  virtual HRESULT Play() = 0;
  // Stops and closes ("Idle", state 1); what the closed clip still had to
  // report is dropped.
  virtual void Stop() = 0;
  virtual int GetPlayState() const = 0;
  // The shown picture's aspect ratio (width, height) once the clip is open;
  // a failure while it is not known.
  virtual HRESULT GetAspectRatio(int ratio[2]) = 0;
};

// Sets a renderer code (0 the default renderer, 512 VMR9, 513 VMR, 514
// overlay) as the preview's renderer properties: the three off, then the
// code's own on; VMR9 turns VMR on as well.
void SetRendererCode(IPreviewPlayer& preview, int code);

// The preview's play state for the player's state word: the player's own
// code, except that "Ready" (8) is the paused start of the clip's graph
// (the player reports 8 for a file at every phase once it is opened).
int PreviewPlayState(uint32_t playerState);

// The real preview: the playback graph with "OXDS.ax" of the program folder
// and the renderers the player makes (the platform's, or a test's seam).
class CTuningPreview final : public CPresentedPlayer,
                             public IPreviewPlayer,
                             private IAsfPlayerAdviceSink {
 public:
  CTuningPreview();
  ~CTuningPreview() override;

  BOOL Create(HWND parent, const RECT& rect, UINT id) override;
  HWND GetHwnd() const override { return m_hWnd; }
  void SetSink(IPreviewSink* sink) override { sink_ = sink; }
  void SetProperty(int id, bool on) override;
  HRESULT Open(const std::wstring& clip) override;
  HRESULT Play() override;
  void Stop() override;
  int GetPlayState() const override { return state_; }
  HRESULT GetAspectRatio(int ratio[2]) override { return CPresentedPlayer::GetAspectRatio(ratio); }

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The picture stretched over the window, and the state name, while no
  // video is on show.
  void PaintBackground(HDC dc) override;

 private:
  void OnPlayerEvent(IStreamPlayer* player, int event, int value) override;
  // The preview's state from the player's; a change is shown and told.
  void UpdateState();
  void Post(int kind, int value);
  void DropQueuedEvents();

  IPreviewSink* sink_ = nullptr;
  int state_ = 1;
  // Set while Open runs: a failure it returns is not told again; an error
  // told meanwhile waits in openError_ until the open has returned.
  std::atomic<bool> opening_{false};
  std::atomic<bool> openErrorSeen_{false};
  std::atomic<int> openError_{0};
};

// The picture a preview shows while no video is on show (bitmap 132 of the
// program's resources); set once by the program.
void SetPreviewBackground(HBITMAP bitmap);

}  // namespace ox::tuning
