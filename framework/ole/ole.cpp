/*
 * Carries data between OLE and the owner classes in both directions of a drag. Each nested Object
 * is the COM face of its owner: it checks pointers, calls the owner through Guarded, and answers a
 * fixed code once the owner's destructor has called Detach. On the source side, cached media are
 * matched by Find and copied or lent to readers, while DoDragDrop runs OnBeginDrag before the
 * system loop because that step chooses the buttons QueryContinueDrag tests. On the target side,
 * Enter stores the data object that Over reads, and Leave, Drop or Revoke lets it go.
 */
#include "framework/ole/ole.h"

#include <shlobj.h>

#include <cstring>

#include "framework/app/app.h"

namespace ox {

HGLOBAL CopyToGlobal(const void* data, size_t size) {
  // A zero-size movable allocation gives a discarded block that cannot be locked, so an empty
  // input still gets one byte. Null therefore means failure and not empty data.
  HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!global) return nullptr;
  if (size) {
    void* p = GlobalLock(global);
    if (!p) {
      GlobalFree(global);
      return nullptr;
    }
    std::memcpy(p, data, size);
    GlobalUnlock(global);
  }
  return global;
}

// Null and a block that cannot be locked both give an empty vector. GlobalSize may exceed the size
// once requested, so the result can carry trailing bytes that a caller has to tolerate, as GetText
// does by cutting at the zero.
std::vector<uint8_t> BytesOfGlobal(HGLOBAL global) {
  std::vector<uint8_t> out;
  if (!global) return out;
  const void* p = GlobalLock(global);
  if (!p) return out;
  out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + GlobalSize(global));
  GlobalUnlock(global);
  return out;
}

namespace {

// Works through a temporary vector, so the two blocks are never locked together. The caller owns
// the new block, and the original stays with its owner.
HGLOBAL DuplicateGlobal(HGLOBAL global) {
  std::vector<uint8_t> bytes = BytesOfGlobal(global);
  return CopyToGlobal(bytes.data(), bytes.size());
}

// A copy of a medium the copy owns: global memory is duplicated, interfaces
// get a reference of their own, GDI and metafile handles are duplicated.
bool CopyMedium(const STGMEDIUM& in, CLIPFORMAT format, STGMEDIUM* out) {
  *out = in;
  switch (in.tymed) {
    case TYMED_HGLOBAL:
      // The duplicate is a plain handle of its own. With pUnkForRelease null, ReleaseStgMedium
      // frees the handle itself instead of calling back the provider of the original.
      out->hGlobal = DuplicateGlobal(in.hGlobal);
      out->pUnkForRelease = nullptr;
      return out->hGlobal != nullptr;
    case TYMED_ISTREAM:
      out->pstm = RetainRaw(in.pstm);
      break;
    case TYMED_ISTORAGE:
      out->pstg = RetainRaw(in.pstg);
      break;
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
      // OleDuplicateData needs the clipboard format because the way a GDI or metafile handle is
      // copied depends on it.
      out->hGlobal = static_cast<HGLOBAL>(OleDuplicateData(in.hGlobal, format, 0));
      out->pUnkForRelease = nullptr;
      return out->hGlobal != nullptr;
    default:
      *out = STGMEDIUM{};
      return false;
  }
  // Reached by streams and storages only. ReleaseStgMedium releases the interface and then
  // pUnkForRelease, so the copy needs a reference for both.
  out->pUnkForRelease = RetainRaw(in.pUnkForRelease);
  return true;
}

// The asked tymed is a mask of acceptable media, so one shared bit is enough: cached TYMED_HGLOBAL
// (1) satisfies a request for TYMED_HGLOBAL | TYMED_ISTREAM (5). An lindex of -1 on either side
// matches every index; otherwise the two must be equal. The target device is not compared.
bool SameFormat(const FORMATETC& cached, const FORMATETC& asked) {
  return cached.cfFormat == asked.cfFormat && (cached.tymed & asked.tymed) != 0 &&
         cached.dwAspect == asked.dwAspect &&
         (asked.lindex == -1 || cached.lindex == -1 || cached.lindex == asked.lindex);
}

// Runs an overridable for OLE: nothing it throws may unwind into ole32.
template <class F>
HRESULT Guarded(F&& fn, HRESULT fallback) {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

// Content aspect, all indices (-1) and no target device, which is the usual request for a whole
// piece of data.
FORMATETC DefaultFormat(CLIPFORMAT format, DWORD tymed) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

}  // namespace

// ---- Data source -----------------------------------------------------------

class COleDataSource::Object : public ComObject<COleDataSource::Object, IDataObject> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<Object, IDataObject>(IID_IDataObject),
  };
  explicit Object(COleDataSource* owner) : owner_(owner) {}
  // Called from the owner's destructor. References held elsewhere can keep this object alive
  // longer, and from here on the forwarding methods see a null owner.
  void Detach() { owner_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_POINTER;
    return owner_ ? Guarded([&] { return owner_->GetData(format, medium); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_POINTER;
    return owner_ ? Guarded([&] { return owner_->GetDataHere(format, medium); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_POINTER;
    return owner_ ? Guarded([&] { return owner_->QueryGetData(format); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (!out) return E_POINTER;
    // The caller's format is reported as its own canonical form. The target device must be null
    // with that answer, since the rendering does not vary by device.
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    if (!format || !medium) return E_POINTER;
    return owner_ ? Guarded([&] { return owner_->SetData(format, medium, release); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The out pointer is already null here, so a caller sees no stale enumerator when the owner is
    // gone or throws.
    return owner_ ? Guarded([&] { return owner_->EnumFormatEtc(direction, out); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  // Not a counted reference: the owner holds this object, so the lifetime runs one way and Detach
  // ends it.
  COleDataSource* owner_;
};

COleDataSource::COleDataSource() : object_(make_com<Object>(this)) {}

COleDataSource::~COleDataSource() {
  // Cut the link before the cache goes, because a data object still held by OLE must not reach a
  // cache being emptied or a destroyed owner.
  object_->Detach();
  Empty();
}

// Ownership moves on return: the caller's medium is cleared, so releasing it afterwards does
// nothing. A null medium is ignored.
void COleDataSource::CacheData(CLIPFORMAT format, STGMEDIUM* medium, const FORMATETC* formatEtc) {
  if (!medium) return;
  FORMATETC f = formatEtc ? *formatEtc : DefaultFormat(format, medium->tymed);
  // The format argument wins over the one inside formatEtc, so the key of the entry is what the
  // caller named.
  f.cfFormat = format;
  f.ptd = nullptr;  // target devices are not kept
  // Format, aspect and index form the key, and tymed does not. Caching CF_TEXT as a stream after
  // caching it as global memory therefore replaces the first entry and releases its medium,
  // keeping one entry per key.
  for (Entry& e : cache_) {
    if (e.format.cfFormat == f.cfFormat && e.format.dwAspect == f.dwAspect &&
        e.format.lindex == f.lindex) {
      ReleaseStgMedium(&e.medium);
      e.format = f;
      e.medium = *medium;
      *medium = STGMEDIUM{};
      return;
    }
  }
  cache_.push_back(Entry{f, *medium});
  *medium = STGMEDIUM{};
}

// The handle belongs to the cache after this call, so the caller must not free it.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL global,
                                     const FORMATETC* formatEtc) {
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = global;
  CacheData(format, &medium, formatEtc);
}

void COleDataSource::Empty() {
  // Each medium is released by hand, since Entry holds a raw STGMEDIUM and clearing the vector
  // would leak it.
  for (Entry& e : cache_) ReleaseStgMedium(&e.medium);
  cache_.clear();
}

bool COleDataSource::IsCached(CLIPFORMAT format) const {
  for (const Entry& e : cache_) {
    if (e.format.cfFormat == format) return true;
  }
  return false;
}

ComPtr<IDataObject> COleDataSource::GetDataObject() { return object_; }

// Returns the first match in the order of caching. The pointer goes into the vector, so it is good
// only until the cache next changes.
const COleDataSource::Entry* COleDataSource::Find(const FORMATETC& format) const {
  for (const Entry& e : cache_) {
    if (SameFormat(e.format, format)) return &e;
  }
  return nullptr;
}

HRESULT COleDataSource::GetData(const FORMATETC* format, STGMEDIUM* medium) {
  *medium = STGMEDIUM{};
  const Entry* e = Find(*format);
  if (!e) return DV_E_FORMATETC;
  if (e->medium.tymed == TYMED_HGLOBAL) {
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = DuplicateGlobal(e->medium.hGlobal);
    return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
  }
  // Other media are lent: the reader's ReleaseStgMedium releases the data
  // object instead of freeing the cached handle (interfaces are always
  // released, so they get a reference of their own).
  *medium = e->medium;
  if (medium->tymed == TYMED_ISTREAM) medium->pstm = RetainRaw(e->medium.pstm);
  if (medium->tymed == TYMED_ISTORAGE) medium->pstg = RetainRaw(e->medium.pstg);
  // This reference keeps the data object alive while the medium is lent. It does not keep the
  // COleDataSource itself alive.
  medium->pUnkForRelease = RetainRaw<IUnknown>(object_.Get());
  return S_OK;
}

HRESULT COleDataSource::GetDataHere(const FORMATETC* format, STGMEDIUM* medium) {
  const Entry* e = Find(*format);
  if (!e) return DV_E_FORMATETC;
  // The caller supplies the destination here, and only global memory can be filled in place, so
  // both sides must be TYMED_HGLOBAL.
  if (e->medium.tymed != TYMED_HGLOBAL || medium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
  std::vector<uint8_t> bytes = BytesOfGlobal(e->medium.hGlobal);
  // The caller's block is never grown: 10 cached bytes offered an 8-byte block give
  // STG_E_MEDIUMFULL with nothing written.
  if (GlobalSize(medium->hGlobal) < bytes.size()) return STG_E_MEDIUMFULL;
  void* p = GlobalLock(medium->hGlobal);
  if (!p) return E_OUTOFMEMORY;
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(medium->hGlobal);
  return S_OK;
}

HRESULT COleDataSource::QueryGetData(const FORMATETC* format) {
  return Find(*format) ? S_OK : DV_E_FORMATETC;
}

HRESULT COleDataSource::SetData(const FORMATETC*, STGMEDIUM*, BOOL) { return DV_E_FORMATETC; }

HRESULT COleDataSource::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (direction != DATADIR_GET) return E_NOTIMPL;
  // The list is a snapshot in caching order, so formats cached later do not appear in an
  // enumerator already handed out.
  std::vector<FORMATETC> formats;
  for (const Entry& e : cache_) formats.push_back(e.format);
  return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
}

HRESULT COleDataSourceEx::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  HRESULT hr = COleDataSource::SetData(format, medium, release);
  // Only the base's refusal leads to caching; any other answer is passed on as final.
  if (hr != DV_E_FORMATETC) return hr;
  if (release) {
    // CacheData clears the medium it is given, so it works on a shallow copy and the caller's
    // structure is left as it was. The handle inside now belongs to the cache.
    STGMEDIUM owned = *medium;
    CacheData(format->cfFormat, &owned, format);
    return S_OK;
  }
  STGMEDIUM copy;
  if (!CopyMedium(*medium, format->cfFormat, &copy)) return E_OUTOFMEMORY;
  CacheData(format->cfFormat, &copy, format);
  return S_OK;
}

DWORD COleDataSource::DoDragDrop(DWORD allowedEffects, const RECT* startRect,
                                 COleDropSource* source) {
  // Lives on the stack for the whole drag. Its destructor detaches the COM object, so a reference
  // OLE still holds afterwards is harmless to it.
  COleDropSource defaultSource;
  if (!source) source = &defaultSource;
  if (startRect) {
    source->startRect = *startRect;
  } else {
    POINT pt;
    GetCursorPos(&pt);
    int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
    // PtInRect excludes the right and bottom edges, hence the extra 1 to make the area symmetric.
    // With cx = 4 and the pointer at x = 100 the rectangle runs from 96 to 105, so 96 to 104 count
    // as inside.
    source->startRect = RECT{pt.x - cx, pt.y - cy, pt.x + cx + 1, pt.y + cy + 1};
  }
  HWND window = GetCapture();
  if (!window) window = GetFocus();
  // With neither capture nor focus the window is null; the wait still runs, only without capturing
  // the mouse.
  if (!source->OnBeginDrag(window ? CWnd::FromHandle(window) : nullptr)) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT hr = ::DoDragDrop(object_.Get(), source->GetDropSource(), allowedEffects, &effect);
  // A cancelled or failed loop reports no effect, whatever was left in the variable, so a caller
  // that deletes its data after a move does so only for a real drop.
  return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

// ---- Drop source -----------------------------------------------------------

class COleDropSource::Object : public ComObject<COleDropSource::Object, IDropSource> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<Object, IDropSource>(IID_IDropSource),
  };
  explicit Object(COleDropSource* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keyState) override {
    // Without an owner, or after an exception, the drag is cancelled, so the system loop cannot go
    // on with nobody to end it.
    return owner_ ? Guarded([&] { return owner_->QueryContinueDrag(escape, keyState); },
                            DRAGDROP_S_CANCEL)
                  : DRAGDROP_S_CANCEL;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    return owner_
               ? Guarded([&] { return owner_->GiveFeedback(effect); }, DRAGDROP_S_USEDEFAULTCURSORS)
               : DRAGDROP_S_USEDEFAULTCURSORS;
  }

 private:
  COleDropSource* owner_;
};

COleDropSource::COleDropSource() : object_(make_com<Object>(this)) {}
COleDropSource::~COleDropSource() { object_->Detach(); }

IDropSource* COleDropSource::GetDropSource() { return object_.Get(); }

BOOL COleDropSource::OnBeginDrag(CWnd* wnd) {
  HWND window = wnd ? wnd->m_hWnd : nullptr;
  dragStarted = false;
  // The high bit of the key state marks a held button and makes the SHORT negative. The left
  // button is tested first, so it becomes the drop button when both are down.
  if (GetKeyState(VK_LBUTTON) < 0) {
    buttonDrop = MK_LBUTTON;
    buttonCancel = MK_RBUTTON;
  } else if (GetKeyState(VK_RBUTTON) < 0) {
    buttonDrop = MK_RBUTTON;
    buttonCancel = MK_LBUTTON;
  } else {
    return FALSE;  // a drag needs a button held down
  }
  if (window) SetCapture(window);
  const DWORD start = GetTickCount();
  bool cancelled = false;
  while (!dragStarted && !cancelled) {
    if (window && GetCapture() != window) break;  // someone took the capture
    MSG msg;
    // A quit posted meanwhile ends the wait with no drag (and stays queued).
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
      cancelled = true;
      break;
    }
    // Queued input is handled before the delay is looked at. A button release waiting in the queue
    // after 250 ms of a 200 ms delay therefore still cancels instead of starting a drag.
    if (TakeQueuedMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST) ||
        TakeQueuedMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST)) {
      switch (msg.message) {
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
          cancelled = true;
          break;
        case WM_KEYDOWN:
          cancelled = msg.wParam == VK_ESCAPE;
          break;
        case WM_MOUSEMOVE:
          // The message's point is in screen coordinates, as startRect must be. The position is
          // the one at the time of the message, not where the cursor is now.
          dragStarted = !PtInRect(&startRect, msg.pt);
          break;
        default:
          break;
      }
      continue;
    }
    // Unsigned subtraction stays right when the tick count wraps around.
    DWORD waited = GetTickCount() - start;
    if (waited >= dragDelayMs) {
      dragStarted = true;
      break;
    }
    // Sleeps until new mouse or key input, or for the rest of the delay: 150 ms when 50 of 200
    // have passed. The check above keeps the difference above zero.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, dragDelayMs - waited, QS_MOUSE | QS_KEY);
  }
  // Released only while it is still ours, so a window that took the capture meanwhile keeps it.
  if (window && GetCapture() == window) ReleaseCapture();
  return dragStarted;
}

HRESULT COleDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  if (escapePressed || (keyState & buttonCancel)) {
    // Clearing the flag makes a later call that finds the drop button up answer cancel as well,
    // not drop.
    dragStarted = false;
    return DRAGDROP_S_CANCEL;
  }
  // The cancel test comes first, so pressing the other button cancels even at the moment the drop
  // button goes up. With the left button dropping, a key state of 0 means a drop if the drag had
  // started.
  if (!(keyState & buttonDrop)) return dragStarted ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
  return S_OK;
}

HRESULT COleDropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

// ---- Data object reader ----------------------------------------------------

bool COleDataObject::IsDataAvailable(CLIPFORMAT format, const FORMATETC* formatEtc) const {
  if (!data_) return false;
  FORMATETC f = formatEtc ? *formatEtc : DefaultFormat(format, TYMED_HGLOBAL);
  f.cfFormat = format;
  // Compared with S_OK because QueryGetData can also return success codes, such as S_FALSE, that
  // do not promise the format.
  return data_->QueryGetData(&f) == S_OK;
}

bool COleDataObject::GetData(CLIPFORMAT format, StgMedium* medium,
                             const FORMATETC* formatEtc) const {
  if (!data_ || !medium) return false;
  FORMATETC f = formatEtc ? *formatEtc : DefaultFormat(format, TYMED_HGLOBAL);
  f.cfFormat = format;
  return SUCCEEDED(data_->GetData(&f, medium->Put()));
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, const FORMATETC* formatEtc) const {
  StgMedium medium;
  FORMATETC f = formatEtc ? *formatEtc : DefaultFormat(format, TYMED_HGLOBAL);
  // Overrides the medium in a caller's formatEtc, since the result is always a global handle.
  f.tymed = TYMED_HGLOBAL;
  if (!GetData(format, &medium, &f) || medium.Get().tymed != TYMED_HGLOBAL) return nullptr;
  // A block with a release owner is not ours to free and may go when the local medium is released,
  // so the caller gets a duplicate.
  if (medium.Get().pUnkForRelease) return DuplicateGlobal(medium.Get().hGlobal);  // lent
  // Detaching keeps the local medium's destructor from freeing the block that is being returned.
  return medium.Detach().hGlobal;
}

std::optional<std::vector<uint8_t>> COleDataObject::GetBytes(CLIPFORMAT format) const {
  HGLOBAL global = GetGlobalData(format);
  if (!global) return std::nullopt;
  std::vector<uint8_t> bytes = BytesOfGlobal(global);
  GlobalFree(global);
  return bytes;
}

std::optional<std::wstring> COleDataObject::GetText() const {
  auto bytes = GetBytes(CF_UNICODETEXT);
  if (!bytes) return std::nullopt;
  // The division drops an odd last byte. Nine characters with their terminator are 20 bytes, so 10
  // units are read and the search below cuts them back to 9.
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data()),
                    bytes->size() / sizeof(wchar_t));
  if (size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
  return text;
}

// ---- Drop target -----------------------------------------------------------

class COleDropTarget::Object : public ComObject<COleDropTarget::Object, IDropTarget> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<Object, IDropTarget>(IID_IDropTarget),
  };
  explicit Object(COleDropTarget* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL pt,
                                      DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    return owner_ ? Guarded([&] { return owner_->Enter(data, keyState, pt, effect); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL pt, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    return owner_ ? Guarded([&] { return owner_->Over(keyState, pt, effect); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // Leaving needs nothing from a vanished owner, so it succeeds where the other calls report
    // E_UNEXPECTED.
    return owner_ ? Guarded([&] { return owner_->Leave(); }, E_UNEXPECTED) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL pt,
                                 DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    return owner_ ? Guarded([&] { return owner_->Drop(data, keyState, pt, effect); }, E_UNEXPECTED)
                  : E_UNEXPECTED;
  }

 private:
  COleDropTarget* owner_;
};

COleDropTarget::COleDropTarget() : object_(make_com<Object>(this)) {}

COleDropTarget::~COleDropTarget() {
  Revoke();
  object_->Detach();
}

BOOL COleDropTarget::Register(CWnd* wnd) {
  // Drops an earlier registration first, so one target serves one window at a time. If the new
  // registration fails, the target is left registered with none.
  Revoke();
  HWND window = wnd ? wnd->m_hWnd : nullptr;
  if (!window || FAILED(RegisterDragDrop(window, object_.Get()))) return FALSE;
  // Set only after success, so Revoke never removes a registration that another target made on the
  // window.
  window_ = window;
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (window_) RevokeDragDrop(window_);
  window_ = nullptr;
  // Also lets go of the data object of a drag that is still over the window.
  data_.Release();
}

// Needs a registered window; the callers test window_ first.
POINT COleDropTarget::ToClient(POINTL pt) const {
  POINT p{pt.x, pt.y};
  ScreenToClient(window_, &p);
  return p;
}

HRESULT COleDropTarget::Enter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  data_.Attach(data);
  if (!window_) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // The mask limits the target's choice to what the source allows: an answer of DROPEFFECT_MOVE
  // (2) against an allowed DROPEFFECT_COPY (1) gives 0, no drop.
  lastEffect_ = OnDragEnter(CWnd::FromHandle(window_), &data_, keyState, ToClient(pt)) & *effect;
  *effect = lastEffect_;
  return S_OK;
}

HRESULT COleDropTarget::Over(DWORD keyState, POINTL pt, DWORD* effect) {
  // Revoke clears both, so a target revoked during a drag refuses further moves without calling
  // the overridables.
  if (!window_ || !data_.GetIDataObject()) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  lastEffect_ = OnDragOver(CWnd::FromHandle(window_), &data_, keyState, ToClient(pt)) & *effect;
  *effect = lastEffect_;
  return S_OK;
}

HRESULT COleDropTarget::Leave() {
  if (window_) OnDragLeave(CWnd::FromHandle(window_));
  data_.Release();
  return S_OK;
}

HRESULT COleDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
  // OLE hands over the effects the source allows: the target chooses once
  // more at the drop position, and the drop gets that choice.
  data_.Attach(data);
  BOOL dropped = FALSE;
  if (window_) {
    POINT point = ToClient(pt);
    CWnd* wnd = CWnd::FromHandle(window_);
    DWORD chosen = OnDragOver(wnd, &data_, keyState, point) & *effect;
    // OnDrop runs only when some effect remains after masking, and its FALSE turns the drop into
    // no effect for the source.
    dropped = chosen != DROPEFFECT_NONE && OnDrop(wnd, &data_, chosen, point);
    if (dropped) *effect = chosen;
  }
  if (!dropped) *effect = DROPEFFECT_NONE;
  data_.Release();
  return S_OK;
}

DWORD COleDropTarget::OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, POINT point) {
  return OnDragOver(window, data, keyState, point);
}
DWORD COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, POINT) { return DROPEFFECT_NONE; }
void COleDropTarget::OnDragLeave(CWnd*) {}
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DWORD, POINT) { return FALSE; }

}  // namespace ox
