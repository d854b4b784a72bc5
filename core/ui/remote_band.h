// The remote band as the player's frames see it: a child window (control id
// 41022) showing the on-screen remotes of the current remote definition.
// The main window owns one and moves it between the frames. The band
// answers kBandSizeMessage (wParam 0: the preferred size for its remotes,
// 1: the size of one remote; the SIZE in lParam; returns 1) and
// WM_SIZEPARENT with its preferred size (sizeTotal; a component left 0
// leaves the frame's size in that direction free, as for a band that
// scrolls vertically). The remote frame is of exact size: what the band
// answers there is the frame's size, less its skin margins. The band shows
// the remotes of the current remote definition; without one it is empty
// (so the remote frame stays hidden). UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace ox {

class CWnd;
class CRemoteControl;
class SkinTheme;

inline constexpr UINT kBandSizeMessage = 0x630;

class IRemoteBand {
 public:
  virtual ~IRemoteBand() = default;
  // The band window as a child of parent with the control id.
  virtual BOOL Create(CWnd* parent, UINT id) = 0;
  virtual CWnd* GetWindow() = 0;
  // Remote windows in the band.
  virtual int GetRemoteCount() const = 0;
  // Its preferred size for the remotes it holds; (0, 0) when it has none.
  virtual SIZE GetPreferredSize() = 0;
  // Scroll offset 0, the remotes arranged again, the band repainted now.
  virtual void ResetScroll() = 0;
  // The spacing round and between the remote windows.
  virtual void SetSpacing(int cx, int cy) = 0;
  // Shows the remotes of a definition (null: none).
  virtual void ShowRemote(const CRemoteControl* remote) {}
  // A wheel message seen before translation: whether the band took it.
  virtual BOOL HandleWheel(const MSG& msg) { return FALSE; }
  // Shows menu below the header's menu button; the chosen command (0:
  // none), which the band's frame receives as well.
  virtual UINT ShowMenu(HMENU menu) { return 0; }
};

using RemoteBandFactory = std::function<std::unique_ptr<IRemoteBand>()>;
// Binds another band than the program's own (null: the program's own); the
// factory before.
RemoteBandFactory SetRemoteBandFactory(RemoteBandFactory factory);
// The bound band, else the program's own: the remote band of the
// remote-control part, its header from theme.
std::unique_ptr<IRemoteBand> MakeRemoteBand(SkinTheme* theme);

}  // namespace ox
