// The player with its picture's presentation and its numbered properties:
// CAsfPlayer's video window placed inside the player window, the shown
// part of the picture by aspect mode and crop, the VMR-9 picture values,
// the painting of the window without video (background colour and a
// centred message text), and the property calls by number (VARIANT).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/playback/graph/asf_player.h"
#include "core/playback/player/player_properties.h"
#include "core/playback/presentation/video_layout.h"

namespace ox {

class CPresentedPlayer : public CAsfPlayer {
 public:
  CPresentedPlayer();
  ~CPresentedPlayer() override;

  // ---- Properties (the window's thread) -----------------------------------

  // A copy of the value (out cleared first); E_POINTER for a null out;
  // E_FAIL (logged) for an unknown id.
  HRESULT GetProperty(uint32_t id, VARIANT* out);
  // flags 1: check only; 2: answer whether the change waits for the next
  // stream. VT_I4 properties take the low 16 bits, sign-extended.
  HRESULT SetProperty(uint32_t id, const VARIANT& value, DWORD flags = 0);
  HRESULT SetPropertyUInt(uint32_t id, unsigned value, DWORD flags = 0);
  HRESULT SetPropertyInt(uint32_t id, int value, DWORD flags = 0);
  HRESULT SetPropertyString(uint32_t id, const wchar_t* text, DWORD flags = 0);

  // ---- Presentation ---------------------------------------------------------

  // The native size from the graph's basic-video interface.
  HRESULT GetVideoSize(int size[2]);
  // Stores the five values; lays out again when one changed.
  void SetAspectAndCrop(int mode, int top, int bottom, int left, int right);
  int GetAspectMode() const { return aspectMode_; }
  void SetVideoClearColor(COLORREF color) { clearColor_ = color; }
  HRESULT ShowVideo(BOOL show) override;
  HRESULT SetAudioOnlyDisplay(BOOL on);
  BOOL IsVideoVisible();
  // Whether the player shows its video window (a video window, the show
  // flag on, no audio-only display, not held hidden), whatever the
  // renderer reports: it counts a window in a hidden frame, or one just
  // collapsed to an empty rectangle, as not visible, but its picture is
  // laid out all the same for when it shows (a frame that takes the player
  // while it is hidden).
  BOOL ShowsVideoWindow() const;
  BOOL IsAudioOnly() const { return audioOnly_; }
  // The renderer's picture values. An invalid record (a value outside
  // 0..10000 without useDefaults) is refused with E_FAIL before anything is
  // stored or set.
  HRESULT ApplyProcAmp(const ProcAmpRecord& record);
  ProcAmpRecord GetProcAmp() const { return procAmp_; }

  // CAsfPlayer's overridables.
  HRESULT GetAspectRatio(int ratio[2]) override;
  void GetVideoRect(RECT* rect) override;
  void LayoutSource() override;
  // The stored picture values, after a build (which logs a failure and
  // goes on: the picture keeps the renderer's defaults).
  HRESULT ApplyProcAmp() override;

 protected:
  OptResult OnEraseBkgnd(HDC dc) override;
  // Fills the client area: the clear colour while the video is visible,
  // else the background colour with the message text.
  virtual void PaintBackground(HDC dc);
  // The message text centred in the client area (a tenth in from each side).
  void DrawMessageText(HDC dc, const RECT& client);

 private:
  // Sets the record's values on a VMR-9 renderer (nothing on another).
  HRESULT SetRendererProcAmp(const ProcAmpRecord& record);

  class PropertyHost;
  std::unique_ptr<PropertyHost> host_;
  PlayerPropertyTable<PlayerPropertyValues> table_;
  int aspectMode_ = 0;
  VideoCrop crop_;
  BOOL audioOnly_ = FALSE;
  COLORREF clearColor_ = 0;
  ProcAmpRecord procAmp_;
};

}  // namespace ox
