// The renderer seam of the player's tests: Wine's Sample Grabber stands in
// for each renderer (it records what reaches it) with Wine's Null Renderer
// behind it, and a pinless filter gives the graph's audio a volume that can
// be made to fail like a lost sound device. Installed for the lifetime of a
// CGrabberRenderers. The video grabber can also carry a VMR-9's picture
// values that the renderer refuses, and a pinless filter can keep the
// graph's state changes from completing.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/playback/graph/asf_player.h"
#include "framework/com/com.h"
#include "framework/dshow/dshow_base.h"
#include "framework/handle/handle.h"

namespace ox::test {

inline constexpr CLSID kClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
inline constexpr CLSID kClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// What one kind of renderer received. A member of CGrabberRenderers, which
// owns its lifetime: a fixed count.
class CGrabberRecord final : public IUnknown {
 public:
  explicit CGrabberRecord(bool keepBytes) : keepBytes_(keepBytes) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  void Add(const BYTE* data, long length);
  std::vector<std::string> Samples();
  size_t Count();
  uint64_t TotalBytes();
  // GetTickCount of the first sample (0: none yet).
  DWORD FirstTick() const { return firstTick_.load(); }
  void Clear();

 private:
  bool keepBytes_;
  std::mutex lock_;
  std::vector<std::string> samples_;
  size_t count_ = 0;
  uint64_t bytes_ = 0;
  std::atomic<DWORD> firstTick_{0};
  ComPtr<IUnknown> callback_;
  friend class CGrabberRenderers;
};

class CGrabberRenderers : public IPlayerRendererFactory {
 public:
  // keepVideo: keep every picture's bytes (not only count them).
  explicit CGrabberRenderers(bool keepVideo = true);
  ~CGrabberRenderers();

  HRESULT CreateVideoRenderer(const CLSID& wanted, IBaseFilter** out) override;
  HRESULT CreateAudioRenderer(const CLSID& wanted, IBaseFilter** out) override;
  void OnPathRendered(IGraphBuilder* graph, IBaseFilter* renderer, bool video) override;

  CGrabberRecord video{true};
  CGrabberRecord audio{false};
  // The next audio renderers asked for fail (no sound device).
  std::atomic<int> audioFailures{0};
  std::atomic<int> audioCreated{0};
  // The volume of the graph's audio (hundredths of dB); while deviceLost,
  // every volume change fails.
  std::atomic<long> volume{0};
  std::atomic<bool> deviceLost{false};
  std::atomic<int> volumeSets{0};
  // Video renderers made while this is not kMixerNone also answer for the
  // picture values of a VMR-9 (IVMRMixerControl9, the grabber aggregated
  // into one object with it) and refuse them: kMixerRefusesRange fails
  // every GetProcAmpControlRange (E_NOTIMPL), kMixerRefusesSet every
  // SetProcAmpControl (E_FAIL).
  enum MixerRefusal : int { kMixerNone, kMixerRefusesRange, kMixerRefusesSet };
  std::atomic<int> mixerRefusal{kMixerNone};
  // Calls that reached those picture values.
  std::atomic<int> mixerCalls{0};
  // While set, the mixing renderers (VMR-9, Video Renderer Default) are made
  // and added but refuse every video type at connect, as every VMR does
  // under Wine with Direct3D's GDI renderer; how many were made.
  std::atomic<bool> mixersRefuseConnect{false};
  std::atomic<int> refusingMixersMade{0};

 private:
  HRESULT MakeGrabber(CGrabberRecord* record, const GUID& major, IBaseFilter** out);
  IPlayerRendererFactory* previous_;
};

// A filter without pins that never completes a change to paused or running
// until Finish: its GetState waits out the time it is given and answers
// VFW_S_STATE_INTERMEDIATE (a renderer waiting for a sample that does not
// come). Stopping completes at once.
class CStallingFilter final : public ComObject<CStallingFilter, dshow::CBaseFilter> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CStallingFilter, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CStallingFilter, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CStallingFilter, IBaseFilter>(IID_IPersist),
  };

  CStallingFilter();
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  int PinCount() override { return 0; }
  dshow::CBasePin* GetPin(int) override { return nullptr; }
  // Every state change completes from now on.
  void Finish() { SetEvent(finished_); }
  // Called at the first poll that found the change incomplete (the
  // polling thread).
  std::function<void()> onFirstStall;
  std::atomic<int> stalledPolls{0};

 private:
  ~CStallingFilter() override;
  UniqueHandle finished_;
};

}  // namespace ox::test
