// Drag and drop of skin controls: an OLE drag inside the process, with a
// picture of the control following the cursor, from one skinned window to
// a skinned window (the same or another). The dragged control is named by a
// drop source shared by the windows taking part, not by clipboard data; the
// data object carries only the drag-image helper's own formats.
//
// The system drag-image helper (DragDropHelper) draws the picture. It is
// made through a seam (SetDragImageHelperFactory), so that the drag runs in
// tests where the system's helper refuses. Without a helper no drag starts;
// drops work without a picture. UI thread only.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <functional>

#include "framework/com/com.h"
#include "framework/ole/ole.h"

namespace ox {

class CVXWindow;

// The drag-image helper of the source side. The factory answers a new
// helper (or the failure); empty: the system's (DragDropHelper, any server
// context).
using DragImageHelperFactory = std::function<HRESULT(ComPtr<IDragSourceHelper>*)>;
DragImageHelperFactory SetDragImageHelperFactory(DragImageHelperFactory factory);
HRESULT CreateDragImageHelper(ComPtr<IDragSourceHelper>* out);

class CVXDropSource : public COleDropSource {
 public:
  BOOL OnBeginDrag(CWnd* window) override;
  // Remembers the escape flag and key state, then the base rule: escape or
  // the other button cancel, releasing the button drops once the drag has
  // started (cancels before).
  HRESULT QueryContinueDrag(BOOL escape, DWORD keyState) override;

  CVXWindow* sourceWindow = nullptr;
  int sourceIndex = -1;
  CWnd* startWindow = nullptr;
  BOOL lastEscape = FALSE;
  DWORD lastKeyState = 0;
};

// The data object of a drag (keeps what the drag-image helper stores in
// it) and the start of the drag.
class CVXDataSource : public COleDataSourceEx {
 public:
  // Runs the drag of a control's picture (the bitmap is handed over:
  // deleted when the helper refuses it); the drop effect, 0 without a drag
  // source, a helper or a bitmap.
  DWORD DragControlImage(HBITMAP bitmap);

  // Set by the window's owner to allow drags (not owned).
  CVXDropSource* dragSource = nullptr;
};

// The drop target of a skinned window: forwards to targetWindow, in its
// client coordinates.
class CVXDropTarget : public COleDropTarget {
 public:
  CVXDropTarget();
  ~CVXDropTarget() override;

  DWORD OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, POINT point) override;
  DWORD OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, POINT point) override;
  void OnDragLeave(CWnd* window) override;
  BOOL OnDrop(CWnd* window, COleDataObject* data, DWORD effect, POINT point) override;

  // Both null disable drops (not owned).
  CVXDropSource* dragSource = nullptr;
  CVXWindow* targetWindow = nullptr;
  // The system's drop-side image helper (made at the first drag that
  // enters, unless set before); null when there is none.
  ComPtr<IDropTargetHelper> helper;

 private:
  // The helper, made once when none was set.
  IDropTargetHelper* Helper();
  bool helperAsked_ = false;
  // point (client coordinates of window) in targetWindow's; false when a
  // link is missing.
  bool ToTarget(CWnd* window, POINT point, POINT* out) const;
};

}  // namespace ox
