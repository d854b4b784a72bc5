/*
 * Runs both ends of a drag between skinned windows. On the source side DragControlImage gives the
 * picture to the drag-image helper and then enters the OLE drag loop, which asks QueryContinueDrag
 * whether to go on. On the target side the events first move the picture and then go to
 * targetWindow in its own coordinates. Both sides meet in the shared CVXDropSource: its
 * sourceWindow and sourceIndex must be set before the drop, because OnDrop reads the dragged
 * control from there.
 */
#include "core/skin/window/drag_drop.h"

#include <utility>

#include "core/skin/window/vx_window.h"
#include "framework/gdi/gdi.h"

namespace ox {

namespace {

DragImageHelperFactory& Factory() {
  static DragImageHelperFactory factory;
  return factory;
}

POINT CursorPos() {
  POINT pt = {};
  GetCursorPos(&pt);
  return pt;
}

}  // namespace

// Hands back the replaced factory, so a caller can put it back when done.
DragImageHelperFactory SetDragImageHelperFactory(DragImageHelperFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

HRESULT CreateDragImageHelper(ComPtr<IDragSourceHelper>* out) {
  if (!out) return E_POINTER;
  // Cleared first, so a pointer left from an earlier call cannot pass for a new helper after a
  // failure.
  out->Reset();
  if (Factory()) return Factory()(out);
  return CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_IDragSourceHelper,
                          reinterpret_cast<void**>(out->Put()));
}

// ---- Drop source -------------------------------------------------------------------

BOOL CVXDropSource::OnBeginDrag(CWnd* window) {
  startWindow = window;
  return COleDropSource::OnBeginDrag(window);
}

HRESULT CVXDropSource::QueryContinueDrag(BOOL escape, DWORD keyState) {
  lastEscape = escape;
  lastKeyState = keyState;
  return COleDropSource::QueryContinueDrag(escape, keyState);
}

// ---- Data source ---------------------------------------------------------------------

DWORD CVXDataSource::DragControlImage(HBITMAP bitmap) {
  CBitmap picture;
  // From here the local object owns the bitmap, so each early return below deletes it.
  picture.Attach(bitmap);
  ComPtr<IDragSourceHelper> helper;
  if (!dragSource || !picture || FAILED(CreateDragImageHelper(&helper)) || !helper) return 0;
  BITMAP info = {};
  if (!picture.GetBitmap(&info)) return 0;
  SHDRAGIMAGE image = {};
  image.sizeDragImage = {info.bmWidth, info.bmHeight};
  image.ptOffset = {0, 0};  // the cursor at the picture's top-left corner
  image.hbmpDragImage = picture;
  image.crColorKey = GetSysColor(COLOR_WINDOW);
  ComPtr<IDataObject> data = GetDataObject();
  if (FAILED(helper->InitializeFromBitmap(&image, data.Get()))) return 0;
  // Only after success: without the detach the destructor would delete a bitmap that now belongs
  // to the helper.
  picture.Detach();  // the helper owns the picture now
  return DoDragDrop(DROPEFFECT_MOVE, nullptr, dragSource);
}

// ---- Drop target -----------------------------------------------------------------------

// Every skinned window has a drop target, and the helper's creation took
// about 0.4 ms a window (5 ms of the start for the remote band's eleven):
// it comes with the first drag that enters.
CVXDropTarget::CVXDropTarget() = default;

IDropTargetHelper* CVXDropTarget::Helper() {
  if (!helper && !helperAsked_) {
    // Set before the attempt, so a failed creation is not repeated at each later drag.
    helperAsked_ = true;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                reinterpret_cast<void**>(helper.Put()))))
      helper.Reset();
  }
  return helper.Get();
}

CVXDropTarget::~CVXDropTarget() { helper.Reset(); }

bool CVXDropTarget::ToTarget(CWnd* window, POINT point, POINT* out) const {
  if (!window || !window->m_hWnd || !::IsWindow(window->m_hWnd) || !dragSource || !targetWindow ||
      !targetWindow->m_hWnd)
    return false;
  *out = point;
  // With window at (0, 0) and targetWindow at (100, 50) on the screen, client areas taken, (150,
  // 80) becomes (50, 30).
  MapWindowPoints(window->m_hWnd, targetWindow->m_hWnd, out, 1);
  return true;
}

DWORD CVXDropTarget::OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, POINT point) {
  if (IDropTargetHelper* images = window && data && data->GetIDataObject() ? Helper() : nullptr) {
    POINT screen = CursorPos();
    images->DragEnter(window->m_hWnd, data->GetIDataObject(), &screen, DROPEFFECT_MOVE);
  }
  return COleDropTarget::OnDragEnter(window, data, keyState, point);
}

DWORD CVXDropTarget::OnDragOver(CWnd* window, COleDataObject*, DWORD, POINT point) {
  POINT target;
  if (!ToTarget(window, point, &target)) return DROPEFFECT_NONE;
  // Tests the member and does not call Helper(): creation belongs to OnDragEnter alone.
  if (helper) {
    POINT screen = CursorPos();
    helper->DragOver(&screen, DROPEFFECT_MOVE);
  }
  return targetWindow->OnControlDragOver(target.x, target.y);
}

void CVXDropTarget::OnDragLeave(CWnd* window) {
  if (helper) helper->DragLeave();
  COleDropTarget::OnDragLeave(window);
}

BOOL CVXDropTarget::OnDrop(CWnd* window, COleDataObject* data, DWORD effect, POINT point) {
  POINT target;
  if (!ToTarget(window, point, &target)) return FALSE;
  if (helper && data && data->GetIDataObject()) {
    // The image helper takes screen coordinates, while point is in the window's client
    // coordinates.
    POINT screen = CursorPos();
    helper->Drop(data->GetIDataObject(), &screen, effect);
  }
  return targetWindow->OnControlDrop(dragSource->sourceWindow, dragSource->sourceIndex, target.x,
                                     target.y);
}

}  // namespace ox
