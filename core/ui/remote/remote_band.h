// The remote band: the on-screen remote controls of the current remote
// definition, one skinned window per layout the definition lists (at most
// ten), in a grid of equal cells under a skinned header, scrolled by the
// header's buttons and the mouse wheel. A self-contained child window: the
// frame that hosts it creates it, asks its size (kBandSizeQuery, or the bar
// layout's WM_SIZEPARENT, answered with the preferred size) and sizes it.
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "core/skin/theme/skin_theme.h"
#include "core/skin/window/vx_window.h"
#include "core/ui/remote/band_geometry.h"
#include "framework/window/window.h"

namespace ox {

class CMenu;
class CRemoteControl;

// The size query of the band: wParam 0 the preferred size, 1 the size of
// one remote; the SIZE at lParam gets it (header included); returns 1.
inline constexpr UINT kBandSizeQuery = 0x630;
inline constexpr WPARAM kBandPreferredSize = 0;
inline constexpr WPARAM kBandSingleSize = 1;

// Commands of the header.
inline constexpr UINT kBandMenuCommand = 41010;
inline constexpr UINT kBandScrollUpCommand = 41011;
inline constexpr UINT kBandScrollDownCommand = 41012;
// The band's child id in its frame, and the id of its remote area.
inline constexpr UINT kRemoteBandId = 41022;
inline constexpr UINT kBandAreaId = 101;
// Scroll steps of the header's buttons and of a wheel notch.
inline constexpr int kBandButtonStep = 40;
inline constexpr int kBandWheelStep = 20;
// The remote windows of a band.
inline constexpr int kMaxBandRemotes = 10;

inline constexpr wchar_t kRemoteHeaderLayout[] = L"layout.header.remote";
inline constexpr wchar_t kRemoteBackgroundTool[] = L"img.remote.background";

// A window with a skinned header kept at its top by the bar layout.
class CHeaderPannel : public CWnd {
 public:
  CHeaderPannel();
  // The panel (style | WS_CHILD), then its header (layoutId of theme,
  // visible, control id -1). FALSE when either cannot be made.
  BOOL Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent, UINT id);
  CVXWindow& header() { return header_; }
  // The header's height when it is visible, else 0.
  int HeaderHeight() const;

  // The panel, then its parent window's route (which ends at the frame,
  // the main window and the application).
  BOOL RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

 protected:
  // The header's own commands are enabled; a derived panel may say more.
  virtual void UpdateHeaderCommand(CCmdUI* ui) { ui->Enable(TRUE); }

  CVXWindow header_;
  UINT leftOverId_ = 0;
};

// The area the remotes are shown in: the background tool behind them,
// see-through for the mouse where no remote lies.
class CBandRemoteWnd : public CWnd {
 public:
  BOOL Create(SkinTheme* theme, CWnd* parent, UINT id);

 protected:
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnPaint() override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  ComPtr<IVXDrawTool> background_;
  BOOL redraw_ = TRUE;
};

class CRemoteManager : public CHeaderPannel {
 public:
  CRemoteManager();
  ~CRemoteManager() override;

  // The band as a child of parent (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN)
  // with the header of appTheme and the remote area below it.
  BOOL Create(SkinTheme* appTheme, CWnd* parent, UINT id = kRemoteBandId);

  // Shows the layouts of a definition (null: none): its package opened as
  // a theme over the application's (the application's alone when it cannot
  // be), the layouts of its list in the remote windows (an empty entry uses
  // up its window, entries past ten are left out). FALSE when a layout
  // cannot be made (the windows made before it stay).
  BOOL Load(const CRemoteControl* remote);
  // Removes every remote and closes the package's theme; with redraw the
  // band is arranged and repainted at once.
  void Clear(BOOL redraw);
  BOOL AddRemote(CVXWindow* window, int index = -1);
  void RemoveRemote(int index, BOOL redraw);
  // Places the remotes in the grid of the remote area (one deferred batch).
  void Arrange();
  // The remote area scrolls by d (> 0 towards the top), bounded by the
  // content; whether it moved.
  bool Scroll(int d);
  // The scroll offset back to 0 and the remotes arranged (a frame fitting
  // itself to the band).
  void ResetScroll();
  // A wheel message the main window sees before translation: handled when
  // the band is visible, its frame exists and is enabled and the point lies
  // in the frame's window.
  BOOL HandleWheel(const MSG& msg);
  // The header's menu below its menu button; the chosen command (0: none),
  // which is also posted to the parent frame.
  UINT ShowMenu(HMENU menu);

  SIZE PreferredSize() const;
  SIZE SingleSize() const;
  int RemoteCount() const { return static_cast<int>(remotes_.size()); }
  CVXWindow* RemoteAt(int index) const;
  int scrollOffset() const { return scroll_; }
  SIZE cellSize() const { return {cellWidth_, cellHeight_}; }
  CBandRemoteWnd& area() { return area_; }
  // The theme of the current definition's package (open while it is one).
  SkinTheme* remoteTheme() const { return theme_.get(); }
  // The remotes' extent in the remote area's client coordinates.
  BandExtent Content() const;

 protected:
  void UpdateHeaderCommand(CCmdUI* ui) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* layout) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int AreaHeight() const;

  SkinTheme* appTheme_ = nullptr;
  int cellWidth_ = 0, cellHeight_ = 0;
  CBandRemoteWnd area_;
  std::vector<CVXWindow*> remotes_;
  int scroll_ = 0;
  BOOL redraw_ = TRUE;
  CVXWindow windows_[kMaxBandRemotes];
  std::unique_ptr<SkinTheme> theme_;
};

}  // namespace ox
