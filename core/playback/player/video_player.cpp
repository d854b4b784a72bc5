/*
 * Drives a box stream in two steps: AttachSession sets the stream key, applies the properties and
 * sends a request, and OnStreamRequestDone opens the connection when that request has succeeded.
 * Two records carry the user's choices: settings_ feeds the player properties and encoder_ feeds
 * the stream requests. The mode setters change a record and, where the box has to know, go through
 * RequestStream, which control mode switches to a separate shared record. The window handlers keep
 * the video and the visualization in place and hold back while redrawing is off.
 */
#include "core/playback/player/video_player.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/cipher/cipher_key.h"
#include "core/box/box_host.h"
#include "core/box/box_model.h"
#include "core/crypto/value_cipher.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/log/log.h"
#include "core/playback/player/player_extras.h"
#include "core/settings/app_settings.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

constexpr wchar_t kTextSection[] = L"video.player";

// The application's settings file.
class AppSettingsStore final : public ISettingsStore {
 public:
  // Without an application object a read gives the default and a write is dropped, so a player can
  // also exist outside a running application.
  int GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) override {
    CAppBase* app = GetApp();
    return app ? static_cast<int>(app->GetProfileInt(section, key, defaultValue)) : defaultValue;
  }
  void WriteInt(const wchar_t* section, const wchar_t* key, int value) override {
    if (CAppBase* app = GetApp()) app->WriteProfileInt(section, key, value);
  }
};

AppSettingsStore& Store() {
  static AppSettingsStore store;
  return store;
}

// The record every player asks with in control mode: the defaults with no
// fixed encoding and profile 0.
EncodeControl& ControlModeRecord() {
  static EncodeControl record = [] {
    EncodeControl r;
    SetDefaults(&r);
    r.FixedEncoding = 0;
    r.Profile = 0;
    return r;
  }();
  return record;
}

// A text of section "video.player"; the key itself when the language file
// has none.
std::wstring Text(const wchar_t* key) { return GetLanguageDB().GetText(key, kTextSection, key); }

PixelRect ToPixels(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

// ownExtras_ is declared before extras_ in the class and is therefore constructed first; swapping
// the two members would make get() read an object that does not exist yet.
CVideoPlayer::CVideoPlayer() : ownExtras_(std::make_unique<CPlayerExtras>()), extras_(ownExtras_.get()) {
  SetDefaults(&encoder_);
}

CVideoPlayer::~CVideoPlayer() {
  DetachSession();
  ClearStreamKey();
}

// The pointer is not owned. Because the destructor detaches the session and so still calls the
// extras, they have to outlive the player or be reset with null first.
void CVideoPlayer::SetExtras(IPlayerWindowExtras* extras) {
  extras_ = extras ? extras : ownExtras_.get();
}

BOOL CVideoPlayer::Create(CWnd* parent, UINT id) {
  return CAsfPlayer::Create(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_GROUP, parent, id);
}

// ---- session ----

HRESULT CVideoPlayer::AttachSession(COstrelBoxSession* session) {
  LogIndentScope indent(GetDebugLog());
  // Comes before the null test, so attaching null still drops the current session and then returns
  // E_POINTER.
  DetachSession();
  if (!session) return E_POINTER;
  session_ = RetainCom(session);
  controlMode_ = FALSE;

  const BoxConfig config = session->GetConfig();
  ComPtr<COstrelBox> box;
  uint16_t sessionId = 0;
  if (SUCCEEDED(session->GetBox(box.Put()))) sessionId = box->GetConnectionSessionId();
  // A key is used only when feature 12 is off and the box reports capability 8. In the other cases
  // the key of an earlier session has to be cleared, or the next request would still announce it.
  if (!IsFeatureEnabled(12) && config.HasCapability(8)) {
    uint8_t sessionKey[16];
    SessionStreamKey(CurrentCipherKey(), sessionId, sessionKey);
    SetStreamKey(sessionKey, sessionId);
    // SecureZeroMemory is not optimised away as a plain memset on a dying local array may be. The
    // same holds for the mixed key in SetStreamKey.
    SecureZeroMemory(sessionKey, sizeof(sessionKey));
  } else {
    ClearStreamKey();
  }
  if (reloadVideoSettings_) ReloadVideoSettings();
  // The properties go first so that precharge and rate control are in place before the box answers
  // and the stream opens.
  HRESULT hr = ApplyPlayerProperties(FALSE);
  if (SUCCEEDED(hr)) hr = RequestStream(FALSE, kCookieStreamAttach);
  if (FAILED(hr)) {
    // Undoes the attachment, so a failed call leaves no session that later callbacks could match.
    DetachSession();
    return hr;
  }
  EnableVisualization(IsAudioOnly());
  return S_OK;
}

void CVideoPlayer::DetachSession() {
  LogIndentScope indent(GetDebugLog());
  EnableVisualization(FALSE);
  // The stream is closed while session_ still holds its reference; the session is let go only
  // afterwards.
  Close(0);
  session_ = nullptr;
  // EnableVisualization returns without repainting when no plug-in was running, so the audio-only
  // display is refreshed here in either case.
  if (IsAudioOnly() && m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVideoPlayer::SetStreamKey(const uint8_t sessionKey[16], uint16_t sessionId) {
  keyInUse_ = TRUE;
  GUID guid;
  if (SUCCEEDED(CoCreateGuid(&guid)))
    std::memcpy(nonce_, &guid, sizeof(nonce_));
  else
    std::memcpy(nonce_, sessionKey, sizeof(nonce_));
  uint8_t streamKey[16];
  // Mixes session key, session id and nonce into the key this player uses. The nonce stays in
  // nonce_, because RequestStream passes it to the box in ExtendedValues.
  MixStreamKey(sessionKey, sessionId, nonce_, streamKey);
  SetKey(streamKey, sizeof(streamKey));
  SecureZeroMemory(streamKey, sizeof(streamKey));
}

// With keyInUse_ off, the next request carries Extended 0 and no longer copies the nonce.
void CVideoPlayer::ClearStreamKey() {
  keyInUse_ = FALSE;
  SecureZeroMemory(nonce_, sizeof(nonce_));
  SetKey(nullptr, 0);
}

// Completes the chosen record with the current post-processing value and key data and starts the
// stream with it. The cookie comes back with the completed action and tells OnStreamRequestDone
// which request has ended.
HRESULT CVideoPlayer::RequestStream(BOOL flush, uint32_t cookie) {
  if (!session_) return E_NOINTERFACE;
  EncodeControl* record = &encoder_;
  if (controlMode_) {
    record = &ControlModeRecord();
    record->HiResLAN = encoder_.HiResLAN;
    record->VeryHiResLAN = encoder_.VeryHiResLAN;
    record->UltraHiResLAN = encoder_.UltraHiResLAN;
    record->HiResWAN = encoder_.HiResWAN;
    record->VideoResolution = encoder_.VideoResolution;
    record->AudioType = encoder_.AudioType;
    record->AudioOnly = encoder_.AudioOnly;
  }
  // Written into the record itself, so outside control mode encoder_ remembers the value last
  // asked for; SetEncodeControl compares against it.
  record->PlayerValue = settings_.VideoPostProcessing;
  record->Extended = keyInUse_;
  if (keyInUse_) std::memcpy(record->ExtendedValues, nonce_, sizeof(nonce_));
  HRESULT hr = session_->StartStream(*record, cookie);
  if (FAILED(hr)) return hr;
  // The buffer is emptied only after the request was accepted; a failed request leaves the
  // buffered stream playing.
  return flush ? FlushStreamBuffer(0) : S_OK;
}

void CVideoPlayer::OnStreamRequestDone(COstrelBoxSession* session, COstrelBoxAction* action) {
  // An answer may arrive after the player has moved to another session, so actions of any session
  // but the attached one are ignored.
  if (!session || session != session_.Get() || !action) return;
  // The other cookies belong to changes of a stream already asked for, which need no new
  // connection.
  if (FAILED(action->GetResult()) || action->cookie() != kCookieStreamAttach) return;
  ComPtr<COstrelBox> box;
  if (FAILED(session->GetBox(box.Put()))) return;
  PlayerOpenParams params;
  params.network = TRUE;
  params.sessionId = box->GetConnectionSessionId();
  uint32_t port = 0;
  box->GetConnectAddress(&params.host, &port);
  params.port = static_cast<uint16_t>(port);
  const bool local = box->TestFlags(kBoxFound) != 0;
  box = nullptr;
  if (params.host.empty()) return;
  ProxySettings proxy = {};
  // A box with the found flag is treated as local and reached directly; the proxy settings are
  // read only for the others.
  if (!local) BoxHost().GetProxySettings(&proxy);
  if (local) proxy.kind = 0;
  SetProxy(proxy);
  Open(params, 0);
}

// ---- settings ----

void CVideoPlayer::ReloadVideoSettings() {
  // Loads the video half only, so the volume, mute and buffering values in settings_ survive a
  // reload.
  settings_.Exchange(false, Store(), kPlayerPropertiesSection, true);
}

void CVideoPlayer::ExchangeSettings(BOOL save) {
  settings_.Exchange(save != FALSE, Store());
  Exchange(&encoder_, save != FALSE, Store());
  // After a load the new values have to reach the display and the player; a save changes neither.
  if (!save) {
    SetAudioOnlyDisplay(encoder_.AudioOnly);
    ApplyPlayerProperties(FALSE);
  }
}

void CVideoPlayer::GetPlayerProperties(PlayerProperties* out, BOOL reload) {
  if (reload) ReloadVideoSettings();
  *out = settings_;
}

HRESULT CVideoPlayer::SetPlayerProperties(const PlayerProperties& record, BOOL flush) {
  // The record is stored before it is applied, so it is kept even when one of its properties is
  // refused.
  settings_ = record;
  return ApplyPlayerProperties(flush);
}

HRESULT CVideoPlayer::ApplyPlayerProperties(BOOL flush) {
  int32_t procAmp = S_OK;
  // The ox:: prefix is needed: inside the class the plain name finds the member function, which
  // hides the free one.
  HRESULT hr = ox::ApplyPlayerProperties(
      settings_, controlMode_ != FALSE, ReadRateControlRange(Store()),
      [this](uint32_t id, const PropValue& v) {
        // Passes each value on by its own type, since unsigned and signed properties have separate
        // setters.
        return v.type == PropValue::kUI4 ? SetPropertyUInt(id, v.ui4) : SetPropertyInt(id, v.i4);
      },
      [this](const ProcAmpRecord& r) { return CPresentedPlayer::ApplyProcAmp(r); }, &procAmp);
  // Picture values the renderer does not take leave the picture as it is.
  if (FAILED(procAmp) && procAmp != E_NOINTERFACE)
    LogTarget{GetDebugLog(), 1, "PLAYER"}.Print("Picture values not applied: %08X\n", static_cast<unsigned>(procAmp));
  if (FAILED(hr)) return hr;
  return flush ? FlushStreamBuffer(0) : S_OK;
}

HRESULT CVideoPlayer::SetEncodeControl(const EncodeControl& record, BOOL flush) {
  // IsEqual leaves out the post-processing word, so it is compared separately. If
  // VideoPostProcessing went from 0 to 1 since the last request, an otherwise equal record still
  // leads to a new one.
  if (IsEqual(record, encoder_) && encoder_.PlayerValue == settings_.VideoPostProcessing) return S_OK;
  encoder_ = record;
  return session_ ? RequestStream(flush, kCookieEncoderSettings) : S_OK;
}

// ---- modes ----

HRESULT CVideoPlayer::SetControlMode(BOOL on, DWORD flags) {
  if (!IsStreamActive()) return E_FAIL;
  // Any nonzero BOOL becomes TRUE; without this an argument of 5 would not equal a controlMode_ of
  // 1 and would start a needless request.
  on = on ? TRUE : FALSE;
  if ((flags & 1) || on == controlMode_) return S_OK;
  controlMode_ = on;
  if (!session_) return S_OK;
  // The same three properties that the free ApplyPlayerProperties overrides in control mode.
  // Setting them alone switches the latency without touching the rest; turning the mode off brings
  // back the values in settings_.
  SetPropertyUInt(kPropPrecharge, on ? 0u : settings_.PrechargeMs());
  SetPropertyInt(kPropAutoRateControl, on ? 0 : settings_.AutoRateControl);
  SetPropertyInt(kPropStreamFastStart, on ? 0 : settings_.StreamFastStart);
  // Flushes only when control mode starts, since buffered pictures would delay the response to the
  // user. On the way back the buffer may play on.
  return RequestStream(on, kCookieControlMode);
}

BOOL CVideoPlayer::IsControlling() { return controlMode_ && IsStreamActive(); }

HRESULT CVideoPlayer::SetAudioOnly(BOOL on) {
  on = on ? TRUE : FALSE;
  if (on == IsAudioOnly()) return S_OK;
  // The display is switched first; if that fails, encoder_ stays as it was and the box is not
  // asked.
  HRESULT hr = SetAudioOnlyDisplay(on);
  if (FAILED(hr)) return hr;
  encoder_.AudioOnly = on;
  EnableVisualization(on);
  // With no session the new mode stays in encoder_ for the next attach, and the call returns
  // E_NOINTERFACE.
  return RequestStream(TRUE, kCookieAudioMode);
}

// Turns the index into its table value and asks the box about that value through a video mode
// request. Without a configuration, or with an empty capability list, nothing can be ruled out and
// each index of the table is allowed.
BOOL CVideoPlayer::IsAudioChannelModeAllowed(int index, const BoxConfig* config) {
  int32_t value = 0;
  if (!GetAudioChannelModeEntry(index, &value, nullptr)) return FALSE;
  if (!config || config->capabilities.empty()) return TRUE;
  VideoModeRequest request;
  request.flags = 1;
  request.resolutionIndex = value;
  return config->SupportsVideoMode(request);
}

// Reports 0 when the box does not allow the stored mode; encoder_ itself is not changed.
int CVideoPlayer::GetAudioChannelMode(const BoxConfig* config) {
  return IsAudioChannelModeAllowed(encoder_.AudioType, config) ? encoder_.AudioType : 0;
}

// Finds the target mode first, then checks capability 7, and only then looks at the check-only
// flag. A caller can thus pass mode 4 with flag 1 to learn whether a step forward is possible, for
// example to enable a command.
HRESULT CVideoPlayer::SetAudioChannelMode(const BoxConfig* config, int mode, DWORD flags) {
  int next = 0;
  HRESULT hr = NextAudioChannelMode(encoder_.AudioType, mode,
                                    [&](int i) { return IsAudioChannelModeAllowed(i, config) != FALSE; }, &next);
  if (FAILED(hr)) return hr;
  if (config && !config->capabilities.empty() && !config->HasCapability(7)) return E_FAIL;
  if ((flags & 1) || next == encoder_.AudioType) return S_OK;
  encoder_.AudioType = next;
  return RequestStream(TRUE, kCookieAudioMode);
}

HRESULT CVideoPlayer::SetAutoEncoding(BOOL on, DWORD flags) {
  // The record stores the opposite of the argument: automatic encoding on means FixedEncoding 0.
  const int32_t fixed = on ? 0 : 1;
  if ((flags & 1) || encoder_.FixedEncoding == fixed) return S_OK;
  encoder_.FixedEncoding = fixed;
  return session_ ? RequestStream(TRUE, kCookieAutoEncoding) : S_OK;
}

HRESULT CVideoPlayer::SetAudioMute(BOOL on, DWORD flags) {
  HRESULT hr = SetPropertyInt(kPropMute, on ? 1 : 0, flags & 1);
  // Only an accepted change is stored; a check-only call leaves settings_ alone.
  if (SUCCEEDED(hr) && !(flags & 1)) settings_.AudioMute = on ? 1 : 0;
  return hr;
}

HRESULT CVideoPlayer::SetAudioVolume(int volume, DWORD flags) {
  // In relative mode the argument is a signed step: a stored 80 and a step of -10 give 70. The sum
  // is not limited here, so its range is left to SetPropertyInt.
  if (flags & 0x1000) volume += settings_.AudioVolume;
  HRESULT hr = SetPropertyInt(kPropVolume, volume, flags & 1);
  if (SUCCEEDED(hr) && !(flags & 1)) {
    settings_.AudioVolume = volume;
    settings_.AudioMute = 0;
  }
  return hr;
}

HRESULT CVideoPlayer::SetRecordOn(BOOL on, DWORD flags) {
  // Feature 13 decides between two ways of working: with it on, this switch is refused and
  // ShowClipAndSendWizard is available; with it off, the reverse.
  if (IsFeatureEnabled(13)) return E_FAIL;
  if (!(flags & 1)) settings_.recordOn = on ? 1 : 0;
  return S_OK;
}

BOOL CVideoPlayer::IsRecording() { return Props().recording != 0 && IsStreamActive(); }

HRESULT CVideoPlayer::ShowClipAndSendWizard(DWORD flags) {
  if (!IsFeatureEnabled(13)) return E_FAIL;
  // An open wizard may be brought forward at any time, but a new one needs a running recording.
  if (!extras_->ClipWizardHasWindow() && !IsRecording()) return E_FAIL;
  if (flags & 1) return S_OK;
  // The failure value 1 still passes SUCCEEDED, so callers have to compare the result with 0.
  return extras_->ShowClipWizard(clipPath_) ? 0 : 1;
}

void CVideoPlayer::GetDisplayAspect(int out[2]) {
  int ratio[2] = {4, 3};
  GetAspectRatio(ratio);
  DisplayAspect(videoSizeMode_, ratio[0], ratio[1], out);
}

void CVideoPlayer::FitVideoRect(RECT* rect) {
  int display[2];
  GetDisplayAspect(display);
  const PixelRect r = ox::FitVideoRect(ToPixels(*rect), display);
  *rect = {r.left, r.top, r.right, r.bottom};
}

// Without a window the caller's rectangle is used as the area to fit into, so it has to be filled
// in beforehand.
void CVideoPlayer::GetVideoRect(RECT* rect) {
  if (m_hWnd) ::GetClientRect(m_hWnd, rect);
  FitVideoRect(rect);
}

void CVideoPlayer::SetVideoSizeMode(int mode) {
  videoSizeMode_ = mode;
  Relayout();
  if (mode == 0) {
    // Posted and not sent, so the main window handles the command after the current call has
    // returned.
    if (IMainWindow* main = GetAppMainWnd()) ::PostMessageW(main->GetHwnd(), WM_COMMAND, kCmdVideoSizeFit, 0);
  }
}

void CVideoPlayer::UpdateWindowRect() {
  // The position kept here is what OnMessage compares with when redrawing is turned off, to find
  // out whether the window has moved.
  if (m_hWnd) ::GetWindowRect(m_hWnd, &lastWindowRect_);
}

// Starts the configured plug-in only if it is among those found; the paths are compared without
// regard to case. When nothing matches, none is started. Calls that find the wanted state already
// in place return early and cause no repaint.
void CVideoPlayer::EnableVisualization(BOOL on) {
  if (on) {
    if (extras_->IsVisualizationRunning()) return;
    const std::vector<std::wstring> plugins = extras_->VisualizationPlugins();
    if (plugins.empty()) return;
    std::wstring configured;
    GetVisualizationDllPath(&configured);
    for (const std::wstring& p : plugins) {
      if (CompareStringOrdinal(p.c_str(), -1, configured.c_str(), -1, TRUE) == CSTR_EQUAL) {
        extras_->StartVisualization(m_hWnd, p);
        break;
      }
    }
  } else {
    if (!extras_->IsVisualizationRunning()) return;
    extras_->StopVisualization();
  }
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CVideoPlayer::OnAudioData(const WAVEFORMATEX* format, const BYTE* data, long length, long aheadMs) {
  if (IsAudioOnly()) extras_->FeedSpectrum(format, data, length, aheadMs);
}

// ---- texts ----

bool CVideoPlayer::StatisticsReadable(PlayerStatistics* stats) {
  return IsStreamActive() && SUCCEEDED(GetStatistics(kStatsAll, stats));
}

double CVideoPlayer::GetPlaybackRate() {
  PlayerStatistics stats = {};
  // Unreadable statistics count as full speed, so the status text does not claim to be optimizing
  // without a measurement.
  if (!StatisticsReadable(&stats)) return 1.0;
  return std::clamp(stats.playbackRate, 0.5, 1.0);
}

std::wstring CVideoPlayer::GetStatusText() {
  const int state = GetPlayState();
  // The rate matters only in state 4, so the statistics are not read in the other states.
  const char* key = StatusTextKey(state, controlMode_ != FALSE, settings_.AutoRateControl != 0,
                                  state == 4 ? GetPlaybackRate() : 1.0);
  if (!key) return {};
  // Widens character by character, which is enough because the keys are plain ASCII.
  const std::wstring wideKey(key, key + std::strlen(key));
  std::wstring text = Text(wideKey.c_str());
  // Only the control mode text has a place for a name: that of the box, or a general word from the
  // language file when no box can be had.
  if (state == 4 && controlMode_) {
    std::wstring name;
    ComPtr<COstrelBox> box;
    if (session_ && SUCCEEDED(session_->GetBox(box.Put()))) {
      name = box->GetInfoText(0x100);
    } else {
      name = Text(L"status.name");
    }
    text = FormatText(text.c_str(), name.c_str());
  }
  return text;
}

std::wstring CVideoPlayer::GetStatisticText(int kind) {
  PlayerStatistics stats = {};
  if (!StatisticsReadable(&stats)) return {};
  char text[64];
  // Fractions of a kilobit are cut off, so 1234567 bits per second reads "1234 Kbps". The frame
  // rate comes in hundredths: 2997 becomes "29.97 fps".
  if (kind == 1)
    std::snprintf(text, sizeof(text), "%d Kbps", static_cast<int>(stats.receivedBitRate / 1000));
  else if (kind == 2)
    std::snprintf(text, sizeof(text), "%.2f fps", stats.renderFrameRate * 0.01);
  else
    return {};
  return std::wstring(text, text + std::strlen(text));
}

std::wstring CVideoPlayer::GetStatisticToolTip(int kind) {
  // Tested before the connection, so kind 0 has no tooltip even while nothing is connected.
  if (kind == 0) return {};
  if (!IsStreamActive()) return Text(L"stats.tooltip.not.connected");
  if (kind == 1) return Text(L"stats.tooltip.bitrate");
  if (kind == 2) return Text(L"stats.tooltip.framerate");
  return {};
}

// Gives 0 without a stream and -1 when the statistics cannot be read. A precharge of 0 counts as
// full and keeps the division from failing.
int CVideoPlayer::GetBufferingPercent() {
  if (!IsStreamActive()) return 0;
  PlayerStatistics stats = {};
  if (FAILED(GetStatistics(kStatsAll, &stats))) return -1;
  if (stats.prechargeMs == 0) return 100;
  // 1500 of 5000 ms gives 30; more than the precharge is held at 100. The product is formed in 64
  // bits, since a 32-bit one would overflow beyond 42949672 ms.
  return static_cast<int>(std::min<uint64_t>(100, uint64_t{stats.bufferedMs} * 100 / stats.prechargeMs));
}

// ---- window ----

OptResult CVideoPlayer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETREDRAW) {
    redraw_ = wParam != 0;
    if (IVideoWindow* window = VideoWindow(); window && ShowsVideoWindow()) {
      if (redraw_) {
        // Posted so that the layout runs after this message has been handled; it also makes up for
        // size changes that OnSize skipped meanwhile.
        PostMessage(WM_PLAYERRELAYOUT);
      } else {
        RECT now;
        ::GetWindowRect(m_hWnd, &now);
        // The player has moved since UpdateWindowRect, so the video window is reduced to nothing
        // until the next layout and does not remain visible at its old place.
        if (!::EqualRect(&now, &lastWindowRect_)) window->SetWindowPosition(0, 0, 0, 0);
      }
    }
    return CPresentedPlayer::OnMessage(message, wParam, lParam);
  }
  if (message == WM_PLAYERRELAYOUT) {
    Relayout();
    MoveVisualizationWindow();
    return 0;
  }
  return CPresentedPlayer::OnMessage(message, wParam, lParam);
}

OptResult CVideoPlayer::OnSize(UINT type, int cx, int cy) {
  if (redraw_) {
    Relayout();
    MoveVisualizationWindow();
  }
  return 0;
}

void CVideoPlayer::MoveVisualizationWindow() {
  if (!IsAudioOnly() || !extras_->IsVisualizationRunning()) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  extras_->MoveVisualization(client);
}

OptResult CVideoPlayer::OnPaint() {
  // Constructed even when PaintBackground draws nothing: CPaintDC validates the update region, and
  // without that Windows would keep sending WM_PAINT.
  CPaintDC dc(this);
  PaintBackground(dc);
  return 0;
}

void CVideoPlayer::PaintBackground(HDC dc) {
  if (!redraw_) return;
  if (IsVideoVisible()) {
    CPresentedPlayer::PaintBackground(dc);  // the clear colour
    return;
  }
  // Filling the background here would paint over the plug-in's picture.
  if (IsAudioOnly() && extras_->IsVisualizationRunning()) return;  // the plug-in draws
  // The skin's "off" and "audio only" images are the owner's; without them
  // the background colour with the message text.
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(dc, &client, CBrush(Props().backgroundColor));
  if (!IsAudioOnly()) DrawMessageText(dc, client);
}

OptResult CVideoPlayer::OnContextMenu(HWND, POINT pt) {
  HMENU popup = extras_->ContextMenu(this);
  if (!popup) return 0;
  HWND frame = ::GetParent(m_hWnd);
  if (CWnd* f = GetParentFrame()) frame = f->m_hWnd;
  // The frame owns the menu while it shows: it fills it as it opens (the
  // box's inputs, the keys, each command's state), as it does for its menu
  // bar's pop-ups.
  const UINT id = static_cast<UINT>(TrackPopupMenuSeam(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, frame));
  // TPM_RETURNCMD makes the menu return the chosen command instead of sending it, so it is posted
  // to the frame by hand; 0 means that nothing was chosen.
  if (id) ::PostMessageW(frame, WM_COMMAND, id, 0);
  return 0;
}

OptResult CVideoPlayer::OnSizeParent(AFX_SIZEPARENTPARAMS* layout) {
  // A hidden player takes no room, and the layout rectangle stays whole for the other bars.
  if (!::IsWindowVisible(m_hWnd)) return 0;
  PixelRect free = ToPixels(layout->rect);
  const PixelRect r = TakeBarRoom(alignment_, dockWidth_, dockHeight_, &free);
  // Hands back what TakeBarRoom left over, so the windows laid out next do not overlap the player.
  layout->rect = {free.left, free.top, free.right, free.bottom};
  // DeferWindowPos may return a different handle, so the result has to be stored back for the next
  // window in the batch.
  if (layout->hDWP)
    layout->hDWP = ::DeferWindowPos(layout->hDWP, m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(),
                                    SWP_NOZORDER | SWP_NOACTIVATE);
  else
    ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

}  // namespace ox
