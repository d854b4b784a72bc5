// Plays an ASF file through the whole graph (reader, DMO wrapper with our
// decoders, post-processors, Wine's Null Renderers) as fast as it goes (no
// reference clock) and prints frames per second and CPU time per second of
// stream. Run by bench_oxds.sh under Wine, beside ffmpeg on the same file.
//   oxds_bench.exe FILE.asf STREAM_SECONDS
#include <windows.h>
#include <dshow.h>
#include <dmo.h>
#include <dmodshow.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "filters/oxds/oxds_test_util.h"

using namespace ox;
using namespace ox::oxds;
using namespace ox::oxds::test;

namespace {

constexpr GUID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto sec = [](const FILETIME& f) {
    return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e7;
  };
  return sec(kernel) + sec(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: oxds_bench FILE.asf STREAM_SECONDS\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!OXDS().module || FAILED(OXDS().registerServer())) {
    fprintf(stderr, "OXDS.ax not usable\n");
    return 1;
  }
  char path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, path, sizeof(path), nullptr, nullptr);
  const double streamSeconds = _wtof(argv[2]);
  std::string bytes = ReadAll(path);
  int result = 1;
  {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     graph.PutVoid());
    ComPtr<IBaseFilter> reader = Create<IBaseFilter>(CLSID_AsfReaderFilter, IID_IBaseFilter);
    ComPtr<IKvAsfReader> asf;
    reader.QueryTo(IID_IKvAsfReader, &asf);
    ComPtr<CReaderCallback> callback = make_com<CReaderCallback>();
    ComPtr<CByteStream> source = make_com<CByteStream>(std::move(bytes));
    asf->SetSource(source.Get(), callback.Get());
    BOOL v = FALSE, a = FALSE;
    if (FAILED(asf->Open(nullptr, nullptr)) || FAILED(asf->CreatePins(&v, &a)) || !v || !a) {
      fprintf(stderr, "the reader cannot read the file\n");
      return 1;
    }
    graph->AddFilter(reader.Get(), L"reader");
    ComPtr<IBaseFilter> chain[2][3];
    const CLSID* dmos[2] = {&CLSID_H264DecoderDMO, &CLSID_AACDecoderDMO};
    const GUID* categories[2] = {&DMOCATEGORY_VIDEO_DECODER, &DMOCATEGORY_AUDIO_DECODER};
    const CLSID* posts[2] = {&CLSID_VideoPostProcessor, &CLSID_AudioPostProcessor};
    for (int s = 0; s < 2; ++s) {
      CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       chain[s][0].PutVoid());
      ComPtr<IDMOWrapperFilter> init;
      chain[s][0].QueryTo(IID_IDMOWrapperFilter, &init);
      init->Init(*dmos[s], *categories[s]);
      chain[s][1] = Create<IBaseFilter>(*posts[s], IID_IBaseFilter);
      CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       chain[s][2].PutVoid());
      IBaseFilter* from = reader.Get();
      for (int k = 0; k < 3; ++k) {
        graph->AddFilter(chain[s][k].Get(), nullptr);
        HRESULT hr = graph->ConnectDirect(FindPin(from, PINDIR_OUTPUT, from == reader.Get() ? s : 0).Get(),
                                          FindPin(chain[s][k].Get(), PINDIR_INPUT).Get(), nullptr);
        if (FAILED(hr)) {
          fprintf(stderr, "connection failed: %08lx\n", hr);
          return 1;
        }
        from = chain[s][k].Get();
      }
    }
    ComPtr<IMediaFilter> filter;
    graph.QueryTo(IID_IMediaFilter, &filter);
    filter->SetSyncSource(nullptr);  // as fast as it goes
    ComPtr<IMediaControl> control;
    graph.QueryTo(IID_IMediaControl, &control);
    ComPtr<IMediaEvent> events;
    graph.QueryTo(IID_IMediaEvent, &events);
    double cpu0 = CpuSeconds();
    DWORD t0 = GetTickCount();
    control->Run();
    long code = 0;
    HRESULT hr = events->WaitForCompletion(600000, &code);
    double wall = (GetTickCount() - t0) / 1000.0;
    double cpu = CpuSeconds() - cpu0;
    control->Stop();
    asf->Close();
    if (SUCCEEDED(hr)) {
      double frames = streamSeconds * 25.0;
      printf("OXDS graph: %.0f frames in %.2f s wall: %.1f frames/s, CPU %.3f s per stream second\n",
             frames, wall, frames / wall, cpu / streamSeconds);
      result = 0;
    } else {
      fprintf(stderr, "the graph did not complete: %08lx\n", hr);
    }
  }
  CoUninitialize();
  return result;
}
