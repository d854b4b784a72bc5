/*
 * Answers the wizard's questions about the machine: it makes preview players, tries out a VMR9
 * graph on a clip, and reports monitors and display modes. The trial graph is built and connected
 * but never run, so success means that the filters could be created and joined. Its outcome is
 * packed into one int by TestGraphResult, either as a failure kind of its own or as a failed call
 * with its HRESULT. The monitor methods give device names that GetDisplayCaps accepts. COM must be
 * initialised on the thread that uses the graph and renderer checks.
 */
#include "tuning/tuning_host.h"

#include <dshow.h>
#include <dmoreg.h>
#include <dmodshow.h>

#include <new>

#include "common/media/oxds_interfaces.h"
#include "core/playback/filesource/file_stream.h"
#include "core/playback/graph/asf_player.h"
#include "core/playback/graph/graph_utils.h"
#include "framework/app/app.h"
#include "framework/com/com.h"
#include "framework/gdi/gdi.h"
#include "tuning/tuning_rules.h"

namespace ox::tuning {

namespace {

// Gives an empty name when there is no monitor or the query fails; GetDisplayCaps takes an empty
// name as the default display.
std::wstring DeviceOf(HMONITOR monitor) {
  MONITORINFOEXW info = {};
  // The size tells GetMonitorInfoW that the larger structure, with room for the device name, was
  // passed.
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return L"";
  return info.szDevice;
}

// A decoder object of the media filters inside the platform's DMO wrapper.
HRESULT CreateDecoderFilter(const CLSID& dmo, const GUID& category, ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> wrapper;
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, wrapper.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IDMOWrapperFilter> init;
  if (FAILED(hr = wrapper.QueryTo(IID_IDMOWrapperFilter, &init))) return hr;
  if (FAILED(hr = init->Init(dmo, category))) return hr;
  *out = std::move(wrapper);
  return S_OK;
}

// The media filters' reader over the clip, its pins made from the clip's
// header (read here, on the caller's thread).
HRESULT OpenClipReader(const std::wstring& clip, ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> filter;
  const std::wstring plugin = GetProgramFolder() + L"OXDS.ax";
  HRESULT hr = CreateObjectFromDll(plugin.c_str(), oxds::CLSID_AsfReaderFilter, nullptr,
                                   IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<oxds::IKvAsfReader> reader;
  if (FAILED(hr = filter.QueryTo(oxds::IID_IKvAsfReader, &reader))) return hr;
  ComPtr<CFileStream> source = make_com<CFileStream>(clip);
  source->SetPaceMs(0);
  if (FAILED(hr = reader->SetSource(source.Get(), nullptr))) return hr;
  if (FAILED(hr = reader->Open(nullptr, nullptr))) return hr;
  BOOL video = FALSE, audio = FALSE;
  // The two flags stay here: a clip that lacks one of the streams shows up later, as a failing
  // RenderStream in RunTestGraph.
  if (FAILED(hr = reader->CreatePins(&video, &audio))) return hr;
  *out = std::move(filter);
  return S_OK;
}

// The renderer test graph, built with our reader and decoders: the clip
// through the H.264 and AAC decoder objects into VMR9 and the audio
// renderer.
int RunTestGraph(const std::wstring& clip) {
  auto failed = [](HRESULT hr) { return TestGraphResult(TestGraphFailure::kCallFailed, hr); };
  ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid());
  if (FAILED(hr)) return failed(hr);
  ComPtr<ICaptureGraphBuilder2> builder;
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                        IID_ICaptureGraphBuilder2, builder.PutVoid());
  if (FAILED(hr)) return failed(hr);
  // Without this call the builder would make a graph of its own, and the filters added below would
  // not be in it.
  if (FAILED(hr = builder->SetFiltergraph(graph.Get()))) return failed(hr);
  // Checked before any filter is made, so a missing clip gets its own result instead of the
  // reader's HRESULT.
  if (GetFileAttributesW(clip.c_str()) == INVALID_FILE_ATTRIBUTES)
    return TestGraphResult(TestGraphFailure::kNoClip, 0);

  ComPtr<IBaseFilter> vmr9;
  if (FAILED(CreatePlayerRenderer(CLSID_VideoMixingRenderer9, true, &vmr9)) ||
      FAILED(graph->AddFilter(vmr9.Get(), L"Video Mixing Renderer 9")))
    return TestGraphResult(TestGraphFailure::kNoVmr9, 0);

  ComPtr<IBaseFilter> audio;
  // DirectSound is tried first, then the older wave renderer. A renderer that was created but
  // could not join the graph is dropped, so a null pointer after the loop means both failed, and
  // hr holds the last attempt's code.
  for (const CLSID* clsid : {&CLSID_DSoundRender, &CLSID_AudioRender}) {
    hr = CreatePlayerRenderer(*clsid, false, &audio);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = graph->AddFilter(audio.Get(), L"Audio Renderer"))) break;
    audio = nullptr;
  }
  if (!audio) return failed(hr);

  ComPtr<IBaseFilter> reader;
  if (FAILED(hr = OpenClipReader(clip, &reader))) return failed(hr);
  if (FAILED(hr = graph->AddFilter(reader.Get(), L"KV ASF Reader"))) return failed(hr);

  ComPtr<IBaseFilter> videoDecoder;
  if (FAILED(CreateDecoderFilter(oxds::CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER, &videoDecoder)) ||
      FAILED(graph->AddFilter(videoDecoder.Get(), L"VX H264 Decoder DMO")))
    return TestGraphResult(TestGraphFailure::kNoDecoder, 0);
  // The media type picks the reader's output pin, and the decoder is given as the filter in
  // between, so the video has to pass through it on its way to VMR9. All three filters must be in
  // the graph by now.
  hr = builder->RenderStream(nullptr, &MEDIATYPE_Video, reader.Get(), videoDecoder.Get(), vmr9.Get());
  if (FAILED(hr)) return failed(hr);

  ComPtr<IBaseFilter> audioDecoder;
  // Shares its result with the video decoder's failure above, so the code does not tell which of
  // the two was missing.
  if (FAILED(CreateDecoderFilter(oxds::CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER, &audioDecoder)) ||
      FAILED(graph->AddFilter(audioDecoder.Get(), L"VX AAC Decoder DMO")))
    return TestGraphResult(TestGraphFailure::kNoDecoder, 0);
  hr = builder->RenderStream(nullptr, &MEDIATYPE_Audio, reader.Get(), audioDecoder.Get(), audio.Get());
  if (FAILED(hr)) return failed(hr);
  // Nothing is kept: the local pointers are released in reverse order, the graph last.
  return TestGraphResult(TestGraphFailure::kNone, 0);
}

}  // namespace

std::unique_ptr<IPreviewPlayer> CSystemTuningHost::CreatePreview() {
  return std::make_unique<CTuningPreview>();
}

int CSystemTuningHost::TestVmr9Graph(const std::wstring& clip) {
  // Running out of memory, for instance while a path string is built, becomes an ordinary result
  // code for the caller.
  try {
    return RunTestGraph(clip);
  } catch (const std::bad_alloc&) {
    return TestGraphResult(TestGraphFailure::kUnexpected, 0);
  }
}

bool CSystemTuningHost::CanCreateDefaultRenderer() {
  ComPtr<IBaseFilter> renderer;
  // Only creation is tested; the renderer is released on return and never joins a graph.
  return SUCCEEDED(CoCreateInstance(CLSID_VideoRendererDefault, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, renderer.PutVoid()));
}

std::wstring CSystemTuningHost::MonitorDeviceAt(POINT point) {
  // The nearest monitor is taken, so a point outside every screen still yields a device.
  return DeviceOf(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST));
}

std::wstring CSystemTuningHost::MonitorDeviceNear(const RECT& rect) {
  return DeviceOf(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
}

RECT CSystemTuningHost::MonitorArea(const RECT& rect) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  // The primary screen's size stands in if the query fails. Otherwise the area is the whole
  // monitor, taskbar included, in virtual-screen coordinates: a 1920-pixel-wide monitor directly
  // left of the primary one has left = -1920.
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) area = info.rcMonitor;
  return area;
}

DisplayCaps CSystemTuningHost::GetDisplayCaps(const std::wstring& device) {
  DisplayCaps caps;
  CDC dc;
  // A device name that can't be opened, such as that of a monitor since unplugged, falls back to
  // the default display. If that fails too, the caps are returned as DisplayCaps initialises them.
  if (!dc.CreateDC(L"DISPLAY", device.empty() ? nullptr : device.c_str()) &&
      !dc.CreateDC(L"DISPLAY", nullptr))
    return caps;
  caps.width = dc.GetDeviceCaps(HORZRES);
  caps.height = dc.GetDeviceCaps(VERTRES);
  caps.bits = dc.GetDeviceCaps(BITSPIXEL);
  return caps;
}

}  // namespace ox::tuning
