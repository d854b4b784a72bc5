// The previews of the tuning wizard: a child window that plays the sample
// clip muted through the media filter plug-in's reader and decoders and the
// renderer its properties choose, shows its play-state name, and a picture
// while no video is on show. Events reach the sink on the window's thread,
// always after the call that caused them has returned.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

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
  // The preview window over rect of parent (client coordinates), with id.
  virtual BOOL Create(HWND parent, const RECT& rect, UINT id) = 0;
  virtual HWND GetHwnd() const = 0;
  virtual void SetSink(IPreviewSink* sink) = 0;
  // The player's renderer properties: 512 use VMR9, 513 use VMR, 514 use
  // overlay (none set: the default renderer).
  virtual void SetProperty(int id, bool on) = 0;
  // Builds the graph over the clip and pauses it on its first picture:
  // "Ready" (state 8) follows once that is done; a failure is returned.
  virtual HRESULT Open(const std::wstring& clip) = 0;
  // Runs a ready preview ("Streaming", state 4).
  virtual HRESULT Play() = 0;
  // Stops and closes ("Idle", state 1).
  virtual void Stop() = 0;
  virtual int GetPlayState() const = 0;
  // Moves the preview window (client coordinates of its parent).
  virtual void Move(const RECT& rect) = 0;
};

// The real preview: DirectShow with "OXDS.ax" of the program folder.
std::unique_ptr<IPreviewPlayer> CreateDirectShowPreview();

// The picture a preview shows while no video is on show (bitmap 132 of the
// program's resources); set once by the program.
void SetPreviewBackground(HBITMAP bitmap);

}  // namespace ox::tuning
