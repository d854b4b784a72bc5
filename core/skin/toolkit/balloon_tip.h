// A balloon tool tip next to a control, kept on the screen.
#pragma once

#include <windows.h>

#include "framework/tooltip/tooltip.h"

namespace ox {

class CVXBalloonToolTip : public CToolTipCtrl {
 public:
  CVXBalloonToolTip();
  ~CVXBalloonToolTip() override;

  // Makes the (hidden) tip of parent, tracking a tool on anchor with the
  // title, text and icon (TTI_*; also the tool's id), offset by (dx, dy)
  // from the anchor's top-left corner. TRUE when the tip exists already.
  // FALSE when parent or anchor has no window, or the tip cannot be made.
  BOOL Create(CWnd* parent, CWnd* anchor, const wchar_t* title, const wchar_t* text, int dx,
              int dy, int maxWidth, WORD unused, int icon,
              DWORD style = TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP);
  // Shows the tip at the anchor's top-left + offset, moved onto the screen
  // (the primary monitor and the one nearest the tip); topmost, not
  // activated. FALSE without a tip or anchor window.
  BOOL Show();
  // Hides it where it is. FALSE without a tip window.
  BOOL Hide();
  void SetOffset(int dx, int dy) {
    dx_ = dx;
    dy_ = dy;
  }
  BOOL IsShown() const { return shown_; }
  // Owners do not show the tip while this is set.
  BOOL IsSuppressed() const { return suppressed_; }
  void SetSuppressed(BOOL suppressed) { suppressed_ = suppressed; }

  CWnd* m_pParent = nullptr;
  CWnd* m_pAnchor = nullptr;

 private:
  int dx_ = 0;
  int dy_ = 0;
  int icon_ = 0;
  DWORD style_ = 0;
  BOOL shown_ = FALSE;
  BOOL suppressed_ = FALSE;
};

// Where a rectangle goes to lie within bounds: moved right when it starts
// left of them, down when above, left when it ends right of them, up when
// below (in this order).
RECT KeepWithinBounds(RECT target, const RECT& bounds);

}  // namespace ox
