/*
 * Base classes for DirectShow filters and pins, with their enumerators, media type helpers and the
 * counters that tell whether the module is in use. An output pin drives a connection: it picks a
 * media type, has the receiver accept it, then settles an allocator with the receiver's
 * IMemInputPin. Pause activates the connected pins, which commits that allocator; samples then go
 * from GetDeliveryBuffer through Deliver to the next filter's Receive, until Stop decommits it.
 * Connections change only while the filter is stopped and under the filter lock, whereas the
 * delivery calls do not take that lock here. Seeking requests travel the other way, from
 * CPosPassThru to the pin connected upstream.
 */
#include "framework/dshow/dshow_base.h"

#include "framework/dshow/mem_allocator.h"

#include <cstring>

namespace ox::dshow {
namespace {

// Objects count themselves through a ModuleObject member; locks come from LockModule. ModuleInUse
// needs both at zero before it answers false.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Returns a copy the caller frees with CoTaskMemFree. The terminator is copied too: "abc" takes (3
// + 1) * 2 = 8 bytes.
HRESULT CopyText(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Enumerates the filter's pins; out of sync once the pin set changes.
class CEnumPins final : public ComObject<CEnumPins, IEnumPins> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CEnumPins, IEnumPins>(IID_IEnumPins)};

  CEnumPins(ComPtr<CBaseFilter> filter, ULONG index, LONG version)
      : filter_(std::move(filter)), index_(index), version_(version) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (!pins) return E_POINTER;
    // Only a caller asking for a single pin can tell from the return value alone how many it got.
    if (count > 1 && !fetched) return E_INVALIDARG;
    if (fetched) *fetched = 0;
    AutoLock lock(filter_->FilterLock());
    // After a change of the pin set index_ may point at another pin, so the enumerator refuses
    // until Reset.
    if (version_ != filter_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG n = 0;
    while (n < count && static_cast<int>(index_) < filter_->PinCount()) {
      CBasePin* pin = filter_->GetPin(static_cast<int>(index_++));
      // An index without a pin is passed over and does not count as fetched.
      if (!pin) continue;
      pins[n++] = RetainRaw<IPin>(pin);
    }
    if (fetched) *fetched = n;
    // With three pins, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    AutoLock lock(filter_->FilterLock());
    if (version_ != filter_->PinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG total = static_cast<ULONG>(filter_->PinCount());
    // Skipping past the end stops at the end: with three pins and index_ 1, Skip(3) sets index_ to
    // 3 and returns S_FALSE.
    if (index_ + count > total) {
      index_ = total;
      return S_FALSE;
    }
    index_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    // Taking the current version is what makes an out-of-sync enumerator usable again.
    version_ = filter_->PinVersion();
    index_ = 0;
    return S_OK;
  }
  // The copy takes over position and version, so a copy of an out-of-sync enumerator is out of
  // sync as well until its own Reset.
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
    if (!out) return E_POINTER;
    *out = try_make_com<CEnumPins>(filter_, index_, version_).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~CEnumPins() override = default;
  ComPtr<CBaseFilter> filter_;
  ULONG index_;
  LONG version_;
  ModuleObject counted_;
};

// Enumerates the types a pin offers through its GetMediaType hook.
class CEnumMediaTypes final : public ComObject<CEnumMediaTypes, IEnumMediaTypes> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CEnumMediaTypes, IEnumMediaTypes>(IID_IEnumMediaTypes)};

  CEnumMediaTypes(ComPtr<CBasePin> pin, ULONG index) : pin_(std::move(pin)), index_(index) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count) {
      AM_MEDIA_TYPE mt{};
      HRESULT hr = pin_->GetMediaType(static_cast<int>(index_), &mt);
      // The test is for S_OK and not SUCCEEDED, since the end of the list may be told by a success
      // code such as VFW_S_NO_MORE_ITEMS. Whatever the hook had filled in by then is freed.
      if (hr != S_OK) {
        FreeMediaType(mt);
        break;
      }
      ++index_;
      // The caller gets a separate task-memory block for each type and frees it as DeleteMediaType
      // does.
      types[n] = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      if (!types[n]) {
        FreeMediaType(mt);
        break;
      }
      *types[n] = mt;  // ownership of the format block moves
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    index_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    index_ = 0;
    return S_OK;
  }
  // Position is shared only at the moment of copying; afterwards both enumerators advance on their
  // own.
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    *out = try_make_com<CEnumMediaTypes>(pin_, index_).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~CEnumMediaTypes() override = default;
  ComPtr<CBasePin> pin_;
  ULONG index_;
  ModuleObject counted_;
};

}  // namespace

// ---------------------------------------------------------------------------
ModuleObject::ModuleObject() { ++g_objects; }
ModuleObject::~ModuleObject() { --g_objects; }
// Calls must be paired: a lock without its unlock keeps ModuleInUse true even when no object is
// left.
void LockModule(bool lock) {
  if (lock)
    ++g_locks;
  else
    --g_locks;
}
bool ModuleInUse() { return g_objects.load() != 0 || g_locks.load() != 0; }
// Leaves the locks out, unlike ModuleInUse.
long LiveObjectCount() { return g_objects.load(); }

// ---------------------------------------------------------------------------
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Frees only what the type owns and not the structure itself, so it also suits types on the
  // stack. The GUIDs keep their values; callers that need an empty type assign a fresh
  // AM_MEDIA_TYPE afterwards.
  if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  ReleaseRaw(mt.pUnk);
}

// For structures that were themselves made with CoTaskMemAlloc, such as those from CreateMediaType
// or an enumerator.
void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

// Overwrites dst without freeing what it held, so a type already in use must go through
// FreeMediaType first, as SetMediaType does.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // The assignment above copied the source's pointers; each must be replaced, or two types would
  // own the same block.
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // A failed copy must own nothing, so that freeing dst leaves the source's format block and
      // pUnk alone.
      dst->cbFormat = 0;
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    // A size without a block, or a block without a size, becomes an empty format.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
  }
  dst->pUnk = RetainRaw(src->pUnk);
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    // The structure alone is freed: a failed copy owns nothing, and with a null src its fields
    // were never written.
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

// Replaces the format block by a zeroed one; the old contents are lost. On failure it returns null
// with cbFormat at 0, so size and pointer stay in step.
BYTE* AllocFormat(AM_MEDIA_TYPE& mt, ULONG size) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  mt.cbFormat = mt.pbFormat ? size : 0;
  if (mt.pbFormat) std::memset(mt.pbFormat, 0, size);
  return mt.pbFormat;
}

// Compares the three GUIDs and the format bytes; other fields, such as lSampleSize, do not count.
// The memcmp is skipped for empty formats, whose pointers may be null.
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype &&
         a.formattype == b.formattype && a.cbFormat == b.cbFormat &&
         (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

// GUID_NULL in partial fits anything: a partial type with only the video major type set matches
// every video type. Format blocks are not compared.
bool MatchesPartial(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* partial) {
  if (!partial) return true;
  if (partial->majortype != GUID_NULL && partial->majortype != mt.majortype) return false;
  if (partial->subtype != GUID_NULL && partial->subtype != mt.subtype) return false;
  if (partial->formattype != GUID_NULL && partial->formattype != mt.formattype) return false;
  return true;
}

// A FOURCC subtype is a fixed GUID with the code as its first field: YUY2 is 0x32595559, giving
// {32595559-0000-0010-8000-00AA00389B71}.
GUID FourccSubtype(DWORD fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// ---------------------------------------------------------------------------
CBaseFilter::CBaseFilter(const CLSID& clsid) : clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// Goes on after a pin fails so that the others are still deactivated; the filter ends up stopped
// either way and the first failure is returned.
HRESULT CBaseFilter::Stop() {
  AutoLock lock(filterLock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  AutoLock lock(filterLock_);
  // Pins are activated only on the way out of the stopped state; from running to paused only
  // state_ changes.
  if (state_ == State_Stopped) {
    for (int i = 0; i < PinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  AutoLock lock(filterLock_);
  // Stored even when the filter is already running, in which case the pins are not told again.
  start_ = start;
  if (state_ == State_Stopped) {
    // A stopped filter goes through Pause first, so each connected pin sees Active before Run.
    // Pause takes the filter lock again on this thread, so the lock must be re-entrant.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (state_ != State_Running) {
    for (int i = 0; i < PinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored: the state is answered at once from the atomic, without waiting for the
// filter lock.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_.load();
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  AutoLock lock(filterLock_);
  clock_ = RetainCom(clock);
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  AutoLock lock(filterLock_);
  return clock_.CopyTo(clock);
}

// The enumerator holds a reference to the filter, so the filter lives at least as long as its
// enumerators.
HRESULT CBaseFilter::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = try_make_com<CEnumPins>(RetainCom(this), 0, PinVersion()).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** out) {
  if (!id || !out) return E_POINTER;
  AutoLock lock(filterLock_);
  for (int i = 0; i < PinCount(); ++i) {
    CBasePin* pin = GetPin(i);
    // A pin's id is its name, the same text QueryId hands out, so names must differ within a
    // filter for each pin to be found.
    if (pin && pin->Name() == id) {
      *out = RetainRaw<IPin>(pin);
      return S_OK;
    }
  }
  *out = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Longer names are cut to MAX_FILTER_NAME - 1 characters plus the terminator.
  lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
  // The caller receives a reference of its own and has to release it.
  info->pGraph = RetainRaw(graph_);
  return S_OK;
}

// Called with a null graph when the filter leaves it. The old sink is cleared before the query, so
// leaving, or joining a graph without IMediaEventSink, leaves no sink behind.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  AutoLock lock(filterLock_);
  graph_ = graph;
  name_ = name ? name : L"";
  eventSink_ = nullptr;
  ComPtr<IMediaEventSink> sink;
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, sink.PutVoid()))) {
    // Weak like the graph pointer: the graph outlives its membership.
    eventSink_ = sink.Get();
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2) {
  // One local copy serves both the test and the call, so the two see the same pointer.
  IMediaEventSink* sink = eventSink_;
  if (!sink) return E_NOTIMPL;
  // EC_COMPLETE carries the sending filter in p2. The cast to IBaseFilter comes first because the
  // interface's address can differ from that of the object.
  if (code == EC_COMPLETE && p2 == 0) p2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, p1, p2);
}

// ---------------------------------------------------------------------------
CBasePin::CBasePin(CBaseFilter* filter, const wchar_t* name, PIN_DIRECTION dir)
    : filter_(filter), name_(name), dir_(dir) {}

CBasePin::~CBasePin() { FreeMediaType(mt_); }

HRESULT CBasePin::Disconnect() {
  AutoLock lock(filter_->FilterLock());
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // BreakConnect runs while connected_ and mt_ are still set, so an override can still look at
  // them.
  BreakConnect();
  connected_ = nullptr;
  FreeMediaType(mt_);
  // FreeMediaType leaves the GUIDs, so the reset is needed to forget the old type entirely.
  mt_ = AM_MEDIA_TYPE{};
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  connected_.CopyTo(pin);
  return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  // The caller gets an empty type here, so it can free the structure whatever the result.
  if (!connected_) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &mt_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = RetainRaw<IBaseFilter>(filter_);
  info->dir = dir_;
  lstrcpynW(info->achName, name_.c_str(), MAX_PIN_NAME);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) { return CopyText(name_, id); }

// Anything but S_OK from CheckMediaType, errors included, is answered as S_FALSE.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = try_make_com<CEnumMediaTypes>(RetainCom(this), 0).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// In DirectShow, E_NOTIMPL here means that every input pin is connected to every output pin inside
// the filter.
HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segStart_ = start;
  segStop_ = stop;
  segRate_ = rate;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  FreeMediaType(mt_);
  return CopyMediaType(&mt_, mt);
}

// ---------------------------------------------------------------------------
CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, const wchar_t* name)
    : ComPart(filter, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() { ReleaseConnection(); }

// Decommitting comes before letting go: the input may hold the allocator too, so dropping our
// reference alone would not end a wait in GetBuffer.
void CBaseOutputPin::ReleaseConnection() {
  if (allocator_) allocator_->Decommit();
  allocator_ = nullptr;
  memInput_ = nullptr;
}

HRESULT CBaseOutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
  if (!receiver) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (FAILED(receiver->QueryDirection(&dir)) || dir != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;

  // A fully specified type is tried alone; if it is refused, no other type is offered.
  if (mt && mt->majortype != GUID_NULL && mt->subtype != GUID_NULL &&
      mt->formattype != GUID_NULL) {
    return AttemptConnection(receiver, mt);
  }
  // Our own types first, then the receiver's.
  for (int i = 0;; ++i) {
    AM_MEDIA_TYPE own{};
    HRESULT hr = GetMediaType(i, &own);
    if (hr != S_OK) {
      FreeMediaType(own);
      break;
    }
    // A refused attempt leaves this pin unconnected again, so the loop can simply go on with the
    // next type.
    if (MatchesPartial(own, mt) && SUCCEEDED(AttemptConnection(receiver, &own))) {
      FreeMediaType(own);
      return S_OK;
    }
    FreeMediaType(own);
  }
  ComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(receiver->EnumMediaTypes(types.Put())) && types) {
    AM_MEDIA_TYPE* theirs = nullptr;
    ULONG fetched = 0;
    while (types->Next(1, &theirs, &fetched) == S_OK && fetched == 1) {
      // The types are filtered by the same partial type as ours; theirs is freed before the result
      // is looked at, so neither outcome leaks it.
      bool ok = MatchesPartial(*theirs, mt) && SUCCEEDED(AttemptConnection(receiver, theirs));
      DeleteMediaType(theirs);
      if (ok) return S_OK;
    }
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Tries one type from check to finished connection. Connect calls it with the filter lock held,
// and repeatedly, so a failure has to undo everything set here.
HRESULT CBaseOutputPin::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* mt) {
  if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // Connection and type are set before the receiver is called, so it finds them if it asks this
  // pin back during ReceiveConnection.
  connected_ = RetainCom(receiver);
  HRESULT hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) hr = receiver->ReceiveConnection(this, mt);
  if (SUCCEEDED(hr)) {
    hr = receiver->QueryInterface(IID_IMemInputPin, memInput_.PutVoid());
    if (SUCCEEDED(hr)) {
      hr = DecideAllocator(memInput_.Get());
      if (SUCCEEDED(hr)) hr = CompleteConnect(receiver);
    }
    // By now the receiver has accepted and regards itself as connected, so it has to be told. When
    // ReceiveConnection itself failed there is nothing to undo on its side.
    if (FAILED(hr)) receiver->Disconnect();
  }
  if (FAILED(hr)) {
    ReleaseConnection();
    BreakConnect();
    connected_ = nullptr;
    FreeMediaType(mt_);
    mt_ = AM_MEDIA_TYPE{};
  }
  return hr;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input) {
  ALLOCATOR_PROPERTIES props{};
  // The result is not needed: an input without requirements, such as CBaseInputPin with its
  // E_NOTIMPL, leaves props at zero.
  input->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;
  // Our own allocator first (its samples cost no kernel object per use);
  // the input's when the input refuses ours.
  ComPtr<IMemAllocator> alloc = try_make_com<CMemAllocator>();
  if (!alloc) return E_OUTOFMEMORY;
  // DecideBufferSize works on a copy, so a second round starts from the input's original
  // requirements.
  ALLOCATOR_PROPERTIES request = props;
  HRESULT hr = DecideBufferSize(alloc.Get(), &request);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc.Get(), FALSE);
  if (SUCCEEDED(hr)) {
    // Kept only once the input has agreed, so allocator_ is one both sides know.
    allocator_ = std::move(alloc);
    return S_OK;
  }
  alloc = nullptr;
  hr = input->GetAllocator(alloc.Put());
  if (FAILED(hr)) return hr;
  request = props;
  hr = DecideBufferSize(alloc.Get(), &request);
  // The input is notified even when the allocator is its own, since this call tells it which one
  // was chosen.
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc.Get(), FALSE);
  if (FAILED(hr)) return hr;
  allocator_ = std::move(alloc);
  return S_OK;
}

// Output pins start connections through Connect and do not receive them.
HRESULT CBaseOutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT CBaseOutputPin::Disconnect() {
  AutoLock lock(filter_->FilterLock());
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // Has to come before the base class call, which knows nothing of the allocator or memInput_. The
  // tests above are repeated there, but must pass first so that a refused Disconnect changes
  // nothing.
  ReleaseConnection();
  return CBasePin::Disconnect();
}

// End of stream and flushes travel downstream, so they enter a filter at its input pins; an output
// pin passes them on with the Deliver calls below.
HRESULT CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// Called by Pause when leaving the stopped state. The allocator hands out samples only between
// this Commit and the Decommit in Inactive.
HRESULT CBaseOutputPin::Active() { return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return allocator_ ? allocator_->Decommit() : S_OK; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  // Takes no filter lock: GetBuffer may wait for a free sample, and Stop needs that lock to reach
  // the Decommit that ends the wait.
  return allocator_->GetBuffer(sample, start, stop, flags);
}

// The receiver's answer is passed back unchanged; S_FALSE means it wants no more samples for now,
// as during a flush.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  IMemInputPin* input = memInput_.Get();
  if (!input) return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

// Stream events go to the connected pin itself, while samples go through its IMemInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* peer = connected_.Get();
  return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = connected_.Get();
  return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = connected_.Get();
  return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                          double rate) {
  // The qualified call only records the segment in this pin, before the peer hears of it.
  CBasePin::NewSegment(start, stop, rate);
  IPin* peer = connected_.Get();
  return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// ---------------------------------------------------------------------------
CBaseInputPin::CBaseInputPin(CBaseFilter* filter, const wchar_t* name)
    : ComPart(filter, name, PINDIR_INPUT) {}

HRESULT CBaseInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// The receiving half of AttemptConnection. The allocator is not settled yet at this point; it
// follows through NotifyAllocator.
HRESULT CBaseInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION dir;
  if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
    return VFW_E_INVALID_DIRECTION;
  if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = RetainCom(connector);
  HRESULT hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  // Brings the pin back to unconnected, so the output pin can offer another type.
  if (FAILED(hr)) {
    BreakConnect();
    connected_ = nullptr;
    FreeMediaType(mt_);
    mt_ = AM_MEDIA_TYPE{};
    return hr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Disconnect() {
  AutoLock lock(filter_->FilterLock());
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // Only the reference is dropped; decommitting is left to the output pin.
  allocator_ = nullptr;
  return CBasePin::Disconnect();
}

HRESULT CBaseInputPin::EndOfStream() {
  // Flushing is tested before the state, so during a flush the sender gets S_FALSE and not an
  // error.
  if (flushing_) return S_FALSE;
  if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
  return OnEndOfStream();
}

HRESULT CBaseInputPin::BeginFlush() {
  // Set before the hook runs, so samples arriving meanwhile are already refused.
  flushing_ = true;
  return OnBeginFlush();
}

HRESULT CBaseInputPin::EndFlush() {
  flushing_ = false;
  return OnEndFlush();
}

HRESULT CBaseInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return OnNewSegment(start, stop, rate);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** out) {
  if (!out) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  // Made on first request and then kept: later calls return the same allocator until
  // NotifyAllocator replaces it or Disconnect drops it.
  if (!allocator_) {
    allocator_ = try_make_com<CMemAllocator>();
    if (!allocator_) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  return allocator_.CopyTo(out);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) {
  if (!alloc) return E_POINTER;
  AutoLock lock(filter_->FilterLock());
  allocator_ = RetainCom(alloc);
  readOnly_ = readOnly != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Refuses in the same order as EndOfStream; only samples that pass reach the derived class through
// OnReceive.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (flushing_) return S_FALSE;
  if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
  return OnReceive(sample);
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // S_FALSE ends the batch as well as an error. If the second of three samples gets S_FALSE,
    // *processed is 1 and S_FALSE is returned.
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK says that Receive may block, the cautious answer for senders that must not be held up.
HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::Inactive() {
  // A flush begun but not ended before the stop would otherwise make the pin refuse samples in the
  // next run.
  flushing_ = false;
  return S_OK;
}

// ---------------------------------------------------------------------------
ComPtr<IMediaSeeking> CPosPassThru::Upstream() {
  // Asked anew for every call, so a changed connection takes effect at once and no reference
  // upstream is kept in between.
  IPin* peer = input_->Peer();
  ComPtr<IMediaSeeking> seeking;
  if (peer) peer->QueryInterface(IID_IMediaSeeking, seeking.PutVoid());
  return seeking;
}

// Expands to several statements ending in a return, so it must be the last thing in a method body.
// The local up keeps the upstream interface alive during the call; without one the method answers
// E_NOTIMPL.
#define OX_FORWARD(call)                         \
  ComPtr<IMediaSeeking> up = Upstream();         \
  if (!up) return E_NOTIMPL;                     \
  return up->call

HRESULT CPosPassThru::GetCapabilities(DWORD* caps) { OX_FORWARD(GetCapabilities(caps)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* caps) { OX_FORWARD(CheckCapabilities(caps)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) { OX_FORWARD(IsFormatSupported(f)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) { OX_FORWARD(QueryPreferredFormat(f)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* f) { OX_FORWARD(GetTimeFormat(f)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) { OX_FORWARD(IsUsingTimeFormat(f)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) { OX_FORWARD(SetTimeFormat(f)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* d) { OX_FORWARD(GetDuration(d)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* s) { OX_FORWARD(GetStopPosition(s)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* c) { OX_FORWARD(GetCurrentPosition(c)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s,
                                        const GUID* sf) {
  OX_FORWARD(ConvertTimeFormat(t, tf, s, sf));
}
// The position pointers go upstream as they are, so values written back there reach the caller
// directly.
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  OX_FORWARD(SetPositions(c, cf, s, sf));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { OX_FORWARD(GetPositions(c, s)); }
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { OX_FORWARD(GetAvailable(e, l)); }
HRESULT CPosPassThru::SetRate(double r) { OX_FORWARD(SetRate(r)); }
HRESULT CPosPassThru::GetRate(double* r) { OX_FORWARD(GetRate(r)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) { OX_FORWARD(GetPreroll(p)); }

#undef OX_FORWARD

}  // namespace ox::dshow
