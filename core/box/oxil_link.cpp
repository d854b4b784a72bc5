/*
 * Binds the core to OXIL.dll at run time: each wrapper asks Resolve for an export by name, casts
 * it to the signature it expects and calls it. The two create functions first look at a
 * process-wide atomic pointer, so an installed factory takes precedence and that call does not
 * touch the DLL. When the library or an export is absent, the HRESULT wrappers answer E_FAIL, the
 * bool ones false, and the log setter does nothing.
 */
#include "core/box/oxil_link.h"

#include <atomic>

namespace ox {

namespace {

std::atomic<CreateDeviceFn> g_factory{nullptr};
std::atomic<CreateDiscoveryFn> g_discoveryFactory{nullptr};

FARPROC Resolve(const char* name) {
  // The static makes LoadLibraryW run once, even with several threads arriving together. A failed
  // load is remembered too: a DLL that appears later is not picked up by this process.
  static HMODULE module = LoadLibraryW(L"OXIL.dll");
  return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace

void SetDeviceFactory(CreateDeviceFn factory) { g_factory.store(factory); }
void SetDiscoveryFactory(CreateDiscoveryFn factory) { g_discoveryFactory.store(factory); }

HRESULT OxilCreateDevice(IOXIL_Device** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Read once into a local, so a factory swapped on another thread cannot change between the test
  // and the call.
  if (CreateDeviceFn factory = g_factory.load()) return factory(out);
  auto fn = reinterpret_cast<CreateDeviceFn>(reinterpret_cast<void*>(Resolve("OXIL_CreateDevice")));
  return fn ? fn(out) : E_FAIL;
}

HRESULT OxilCreateDiscovery(IOXIL_Discovery** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (CreateDiscoveryFn factory = g_discoveryFactory.load()) return factory(out);
  using Fn = HRESULT(__cdecl*)(IOXIL_Discovery**);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_CreateDiscovery")));
  return fn ? fn(out) : E_FAIL;
}

bool OxilLoadIniSettings(const wchar_t* iniPath) {
  using LoadFn = BOOL(__cdecl*)(OXILSettings*, const wchar_t*, const wchar_t*);
  using SetFn = HRESULT(__cdecl*)(const OXILSettings*);
  using ApplyFn = BOOL(__cdecl*)(const wchar_t*, const wchar_t*);
  auto load = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(Resolve("OXIL_IniLoadSettings")));
  auto set = reinterpret_cast<SetFn>(reinterpret_cast<void*>(Resolve("OXIL_SetSettings")));
  auto apply = reinterpret_cast<ApplyFn>(reinterpret_cast<void*>(Resolve("OXIL_IniApplySettings")));
  // The cipher key and the time limit are the file's whether or not it
  // names a lookup server.
  if (apply) apply(iniPath, nullptr);
  OXILSettings settings = {};
  // Nothing is loaded unless both exports exist, and set only sees a record that load accepted. A
  // false answer does not undo the apply above.
  if (!load || !set || !load(&settings, iniPath, nullptr)) return false;
  return SUCCEEDED(set(&settings));
}

bool OxilGetSettings(OXILSettings* out) {
  using Fn = HRESULT(__cdecl*)(OXILSettings*);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_GetSettings")));
  return fn && SUCCEEDED(fn(out));
}

bool OxilSetSettings(const OXILSettings* in) {
  using Fn = HRESULT(__cdecl*)(const OXILSettings*);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_SetSettings")));
  return fn && SUCCEEDED(fn(in));
}

bool OxilIniSaveSettings(const OXILSettings* in, const wchar_t* iniPath) {
  using Fn = BOOL(__cdecl*)(const OXILSettings*, const wchar_t*, const wchar_t*);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_IniSaveSettings")));
  return fn && fn(in, iniPath, nullptr);
}

void OxilSetDebugLog(IDebugLog* log) {
  using Fn = HRESULT(__cdecl*)(IDebugLog*);
  if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_SetDebugLog")))) fn(log);
}

HRESULT OxilCopyMessage(IOXIL_Message** out, const BYTE* raw) {
  using Fn = HRESULT(__cdecl*)(IOXIL_Message**, const BYTE*);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Resolve("OXIL_CopyMessage")));
  return fn ? fn(out, raw) : E_FAIL;
}

}  // namespace ox
