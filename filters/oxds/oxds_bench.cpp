// Plays an ASF file through the whole graph (reader, DMO wrapper with our
// decoders, post-processors, counting renderers) as fast as it goes (no
// reference clock) and prints the frames the video renderer received per
// second of wall time and the CPU time per frame, the process's own and the
// wineserver's (every wait, event and semaphore call of the graph is a round
// trip to it). Run by bench_oxds.sh under Wine, beside ffmpeg on the same
// file; the script names the wineserver (OX_WINESERVER_PID, its clock ticks
// per second in OX_CLK_TCK).
// With "paced" the source hands over one packet every 10 ms (about the
// stream's own rate) and the graph keeps its clock: the cost of playing in
// real time, idle periods included.
//   oxds_bench.exe FILE.asf [paced]
#include <windows.h>
#include <dshow.h>
#include <dmo.h>
#include <dmodshow.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "filters/oxds/oxds_test_util.h"
#include "filters/oxds/test_sink.h"
#include "tests/support/wineserver_cpu.h"

using namespace ox;
using namespace ox::oxds;
using namespace ox::oxds::test;

namespace {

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
  if (argc < 2) {
    fprintf(stderr, "usage: oxds_bench FILE.asf [paced]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!OXDS().module || FAILED(OXDS().registerServer())) {
    fprintf(stderr, "OXDS.ax not usable\n");
    return 1;
  }
  char path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, path, sizeof(path), nullptr, nullptr);
  std::string bytes = ReadAll(path);
  const bool paced = argc > 2 && std::wstring(argv[2]) == L"paced";
  int result = 1;
  {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     graph.PutVoid());
    ComPtr<IBaseFilter> reader = Create<IBaseFilter>(CLSID_AsfReaderFilter, IID_IBaseFilter);
    ComPtr<IKvAsfReader> asf;
    reader.QueryTo(IID_IKvAsfReader, &asf);
    ComPtr<CReaderCallback> callback = make_com<CReaderCallback>();
    ComPtr<CByteStream> source =
        paced ? make_com<CByteStream>(std::move(bytes), 3200, 10) : make_com<CByteStream>(std::move(bytes));
    asf->SetSource(source.Get(), callback.Get());
    BOOL v = FALSE, a = FALSE;
    if (FAILED(asf->Open(nullptr, nullptr)) || FAILED(asf->CreatePins(&v, &a)) || !v || !a) {
      fprintf(stderr, "the reader cannot read the file\n");
      return 1;
    }
    graph->AddFilter(reader.Get(), L"reader");
    // The renderers count what they receive (and keep no bytes).
    CTestSink* sinks[2] = {new CTestSink(MEDIATYPE_Video, false),
                           new CTestSink(MEDIATYPE_Audio, false)};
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
      chain[s][2] = ComPtr<IBaseFilter>::Adopt(sinks[s]);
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
    if (!paced) filter->SetSyncSource(nullptr);  // as fast as it goes
    ComPtr<IMediaControl> control;
    graph.QueryTo(IID_IMediaControl, &control);
    ComPtr<IMediaEvent> events;
    graph.QueryTo(IID_IMediaEvent, &events);
    double cpu0 = CpuSeconds();
    double server0 = ox::test::WineserverCpuSeconds();
    DWORD t0 = GetTickCount();
    control->Run();
    long code = 0;
    HRESULT hr = events->WaitForCompletion(600000, &code);
    double wall = (GetTickCount() - t0) / 1000.0;
    double cpu = CpuSeconds() - cpu0;
    double server = ox::test::WineserverCpuSeconds() - server0;
    control->Stop();
    asf->Close();
    const size_t frames = sinks[0]->Samples().size();
    if (SUCCEEDED(hr) && code == EC_COMPLETE && frames > 0) {
      printf("OXDS graph%s: %zu frames received in %.2f s wall: %.1f frames/s, CPU %.2f ms per frame\n",
             paced ? " (paced)" : "", frames, wall, frames / wall, cpu * 1000.0 / frames);
      if (server0 >= 0)
        printf("OXDS graph: wineserver CPU %.2f ms per frame; process and wineserver %.2f ms per frame\n",
               server * 1000.0 / frames, (cpu + server) * 1000.0 / frames);
      result = 0;
    } else {
      fprintf(stderr, "the graph did not complete: %08lx, event %ld, %zu frames\n", hr, code, frames);
    }
  }
  CoUninitialize();
  return result;
}
