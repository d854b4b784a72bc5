// Class factories and registration helpers of an in-process COM server.
//
// A factory template binds a class identifier to a creation function; a
// CClassFactory made for one template creates its objects (no aggregation).
// The registration helpers write the COM class keys (in the 64-bit registry
// view) and the filter mapper's entries, and remove them again.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "framework/com/com.h"
#include "framework/dshow/dshow_base.h"

namespace ox::dshow {

// Creates an object and returns its IUnknown, or null with *hr set
// (E_OUTOFMEMORY when the allocation failed). With an outer unknown the
// result is the object's inner (non-delegating) unknown; classes that
// cannot be aggregated answer CLASS_E_NOAGGREGATION.
using CreateInstanceFn = ComPtr<IUnknown> (*)(IUnknown* outer, HRESULT* hr);

// The creation function of a filter class (filters are never aggregated).
template <class Filter>
ComPtr<IUnknown> CreateFilter(IUnknown* outer, HRESULT* hr) {
  if (outer) {
    *hr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  ComPtr<IBaseFilter> filter = try_make_com<Filter>();
  if (!filter) *hr = E_OUTOFMEMORY;
  return filter;
}

struct FactoryTemplate {
  const wchar_t* name;
  const CLSID* clsid;
  CreateInstanceFn create;
  const REGFILTER2* filterData;  // null for classes that are not filters
};

class CClassFactory final : public ComObject<CClassFactory, IClassFactory> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CClassFactory, IClassFactory>(IID_IClassFactory)};

  explicit CClassFactory(const FactoryTemplate* entry) : entry_(entry) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~CClassFactory() override = default;
  const FactoryTemplate* entry_;
  ModuleObject counted_;
};

// Finds clsid among the templates and returns a new factory queried for iid.
HRESULT GetClassObject(const FactoryTemplate* templates, size_t count, REFCLSID clsid,
                       REFIID iid, void** out);

// The full path of the module that holds this code.
HRESULT ModulePath(wchar_t* path, DWORD size);

// HKCR\CLSID\{clsid}: default value name, InprocServer32 = module path with
// ThreadingModel "Both", and optionally a DWORD MERIT on the class key. The
// class key is deleted first so that no stale values remain.
HRESULT RegisterComClass(const CLSID& clsid, const wchar_t* name, const wchar_t* modulePath,
                         const DWORD* merit);
HRESULT UnregisterComClass(const CLSID& clsid);

// COM keys plus IFilterMapper2 entries in the DirectShow filter category for
// every template with filter data (register) or their removal.
HRESULT RegisterFilterTemplates(const FactoryTemplate* templates, size_t count, bool doRegister);

// Formats a GUID as {XXXXXXXX-...}.
void GuidText(const GUID& guid, wchar_t* text, int size);

}  // namespace ox::dshow
