// Whole graphs in Wine's filter graph manager: the reader fed by a stream,
// Wine's DMO wrapper around our decoders, the post-processors, and our test
// sinks or Wine's Null Renderer.
#include <windows.h>
#include <dshow.h>
#include <dmo.h>
#include <dmodshow.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "common/log/testing/text_log.h"
#include "filters/asf/asf_ffmpeg_fixtures.h"
#include "filters/asf/asf_format.h"
#include "filters/asf/asf_test_builder.h"
#include "filters/oxds/oxds_test_util.h"
#include "filters/oxds/test_sink.h"
#include "tests/support/test_support.h"

namespace ox::oxds::test {
namespace {

// Wine's (and Windows') Null Renderer.
constexpr GUID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

constexpr int kWidth = 320, kHeight = 240, kFrames = 100;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

std::string Media(const std::string& name) { return ox::test::DataPath("oxds/" + name); }

// ADTS frames of a file.
std::vector<std::string> AdtsFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 7 <= bytes.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    size_t len = ((p[3] & 3u) << 11) | (p[4] << 3) | (p[5] >> 5);
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0 || len < 7 || at + len > bytes.size()) break;
    frames.push_back(bytes.substr(at, len));
    at += len;
  }
  return frames;
}

struct Options {
  size_t chunk = 0;
  DWORD pauseMs = 0;
  bool nullRenderers = false;
  bool realRenderers = false;  // Wine's video renderer and DirectSound renderer
  bool postProcessors = true;
  const BYTE* key = nullptr;
  // Open once on a source without a header (which fails) before the real one.
  bool failedOpenFirst = false;
  // The stream has pictures only: no sound decoder, post-processor or sink.
  bool videoOnly = false;

  // A source that hands over chunk bytes a pause apart.
  static Options Paced(size_t chunk, DWORD pauseMs) {
    Options o;
    o.chunk = chunk;
    o.pauseMs = pauseMs;
    return o;
  }
};

struct Graph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  std::vector<long> eventCodes;  // every event taken from the graph
  ComPtr<IBaseFilter> reader;
  ComPtr<IKvAsfReader> asf;
  ComPtr<IBaseFilter> videoDecoder, audioDecoder, vpp, app;
  ComPtr<IBaseFilter> videoRenderer, audioRenderer;
  CTestSink* videoSink = nullptr;
  CTestSink* audioSink = nullptr;
  ComPtr<CReaderCallback> callback;
  ComPtr<CByteStream> source;

  ~Graph() {
    if (control) control->Stop();
    if (asf) asf->Close();
  }

  HRESULT Connect(IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> out = FindPin(from, PINDIR_OUTPUT), in = FindPin(to, PINDIR_INPUT);
    if (!out || !in) return E_FAIL;
    return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  }

  HRESULT Build(const std::string& bytes, const Options& o) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.PutVoid());
    if (FAILED(hr)) return hr;
    graph.QueryTo(IID_IMediaControl, &control);
    graph.QueryTo(IID_IMediaEvent, &events);
    reader = Create<IBaseFilter>(CLSID_AsfReaderFilter, IID_IBaseFilter);
    if (!reader) return E_FAIL;
    reader.QueryTo(IID_IKvAsfReader, &asf);
    callback = make_com<CReaderCallback>();
    source = make_com<CByteStream>(bytes, o.chunk, o.pauseMs);
    if (o.key) asf->SetKey(o.key, 16);
    if (o.failedOpenFirst) {
      ComPtr<CByteStream> junk = make_com<CByteStream>(std::string(100, 'x'));
      asf->SetSource(junk.Get(), callback.Get());
      if (asf->Open(nullptr, nullptr) != E_FAIL) return E_UNEXPECTED;
    }
    asf->SetSource(source.Get(), callback.Get());
    if (FAILED(hr = asf->Open(nullptr, nullptr))) return hr;
    BOOL hasVideo = FALSE, hasAudio = FALSE;
    if (FAILED(hr = asf->CreatePins(&hasVideo, &hasAudio))) return hr;
    if (!hasVideo || hasAudio == o.videoOnly) return E_UNEXPECTED;
    graph->AddFilter(reader.Get(), L"reader");

    auto wrapper = [&](const CLSID& dmo, const GUID& category, ComPtr<IBaseFilter>& out) {
      HRESULT r = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, out.PutVoid());
      if (FAILED(r)) return r;
      ComPtr<IDMOWrapperFilter> init;
      if (FAILED(r = out.QueryTo(IID_IDMOWrapperFilter, &init))) return r;
      return init->Init(dmo, category);
    };
    if (FAILED(hr = wrapper(CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER, videoDecoder))) return hr;
    graph->AddFilter(videoDecoder.Get(), L"video decoder");
    if (FAILED(hr = graph->ConnectDirect(FindPin(reader.Get(), PINDIR_OUTPUT, 0).Get(),
                                         FindPin(videoDecoder.Get(), PINDIR_INPUT).Get(), nullptr)))
      return hr;
    if (o.videoOnly) return BuildVideoOnly();
    if (FAILED(hr = wrapper(CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER, audioDecoder))) return hr;
    graph->AddFilter(audioDecoder.Get(), L"audio decoder");
    if (FAILED(hr = graph->ConnectDirect(FindPin(reader.Get(), PINDIR_OUTPUT, 1).Get(),
                                         FindPin(audioDecoder.Get(), PINDIR_INPUT).Get(), nullptr)))
      return hr;
    IBaseFilter* videoTail = videoDecoder.Get();
    IBaseFilter* audioTail = audioDecoder.Get();
    if (o.postProcessors) {
      vpp = Create<IBaseFilter>(CLSID_VideoPostProcessor, IID_IBaseFilter);
      app = Create<IBaseFilter>(CLSID_AudioPostProcessor, IID_IBaseFilter);
      if (!vpp || !app) return E_FAIL;
      graph->AddFilter(vpp.Get(), L"vpp");
      graph->AddFilter(app.Get(), L"app");
      if (FAILED(hr = Connect(videoTail, vpp.Get()))) return hr;
      if (FAILED(hr = Connect(audioTail, app.Get()))) return hr;
      videoTail = vpp.Get();
      audioTail = app.Get();
    }
    if (o.realRenderers) {
      // The first of Wine's video renderers that takes the decoded pictures.
      for (const CLSID* clsid : {&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer,
                                 &CLSID_VideoRenderer}) {
        if (FAILED(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    videoRenderer.PutVoid())))
          continue;
        graph->AddFilter(videoRenderer.Get(), L"video renderer");
        if (SUCCEEDED(hr = Connect(videoTail, videoRenderer.Get()))) break;
        fprintf(stderr, "video renderer %08lx: %08lx\n", clsid->Data1, hr);
        graph->RemoveFilter(videoRenderer.Get());
        videoRenderer = nullptr;
      }
      if (!videoRenderer) return hr;
      hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            audioRenderer.PutVoid());
      if (FAILED(hr)) return hr;
      graph->AddFilter(audioRenderer.Get(), L"audio renderer");
      return Connect(audioTail, audioRenderer.Get());
    } else if (o.nullRenderers) {
      for (ComPtr<IBaseFilter>* r : {&videoRenderer, &audioRenderer}) {
        hr = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              r->PutVoid());
        if (FAILED(hr)) return hr;
      }
    } else {
      ComPtr<CTestSink> video = make_com<CTestSink>(MEDIATYPE_Video, true);
      ComPtr<CTestSink> audio = make_com<CTestSink>(MEDIATYPE_Audio, false);
      videoSink = video.Get();
      audioSink = audio.Get();
      videoRenderer = ComPtr<IBaseFilter>(video);
      audioRenderer = ComPtr<IBaseFilter>(audio);
    }
    graph->AddFilter(videoRenderer.Get(), L"video renderer");
    graph->AddFilter(audioRenderer.Get(), L"audio renderer");
    if (FAILED(hr = Connect(videoTail, videoRenderer.Get()))) return hr;
    return Connect(audioTail, audioRenderer.Get());
  }

  // The video decoder on to the post-processor and a test sink.
  HRESULT BuildVideoOnly() {
    vpp = Create<IBaseFilter>(CLSID_VideoPostProcessor, IID_IBaseFilter);
    if (!vpp) return E_FAIL;
    graph->AddFilter(vpp.Get(), L"vpp");
    HRESULT hr = Connect(videoDecoder.Get(), vpp.Get());
    if (FAILED(hr)) return hr;
    ComPtr<CTestSink> video = make_com<CTestSink>(MEDIATYPE_Video, true);
    videoSink = video.Get();
    videoRenderer = ComPtr<IBaseFilter>(video);
    graph->AddFilter(videoRenderer.Get(), L"video renderer");
    return Connect(vpp.Get(), videoRenderer.Get());
  }

  // Gives the reader a fresh source over the same bytes, opens it, empties
  // the sinks and runs the graph again from the stream's start.
  void ReplayFromStart(const std::string& bytes) {
    source = make_com<CByteStream>(bytes);
    ASSERT_EQ(asf->SetSource(source.Get(), callback.Get()), S_OK);
    ASSERT_EQ(asf->Open(nullptr, nullptr), S_OK);
    videoSink->Clear();
    audioSink->Clear();
    ASSERT_EQ(control->Run(), S_OK);
  }

  // Stalls the source at byte `at`, runs the graph and waits (at most 20 s)
  // until the reader has met the stall `reads` times.
  void RunIntoStall(size_t at, int reads) {
    source->StallAt(at);
    ASSERT_EQ(control->Run(), S_OK);
    DWORD begin = GetTickCount();
    while (source->stalledReads < reads && GetTickCount() - begin < 20000) Sleep(10);
  }

  // Both sinks saw the end of the stream.
  bool WaitEnd(DWORD ms) {
    HANDLE ends[2] = {videoSink->EndEvent(), audioSink ? audioSink->EndEvent() : nullptr};
    return WaitForMultipleObjects(audioSink ? 2 : 1, ends, TRUE, ms) == WAIT_OBJECT_0;
  }

  // Takes the graph's events until EC_COMPLETE (false after ms without it),
  // then what follows within a short while.
  bool WaitComplete(DWORD ms) {
    const DWORD begin = GetTickCount();
    DWORD completeAt = 0;
    for (;;) {
      long code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 20))) {
        events->FreeEventParams(code, p1, p2);
        eventCodes.push_back(code);
        if (code == EC_COMPLETE && !completeAt) completeAt = GetTickCount();
        continue;
      }
      if (completeAt) {
        if (GetTickCount() - completeAt > 200) return true;
      } else if (GetTickCount() - begin > ms) {
        return false;
      }
    }
  }

  // The graph ended cleanly: EC_COMPLETE and never an error abort.
  void ExpectCleanEnd() {
    EXPECT_TRUE(WaitComplete(60000)) << "no EC_COMPLETE";
    EXPECT_EQ(std::count(eventCodes.begin(), eventCodes.end(), EC_ERRORABORT), 0)
        << "error aborts seen";
  }
};

// Runs the graph until its renderers report the end of the stream.
void RunToCompletion(Graph& g) {
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(g.graph.QueryTo(IID_IMediaEvent, &events), S_OK);
  // S_FALSE: the renderers complete the change when data arrives.
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  long code = 0;
  // A bound, not a figure: a machine with two busy cores has taken more
  // than a minute to play the four seconds through real renderers.
  EXPECT_EQ(events->WaitForCompletion(180000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(OXDS().module, nullptr);
    // The DMO wrapper creates our decoders by class identifier.
    ASSERT_EQ(OXDS().registerServer(), S_OK);
    file_ = ReadAll(Media("av.asf"));
    yuv_ = ReadAll(Media("av.yuv"));
    ASSERT_EQ(yuv_.size(), kFrameBytes * kFrames);
    audioFrames_ = AdtsFrames(ReadAll(Media("tone.aac"))).size();
    ASSERT_GT(audioFrames_, 150u);
  }

  // Every picture equals ffmpeg's (YV12 holds V before U); with shown, the
  // pictures are ffmpeg's of those numbers, in order.
  void ExpectFramesBitExact(const std::vector<SinkSample>& frames, std::vector<int> shown = {}) {
    if (shown.empty())
      for (int i = 0; i < kFrames; ++i) shown.push_back(i);
    ASSERT_EQ(frames.size(), shown.size());
    const size_t y = kWidth * kHeight, c = y / 4;
    int mismatches = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
      const int i = shown[k];
      const std::string& got = frames[k].bytes;
      ASSERT_EQ(got.size(), kFrameBytes) << "frame " << i;
      const char* ref = yuv_.data() + i * kFrameBytes;
      bool same = std::memcmp(got.data(), ref, y) == 0 &&
                  std::memcmp(got.data() + y, ref + y + c, c) == 0 &&
                  std::memcmp(got.data() + y + c, ref + y, c) == 0;
      if (!same && ++mismatches < 5) ADD_FAILURE() << "frame " << i << " differs from ffmpeg's";
    }
    EXPECT_EQ(mismatches, 0);
  }

  // Builds the graph over the bytes, runs it until both sinks saw the end of
  // the stream and checks that the graph ended cleanly.
  void Play(Graph& g, const std::string& bytes, const Options& o = Options{}) {
    ASSERT_EQ(g.Build(bytes, o), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitEnd(60000));
    g.ExpectCleanEnd();
  }

  // Every picture (bit-exact) and all the audio reached the sinks.
  void ExpectEverything(Graph& g) {
    ExpectFramesBitExact(g.videoSink->Samples());
    EXPECT_EQ(g.audioSink->TotalBytes(), audioFrames_ * 4096);
  }

  void ExpectVideoTimes(const std::vector<SinkSample>& frames) {
    for (size_t i = 1; i < frames.size(); ++i) {
      ASSERT_EQ(frames[i].timeResult, S_OK);
      EXPECT_EQ(frames[i].start - frames[i - 1].start, 400000) << "frame " << i;
      EXPECT_EQ(frames[i].stop, frames[i].start + 10000);
    }
  }

  std::string file_, yuv_;
  size_t audioFrames_ = 0;
};

TEST_F(GraphTest, PlaysAFileToTheEndBitExact) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitEnd(60000));
  g.ExpectCleanEnd();
  EXPECT_TRUE(g.callback->WaitStatus(kReaderSourceEnded, 10000));
  std::vector<SinkSample> frames = g.videoSink->Samples();
  ExpectFramesBitExact(frames);
  ExpectVideoTimes(frames);
  EXPECT_EQ(g.audioSink->TotalBytes(), audioFrames_ * 4096);
  ComPtr<IVideoPostProcess> vpp;
  ASSERT_EQ(g.vpp.QueryTo(IID_IVideoPostProcess, &vpp), S_OK);
  std::vector<HRESULT> statuses = g.callback->Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), kReaderStarted), statuses.end());
  EXPECT_GE(g.callback->Signals(), 1);
  ReaderStatistics stats{};
  EXPECT_EQ(g.asf->GetStatistics(&stats), S_OK);
  EXPECT_GT(stats.packetsDemuxed, 0u);
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(g.asf->GetStatistics(&stats), S_FALSE);
}

// The reference counts of the base layer's objects through a whole run in
// Wine's graph manager: while the graph stands every pin counts on its
// filter; once the graph is released only the test's own references are
// left; once those go, every object the plug-in made (filters with their
// pins, enumerators, media objects, class factories) is gone, and so is
// every base-layer object of this program (the sinks: its module's live
// object count).
TEST_F(GraphTest, AReleasedGraphLeavesEveryFilterAndPinAtZero) {
  ASSERT_EQ(dshow::LiveObjectCount(), 0);
  ASSERT_EQ(OXDS().canUnloadNow(), S_OK);
  {
    Graph g;
    Play(g, file_);
    ASSERT_EQ(g.control->Stop(), S_OK);
    std::vector<IBaseFilter*> ours = {g.reader.Get(), g.vpp.Get(), g.app.Get(),
                                      g.videoRenderer.Get(), g.audioRenderer.Get()};
    for (IBaseFilter* filter : ours) {
      ComPtr<IEnumPins> pins;
      ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
      int count = 0;
      for (ComPtr<IPin> pin; pins->Next(1, pin.Put(), nullptr) == S_OK; ++count)
        EXPECT_EQ(RefCountOf(pin.Get()), RefCountOf(filter));
      EXPECT_GE(count, 1);
    }
    EXPECT_EQ(dshow::LiveObjectCount(), 2);  // the two sinks
    g.control = nullptr;
    g.events = nullptr;
    g.graph = nullptr;
    // The graph disconnected and let go of every filter: the test's own
    // references are all that is left (the reader's two: reader and asf).
    EXPECT_EQ(RefCountOf(g.reader.Get()), 2u);
    for (IBaseFilter* filter : {g.vpp.Get(), g.app.Get(), g.videoRenderer.Get(),
                                g.audioRenderer.Get()})
      EXPECT_EQ(RefCountOf(filter), 1u);
  }
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
  EXPECT_EQ(OXDS().canUnloadNow(), S_OK);
}

TEST_F(GraphTest, PacedStreamIntoWineNullRenderers) {
  Graph g;
  Options o;
  o.chunk = 8192;
  o.pauseMs = 20;
  o.nullRenderers = true;
  ASSERT_EQ(g.Build(file_, o), S_OK);
  ASSERT_NO_FATAL_FAILURE(RunToCompletion(g));
  EXPECT_TRUE(g.callback->WaitStatus(kReaderSourceEnded, 10000));
  EXPECT_EQ(g.control->Stop(), S_OK);
}

TEST_F(GraphTest, RunPauseStopCyclesThenPlayAgain) {
  Graph g;
  Options o;
  o.chunk = 4096;
  o.pauseMs = 5;
  ASSERT_EQ(g.Build(file_, o), S_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.control->Run(), S_OK);
    Sleep(150);
    EXPECT_EQ(g.control->Pause(), S_OK);
    Sleep(50);
    EXPECT_EQ(g.control->Run(), S_OK);
    Sleep(100);
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
  // A fresh source plays from its start again.
  ASSERT_NO_FATAL_FAILURE(g.ReplayFromStart(file_));
  ASSERT_TRUE(g.WaitEnd(60000));
  ExpectFramesBitExact(g.videoSink->Samples());
}

TEST_F(GraphTest, StalledSourceLosesNothing) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ASSERT_NO_FATAL_FAILURE(g.RunIntoStall(file_.size() / 2, 50));
  ASSERT_GE(g.source->stalledReads, 50);
  Sleep(300);
  size_t during = g.videoSink->Samples().size();
  EXPECT_GT(during, 0u);
  EXPECT_LT(during, static_cast<size_t>(kFrames));
  EXPECT_FALSE(g.callback->WaitStatus(kReaderSourceEnded, 0));
  g.source->ReleaseStall();
  ASSERT_TRUE(g.WaitEnd(60000));
  ExpectFramesBitExact(g.videoSink->Samples());
  // A stalled source is a wait, not an error.
  g.ExpectCleanEnd();
}

// The delivery threads sleep while there is nothing to do, yet what their
// idle step answers still happens: a stalled stream is reported as
// buffering, and again after a Run ended the buffering while it stays
// stalled.
TEST_F(GraphTest, StalledStreamIsReportedAsBufferingAgainAfterRun) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ASSERT_EQ(g.asf->SetBufferTarget(3000), S_OK);
  ASSERT_NO_FATAL_FAILURE(g.RunIntoStall(file_.size() / 2, 20));
  auto on = [](int type, int flags) { return type == 0 && (flags & 1) != 0; };
  auto off = [](int type, int flags) { return type == 0 && (flags & 1) == 0; };
  size_t at = g.callback->WaitRequest(on, 0, 20000);
  ASSERT_NE(at, SIZE_MAX) << "the stall was never reported as buffering";
  // Run ends the buffering; the stream is still stalled, so it starts again.
  ASSERT_EQ(g.control->Pause(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  at = g.callback->WaitRequest(off, at + 1, 20000);
  ASSERT_NE(at, SIZE_MAX) << "Run did not end the buffering";
  EXPECT_NE(g.callback->WaitRequest(on, at + 1, 20000), SIZE_MAX)
      << "the still stalled stream was not reported as buffering again";
  g.source->ReleaseStall();
  ASSERT_TRUE(g.WaitEnd(60000));
  ExpectFramesBitExact(g.videoSink->Samples());
}

TEST_F(GraphTest, StopWhileStalledReturns) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ASSERT_NO_FATAL_FAILURE(g.RunIntoStall(file_.size() / 3, 20));
  DWORD begin = GetTickCount();
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - begin, 5000u);
}

TEST_F(GraphTest, FlushAroundAReconnection) {
  Graph g;
  Options o;
  o.chunk = 4096;
  o.pauseMs = 10;
  ASSERT_EQ(g.Build(file_, o), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  Sleep(300);
  EXPECT_EQ(g.asf->Flush(TRUE), S_OK);
  EXPECT_EQ(g.asf->Flush(FALSE), S_OK);
  EXPECT_GE(g.videoSink->BeginFlushes(), 1);
  EXPECT_GE(g.audioSink->BeginFlushes(), 1);
  // The flush's end passes the post-processors too.
  EXPECT_EQ(g.videoSink->EndFlushes(), g.videoSink->BeginFlushes());
  EXPECT_EQ(g.audioSink->EndFlushes(), g.audioSink->BeginFlushes());
  // The host's end-flush on a stop, with no flush begun, goes no further.
  ComPtr<IVideoPostProcess> vpp;
  ASSERT_EQ(g.vpp.QueryTo(IID_IVideoPostProcess, &vpp), S_OK);
  EXPECT_EQ(vpp->EndFlush(), S_OK);
  EXPECT_EQ(g.videoSink->EndFlushes(), g.videoSink->BeginFlushes());
  // Playback goes on to the end after the flush.
  ASSERT_TRUE(g.WaitEnd(60000));
  EXPECT_GT(g.videoSink->Samples().size(), 0u);
}

// The allocator the decoder's output fills, as the graph connected it (the
// post-processor's input hands it out): it lends what it has, a GetBuffer
// with nothing free waits until a sample comes home (and gets that one) or
// the allocator is decommitted, and a decommitted allocator keeps its
// memory for the samples still out.
TEST_F(GraphTest, TheDecodersAllocatorLendsWaitsAndWakes) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(FindPin(g.vpp.Get(), PINDIR_INPUT).QueryTo(IID_IMemInputPin, &input), S_OK);
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(input->GetAllocator(alloc.Put()), S_OK);
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(alloc->GetProperties(&props), S_OK);
  ASSERT_GE(props.cBuffers, 1);
  ASSERT_GE(props.cbBuffer, kWidth * kHeight * 3 / 2);

  ComPtr<IMediaSample> none;
  EXPECT_EQ(alloc->GetBuffer(none.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(alloc->Commit(), S_OK);
  std::vector<ComPtr<IMediaSample>> taken(static_cast<size_t>(props.cBuffers));
  for (ComPtr<IMediaSample>& sample : taken) {
    ASSERT_EQ(alloc->GetBuffer(sample.Put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), props.cbBuffer);
  }
  EXPECT_EQ(alloc->GetBuffer(none.Put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  ALLOCATOR_PROPERTIES actual{};
  EXPECT_EQ(alloc->SetProperties(&props, &actual), VFW_E_ALREADY_COMMITTED);

  // A waiting GetBuffer: the sample that comes home is the one it gets,
  // with none of what its last user set.
  struct Wait {
    IMemAllocator* alloc;
    IMediaSample* got = nullptr;
    HRESULT hr = E_PENDING;
    static DWORD WINAPI Run(void* p) {
      auto* w = static_cast<Wait*>(p);
      w->hr = w->alloc->GetBuffer(&w->got, nullptr, nullptr, 0);
      return 0;
    }
  };
  Wait first{alloc.Get()};
  UniqueHandle waiter(CreateThread(nullptr, 0, &Wait::Run, &first, 0, nullptr));
  ASSERT_TRUE(waiter);
  IMediaSample* const home = taken.back().Get();
  REFERENCE_TIME start = 10, stop = 20;
  ASSERT_EQ(home->SetTime(&start, &stop), S_OK);
  ASSERT_EQ(home->SetSyncPoint(TRUE), S_OK);
  ASSERT_EQ(home->SetDiscontinuity(TRUE), S_OK);
  taken.back() = nullptr;
  ASSERT_EQ(WaitForSingleObject(waiter, 30000), WAIT_OBJECT_0);
  ASSERT_EQ(first.hr, S_OK);
  taken.back() = ComPtr<IMediaSample>::Adopt(first.got);
  EXPECT_EQ(first.got, home);
  EXPECT_EQ(first.got->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(first.got->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(first.got->IsDiscontinuity(), S_FALSE);

  // A decommit ends a waiting GetBuffer; the samples still out keep their
  // memory until they come home, and only then may the sizes change.
  Wait second{alloc.Get()};
  waiter.Reset(CreateThread(nullptr, 0, &Wait::Run, &second, 0, nullptr));
  ASSERT_TRUE(waiter);
  ASSERT_EQ(alloc->Decommit(), S_OK);
  ASSERT_EQ(WaitForSingleObject(waiter, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(second.hr, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(second.got, nullptr);
  BYTE* bytes = nullptr;
  ASSERT_EQ(taken.front()->GetPointer(&bytes), S_OK);
  std::memset(bytes, 0x5A, static_cast<size_t>(props.cbBuffer));
  EXPECT_EQ(alloc->SetProperties(&props, &actual), VFW_E_BUFFERS_OUTSTANDING);
  taken.clear();
  EXPECT_EQ(alloc->SetProperties(&props, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, props.cBuffers);
  EXPECT_EQ(actual.cbBuffer, props.cbBuffer);

  // The graph commits it again and plays through it.
  ASSERT_NO_FATAL_FAILURE(RunToCompletion(g));
  EXPECT_EQ(g.videoSink->Samples().size(), static_cast<size_t>(kFrames));
}

// The host ends a flush of the video post-processor on every stop, with no
// flush begun. Wine's renderers hold their streaming lock while a frame
// waits for its time on the clock, so an end-flush reaching them then waits
// with it: here a minute (the frames are stamped a minute late), in a graph
// that was between pause and run, for ever.
TEST_F(GraphTest, TheHostsStopFlushDoesNotWaitForAFrameOnTheClock) {
  Graph g;
  Options o;
  o.nullRenderers = true;
  ASSERT_EQ(g.Build(file_, o), S_OK);
  ComPtr<IVideoPostProcess> vpp;
  ASSERT_EQ(g.vpp.QueryTo(IID_IVideoPostProcess, &vpp), S_OK);
  ASSERT_EQ(vpp->SetRate(1.0, 60 * 10000000, 0), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  OAFilterState state = State_Stopped;
  ASSERT_EQ(g.control->GetState(20000, &state), S_OK);
  ASSERT_EQ(state, State_Running);
  Sleep(500);  // the video renderer waits with its first frame
  UniqueHandle thread(CreateThread(
      nullptr, 0, [](void* p) -> DWORD { return static_cast<IVideoPostProcess*>(p)->EndFlush(); },
      vpp.Get(), 0, nullptr));
  ASSERT_TRUE(thread);
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  const DWORD begin = GetTickCount();
  EXPECT_EQ(g.control->Stop(), S_OK);  // (which also lets a waiting end-flush go)
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(ended) << "the end-flush waited for the renderer's frame";
  EXPECT_LT(GetTickCount() - begin, 10000u) << "the stop waited for the renderer's frame";
  DWORD result = E_FAIL;
  GetExitCodeThread(thread, &result);
  EXPECT_EQ(static_cast<HRESULT>(result), S_OK);
}

TEST_F(GraphTest, MidStreamHeaderIsReportedAndPlayed) {
  Graph g;
  ASSERT_EQ(g.Build(ReadAll(Media("live.asf")), Options{}), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitEnd(60000));
  EXPECT_TRUE(g.callback->WaitStatus(kReaderNewHeader, 0));
  EXPECT_EQ(g.videoSink->Samples().size(), 100u);
  g.ExpectCleanEnd();
}

TEST_F(GraphTest, EncipheredSamplesNeedTheKey) {
  const BYTE key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  asf::test::Bytes clear(file_.begin(), file_.end());
  asf::test::Bytes enciphered = asf::test::EncipherAsf(clear, key);
  ASSERT_EQ(enciphered.size(), clear.size());
  std::string bytes(enciphered.begin(), enciphered.end());
  {
    Graph g;
    Options o;
    o.key = key;
    ASSERT_EQ(g.Build(bytes, o), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitEnd(60000));
    ExpectFramesBitExact(g.videoSink->Samples());
    EXPECT_EQ(g.audioSink->TotalBytes(), audioFrames_ * 4096);
  }
  {
    // Without the key key frames and audio are garbage to the decoders.
    Graph g;
    ASSERT_EQ(g.Build(bytes, Options{}), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitEnd(60000));
    EXPECT_LT(g.videoSink->Samples().size(), static_cast<size_t>(kFrames));
    EXPECT_LT(g.audioSink->TotalBytes(), audioFrames_ * 4096 / 2);
  }
}

// A finished file whose index after the data spans several packets (a long
// recording): played to its end, every sample delivered, a clean end.
TEST_F(GraphTest, FileWithALongIndexPlaysToItsEnd) {
  const std::string file = ReadAll(Media("long-index.asf"));
  ASSERT_GT(file.size(), file_.size() + 10 * 3200);  // the index is many packets long
  Graph g;
  ASSERT_NO_FATAL_FAILURE(Play(g, file));
  EXPECT_TRUE(g.callback->WaitStatus(kReaderSourceEnded, 10000));
  ExpectEverything(g);
}

// A live source that hands over a few hundred bytes per read: the header
// arrives in pieces (Open waits for it) and each short read is a wait.
TEST_F(GraphTest, LiveSourceWithShortReads) {
  Graph g;
  ASSERT_NO_FATAL_FAILURE(Play(g, file_, Options::Paced(333, 0)));
  ExpectEverything(g);
}

// One corrupt packet in the middle of a pulled file: skipped, playback goes
// on to the end.
TEST_F(GraphTest, CorruptPacketInPullModeIsSkipped) {
  std::string file = file_;
  const size_t headerLength = static_cast<size_t>(asf::Le64(reinterpret_cast<const uint8_t*>(file.data()) + 16)) + 50;
  const size_t packets = (file.size() - headerLength) / 3200;
  file[headerLength + packets / 2 * 3200] = static_cast<char>(0x81);
  Graph g;
  ASSERT_NO_FATAL_FAILURE(Play(g, file));
  EXPECT_TRUE(g.callback->WaitStatus(kReaderSourceEnded, 10000));
  std::vector<SinkSample> frames = g.videoSink->Samples();
  const size_t audioBytes = g.audioSink->TotalBytes();
  // What the packet carried is lost (video until its next key frame), the
  // rest is there up to the last picture.
  EXPECT_TRUE(frames.size() < static_cast<size_t>(kFrames) || audioBytes < audioFrames_ * 4096);
  EXPECT_GE(frames.size(), static_cast<size_t>(kFrames - 30));
  EXPECT_GE(audioBytes, audioFrames_ * 4096 * 9 / 10);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(std::memcmp(frames.back().bytes.data(), yuv_.data() + (kFrames - 1) * kFrameBytes, kWidth * kHeight), 0);
}

// Media objects whose size no sample can take (0xFFFFFFF0, as a faulty box
// may send) are dropped. A stream ends with the reader's error, named in
// the log, once its objects are refused and nothing of it was delivered for
// two seconds of the stream: from its start (also with pictures only, where
// after a refused key frame the pictures up to the next one are dropped
// without being refused), or after it played (its own error). Refusals
// that leave anything to deliver within the wait never end it: a few
// objects among good ones (the first of both streams among them, before
// anything was delivered), a shorter run of nothing but refused objects,
// a refused key frame of a stream of pictures only.
TEST_F(GraphTest, RefusedObjectsEndTheStreamOnlyWhenNothingOfItPlaysForTheWait) {
  using asf::test::SetObjectSizes;
  constexpr uint32_t kNoSampleTakes = 0xFFFFFFF0;
  const std::string videoOnly = ReadAll(Media("video.asf"));
  // Pictures are 40 ms apart with a key frame every 25, sound frames 21.3 ms.
  struct Case {
    const char* name;
    bool videoOnly;
    std::function<bool(bool video, size_t index)> refused;
    HRESULT end;  // the reader's status at the end
  };
  const Case cases[] = {
      {"every object refused", false, [](bool, size_t) { return true; }, kReaderObjectsRefused},
      {"pictures only, every one refused", true, [](bool, size_t) { return true; }, kReaderObjectsRefused},
      {"every object refused from the second second on", false,
       [](bool video, size_t i) { return i >= (video ? 25u : 47u); }, kReaderObjectsRefusedLater},
      {"pictures only, every one refused from the second second on", true,
       [](bool, size_t i) { return i >= 25; }, kReaderObjectsRefusedLater},
      {"a few objects refused among good ones", false,
       [](bool, size_t i) { return i < 3 || i % 16 == 0; }, kReaderSourceEnded},
      {"every object refused for a second and a half", false,
       [](bool video, size_t i) { return video ? i >= 25 && i < 62 : i >= 47 && i < 117; },
       kReaderSourceEnded},
      {"pictures only, one key frame refused", true, [](bool, size_t i) { return i == 25; },
       kReaderSourceEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& source = c.videoOnly ? videoOnly : file_;
    // Audio is stream 1 and video stream 2; alone, video is stream 1.
    const asf::test::Bytes bytes = SetObjectSizes(
        asf::test::Bytes(source.begin(), source.end()), kNoSampleTakes,
        [&](unsigned stream, size_t index) { return c.refused(c.videoOnly || stream == 2, index); });
    // The pictures shown: after a refused one, from the next key frame on.
    std::vector<int> shown;
    bool lost = false;
    for (int i = 0; i < kFrames; ++i) {
      if (i % 25 == 0) lost = false;
      if (c.refused(true, static_cast<size_t>(i))) lost = true;
      if (!lost) shown.push_back(i);
    }
    size_t refusedSound = 0;
    for (size_t i = 0; i < audioFrames_; ++i) refusedSound += c.refused(false, i);
    ComPtr<ox::test::TextLog> log = make_com<ox::test::TextLog>();
    Graph g;
    Options options = Options::Paced(4096, 10);
    options.videoOnly = c.videoOnly;
    ASSERT_EQ(g.Build(std::string(bytes.begin(), bytes.end()), options), S_OK);
    ASSERT_EQ(g.asf->SetLogSink(log.Get()), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.callback->WaitStatus(c.end, 60000));
    // The pins end their streams.
    ASSERT_TRUE(g.WaitEnd(60000));
    const std::vector<HRESULT> statuses = g.callback->Statuses();
    const std::vector<SinkSample> frames = g.videoSink->Samples();
    for (HRESULT code : {kReaderObjectsRefused, kReaderObjectsRefusedLater, kReaderSourceEnded})
      EXPECT_EQ(std::count(statuses.begin(), statuses.end(), code), code == c.end ? 1 : 0) << std::hex << code;
    if (c.end == kReaderSourceEnded) {
      // Played to the end, but for what was refused.
      ExpectFramesBitExact(frames, shown);
      if (!c.videoOnly) EXPECT_EQ(g.audioSink->TotalBytes(), (audioFrames_ - refusedSound) * 4096);
      EXPECT_EQ(log->Text().find("media objects refused for their size"), std::string::npos) << log->Text();
    } else {
      // Ended before the file's end (it was never reached), with what was
      // delivered before the refusals (the pins may drop the last ones
      // queued when the reader ends).
      const bool played = c.end == kReaderObjectsRefusedLater;
      ASSERT_LE(frames.size(), played ? 25u : 0u);
      if (played) EXPECT_GT(frames.size(), 0u);
      if (!frames.empty())
        ExpectFramesBitExact(frames, std::vector<int>(shown.begin(), shown.begin() + frames.size()));
      if (!c.videoOnly) EXPECT_EQ(g.audioSink->TotalBytes() == 0, !played);
      const std::string text = log->Text();
      EXPECT_NE(text.find("No sample delivered for 2"), std::string::npos) << text;
      EXPECT_NE(text.find(" media objects refused for their size (the last one 4294967280 bytes"), std::string::npos)
          << text;
      EXPECT_NE(text.find(played ? "the stream no longer plays" : "nothing of the stream can play"), std::string::npos)
          << text;
    }
    EXPECT_EQ(g.control->Stop(), S_OK);
    ASSERT_EQ(g.asf->SetLogSink(nullptr), S_OK);
  }
}

// Open while the graph is paused or running would replace the
// demultiplexer under the worker and the pins' threads: refused.
TEST_F(GraphTest, OpenWhileStreamingIsRefused) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options::Paced(4096, 2)), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  EXPECT_EQ(g.asf->Open(nullptr, nullptr), VFW_E_NOT_STOPPED);
  ASSERT_EQ(g.control->Run(), S_OK);
  Sleep(100);
  EXPECT_EQ(g.asf->Open(nullptr, nullptr), VFW_E_NOT_STOPPED);
  ASSERT_TRUE(g.WaitEnd(60000));
  g.ExpectCleanEnd();
  ExpectFramesBitExact(g.videoSink->Samples());
}

// A failed first Open keeps the stream key: the retry without SetKey
// deciphers.
TEST_F(GraphTest, KeySurvivesAFailedOpen) {
  const BYTE key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                        0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  asf::test::Bytes enciphered =
      asf::test::EncipherAsf(asf::test::Bytes(file_.begin(), file_.end()), key);
  Graph g;
  Options o;
  o.key = key;
  o.failedOpenFirst = true;
  ASSERT_NO_FATAL_FAILURE(Play(g, std::string(enciphered.begin(), enciphered.end()), o));
  ExpectEverything(g);
}

// A seek sent into the graph through the post-processor's position
// pass-through reaches the reader, which has no seeking: refused without
// harm to the playback.
TEST_F(GraphTest, SeekThroughThePassThroughIsRefusedByTheReader) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options::Paced(4096, 2)), S_OK);
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(FindPin(g.vpp.Get(), PINDIR_OUTPUT).QueryTo(IID_IMediaSeeking, &seeking), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  Sleep(100);
  LONGLONG position = 10000000, stop = 0;
  EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, &stop,
                                  AM_SEEKING_NoPositioning),
            E_NOTIMPL);
  EXPECT_EQ(seeking->GetCurrentPosition(&position), E_NOTIMPL);
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(&caps), E_NOTIMPL);
  ASSERT_TRUE(g.WaitEnd(60000));
  g.ExpectCleanEnd();
  ExpectFramesBitExact(g.videoSink->Samples());
}

// The reader with only an audio stream, straight into a test sink.
struct AudioOnlyGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IBaseFilter> reader;
  ComPtr<IKvAsfReader> asf;
  ComPtr<CReaderCallback> callback;
  ComPtr<CByteStream> source;
  ComPtr<IBaseFilter> renderer;
  CTestSink* sink = nullptr;

  ~AudioOnlyGraph() {
    if (control) control->Stop();
    if (asf) asf->Close();
  }

  // A stream of the objects (stream 1) in packets of packetSize bytes.
  static std::string Stream(const std::vector<asf::test::BuilderObject>& objects,
                            uint32_t packetSize) {
    using namespace asf::test;
    BuilderHeader header;
    header.packetSize = packetSize;
    header.streams.push_back({1, asf::kAudioMediaGuid, AudioTypeData(), {}});
    Bytes stream = BuildHeader(header);
    Bytes packets = PackObjects(objects, header.packetSize);
    stream.insert(stream.end(), packets.begin(), packets.end());
    return std::string(stream.begin(), stream.end());
  }

  void Build(const std::string& bytes) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGraphBuilder, graph.PutVoid()),
              S_OK);
    reader = Create<IBaseFilter>(CLSID_AsfReaderFilter, IID_IBaseFilter);
    ASSERT_EQ(reader.QueryTo(IID_IKvAsfReader, &asf), S_OK);
    callback = make_com<CReaderCallback>();
    source = make_com<CByteStream>(bytes);
    ASSERT_EQ(asf->SetSource(source.Get(), callback.Get()), S_OK);
    ASSERT_EQ(asf->Open(nullptr, nullptr), S_OK);
    BOOL hasVideo = TRUE, hasAudio = FALSE;
    ASSERT_EQ(asf->CreatePins(&hasVideo, &hasAudio), S_OK);
    ASSERT_FALSE(hasVideo);
    ASSERT_TRUE(hasAudio);
    sink = new CTestSink(MEDIATYPE_Audio, true);
    renderer = ComPtr<IBaseFilter>::Adopt(sink);
    graph->AddFilter(reader.Get(), L"reader");
    graph->AddFilter(renderer.Get(), L"audio renderer");
    ASSERT_EQ(graph->ConnectDirect(FindPin(reader.Get(), PINDIR_OUTPUT).Get(),
                                   FindPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    ASSERT_EQ(graph.QueryTo(IID_IMediaControl, &control), S_OK);
  }
};

// An audio-only stream whose objects are larger than the audio pin's lent
// buffers (several frames in one object): every object reaches the
// renderer, in order.
TEST_F(GraphTest, AudioOnlyStreamDeliversObjectsLargerThanTheLentBuffers) {
  using namespace asf::test;
  std::vector<BuilderObject> objects;
  for (int i = 0; i < 60; ++i) {
    objects.push_back({1, false, uint32_t(3100 + 40 * i), Pattern(i % 2 ? 900 : 3000 + i, i)});
  }
  AudioOnlyGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(AudioOnlyGraph::Stream(objects, 3200)));
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_EQ(WaitForSingleObject(g.sink->EndEvent(), 60000), WAIT_OBJECT_0);
  std::vector<SinkSample> got = g.sink->Samples();
  ASSERT_EQ(got.size(), objects.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bytes, std::string(objects[i].data.begin(), objects[i].data.end())) << i;
  }
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(g.asf->Close(), S_OK);
}

// The fill the reader reports while its source runs ahead of the delivery
// (the whole stream is at hand; the audio thread sends a sample a
// millisecond): the audio pin's 300 buffers of one AAC frame (21.3 ms) hold
// 6.4 s at most. A reader whose pool ran dry holds all it can and reports
// itself full (100) even when the target is more than the pool holds; with
// a target the pool can reach the computed fill stands as it is, beyond
// 100; a stream shorter than the pool never fills it.
TEST_F(GraphTest, AReaderThatHoldsAllItsBuffersReportsItselfFull) {
  using namespace asf::test;
  struct Case {
    int frames;
    UINT32 targetMs;
    int lowestPeak, highestPeak;  // the bounds of the largest fill reported
  };
  const Case cases[] = {
      {900, 10000, 100, 100},     // 6.4 s of 10 s: full all the same
      {900, 2000, 200, 320},      // 6.4 s of 2 s: as computed
      {250, 10000, 1, 99},        // 5.3 s at most, and the pool never runs dry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, target " << c.targetMs << " ms");
    std::vector<BuilderObject> objects;
    for (int i = 0; i < c.frames; ++i)
      objects.push_back({1, false, uint32_t(3100 + i * 64 / 3), Pattern(300 + i % 40, i)});
    AudioOnlyGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(AudioOnlyGraph::Stream(objects, 3200)));
    ASSERT_EQ(g.asf->SetBufferTarget(c.targetMs), S_OK);
    ASSERT_EQ(g.asf->SetFillReporting(1), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_EQ(WaitForSingleObject(g.sink->EndEvent(), 60000), WAIT_OBJECT_0);
    ASSERT_EQ(g.sink->Samples().size(), objects.size());
    int peak = -1;
    size_t fills = 0;
    for (const auto& [type, value] : g.callback->Requests()) {
      if (type != 1) continue;
      ++fills;
      peak = std::max(peak, value);
    }
    EXPECT_EQ(fills, objects.size());  // one a delivery
    EXPECT_GE(peak, c.lowestPeak);
    EXPECT_LE(peak, c.highestPeak);
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
}

TEST_F(GraphTest, AudioAtHalfRateDoublesAndShiftsTime) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ComPtr<IAudioPostProcess> app;
  ASSERT_EQ(g.app.QueryTo(IID_IAudioPostProcess, &app), S_OK);
  REFERENCE_TIME shift = -1;
  EXPECT_EQ(app->SetRate(0.25, &shift), S_OK);  // held to 0.5
  EXPECT_EQ(shift, 0);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitEnd(60000));
  double ratio = static_cast<double>(g.audioSink->TotalBytes()) / (audioFrames_ * 4096.0);
  EXPECT_NEAR(ratio, 2.0, 0.05);
  EXPECT_EQ(app->SetRate(0.5, &shift), S_OK);
  EXPECT_NEAR(static_cast<double>(shift), 4.0e7, 0.2e7);  // about the stream's 4 s
  // Stop puts the rate and the engine's tempo back to 1.0: the next run
  // plays at normal speed.
  ASSERT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(app->SetRate(3.0, &shift), S_OK);  // held to 2.0
  EXPECT_EQ(shift, 0);
  ASSERT_EQ(g.control->Stop(), S_OK);
}

TEST_F(GraphTest, AStopSetsTheEngineBackToNormalSpeed) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ComPtr<IAudioPostProcess> app;
  ASSERT_EQ(g.app.QueryTo(IID_IAudioPostProcess, &app), S_OK);
  ASSERT_EQ(app->SetRate(0.5, nullptr), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  Sleep(200);
  ASSERT_EQ(g.control->Stop(), S_OK);
  ASSERT_NO_FATAL_FAILURE(g.ReplayFromStart(file_));
  ASSERT_TRUE(g.WaitEnd(60000));
  EXPECT_EQ(g.audioSink->TotalBytes(), audioFrames_ * 4096);
}

TEST_F(GraphTest, SlowVideoWithoutAClockIsNotHeldForever) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(g.graph.QueryTo(IID_IMediaFilter, &filter), S_OK);
  ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
  ComPtr<IVideoPostProcess> vpp;
  ASSERT_EQ(g.vpp.QueryTo(IID_IVideoPostProcess, &vpp), S_OK);
  ASSERT_EQ(vpp->SetRate(0.5, 0, 0), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitEnd(60000));
  EXPECT_EQ(g.videoSink->Samples().size(), static_cast<size_t>(kFrames));
}

class CRequest final : public ComObject<CRequest, IPositionRequest> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CRequest, IPositionRequest>(IID_IUnknown)};
  explicit CRequest(REFERENCE_TIME t) : time_(t) {}
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* out) override {
    *out = time_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Complete(HRESULT result) override {
    result_ = result;
    return S_OK;
  }
  std::atomic<HRESULT> result_{S_FALSE};

 private:
  REFERENCE_TIME time_;
};

TEST_F(GraphTest, PositionRequestsCompleteOrAbort) {
  Graph g;
  ASSERT_EQ(g.Build(file_, Options{}), S_OK);
  ComPtr<CRequest> soon = make_com<CRequest>(10000000);
  ComPtr<CRequest> never = make_com<CRequest>(1000000000);
  EXPECT_EQ(g.asf->QueuePositionRequest(nullptr), E_INVALIDARG);
  ASSERT_EQ(g.asf->QueuePositionRequest(soon.Get()), S_OK);
  ASSERT_EQ(g.asf->QueuePositionRequest(never.Get()), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitEnd(60000));
  EXPECT_EQ(soon->result_.load(), S_OK);
  EXPECT_EQ(never->result_.load(), S_FALSE);
  REFERENCE_TIME position = 0;
  EXPECT_EQ(g.asf->GetPosition(&position), S_OK);
  EXPECT_GT(position, 30000000);
  ASSERT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(never->result_.load(), E_ABORT);
}

// Wine's real renderers on a display (Xvfb) with a null sound device: run by
// run_with_display.sh, which sets OX_RENDER.
TEST_F(GraphTest, RealRenderersPlayTheGraph) {
  if (ox::test::Env("OX_RENDER").empty()) GTEST_SKIP() << "needs a display (run_with_display.sh)";
  Graph g;
  Options o;
  o.realRenderers = true;
  ASSERT_EQ(g.Build(file_, o), S_OK);
  ASSERT_NO_FATAL_FAILURE(RunToCompletion(g));
  // A picture is on show, at the stream's size.
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  ComPtr<IBasicVideo> video;
  ASSERT_EQ(g.graph.QueryTo(IID_IBasicVideo, &video), S_OK);
  // Room for the largest image (Wine wants the buffer on the first call).
  long size = static_cast<long>(sizeof(BITMAPINFOHEADER) + kWidth * kHeight * 4);
  std::vector<long> image((size + 3) / 4);
  ASSERT_EQ(video->GetCurrentImage(&size, image.data()), S_OK);
  const auto* bih = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  ASSERT_EQ(bih->biWidth, kWidth);
  ASSERT_EQ(std::abs(bih->biHeight), kHeight);
  // The bytes Wine's renderer reads back from its surface under Xvfb are not
  // the picture it presents (they match none of the decoded frames), so the
  // picture itself is compared in the headless tests, bit for bit.
  EXPECT_EQ(g.control->Stop(), S_OK);
}

}  // namespace
}  // namespace ox::oxds::test
