// What the player window uses of the program around it, bound to the real
// objects: the visualisation plug-ins of the program folder's "Plugins\"
// with the plug-in host and the spectrum feed, the process's clip-and-send
// wizard, and the context menu its parent frame offers. Every player window
// has one unless its owner sets other extras.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/playback/audiofft/fft_processor.h"
#include "core/playback/player/video_player.h"
#include "core/playback/visual/vis_host.h"

namespace ox {

class CPlayerExtras final : public IPlayerWindowExtras {
 public:
  // Lists the plug-ins (EnumVisualizationPlugins).
  CPlayerExtras();
  ~CPlayerExtras();

  std::vector<std::wstring> VisualizationPlugins() override;
  // The host on the window with the plug-in's module 0, then the spectrum
  // feed with the host as its receiver.
  bool StartVisualization(HWND window, const std::wstring& plugin) override;
  // The feed's receiver cleared (a running delivery ends first), the host
  // stopped, then the feed.
  void StopVisualization() override;
  bool IsVisualizationRunning() override { return vis_.IsRunning(); }
  void MoveVisualization(const RECT& area) override;
  // The audio streaming thread: the buffer to the spectrum feed.
  void FeedSpectrum(const WAVEFORMATEX* format, const BYTE* data, long length, long aheadMs) override;

  bool ClipWizardHasWindow() override;
  bool ShowClipWizard(const std::wstring& clipPath) override;

  // The second sub-menu of the parent frame's menu, localised.
  HMENU ContextMenu(CWnd* player) override;

 private:
  std::vector<VisPluginEntry> plugins_;
  playback::CFFTProcessor spectrum_;
  CWinAmp vis_;
};

}  // namespace ox
