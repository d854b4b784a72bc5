// The small tool window that shows the remote band beside the video frame
// in the windowed mode. It belongs to the video frame and can be attached
// to it (it snaps to the video frame's left or right edge and then moves
// with it). A double click on its caption docks it against the video frame
// with the width the band needs; one on its bottom edge fits it to the
// band. While dragged it stays inside the combined work area. UI thread
// only.
#pragma once

#include "core/ui/frame_base.h"

namespace ox {

class IRemoteBand;

class CFrameRemote : public CFrameBase {
 public:
  explicit CFrameRemote(CMainWnd* main);

  // The band becomes the frame's and a child of its skin window.
  void AttachWindows(IRemoteBand* band);
  void ShowRemotePanel(BOOL show) override { ShowFrame(show, AW_BLEND, 200); }
  SIZE GetPreferredSize() override;
  SIZE GetMaxSize() override;
  BOOL IsSysCommandAllowed(UINT id) override;
  // Keeps the frame inside the combined work area of the proposed
  // rectangle (the primary monitor's and the one at its corner).
  BOOL CheckMoveRect(WINDOWPOS* pos) override;
  void FitToBand();
  void DockToParent();
  // Fits the frame to its band's remotes (the band attached, or its remote
  // changed): one docked at the video frame's side at that frame's height
  // stays docked so, at the band's width; any other fits the band.
  void FitToRemotes();
  IRemoteBand* GetBand() const { return band_; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL OnCreateClient(CREATESTRUCTW* cs, void* context) override;
  OptResult OnLButtonDblClk(UINT flags, POINT pt) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND BandWindow() const;
  IRemoteBand* band_ = nullptr;
};

}  // namespace ox
