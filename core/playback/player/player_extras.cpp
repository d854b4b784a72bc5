/*
 * Joins the player window to the visualisation host, the spectrum feed, the clip wizard and the
 * frame's menu. Audio buffers enter through FeedSpectrum, and the feed reports to the host, which
 * is its callback from StartVisualization until StopVisualization. Host and feed are started and
 * stopped together, with the host's running state deciding whether there is anything to stop.
 */
#include "core/playback/player/player_extras.h"

#include <cstring>

#include "core/playback/clipsend/clip_wizard.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "framework/frame/frame.h"

namespace ox {

CPlayerExtras::CPlayerExtras() { EnumVisualizationPlugins(plugins_); }

// vis_ is declared after spectrum_ and so destroyed first; without this stop the feed could still
// hold a pointer to the dead host.
CPlayerExtras::~CPlayerExtras() { StopVisualization(); }

std::vector<std::wstring> CPlayerExtras::VisualizationPlugins() {
  std::vector<std::wstring> paths;
  for (const VisPluginEntry& entry : plugins_) paths.push_back(entry.path);
  return paths;
}

bool CPlayerExtras::StartVisualization(HWND window, const std::wstring& plugin) {
  // Any result but S_OK, S_FALSE included, counts as failure and leaves the feed untouched.
  if (vis_.Start(window, plugin, 0) != S_OK) return false;
  spectrum_.Initialize(window);
  spectrum_.SetCallback(&vis_);
  return true;
}

void CPlayerExtras::StopVisualization() {
  if (!vis_.IsRunning()) return;
  spectrum_.SetCallback(nullptr);
  vis_.Stop();
  spectrum_.Stop();
}

void CPlayerExtras::MoveVisualization(const RECT& area) {
  vis_.MoveVisWindow(area.left, area.top, area.right, area.bottom);
}

void CPlayerExtras::FeedSpectrum(const WAVEFORMATEX* format, const BYTE* data, long length, long aheadMs) {
  if (!format || !data || length <= 0) return;
  static_assert(sizeof(playback::SpectrumWaveFormat) == 18);
  playback::SpectrumWaveFormat wave;
  // Copies the fixed 18 bytes, so format must point to a full WAVEFORMATEX; extra format bytes
  // behind it are not taken over.
  std::memcpy(&wave, format, sizeof wave);
  spectrum_.Feed(wave, data, static_cast<size_t>(length), aheadMs);
}

bool CPlayerExtras::ClipWizardHasWindow() {
  clipsend::CNSWizard* wizard = clipsend::FindClipAndSendWizard();
  return wizard && wizard->m_hWnd && ::IsWindow(wizard->m_hWnd);
}

bool CPlayerExtras::ShowClipWizard(const std::wstring& clipPath) {
  clipsend::CNSWizard* wizard = clipsend::GetClipAndSendWizard();
  if (!wizard) return false;
  // Read before Show, which may create the window and would make the test true in every case.
  const bool open = wizard->m_hWnd != nullptr;
  // An open wizard is brought forward (Show answers 0 for that).
  const BOOL shown = wizard->Show(clipPath);
  return open || shown;
}

HMENU CPlayerExtras::ContextMenu(CWnd* player) {
  CWnd* frame = player ? player->GetParentFrame() : nullptr;
  if (!frame) return nullptr;
  HMENU menu = static_cast<CFrameWnd*>(frame)->GetFrameMenu();
  // Positions count from 0, so 1 is the second sub-menu. It still belongs to the frame's menu, and
  // the caller must not destroy it.
  HMENU popup = menu ? ::GetSubMenu(menu, 1) : nullptr;
  if (popup) LocalizeMenu(popup);
  return popup;
}

}  // namespace ox
