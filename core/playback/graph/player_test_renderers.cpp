/*
 * Puts recording filters where the player's graph would have its renderers, and lets a test make
 * them fail on demand. CGrabberRenderers registers itself as the renderer factory; MakeGrabber
 * builds a sample grabber whose callback copies or counts each sample in a CGrabberRecord, and
 * OnPathRendered then closes the path with a sink and adds the volume filter. The switches and
 * counters sit in CGrabberRenderers as atomics, which the filters reach through plain pointers, so
 * it has to outlive the graphs built with it. CStallingFilter stands apart and holds up state
 * changes.
 */
#include "core/playback/graph/player_test_renderers.h"

#include <qedit.h>
#include <d3d9.h>
#include <vmr9.h>

#include "core/playback/graph/graph_utils.h"
#include "framework/dshow/dshow_base.h"

namespace ox::test {
namespace {

constexpr IID kIidSampleGrabber = {
    0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
constexpr IID kIidSampleGrabberCB = {
    0x0579154A, 0x2B53, 0x4994, {0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85}};
// Handed to the filter's base constructor only; the object is made with make_com, so the class
// needs no registration.
constexpr CLSID kClsidVolumeFilter = {
    0x3C1B5D7E, 0x52A4, 0x4E0B, {0x9D, 0x61, 0x0E, 0x7F, 0x2A, 0x84, 0x1C, 0x33}};
constexpr CLSID kClsidStallingFilter = {
    0x8E2F6A41, 0x0C57, 0x4D3B, {0xA6, 0x19, 0x54, 0xC2, 0x7B, 0x90, 0x3E, 0x12}};

// The grabber's callback: every sample's bytes to the record.
class CGrabberCallback final : public ComObject<CGrabberCallback, ISampleGrabberCB> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CGrabberCallback, ISampleGrabberCB>(kIidSampleGrabberCB)};
  explicit CGrabberCallback(CGrabberRecord* record) : record_(record) {}
  // A sample whose buffer cannot be had is left out of the record, and S_OK is answered all the
  // same.
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data))) record_->Add(data, sample->GetActualDataLength());
    return S_OK;
  }
  // Not the path in use: MakeGrabber registers the callback with 0, which selects SampleCB.
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }

 private:
  // Not owned: the record holds this callback, and it must still exist when the last sample is
  // delivered.
  CGrabberRecord* record_;
};

// A filter without pins whose only part is the graph's audio volume.
class CVolumeFilter final : public ComObject<CVolumeFilter, dshow::CBaseFilter, IBasicAudio> {
 public:
  // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer answers all three
  // ids.
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CVolumeFilter, IBaseFilter>(IID_IBaseFilter),
      QiEntryOf<CVolumeFilter, IBaseFilter>(IID_IMediaFilter),
      QiEntryOf<CVolumeFilter, IBaseFilter>(IID_IPersist),
      QiEntryOf<CVolumeFilter, IBasicAudio>(IID_IBasicAudio),
  };
  explicit CVolumeFilter(CGrabberRenderers* owner) : ComObject(kClsidVolumeFilter), owner_(owner) {}
  int PinCount() override { return 0; }
  dshow::CBasePin* GetPin(int) override { return nullptr; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // The range of the platform's renderers: -10000..0.
  HRESULT STDMETHODCALLTYPE put_Volume(long v) override {
    // Counted before the checks, so refused and out-of-range sets show in volumeSets too, while
    // volume keeps the last accepted value.
    ++owner_->volumeSets;
    if (owner_->deviceLost) return E_FAIL;
    if (v < -10000 || v > 0) return E_INVALIDARG;
    owner_->volume = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Volume(long* v) override {
    *v = owner_->volume;
    // Still answers while deviceLost is set, with the last volume that was accepted.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Balance(long) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Balance(long*) override { return E_NOTIMPL; }

 private:
  CGrabberRenderers* owner_;
};

// The picture values of a VMR-9 that refuses them, around the seam's video
// grabber: the grabber is aggregated, so the graph and the player see one
// object that is the grabber's filter and also answers IVMRMixerControl9.
class CRefusingMixer final : public ComObject<CRefusingMixer, IVMRMixerControl9> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CRefusingMixer, IVMRMixerControl9>(IID_IVMRMixerControl9)};

  CRefusingMixer(CGrabberRenderers* owner, int refusal) : owner_(owner), refusal_(refusal) {}

  // The grabber with the mixer part, as a filter.
  static HRESULT Make(CGrabberRenderers* owner, int refusal, ComPtr<IBaseFilter>* out) {
    ComPtr<CRefusingMixer> outer = make_com<CRefusingMixer>(owner, refusal);
    // COM lets an aggregated object be created only with IID_IUnknown; what comes back is the
    // grabber's own IUnknown, which the outer object keeps for passing on queries.
    HRESULT hr = CoCreateInstance(kClsidSampleGrabber, static_cast<IUnknown*>(outer.Get()),
                                  CLSCTX_INPROC_SERVER, IID_IUnknown, outer->inner_.PutVoid());
    if (FAILED(hr)) return hr;
    // IBaseFilter is not in kInterfaces, so the query falls through to the grabber. The reference
    // it hands out counts on the outer object, which therefore survives the local pointer.
    return outer.QueryTo(IID_IBaseFilter, out);
  }

  // Ours first, then the grabber's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    HRESULT hr = ComObject::QueryInterface(iid, out);
    // inner_ is still empty while the grabber is being created, and a query arriving then must not
    // go through it.
    if (hr == E_NOINTERFACE && inner_) hr = inner_->QueryInterface(iid, out);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE GetProcAmpControlRange(DWORD, VMR9ProcAmpControlRange* range) override {
    ++owner_->mixerCalls;
    // The call is counted before it is refused. In the other mode the range is given, so a caller
    // can get as far as SetProcAmpControl.
    if (refusal_ == CGrabberRenderers::kMixerRefusesRange) return E_NOTIMPL;
    range->MinValue = -100;
    range->MaxValue = 100;
    range->DefaultValue = 0;
    range->StepSize = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProcAmpControl(DWORD, VMR9ProcAmpControl*) override {
    ++owner_->mixerCalls;
    return refusal_ == CGrabberRenderers::kMixerRefusesSet ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProcAmpControl(DWORD, VMR9ProcAmpControl*) override {
    ++owner_->mixerCalls;
    return S_OK;
  }
  // The mixing itself is not this seam's.
  HRESULT STDMETHODCALLTYPE SetAlpha(DWORD, FLOAT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAlpha(DWORD, FLOAT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetZOrder(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetZOrder(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOutputRect(DWORD, const VMR9NormalizedRect*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputRect(DWORD, VMR9NormalizedRect*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBackgroundClr(COLORREF) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBackgroundClr(COLORREF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMixingPrefs(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMixingPrefs(DWORD*) override { return E_NOTIMPL; }

 private:
  ~CRefusingMixer() override = default;

  CGrabberRenderers* owner_;
  // Taken at creation: a later change of mixerRefusal affects only renderers made after it.
  const int refusal_;
  // The grabber's own (non-delegating) IUnknown.
  ComPtr<IUnknown> inner_;
};

}  // namespace

HRESULT CGrabberRecord::QueryInterface(REFIID iid, void** out) {
  *out = nullptr;
  // No AddRef on success: the record is a plain member with a fixed count, and references do not
  // keep it alive.
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *out = this;
  return S_OK;
}

// Samples arrive on the graph's streaming threads while a test reads from its own, hence the lock
// here and in the readers.
void CGrabberRecord::Add(const BYTE* data, long length) {
  std::lock_guard<std::mutex> hold(lock_);
  DWORD none = 0;
  // Only the first sample finds 0 and sets the tick. The low bit is forced on because 0 means none
  // yet, so 5000 is stored as 5001.
  firstTick_.compare_exchange_strong(none, GetTickCount() | 1);
  ++count_;
  bytes_ += static_cast<uint64_t>(length);
  if (keepBytes_) samples_.emplace_back(reinterpret_cast<const char*>(data), length);
}

std::vector<std::string> CGrabberRecord::Samples() {
  std::lock_guard<std::mutex> hold(lock_);
  // A copy made under the lock, so the caller can walk it while more samples come in.
  return samples_;
}

size_t CGrabberRecord::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

uint64_t CGrabberRecord::TotalBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_;
}

void CGrabberRecord::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  samples_.clear();
  count_ = 0;
  bytes_ = 0;
  // Cleared as well, so the next sample stamps a new first tick; the callback stays and recording
  // goes on.
  firstTick_ = 0;
}

CGrabberRenderers::CGrabberRenderers(bool keepVideo) : video(keepVideo) {
  video.callback_ = make_com<CGrabberCallback>(&video);
  audio.callback_ = make_com<CGrabberCallback>(&audio);
  // Last, when both callbacks exist, since from here on the player can ask for renderers.
  previous_ = SetPlayerRendererFactory(this);
}

// Puts back the factory found at construction, so nested instances must go in reverse order of
// their making.
CGrabberRenderers::~CGrabberRenderers() { SetPlayerRendererFactory(previous_); }

HRESULT CGrabberRenderers::MakeGrabber(CGrabberRecord* record, const GUID& major,
                                       IBaseFilter** out) {
  ComPtr<IBaseFilter> filter;
  // Read once, so that the test and the value passed to Make agree even if another thread changes
  // it in between.
  const int refusal = mixerRefusal;
  HRESULT hr = record == &video && refusal != kMixerNone
                   ? CRefusingMixer::Make(this, refusal, &filter)
                   : CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ISampleGrabber> grabber;
  if (FAILED(hr = filter.QueryTo(kIidSampleGrabber, &grabber))) return hr;
  AM_MEDIA_TYPE mt{};
  // Only the major type is set; the empty subtype leaves the grabber open to every format of that
  // kind.
  mt.majortype = major;
  grabber->SetMediaType(&mt);
  // The callback takes the bytes as they pass, so the grabber keeps no copy; one-shot mode would
  // end the stream after the first sample.
  grabber->SetBufferSamples(FALSE);
  grabber->SetOneShot(FALSE);
  ComPtr<ISampleGrabberCB> cb;
  record->callback_.QueryTo(kIidSampleGrabberCB, &cb);
  grabber->SetCallback(cb.Get(), 0);
  *out = filter.Detach();
  return S_OK;
}

HRESULT CGrabberRenderers::CreateVideoRenderer(const CLSID& wanted, IBaseFilter** out) {
  // Only the plain renderer's place: the player goes down its list to it.
  if (wanted != CLSID_VideoRenderer) {
    if (!mixersRefuseConnect) return REGDB_E_CLASSNOTREG;
    // A grabber that takes only sound: the video path cannot end in it.
    ++refusingMixersMade;
    return MakeGrabber(&video, MEDIATYPE_Audio, out);
  }
  return MakeGrabber(&video, MEDIATYPE_Video, out);
}

HRESULT CGrabberRenderers::CreateAudioRenderer(const CLSID& wanted, IBaseFilter** out) {
  // Tested before the class, so a request for any renderer uses up one failure: with audioFailures
  // at 1 the first request fails and the second is judged by its class.
  if (audioFailures > 0) {
    --audioFailures;
    return E_FAIL;
  }
  if (wanted != CLSID_DSoundRender) return REGDB_E_CLASSNOTREG;
  // Counts accepted requests, before it is known whether the grabber could be made.
  ++audioCreated;
  return MakeGrabber(&audio, MEDIATYPE_Audio, out);
}

void CGrabberRenderers::OnPathRendered(IGraphBuilder* graph, IBaseFilter* renderer, bool video) {
  // A Null Renderer behind the grabber, and once the graph's volume.
  const wchar_t* name = video ? L"test video sink" : L"test audio sink";
  // Looked up by name so that a path rendered again in the same graph reuses its sink.
  ComPtr<IBaseFilter> sink = FindFilterByName(graph, name);
  if (!sink) {
    if (FAILED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, sink.PutVoid())))
      return;
    graph->AddFilter(sink.Get(), name);
  }
  ComPtr<IPin> out = FindFilterPin(renderer, PINDIR_OUTPUT);
  ComPtr<IPin> in = FindFilterPin(sink.Get(), PINDIR_INPUT);
  // ConnectDirect joins exactly these two pins; the graph puts no other filter between them.
  if (out && in) graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  if (!video && !FindFilterByName(graph, L"test volume")) {
    ComPtr<IBaseFilter> volume = make_com<CVolumeFilter>(this);
    graph->AddFilter(volume.Get(), L"test volume");
  }
}

// A manual-reset event: once Finish has set it, every later wait passes at once.
CStallingFilter::CStallingFilter()
    : ComObject(kClsidStallingFilter), finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CStallingFilter::~CStallingFilter() = default;

HRESULT CStallingFilter::GetState(DWORD timeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  // The wait of zero keeps finished changes from being counted as stalled polls.
  if (State() == State_Stopped || WaitForSingleObject(finished_, 0) == WAIT_OBJECT_0) return S_OK;
  // fetch_add returns the old count, so only the first stalled poll makes the call. It comes
  // before the wait: if it calls Finish, this same poll already answers S_OK.
  if (stalledPolls.fetch_add(1) == 0 && onFirstStall) onFirstStall();
  return WaitForSingleObject(finished_, timeout) == WAIT_OBJECT_0 ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

}  // namespace ox::test
