/*
 * Makes the parts of a DirectShow graph that plays a clip: plug-in objects taken straight from the
 * DLL's class object, a file wrapped as a sequential stream, and decoders hosted in DMO wrapper
 * filters. OpenClipReader joins the first two and gives back a filter whose pins already exist,
 * ready for ConnectFilters. The HRESULT functions stop at the first failing step and return its
 * code. CreateDecoderFilter needs COM initialised on the calling thread.
 */
#include "tuning/oxds_graph.h"

#include <dmodshow.h>

#include "common/media/oxds_interfaces.h"
#include "framework/app/app.h"

namespace ox::tuning {

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// A failed load or a missing export is remembered too: the static is initialised once, so later
// calls get the same null without another try.
GetClassObjectFn PluginEntry() {
  // Loaded once for the life of the process: filters of it may live in
  // graphs until the very end.
  static GetClassObjectFn entry = [] {
    std::wstring path = GetProgramFolder() + L"OXDS.ax";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module ? reinterpret_cast<GetClassObjectFn>(
                        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")))
                  : nullptr;
  }();
  return entry;
}

// Owns the file handle from construction on and closes it in the destructor, so the creator must
// not close it as well.
class CClipSource final : public ComObject<CClipSource, ISequentialStream> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CClipSource, ISequentialStream>(IID_ISequentialStream),
  };
  explicit CClipSource(HANDLE file) : file_(file) {}
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    DWORD got = 0;
    if (read) *read = 0;
    if (!ReadFile(file_, buffer, size, &got, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    if (read) *read = got;
    // ReadFile succeeds with zero bytes at the end of a file, so the end needs its own code. A
    // 100-byte file read in blocks of 64 gives 64 with S_OK, 36 with S_FALSE, then the end code.
    if (got == 0 && size != 0) return oxds::kReaderSourceEnded;
    return got == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  ~CClipSource() override { CloseHandle(file_); }
  HANDLE file_;
};

}  // namespace

HRESULT CreatePluginObject(const CLSID& clsid, const IID& iid, void** out) {
  *out = nullptr;
  GetClassObjectFn entry = PluginEntry();
  if (!entry) return REGDB_E_CLASSNOTREG;
  ComPtr<IClassFactory> factory;
  HRESULT hr = entry(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, iid, out);
}

HRESULT OpenClipSource(const std::wstring& path, ISequentialStream** out) {
  *out = nullptr;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  *out = make_com<CClipSource>(file).Detach();
  return S_OK;
}

HRESULT OpenClipReader(const std::wstring& path, oxds::IKvAsfReaderCallback* callback, ComPtr<IBaseFilter>* reader,
                       bool* hasVideo, bool* hasAudio) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CreatePluginObject(oxds::CLSID_AsfReaderFilter, IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<oxds::IKvAsfReader> asf;
  if (FAILED(hr = filter.QueryTo(oxds::IID_IKvAsfReader, &asf))) return hr;
  ComPtr<ISequentialStream> source;
  if (FAILED(hr = OpenClipSource(path, source.Put()))) return hr;
  // The order matters: the source must be set before Open can read the header, and the pins are
  // made from that header. The caller's outputs are written only after all steps succeed.
  if (FAILED(hr = asf->SetSource(source.Get(), callback))) return hr;
  if (FAILED(hr = asf->Open(nullptr, nullptr))) return hr;
  BOOL video = FALSE, audio = FALSE;
  if (FAILED(hr = asf->CreatePins(&video, &audio))) return hr;
  *hasVideo = video != FALSE;
  *hasAudio = audio != FALSE;
  *reader = std::move(filter);
  return S_OK;
}

HRESULT CreateDecoderFilter(const CLSID& dmo, const GUID& category, ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> wrapper;
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, wrapper.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IDMOWrapperFilter> init;
  if (FAILED(hr = wrapper.QueryTo(IID_IDMOWrapperFilter, &init))) return hr;
  // The wrapper is an empty shell until Init names the decoder to host, so this must come before
  // its pins are looked for.
  if (FAILED(hr = init->Init(dmo, category))) return hr;
  *out = std::move(wrapper);
  return S_OK;
}

ComPtr<IPin> FindFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.Put()))) return {};
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    // The index counts down only on pins of the wanted direction. With pins in, out, out and
    // output index 1, the first output lowers it to 0 and the second is returned.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction && index-- == 0) return pin;
  }
  return {};
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, int outputIndex) {
  ComPtr<IPin> out = FindFilterPin(from, PINDIR_OUTPUT, outputIndex);
  ComPtr<IPin> in = FindFilterPin(to, PINDIR_INPUT);
  if (!out || !in) return VFW_E_NOT_FOUND;
  // Connect may insert further filters between the two pins; both filters must already be in the
  // graph.
  return graph->Connect(out.Get(), in.Get());
}

}  // namespace ox::tuning
