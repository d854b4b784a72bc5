// The frame of the windowed show mode: the skinned window that holds the
// video player and the favourites toolbar, with the remote frame attached
// at a side. It keeps the video at its display aspect while the user sizes
// it, and it has a second layout (video only) in which nothing but the
// video shows and the frame is moved and sized by dragging the video
// itself; a click on the video switches between the two. UI thread only.
#pragma once

#include "core/ui/frame_base.h"

namespace ox {

class CVideoPlayer;

inline constexpr wchar_t kVideoLayout[] = L"layout.frame.video";
inline constexpr wchar_t kVideoOnlyLayout[] = L"layout.frame.videoonly";

class CFrameVideo : public CFrameBase {
 public:
  explicit CFrameVideo(CMainWnd* main);

  // Keeps the video's display aspect while sizing at the right, bottom or
  // bottom-right edge (the attached frame at the right may cut it).
  BOOL AspectAdjust(WINDOWPOS* pos);
  BOOL CheckMoveRect(WINDOWPOS* pos) override;
  BOOL SavePlacement(BOOL save) override;
  BOOL IsSysCommandEnabled(UINT id) override;

  // The shared child windows of the windowed mode go onto the skin window.
  void AttachWindows(CVideoPlayer* player, CWnd* toolbar);
  // Switches between the normal and the video-only layout.
  void SetLayoutMode(BOOL normal);
  BOOL IsNormalLayout() const { return normal_; }
  // The normal layout again (when visible, or always when not asked).
  void RestoreNormalLayout(BOOL onlyWhenVisible);
  // Fit to the video's display size (a double click on the bottom-right
  // corner).
  void FitToVideo();
  // The keep-panels flag; it lives in the profile only, so that the Options
  // sheet and the frame's command change one value.
  BOOL IsKeepPanels() const;
  int GetDragState() const { return drag_; }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnCreateClient(CREATESTRUCTW* cs, void* context) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnActivate(UINT state, HWND other, BOOL minimized) override;
  OptResult OnMouseMove(UINT flags, POINT pt) override;
  OptResult OnLButtonUp(UINT flags, POINT pt) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  RECT PlayerScreenRect() const;

  CVideoPlayer* player_ = nullptr;
  BOOL normal_ = TRUE;
  int drag_ = 0;  // 0 none, 1 moving, 2 sizing
  BOOL menuWasVisible_ = FALSE;
  BOOL toolbarWasVisible_ = FALSE;
  BOOL justActivated_ = FALSE;
  POINT activationPt_ = {0, 0};
  POINT dragStartPt_ = {0, 0};
  RECT dragStartRect_ = {};
  int zone_ = 0;
};

}  // namespace ox
