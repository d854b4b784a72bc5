// OLE drag and drop: a data source with a format cache, a drop source, a
// drop target registered with a window, and a reader for data objects.
//
// Each class is a plain C++ object owned by the window (or code) that uses
// it; OLE sees a small COM object inside it that forwards to the owner while
// the owner lives. OLE may keep its reference a little longer (the drag-image
// helper does): after the owner is gone the COM object answers E_UNEXPECTED.
//
// UI thread only, with OLE initialised on the thread (OleInit).
#pragma once

#include <windows.h>

#include <ole2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/com/com.h"
#include "framework/window/window.h"

namespace ox {

// OleInitialize for the lifetime of the object (OleUninitialize when it
// succeeded).
class OleInit {
 public:
  OleInit() : hr_(OleInitialize(nullptr)) {}
  ~OleInit() {
    if (SUCCEEDED(hr_)) OleUninitialize();
  }
  OleInit(const OleInit&) = delete;
  OleInit& operator=(const OleInit&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// A storage medium that is released (ReleaseStgMedium) with the object.
class StgMedium {
 public:
  StgMedium() = default;
  ~StgMedium() { Reset(); }
  StgMedium(StgMedium&& other) noexcept : m_(other.Detach()) {}
  StgMedium& operator=(StgMedium&& other) noexcept {
    if (this != &other) {
      Reset();
      m_ = other.Detach();
    }
    return *this;
  }
  StgMedium(const StgMedium&) = delete;
  StgMedium& operator=(const StgMedium&) = delete;

  STGMEDIUM* Put() {
    Reset();
    return &m_;
  }
  const STGMEDIUM& Get() const { return m_; }
  bool empty() const { return m_.tymed == TYMED_NULL; }
  // Gives up ownership.
  STGMEDIUM Detach() {
    STGMEDIUM out = m_;
    m_ = STGMEDIUM{};
    return out;
  }
  void Reset() {
    if (m_.tymed != TYMED_NULL) ReleaseStgMedium(&m_);
    m_ = STGMEDIUM{};
  }

 private:
  STGMEDIUM m_ = {};
};

// A new movable global memory block holding a copy of size bytes (null on
// failure).
HGLOBAL CopyToGlobal(const void* data, size_t size);
// A copy of the bytes of a global memory block.
std::vector<uint8_t> BytesOfGlobal(HGLOBAL global);

// ---- Data source -----------------------------------------------------------

// An IDataObject over a cache of formats: every format put in the cache is
// offered to the readers of the data object, each reader gets its own copy
// (global memory is duplicated, other media are lent with the data object
// as their owner).
class COleDataSource {
 public:
  COleDataSource();
  virtual ~COleDataSource();
  COleDataSource(const COleDataSource&) = delete;
  COleDataSource& operator=(const COleDataSource&) = delete;

  // Puts a medium in the cache under the format (aspect content, all
  // indices, the medium's type when format is null); the cache owns it. A
  // format already cached is replaced.
  void CacheData(CLIPFORMAT format, STGMEDIUM* medium, const FORMATETC* formatEtc = nullptr);
  // The same for a global memory block (the cache owns it).
  void CacheGlobalData(CLIPFORMAT format, HGLOBAL global, const FORMATETC* formatEtc = nullptr);
  // Empties the cache.
  void Empty();
  bool IsCached(CLIPFORMAT format) const;

  // The data object OLE sees (a new reference).
  ComPtr<IDataObject> GetDataObject();

  // Runs an OLE drag of this data: OnBeginDrag of the drop source first
  // (it waits until the pointer leaves the start rectangle, or the drag
  // delay has passed), then the system's drag loop. The default drop source
  // is used when source is null. The resulting drop effect (none when the
  // drag never started or was cancelled).
  DWORD DoDragDrop(DWORD allowedEffects, const RECT* startRect = nullptr,
                   class COleDropSource* source = nullptr);

  // The IDataObject operations, overridable. SetData refuses every format
  // (DV_E_FORMATETC): the source offers only what it cached.
  virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium);
  virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium);
  virtual HRESULT QueryGetData(const FORMATETC* format);
  virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release);
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out);

 protected:
  struct Entry {
    FORMATETC format;
    STGMEDIUM medium;
  };
  const Entry* Find(const FORMATETC& format) const;

 private:
  class Object;
  std::vector<Entry> cache_;
  ComPtr<Object> object_;
};

// A data source whose SetData keeps what the base refuses: the medium goes
// into the cache under the format (owned as with CacheData; copied when the
// caller keeps ownership). The system drag-image helper stores its private
// formats this way.
class COleDataSourceEx : public COleDataSource {
 public:
  HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
};

// ---- Drop source -----------------------------------------------------------

class COleDropSource {
 public:
  COleDropSource();
  virtual ~COleDropSource();
  COleDropSource(const COleDropSource&) = delete;
  COleDropSource& operator=(const COleDropSource&) = delete;

  // Called before the drag loop with the window that has the mouse: notes
  // which button drops (the one held down) and which cancels (the other),
  // captures the mouse and waits until it leaves the start rectangle or the
  // drag delay passed (the drag has started, true), or a button changes or
  // Escape is pressed (false).
  virtual BOOL OnBeginDrag(CWnd* window);
  // Escape or the cancel button: cancel; the drop button released: drop
  // when the drag had started, else cancel; otherwise go on.
  virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState);
  // The default cursors.
  virtual HRESULT GiveFeedback(DWORD effect);

  IDropSource* GetDropSource();

  // The start rectangle (screen coordinates) and the wait of OnBeginDrag.
  RECT startRect = {};
  DWORD dragDelayMs = 200;
  bool dragStarted = false;
  DWORD buttonDrop = MK_LBUTTON;
  DWORD buttonCancel = MK_RBUTTON;

 private:
  class Object;
  ComPtr<Object> object_;
};

// ---- Data object reader ----------------------------------------------------

class COleDataObject {
 public:
  COleDataObject() = default;
  explicit COleDataObject(IDataObject* data) { Attach(data); }
  // Holds a reference of its own to data.
  void Attach(IDataObject* data) { data_ = ComPtr<IDataObject>::Retain(data); }
  void Release() { data_.Reset(); }
  IDataObject* GetIDataObject() const { return data_.Get(); }

  // Whether the data offers the format (in global memory when formatEtc is
  // null).
  bool IsDataAvailable(CLIPFORMAT format, const FORMATETC* formatEtc = nullptr) const;
  // The data in a medium the caller owns (released with the StgMedium).
  bool GetData(CLIPFORMAT format, StgMedium* medium, const FORMATETC* formatEtc = nullptr) const;
  // A global memory block the caller owns (GlobalFree), or null.
  HGLOBAL GetGlobalData(CLIPFORMAT format, const FORMATETC* formatEtc = nullptr) const;
  // The bytes of a format in global memory.
  std::optional<std::vector<uint8_t>> GetBytes(CLIPFORMAT format) const;
  // CF_UNICODETEXT as text (up to its terminating zero).
  std::optional<std::wstring> GetText() const;

 private:
  ComPtr<IDataObject> data_;
};

// ---- Drop target -----------------------------------------------------------

// Registered with a window: OLE's screen positions reach the overridables in
// the client coordinates of that window. The registration is revoked when
// the target is destroyed.
class COleDropTarget {
 public:
  COleDropTarget();
  virtual ~COleDropTarget();
  COleDropTarget(const COleDropTarget&) = delete;
  COleDropTarget& operator=(const COleDropTarget&) = delete;

  // RegisterDragDrop on the window; false when it fails (OLE not
  // initialised, already registered).
  BOOL Register(CWnd* window);
  void Revoke();
  HWND GetWindow() const { return window_; }

  // The overridables, with the registered window (its object, or a
  // temporary wrapper). The base accepts nothing; OnDragEnter asks
  // OnDragOver.
  virtual DWORD OnDragEnter(CWnd* window, COleDataObject* data, DWORD keyState, POINT point);
  virtual DWORD OnDragOver(CWnd* window, COleDataObject* data, DWORD keyState, POINT point);
  virtual void OnDragLeave(CWnd* window);
  virtual BOOL OnDrop(CWnd* window, COleDataObject* data, DWORD effect, POINT point);

 private:
  class Object;
  friend class Object;
  HRESULT Enter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect);
  HRESULT Over(DWORD keyState, POINTL pt, DWORD* effect);
  HRESULT Leave();
  HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect);
  POINT ToClient(POINTL pt) const;

  HWND window_ = nullptr;
  COleDataObject data_;
  DWORD lastEffect_ = DROPEFFECT_NONE;
  ComPtr<Object> object_;
};

}  // namespace ox
