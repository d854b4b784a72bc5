/*
 * Serves class objects of an in-process COM server from a table of templates, and writes or
 * removes the registry entries through which clients find those classes. GetClassObject looks a
 * class up and returns a factory bound to its table row; CreateInstance then runs that row's
 * creation function. RegisterFilterTemplates walks the same kind of table: it writes a class's COM
 * keys before its filter mapper entry and removes them in the opposite order, carrying on after a
 * failure and reporting the first one.
 */
#include "framework/dshow/class_factory.h"

#include <strsafe.h>

#include <new>

#include "framework/dshow/dshow_base.h"

namespace ox::dshow {

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands out only its inner (non-delegating) unknown.
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  // A creator that returns null but leaves hr at S_OK is reported as E_OUTOFMEMORY, so a null
  // object never comes back as success.
  HRESULT hr = S_OK;
  ComPtr<IUnknown> object = entry_->create(outer, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // The check above leaves only IID_IUnknown here, so the inner unknown goes out as it is,
  // together with the creation reference.
  if (outer) {
    *out = object.Detach();
    return S_OK;
  }
  return object->QueryInterface(iid, out);
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  LockModule(lock != FALSE);
  return S_OK;
}

HRESULT GetClassObject(const FactoryTemplate* templates, size_t count, REFCLSID clsid,
                       REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // With other interfaces refused here, the IClassFactory pointer below fits either request
  // without a query.
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  for (size_t i = 0; i < count; ++i) {
    // The new factory keeps the address of this row, so the table must outlive it.
    if (*templates[i].clsid == clsid) {
      *out = static_cast<IClassFactory*>(try_make_com<CClassFactory>(&templates[i]).Detach());
      return *out ? S_OK : E_OUTOFMEMORY;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModulePath(wchar_t* path, DWORD size) {
  HMODULE module = nullptr;
  // An address inside this code finds its own module even when the host is another program; with
  // the reference count unchanged there is no handle to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  DWORD n = GetModuleFileNameW(module, path, size);
  // A path that does not fit is cut and n equals size, so n >= size rejects it.
  if (n == 0 || n >= size) return E_FAIL;
  return S_OK;
}

void GuidText(const GUID& guid, wchar_t* text, int size) {
  if (StringFromGUID2(guid, text, size) == 0 && size > 0) text[0] = 0;
}

namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;

HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

HRESULT SetString(HKEY key, const wchar_t* name, const wchar_t* value) {
  // The size of a REG_SZ value counts the terminator: "Both" takes (4 + 1) * 2 = 10 bytes.
  DWORD bytes = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(wchar_t));
  return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes));
}

// CLSID\{...}
void ClassKeyPath(const CLSID& clsid, wchar_t (&path)[64]) {
  wchar_t guid[40];
  GuidText(clsid, guid, 40);
  StringCchPrintfW(path, 64, L"CLSID\\%ls", guid);
}

}  // namespace

HRESULT UnregisterComClass(const CLSID& clsid) {
  wchar_t path[64];
  ClassKeyPath(clsid, path);
  LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
  // A class that is not registered counts as removed, so unregistering can be repeated.
  if (err == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromWin32(err);
}

HRESULT RegisterComClass(const CLSID& clsid, const wchar_t* name, const wchar_t* modulePath,
                         const DWORD* merit) {
  // Written in place, never removed first: a program creating the class
  // while it is registered again (a second install, another program
  // registering the same server) must not find it missing in between.
  wchar_t path[64];
  ClassKeyPath(clsid, path);
  HKEY key = nullptr;
  HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE | kView,
                                 nullptr, &key, nullptr));
  if (FAILED(hr)) return hr;
  hr = SetString(key, nullptr, name);
  if (SUCCEEDED(hr) && merit) {
    hr = FromWin32(RegSetValueExW(key, L"MERIT", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(merit), sizeof(DWORD)));
  } else if (SUCCEEDED(hr)) {
    RegDeleteValueW(key, L"MERIT");  // one an earlier registration wrote
  }
  HKEY server = nullptr;
  // Each step runs only if the ones before it succeeded; the handles are closed below in either
  // case.
  if (SUCCEEDED(hr)) {
    hr = FromWin32(RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE | kView,
                                   nullptr, &server, nullptr));
  }
  if (SUCCEEDED(hr)) hr = SetString(server, nullptr, modulePath);
  if (SUCCEEDED(hr)) hr = SetString(server, L"ThreadingModel", L"Both");
  if (server) RegCloseKey(server);
  RegCloseKey(key);
  return hr;
}

HRESULT RegisterFilterTemplates(const FactoryTemplate* templates, size_t count, bool doRegister) {
  wchar_t module[MAX_PATH];
  HRESULT result = ModulePath(module, MAX_PATH);
  if (FAILED(result)) return result;
  // S_FALSE (already initialised) also needs its CoUninitialize; a thread already in another
  // apartment model fails here and must not be uninitialised.
  bool comInit = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper.PutVoid());
  // Without a mapper the loop still handles the COM keys, but this error stays the result.
  result = hr;
  for (size_t i = 0; i < count; ++i) {
    const FactoryTemplate& t = templates[i];
    if (!t.filterData) continue;
    if (doRegister) {
      hr = RegisterComClass(*t.clsid, t.name, module, nullptr);
      if (SUCCEEDED(hr) && mapper) {
        ComPtr<IMoniker> moniker;
        hr = mapper->RegisterFilter(*t.clsid, t.name, moniker.Put(), &CLSID_LegacyAmFilterCategory,
                                    nullptr, t.filterData);
      }
    } else {
      hr = mapper ? mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *t.clsid)
                  : S_OK;
      // A filter that was never registered is not an error of unregistration.
      if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
      HRESULT hr2 = UnregisterComClass(*t.clsid);
      if (SUCCEEDED(hr)) hr = hr2;
    }
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  // The mapper has to be released while COM is still initialised.
  mapper = nullptr;
  if (comInit) CoUninitialize();
  return result;
}

}  // namespace ox::dshow
