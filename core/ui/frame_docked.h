// The frame of the docked modes: an application desktop toolbar (an app
// bar) at the left or right edge of the monitor, so that other windows do
// not cover it and maximized windows leave its strip free. It runs the
// monitor's full height and holds the video at a 4:3 shape, the favourites
// toolbar and, in a container window, the remote band. Only its inner edge
// sizes it. UI thread only.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include "core/ui/frame_base.h"
#include "core/ui/mode_rules.h"

namespace ox {

class CVideoPlayer;
class IRemoteBand;

// The shell's notifications of the bar arrive as this message.
inline constexpr UINT kAppBarCallbackMessage = 0x573;

// The shell's app-bar messages (SHAppBarMessage); tests put a fake shell
// in its place. Answers what the shell answers.
class IAppBarShellApi {
 public:
  virtual ~IAppBarShellApi() = default;
  virtual UINT_PTR Message(DWORD message, APPBARDATA* data) = 0;
};
// Binds the shell the docked frames use (null: the system's); the previous.
IAppBarShellApi* SetAppBarShellApi(IAppBarShellApi* shell);

// The container of the remote band: its first child covers its client area.
class COXRemoteCtrlWnd : public CWnd {
 protected:
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnEraseBkgnd(HDC) override { return 1; }
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CFrameDocked : public CFrameBase {
 public:
  explicit CFrameDocked(CMainWnd* main);

  // Entering a docked mode: player and toolbar onto the skin window, the
  // band into the remote container.
  void AttachWindows(CVideoPlayer* player, IRemoteBand* band, CWnd* toolbar);
  // modes::kDockLeft or kDockRight; a registered bar moves there at once.
  void SetDockSide(int side);
  int GetDockSide() const { return side_; }
  BOOL IsRegistered() const { return registered_; }
  // Registers (showing) or removes (hiding) the app bar; the registered flag.
  BOOL ShowFrame(BOOL show, DWORD animateFlags = 0, DWORD ms = 0) override;
  void ShowRemotePanel(BOOL show) override;
  BOOL SavePlacement(BOOL save) override;
  BOOL IsSysCommandAllowed(UINT id) override;
  SIZE GetMaxSize() override;
  void AdjustToChildren(SIZE* size) override;
  // Places the bar at its edge as the shell allows; FALSE when it cannot.
  BOOL UpdateBar();
  COXRemoteCtrlWnd& GetRemoteContainer() { return container_; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL OnCreateClient(CREATESTRUCTW* cs, void* context) override;
  void OnLayoutControl(CVXControl* control) override;
  OptResult OnActivate(UINT state, HWND other, BOOL minimized) override;
  OptResult OnWindowPosChanged(WINDOWPOS* pos) override;
  OptResult OnDestroy() override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  UINT_PTR Shell(DWORD message, UINT callback = 0, RECT* rect = nullptr);
  RECT MonitorRect() const;
  static void RepaintDesktop();

  int side_ = modes::kDockLeft;
  BOOL registered_ = FALSE;
  COXRemoteCtrlWnd container_;
  SIZE barSize_ = {0, 0};
};

}  // namespace ox
