/*
 * Creates COM objects straight from a DLL and works on a filter graph: taking it apart, listing it
 * in the running-object table, saving it and searching it. DisconnectAll walks the filters and
 * hands each to DisconnectFilter, which walks the pins and hands each to DisconnectPin. No state
 * is kept here between calls, so the caller holds the cookie from AddToRot until RemoveFromRot.
 */
#include "core/playback/graph/graph_utils.h"

#include <cstdio>

#include "framework/com/com.h"

namespace ox {
namespace {

HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(::GetLastError()); }

}  // namespace

// Calling the DLL's own DllGetClassObject means the class need not be registered on the machine.
// Once out is known to be valid it is cleared, so the early failures leave it null.
HRESULT CreateObjectFromDll(const wchar_t* path, REFCLSID clsid, IUnknown* outer, REFIID iid,
                            void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HINSTANCE module = CoLoadLibrary(const_cast<LPOLESTR>(path), TRUE);
  if (!module) return LastErrorResult();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!get) return LastErrorResult();
  ComPtr<IClassFactory> factory;
  HRESULT hr = get(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, out);
}

// A filter that cannot be removed is passed over without a reset, so it cannot hold the loop
// forever: each reset follows a successful removal.
HRESULT RemoveAllFilters(IGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  ComPtr<IEnumFilters> filters;
  HRESULT hr = graph->EnumFilters(filters.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IBaseFilter> filter;
    if (filters->Next(1, filter.Put(), nullptr) != S_OK) return S_OK;
    // Removing changes the graph: the enumeration starts again.
    if (SUCCEEDED(graph->RemoveFilter(filter.Get()))) filters->Reset();
  }
}

HRESULT DisconnectPin(IGraphBuilder* graph, IPin* pin) {
  if (!pin) return E_NOINTERFACE;
  ComPtr<IPin> peer;
  // An unconnected pin counts as success, which lets DisconnectFilter run over every pin without
  // checking first. The peer has to be fetched before disconnecting, because afterwards the pin no
  // longer knows it.
  if (FAILED(pin->ConnectedTo(peer.Put())) || !peer) return S_OK;
  PIN_INFO info{};
  HRESULT hr = peer->QueryPinInfo(&info);
  if (FAILED(hr)) return hr;
  // QueryPinInfo returns the owning filter with a reference added; adopting it here gets that
  // reference released.
  ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::Adopt(info.pFilter);
  // The graph's Disconnect breaks only the side it is given, so both pins need a call.
  if (FAILED(hr = graph->Disconnect(peer.Get()))) return hr;
  return graph->Disconnect(pin);
}

HRESULT DisconnectFilter(IGraphBuilder* graph, IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IPin> pin;
    if (pins->Next(1, pin.Put(), nullptr) != S_OK) return S_OK;
    if (FAILED(hr = DisconnectPin(graph, pin.Get()))) return hr;
  }
}

HRESULT DisconnectAll(IGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  ComPtr<IEnumFilters> filters;
  HRESULT hr = graph->EnumFilters(filters.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IBaseFilter> filter;
    if (filters->Next(1, filter.Put(), nullptr) != S_OK) return S_OK;
    if (FAILED(hr = DisconnectFilter(graph, filter.Get()))) return hr;
  }
}

HRESULT AddToRot(IUnknown* graph, DWORD* cookie) {
  if (!graph || !cookie) return E_POINTER;
  ComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, rot.Put());
  if (FAILED(hr)) return hr;
  wchar_t name[64];
  swprintf(name, 64, L"FilterGraph %08x pid %08x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(graph)),
           static_cast<unsigned>(GetCurrentProcessId()));
  ComPtr<IMoniker> moniker;
  if (FAILED(hr = CreateItemMoniker(L"!", name, moniker.Put()))) return hr;
  // The flag makes the table hold a strong reference, so the graph stays alive until its cookie is
  // revoked.
  return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker.Get(), cookie);
}

HRESULT RemoveFromRot(DWORD cookie) {
  ComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, rot.Put());
  if (FAILED(hr)) return hr;
  return rot->Revoke(cookie);
}

HRESULT SaveGraphFile(IGraphBuilder* graph, const wchar_t* path) {
  if (!graph || !path) return E_POINTER;
  ComPtr<IStorage> storage;
  HRESULT hr = StgCreateDocfile(path,
                                STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE |
                                    STGM_SHARE_EXCLUSIVE,
                                0, storage.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  if (FAILED(hr = storage->CreateStream(L"ActiveMovieGraph",
                                        STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                        stream.Put())))
    return hr;
  ComPtr<IPersistStream> persist;
  if (FAILED(hr = ComPtr<IGraphBuilder>::Retain(graph).QueryTo(IID_IPersistStream, &persist)))
    return hr;
  if (FAILED(hr = persist->Save(stream.Get(), TRUE))) return hr;
  // The storage was opened as transacted: without this commit, what was written to the stream is
  // discarded when the storage is released.
  return storage->Commit(STGC_DEFAULT);
}

ComPtr<IBaseFilter> FindFilterByName(IGraphBuilder* graph, const wchar_t* name) {
  ComPtr<IBaseFilter> filter;
  if (graph && SUCCEEDED(graph->FindFilterByName(name, filter.Put()))) return filter;
  return {};
}

ComPtr<IPin> FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  if (!filter) return {};
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return nullptr;
  for (;;) {
    ComPtr<IPin> pin;
    if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
    PIN_DIRECTION d;
    // The index counts down only on pins of the wanted direction, since the earlier tests
    // short-circuit. With index 1 and pins in, out, out, asking for output returns the third pin.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir && index-- == 0) return pin;
  }
}

}  // namespace ox
