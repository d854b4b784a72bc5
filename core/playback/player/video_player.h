// CVideoPlayer: the application's player window. The playback object with
// its presentation, tied to a box session and to the user's settings: it
// takes a session when the box is ready to stream, asks it for the stream
// with the user's encoder settings, opens the stream once the box has
// answered, keeps the PlayerProperties and EncodeControl records in step
// with the settings file, and offers the status line, statistics texts,
// audio-only display with a visualisation plug-in, the low-latency control
// mode, audio channel modes, video size modes and the clip wizard's entry.
//
// The visualisation plug-in host with its spectrum feed, the clip wizard
// and the frame's menu are reached through IPlayerWindowExtras: the
// program's own binding (CPlayerExtras) unless the owner sets other extras.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/playback/player/player_settings.h"
#include "core/playback/presentation/presented_player.h"
#include "core/transport/stream_player.h"

namespace ox {

class COstrelBoxSession;
class COstrelBoxAction;
class CPlayerExtras;
struct BoxConfig;

// Stream request cookies.
enum : uint32_t {
  kCookieStreamAttach = 1201,
  kCookieEncoderSettings = 1202,
  kCookieControlMode = 1203,
  kCookieAutoEncoding = 1204,
  kCookieAudioMode = 1205,
};

// The player's re-layout message (posted to itself).
inline constexpr UINT WM_PLAYERRELAYOUT = 14422;
// The command that tells the main window the video size fits again.
inline constexpr UINT kCmdVideoSizeFit = 42004;

// Bar alignments of the player window in a frame's layout.
enum : uint32_t {
  kPlayerAlignLeft = 0x1000,
  kPlayerAlignTop = 0x2000,
  kPlayerAlignRight = 0x4000,
  kPlayerAlignBottom = 0x8000,
};

// What the player window uses of the windows around it.
class IPlayerWindowExtras {
 public:
  // Visualisation: the plug-ins found (their file paths), the host started
  // on the window with a plug-in and its spectrum feed, stopped, running.
  virtual std::vector<std::wstring> VisualizationPlugins() = 0;
  virtual bool StartVisualization(HWND window, const std::wstring& plugin) = 0;
  virtual void StopVisualization() = 0;
  virtual bool IsVisualizationRunning() = 0;
  // Moves the plug-in's window over area (the player's client area).
  virtual void MoveVisualization(const RECT& area) = 0;
  // One audio buffer for the spectrum feed ("VX APP"'s thread); aheadMs:
  // how far its start lies ahead of the playback position.
  virtual void FeedSpectrum(const WAVEFORMATEX* format, const BYTE* data, long length, long aheadMs) = 0;
  // The clip wizard: whether its window exists; brings an open one
  // forward, else opens it on the recording (whether it could).
  virtual bool ClipWizardHasWindow() = 0;
  virtual bool ShowClipWizard(const std::wstring& clipPath) = 0;
  // The context menu of the player: the second sub-menu of its parent
  // frame's menu, localised; null for none.
  virtual HMENU ContextMenu(CWnd* player) = 0;

 protected:
  ~IPlayerWindowExtras() = default;
};

class CVideoPlayer : public CPresentedPlayer, public IStreamPlayer {
 public:
  CVideoPlayer();
  ~CVideoPlayer() override;

  // WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_GROUP.
  BOOL Create(CWnd* parent, UINT id);
  // Other extras than the program's own (null: the program's own again).
  void SetExtras(IPlayerWindowExtras* extras);

  // ---- Session ---------------------------------------------------------------

  HRESULT AttachSession(COstrelBoxSession* session) override;
  void DetachSession() override;
  // The owner's session callback hands every completed action here; only
  // the attached session's successful 1201 opens the stream.
  void OnStreamRequestDone(COstrelBoxSession* session, COstrelBoxAction* action);
  COstrelBoxSession* GetSession() const { return session_.Get(); }

  // ---- Settings --------------------------------------------------------------

  void ExchangeSettings(BOOL save);
  void GetPlayerProperties(PlayerProperties* out, BOOL reload);
  HRESULT SetPlayerProperties(const PlayerProperties& record, BOOL flush);
  void GetEncodeControl(EncodeControl* out) const { *out = encoder_; }
  HRESULT SetEncodeControl(const EncodeControl& record, BOOL flush);
  void SetReloadVideoSettings(BOOL on) { reloadVideoSettings_ = on; }
  HRESULT ApplyPlayerProperties(BOOL flush);

  // ---- Modes (flags bit 0: check only) ---------------------------------------

  HRESULT SetControlMode(BOOL on, DWORD flags);
  BOOL IsControlling();
  HRESULT SetAudioOnly(BOOL on);
  BOOL IsAudioChannelModeAllowed(int index, const BoxConfig* config);
  int GetAudioChannelMode(const BoxConfig* config);
  HRESULT SetAudioChannelMode(const BoxConfig* config, int mode, DWORD flags);
  HRESULT SetAutoEncoding(BOOL on, DWORD flags);
  BOOL IsAutoEncoding() const { return encoder_.FixedEncoding == 0; }
  BOOL IsAutoRateAndFastStart() const { return settings_.AutoRateControl && settings_.StreamFastStart; }
  HRESULT SetAudioMute(BOOL on, DWORD flags);
  BOOL GetAudioMute() const { return settings_.AudioMute; }
  // flags 0x1000: volume is added to the stored one.
  HRESULT SetAudioVolume(int volume, DWORD flags);
  int GetAudioVolume() const { return settings_.AudioVolume; }
  HRESULT SetRecordOn(BOOL on, DWORD flags);
  BOOL IsRecordOn() const { return settings_.recordOn; }
  BOOL IsRecording();
  // 0 on success, 1 on failure; E_FAIL where it may not open.
  HRESULT ShowClipAndSendWizard(DWORD flags);
  void SetClipPath(const std::wstring& path) { clipPath_ = path; }
  void SetVideoSizeMode(int mode);
  int GetVideoSizeMode() const { return videoSizeMode_; }
  void GetDisplayAspect(int out[2]);
  void FitVideoRect(RECT* rect);
  void UpdateWindowRect();
  void EnableVisualization(BOOL on);
  void SetDocking(uint32_t alignment, int width, int height) {
    alignment_ = alignment, dockWidth_ = width, dockHeight_ = height;
  }

  // ---- Texts (section "video.player") -----------------------------------------

  std::wstring GetStatusText() override;
  std::wstring GetStatisticText(int kind);
  std::wstring GetStatisticToolTip(int kind);
  int GetBufferingPercent();
  double GetPlaybackRate();

  // ---- IStreamPlayer -----------------------------------------------------------

  void SetAdviceSink(IAsfPlayerAdviceSink* sink) override { CAsfPlayer::SetAdviceSink(sink); }
  HRESULT ShowVideo(BOOL show) override { return CPresentedPlayer::ShowVideo(show); }
  std::wstring GetMessageText() override { return Props().messageText; }
  void SetMessageText(const std::wstring& text) override { SetPropertyString(kPropMessage, text.c_str()); }
  bool HasWindow() override { return m_hWnd && ::IsWindow(m_hWnd); }
  int GetPlayState() override { return CAsfPlayer::GetPlayState(); }
  IStreamPlayer* GetStreamPlayer() override { return this; }

  // ---- Overridables ----------------------------------------------------------

  void GetVideoRect(RECT* rect) override;
  void OnAudioData(const WAVEFORMATEX* format, const BYTE* data, long length, long aheadMs) override;

 protected:
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnPaint() override;
  OptResult OnContextMenu(HWND window, POINT screenPt) override;
  OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* layout) override;
  void PaintBackground(HDC dc) override;

 private:
  HRESULT RequestStream(BOOL flush, uint32_t cookie);
  void SetStreamKey(const uint8_t sessionKey[16], uint16_t sessionId);
  void ClearStreamKey();
  void ReloadVideoSettings();
  void MoveVisualizationWindow();
  bool StatisticsReadable(PlayerStatistics* stats);

  ComPtr<COstrelBoxSession> session_;
  PlayerProperties settings_;
  EncodeControl encoder_;
  BOOL controlMode_ = FALSE;
  BOOL redraw_ = TRUE;
  RECT lastWindowRect_ = {};
  std::wstring clipPath_;
  BOOL keyInUse_ = FALSE;
  BOOL reloadVideoSettings_ = TRUE;
  uint8_t nonce_[16] = {};
  uint32_t alignment_ = kPlayerAlignTop;
  int dockWidth_ = 0, dockHeight_ = 0;
  int videoSizeMode_ = 0;
  std::unique_ptr<CPlayerExtras> ownExtras_;
  IPlayerWindowExtras* extras_ = nullptr;
};

}  // namespace ox
