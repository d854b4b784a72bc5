#include "tuning/preview_player.h"

#include <span>
#include <vector>

#include "core/playback/graph/player_math.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"
#include "framework/handle/handle.h"
#include "tuning/tuning_rules.h"

namespace ox::tuning {

namespace {

// What the preview tells its sink, posted to its own window (wParam the
// kind, lParam the value).
constexpr UINT kPreviewEventMessage = WM_APP + 2;

HBITMAP g_background = nullptr;

// Draws the background picture stretched over rect; false without one.
bool StretchBackground(HDC dc, const RECT& rect) {
  if (!g_background) return false;
  BITMAP bm;
  if (!GetObjectW(g_background, sizeof bm, &bm)) return false;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CSelectObject select(memory, g_background);
  SetStretchBltMode(dc, HALFTONE);
  return StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory,
                    0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY) != FALSE;
}

}  // namespace

void SetRendererCode(IPreviewPlayer& preview, int code) {
  for (int property : {kRendererVmr9, kRendererVmr, kRendererOverlay})
    preview.SetProperty(property, false);
  if (code != kRendererDefault) preview.SetProperty(code, true);
  if (code == kRendererVmr9) preview.SetProperty(kRendererVmr, true);
}

int PreviewPlayState(uint32_t playerState) {
  if ((playerState & kPhaseMask) == kPhasePausedStart) return kPlayStateReady;
  return PlayStateOf(playerState, /*fileSource=*/false, /*transportConnecting=*/false);
}

CTuningPreview::CTuningPreview() {
  // Muted, without precharge: the clip plays as soon as it is read.
  SetPropertyUInt(kPropPrecharge, 0);
  SetPropertyInt(kPropMute, 1);
  SetPropertyString(kPropMessage, PlayStateName(state_));
  SetAdviceSink(this);
}

CTuningPreview::~CTuningPreview() {
  SetAdviceSink(nullptr);
  sink_ = nullptr;
}

// ---- The window ---------------------------------------------------------------

// The preview's window: the player's child window over the page's
// placeholder. The player places its video window inside it, again at
// every size change (the page's layout moves the window by its handle).
BOOL CTuningPreview::Create(HWND parent, const RECT& rect, UINT id) {
  if (!CAsfPlayer::Create(WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CWnd::FromHandle(parent),
                          id))
    return FALSE;
  MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  return TRUE;
}

void CTuningPreview::PaintBackground(HDC dc) {
  if (IsVideoVisible()) {
    CPresentedPlayer::PaintBackground(dc);
    return;
  }
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  if (!StretchBackground(dc, client)) FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  DrawMessageText(dc, client);
}

// ---- Playing ------------------------------------------------------------------

void CTuningPreview::SetProperty(int id, bool on) {
  // A renderer change replaces the graph's video renderer at once.
  SetPropertyInt(static_cast<uint32_t>(id), on ? 1 : 0);
}

HRESULT CTuningPreview::Open(const std::wstring& clip) {
  Stop();
  // The file is read on the player's own thread; one that cannot be read
  // at all is told here, as the open's failure.
  UniqueHandle file(CreateFileW(clip.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file) return HRESULT_FROM_WIN32(::GetLastError());
  // A clip cut short of what its header declares would end before it is
  // ready, and be opened again and again: it is a failure of the open.
  LARGE_INTEGER size = {};
  std::vector<uint8_t> head(64 * 1024);
  DWORD read = 0;
  if (!GetFileSizeEx(file.Get(), &size) ||
      !ReadFile(file.Get(), head.data(), static_cast<DWORD>(head.size()), &read, nullptr))
    return HRESULT_FROM_WIN32(::GetLastError());
  const int64_t declared = DeclaredClipSize(std::span<const uint8_t>(head.data(), read));
  if (declared > size.QuadPart) return kClipCut;
  file.Reset();
  PlayerOpenParams params;
  params.filePath = clip;
  openErrorSeen_ = false;
  opening_ = true;
  const HRESULT hr = CAsfPlayer::Open(params, kPlayerStartPaused);
  opening_ = false;
  // An error the player told while the open ran is told now, unless the
  // open returns it as its own failure.
  if (openErrorSeen_.exchange(false) && SUCCEEDED(hr)) Post(0, openError_);
  UpdateState();
  return hr;
}

HRESULT CTuningPreview::Play() {
  if ((StateWord() & kPhaseMask) != kPhasePausedStart) return E_FAIL;  // not ready
  const HRESULT hr = TogglePause(0);
  UpdateState();
  return hr;
}

void CTuningPreview::Stop() {
  Close(0);
  DropQueuedEvents();
  UpdateState();
}

void CTuningPreview::OnPlayerEvent(IStreamPlayer*, int event, int value) {
  // The player has closed on an error (the clip's end included): the error
  // first, then the state it left.
  if (event == kAsfEventError && !opening_) {
    Post(0, value);
  } else if (event == kAsfEventError) {
    openError_ = value;
    openErrorSeen_ = true;
  }
  if (event == kAsfEventError || event == kAsfEventState) UpdateState();
}

void CTuningPreview::UpdateState() {
  const int state = PreviewPlayState(StateWord());
  if (state == state_) return;
  state_ = state;
  SetPropertyString(kPropMessage, PlayStateName(state));
  Post(1, state);
}

void CTuningPreview::Post(int kind, int value) {
  if (m_hWnd) PostMessage(kPreviewEventMessage, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
}

void CTuningPreview::DropQueuedEvents() {
  if (!m_hWnd) return;
  MSG msg;
  while (TakeQueuedMessage(&msg, m_hWnd, kPreviewEventMessage, kPreviewEventMessage)) {
  }
}

OptResult CTuningPreview::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPreviewEventMessage) {
    if (sink_) sink_->OnPreviewEvent(this, static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
  }
  return CPresentedPlayer::OnMessage(message, wParam, lParam);
}

void SetPreviewBackground(HBITMAP bitmap) { g_background = bitmap; }

}  // namespace ox::tuning
