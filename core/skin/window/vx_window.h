// The skinned window: a child window that shows a layout. It composes the
// layout background and the controls in an off-screen image, kept between
// paints: a control that changes is drawn again into it and only its
// rectangle is copied to the screen, a paint copies the image (composed
// again only where the background lets the parent's picture through), and
// the whole image is made anew only when the size, the layout, the
// background or the control list changes. It lets the mouse hover, press and
// release controls, brings the controls' command state up to date through
// the command-update route of its frame, moves child windows whose dialog id
// is a control's command id onto that control, shows tool tips, arranges
// controls in rows, docks as a bar of a frame (WM_SIZEPARENT) and can start
// a drag of a control. It is see-through for mouse hits outside its
// controls, so the frame beneath handles caption dragging and sizing.
//
// Commands the controls fire and the records they hand over take the route
// of CVXControlHost: this window's own table, then its owner chain up to the
// frame. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/skin/layout/control_host.h"
#include "core/skin/layout/layout.h"
#include "core/skin/window/drag_drop.h"
#include "framework/gdi/gdi.h"
#include "framework/routing/cmd_ui.h"

namespace ox {

class SkinTheme;
class CVXWindow;

// Told about every control after each layout pass, in layout order, right
// after the control's rectangle was recomputed and before child windows
// are moved (the owner may adjust the rectangle).
class IVXWindowCallback {
 public:
  virtual void OnLayoutControl(CVXControl* control) = 0;

 protected:
  ~IVXWindowCallback() = default;
};

// The command state of one control of a skinned window: m_pOther is the
// window, m_nIndex the control's layout index, m_nID its command id.
class CVXWindowToolCmdUI : public CCmdUI {
 public:
  // Disabled or back to Normal (a pressed control stays pressed).
  void Enable(BOOL on = TRUE) override;
  // Selected when check is 1.
  void SetCheck(int check = 1) override;
  void SetText(const wchar_t* text) override;
  CVXControl* Control() const;
  CVXWindow* Window() const;
};

// Timers of the skinned window.
inline constexpr UINT_PTR kCmdStateTimer = 701;
inline constexpr UINT_PTR kEffectTimerBase = 707;  // + control index
// The hook through which a derived window brings all its controls up to
// date: offered as command 0 with this code before each control's update.
inline constexpr int kUpdateAllControlsCode = static_cast<int>(0xBD1100FF);
// Tool flags of the controls' tool tips.
inline constexpr UINT kControlToolFlags = 0x40000080;
// Hit filters of the window: its own hit test, and the mouse.
inline constexpr uint32_t kHitFilterWindow = 5;
inline constexpr uint32_t kHitFilterMouse = 7;
inline constexpr uint32_t kHitFilterToolTip = 1;

class CVXWindow : public CVXControlHost {
 public:
  explicit CVXWindow(BOOL autoDelete = FALSE);
  ~CVXWindow() override;

  // A child window (style | WS_CHILD | WS_CLIPCHILDREN, empty rectangle)
  // of a class with the arrow cursor and classStyle, then the layout of
  // layoutId from theme (both given) or an empty one. FALSE when the window
  // cannot be made or the layout not loaded (the window then exists).
  BOOL Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent, UINT id);

  // Null: a new empty layout; the same layout: nothing. The old layout's
  // controls lose their owner, the new one's get this window; the layout
  // pass runs and the command-state timer starts with the smallest update
  // interval of the controls (when any has one).
  HRESULT SetLayout(CVXLayout* layout);
  HRESULT LoadLayout(SkinTheme* theme, const wchar_t* layoutId);
  CVXLayout* GetLayout() const { return layout_.Get(); }

  // The layout pass: anchors of every control, the callback, child windows
  // moved in one deferred batch; then the image is made anew.
  void RecalcLayout();

  CVXControl* GetControlAt(int index) const;
  int GetControlCount() const;
  // From the last control to the first, the first whose filtered hit test
  // holds; -1 when none.
  int HitTestControl(POINT pt, uint32_t filter) const;
  BOOL SetControlState(uint32_t commandId, uint32_t mask, BOOL set);

  IVXDrawTool* GetBackgroundTool() const;
  SIZE GetBackgroundSize() const;
  HRESULT SetBackgroundTool(IVXDrawTool* tool);

  // IVXControlOwner: rect is noted to be drawn into the kept image and
  // invalidated; the next paint draws every rectangle noted since, once
  // (controls that change many times before a paint, or many controls at
  // one command-state update, cost one drawing). RedrawRect drops the image.
  void RedrawNow(const RECT& rect) override;
  void RedrawRect(BOOL immediate, const RECT* rect) override;

  // Off: the child windows may be laid out without painting. Back on with
  // repaintNow: the window is painted whole at once, and its shown child
  // windows repaint at their present places (excludedChild, which paints
  // over itself, only in the part it did not cover before).
  void SetRedraw(BOOL redraw, BOOL repaintNow, HWND excludedChild);
  BOOL GetRedraw() const { return redraw_; }

  // Command state of the controls (id 0: all); TRUE when some update ran.
  BOOL UpdateCmdUI(uint32_t commandId, BOOL disableIfNoHandler);
  BOOL UpdateControlCmdUI(int index, BOOL disableIfNoHandler);

  // Places the controls of ids (zero-terminated) in a row between left and
  // right: flag 0x1 from the left, 0x2 from the right, 0x4 stretched; a
  // control whose minimum width no longer fits is hidden.
  void ArrangeControlsInRow(int left, int top, int right, int bottom, const uint32_t* ids,
                            int spacing);

  // Effects: 1 flashes the control pressed for 100 ms (not when it fired
  // the command itself), 2 ends the flash. FALSE for other kinds.
  BOOL ApplyControlEffect(CVXControl* control, int kind);

  virtual BOOL AddControl(CVXControl* control, int index = -1);
  virtual BOOL RemoveControl(CVXControl* control);
  virtual BOOL CanDragControls() { return FALSE; }
  // Starts an OLE drag of the control (its picture follows the cursor).
  virtual BOOL BeginControlDrag(int index);
  virtual DWORD OnControlDragOver(int x, int y) { return DROPEFFECT_NONE; }
  virtual BOOL OnControlDrop(CVXWindow* source, int sourceIndex, int x, int y) { return FALSE; }
  // Background and controls into dc (clip: only what meets it).
  virtual void DrawContent(HDC dc, const RECT* clip);

  // Draws the rectangles noted by RedrawNow into the kept image (nothing
  // when none is noted or the image is drawn whole anyway).
  void ComposePending(HDC reference);
  // Draws clip (null: all) into the kept image and copies it to dc (the
  // whole image is drawn when there is none yet).
  void DoubleBufferedPaint(HDC dc, const RECT* clip);
  // A paint of the window (erase, paint, print): a copy of the kept image,
  // which always shows the current state; composed when there is none, and
  // when the background lets the parent's picture through.
  void PaintFromCache(HDC dc, const RECT* clip);
  // The press loop of a control; what its release answered, or the drag.
  // A window destroyed by a message the loop dispatched ends the loop,
  // which then touches nothing of it.
  BOOL TrackControl(int index);
  void SetHotControl(int index);
  int GetHotIndex() const { return hotIndex_; }
  int GetPressedIndex() const { return pressedIndex_; }

  uint32_t dockStyle = 0;
  UINT classStyle = 0;
  IVXWindowCallback* callback = nullptr;
  CBrush backgroundBrush;
  CVXDataSource dataSource;
  CVXDropTarget dropTarget;

  // Counters of the composed image (for the benchmark and tests): full
  // compositions and partial ones (a partial one per rectangle drawn).
  struct PaintCounts {
    int full = 0;
    int partial = 0;
  };
  PaintCounts paintCounts;

 protected:
  INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const override;
  OptResult OnNotify(const NMHDR& header) override;
  void PostNcDestroy() override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  OptResult OnMove(int x, int y) override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnPaint() override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnMouseMove(UINT flags, POINT pt) override;
  OptResult OnMouseLeave() override;
  OptResult OnLButtonDown(UINT flags, POINT pt) override;
  OptResult OnLButtonUp(UINT flags, POINT pt) override;
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;
  OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* layout) override;

  // Hover tracking of a mouse move (the leave notification asked for once).
  void TrackHover(POINT pt);
  // The layout pass of RecalcLayout; invalidates the window when asked.
  void LayOut(bool invalidate);
  // The kept image must be drawn anew (its bitmap is kept for that).
  void DropCache();
  void ReleaseCache();
  // Draws clip (null: all) into the kept image (made compatible with
  // reference when missing); the area drawn. False when nothing was.
  bool Compose(HDC reference, const RECT* clip, RECT* area);
  void CopyFromCache(HDC dc, const RECT& area);
  // Whether a bitmap of the first size serves a drawing of the second.
  static bool KeepsBitmapFor(int bitmapWidth, int bitmapHeight, int width, int height);
  // A memory DC holding a bitmap of at least width x height (compatible with
  // reference), kept for the thread's next whole-window repaint; null when
  // none could be made.
  static HDC PrintBuffer(HDC reference, int width, int height);
  // A child window's rectangle in this window's client.
  RECT ChildPlace(HWND child) const;
  // Ends every flash still running (before the control list changes: the
  // timers are numbered by layout index).
  void EndPendingEffects();

  ComPtr<CVXLayout> layout_;
  BOOL autoDelete_;
  BOOL trackingLeave_ = FALSE;
  int hotIndex_ = -1;
  int pressedIndex_ = -1;
  CBitmap cache_;
  CDC cacheDC_;  // holds cache_ while it exists
  HGDIOBJ cacheOld_ = nullptr;
  bool cacheStale_ = true;
  // Parts of the kept image that changed since it was drawn (client
  // coordinates, apart or overlapping; a few at most, else their union).
  std::vector<RECT> pending_;
  // The size the kept image is drawn at, and the size of its bitmap (at
  // least as big: a window sized smaller keeps the bitmap it has).
  int cacheWidth_ = 0, cacheHeight_ = 0;
  int cacheBitmapWidth_ = 0, cacheBitmapHeight_ = 0;
  BOOL redraw_ = TRUE;
  // The client size of the last layout pass.
  SIZE laidOut_ = {-1, -1};
  // The child windows' places (in this window's client) when redraw went off.
  std::vector<std::pair<HWND, RECT>> childPlaces_;
  // Set by an erase, cleared by the paint that follows it.
  bool erased_ = false;
  // What the last erase drew, until the next paint (empty: none).
  RECT erasedArea_ = {};
  // Flashes running: timer id -> control.
  std::map<UINT_PTR, ComPtr<CVXControl>> effects_;

  // A nested loop (a press, the menu mode) takes this when it starts: false
  // once the object is destroyed. With the window handle the loop started
  // with, it tells whether the window is still there after each message
  // the loop dispatched (any of them may destroy it, and an auto-deleting
  // window frees its object with it).
  class Liveness {
   public:
    explicit Liveness(const CVXWindow* window)
        : alive_(window->alive_), window_(window), hwnd_(window->m_hWnd) {}
    // The object was destroyed: nothing of it may be touched.
    bool Freed() const { return !*alive_; }
    // Freed, or its window destroyed.
    bool Gone() const { return Freed() || window_->m_hWnd != hwnd_; }

   private:
    std::shared_ptr<const bool> alive_;
    const CVXWindow* window_;
    HWND hwnd_;
  };

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ox
