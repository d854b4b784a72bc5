// Our DirectShow base layer: the COM surface of filters and pins (state,
// locking, connection, allocator negotiation, delivery, enumerators), the
// module-wide object count and the media-type helpers.
//
// Each filter derives from one base and overrides a narrow set of hooks
// (pin lookup, media-type check and offer, buffer sizing, receive, start and
// stop of streaming). Nothing here is a COM interface of its own: the hooks
// are plain virtual functions of the base classes.
//
// Lifetime: a filter is a ComObject whose first base is CBaseFilter (or
// CTransformFilter) and whose table lists IBaseFilter, IMediaFilter and
// IPersist besides its own interfaces:
//
//   class CMyFilter final : public ComObject<CMyFilter, dshow::CBaseFilter, IMyControl> {
//    public:
//     static constexpr QiEntry kInterfaces[] = {
//         QiEntryOf<CMyFilter, IBaseFilter>(IID_IBaseFilter),
//         QiEntryOf<CMyFilter, IBaseFilter>(IID_IMediaFilter),
//         QiEntryOf<CMyFilter, IBaseFilter>(IID_IPersist),
//         QiEntryOf<CMyFilter, IMyControl>(IID_IMyControl)};
//     CMyFilter() : ComObject(CLSID_MyFilter) {}
//     ...
//
// Pins are parts of their filter (ComPart): a pin answers its own
// interfaces but counts on the filter, so a pin handed out keeps its filter
// alive and the filter destroys its pins with itself. Enumerators and
// class factories are ComObjects with their own counts.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/com/com.h"

namespace ox::dshow {

// ---------------------------------------------------------------------------
// Module counts (DllCanUnloadNow): live objects and server locks.
void LockModule(bool lock);
bool ModuleInUse();
long LiveObjectCount();

// Counts its owner among the module's live objects while it lives: a member
// of every filter, enumerator, class factory and media object.
class ModuleObject {
 public:
  ModuleObject();
  ~ModuleObject();
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
};

// ---------------------------------------------------------------------------
// Media types.
void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* mt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Allocates a zeroed format block of size bytes (CoTaskMemAlloc).
BYTE* AllocFormat(AM_MEDIA_TYPE& mt, ULONG size);
// Same types and format bytes.
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// True when every non-null GUID of the partial type matches.
bool MatchesPartial(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE* partial);
// {fourcc-0000-0010-8000-00AA00389B71}
GUID FourccSubtype(DWORD fourcc);

// The WAVEFORMATEX of a media type (AM_MEDIA_TYPE or DMO_MEDIA_TYPE): false
// unless its format type is FORMAT_WaveFormatEx and its block holds at
// least `least` bytes; the fields past a shorter block (a 16-byte
// PCMWAVEFORMAT) read 0.
template <class MediaType>
bool CopyWaveFormat(const MediaType& mt, WAVEFORMATEX* out,
                    ULONG least = sizeof(WAVEFORMATEX)) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < least) return false;
  *out = WAVEFORMATEX{};
  std::memcpy(out, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof(WAVEFORMATEX)));
  return true;
}

// A scoped critical-section lock.
class CritSec {
 public:
  CritSec() { InitializeCriticalSection(&cs_); }
  ~CritSec() { DeleteCriticalSection(&cs_); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
  void Lock() { EnterCriticalSection(&cs_); }
  void Unlock() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class AutoLock {
 public:
  explicit AutoLock(CritSec& cs) : cs_(cs) { cs_.Lock(); }
  ~AutoLock() { cs_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CritSec& cs_;
};

class CBasePin;

// ---------------------------------------------------------------------------
// IBaseFilter; IUnknown is the concrete filter's ComObject.
class CBaseFilter : public IBaseFilter {
 public:
  CBaseFilter(const CBaseFilter&) = delete;
  CBaseFilter& operator=(const CBaseFilter&) = delete;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** out) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // Hooks: the filter's pins (index 0..PinCount()-1).
  virtual int PinCount() = 0;
  virtual CBasePin* GetPin(int index) = 0;

  // Helpers for filters and pins.
  CritSec& FilterLock() { return filterLock_; }
  FILTER_STATE State() const { return state_.load(); }
  bool IsStopped() const { return state_.load() == State_Stopped; }
  LONG PinVersion() const { return pinVersion_.load(); }
  void IncrementPinVersion() { ++pinVersion_; }
  IFilterGraph* Graph() const { return graph_; }
  REFERENCE_TIME StreamStart() const { return start_; }
  HRESULT NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2);

 protected:
  explicit CBaseFilter(const CLSID& clsid);
  virtual ~CBaseFilter();

  CritSec filterLock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;
  ComPtr<IReferenceClock> clock_;
  // Weak, as the graph holds the filter.
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* eventSink_ = nullptr;
  std::wstring name_;
  CLSID clsid_;
  std::atomic<LONG> pinVersion_{1};

 private:
  ModuleObject counted_;
};

// ---------------------------------------------------------------------------
// IPin; IUnknown is ComPart's (CBaseOutputPin, CBaseInputPin): a pin
// counts on its filter.
class CBasePin : public IPin {
 public:
  CBasePin(CBaseFilter* filter, const wchar_t* name, PIN_DIRECTION dir);
  virtual ~CBasePin();
  CBasePin(const CBasePin&) = delete;
  CBasePin& operator=(const CBasePin&) = delete;

  // The object whose count the pin shares.
  IUnknown* ComOwner() const { return filter_; }

  // IPin
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

  // Hooks.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
  // S_OK with *mt filled, or VFW_S_NO_MORE_ITEMS (or a failure).
  virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    return VFW_S_NO_MORE_ITEMS;
  }
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt);
  virtual HRESULT CompleteConnect(IPin* peer) { return S_OK; }
  virtual void BreakConnect() {}
  // Graph state changes of the filter (stopped -> paused, -> stopped).
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* Peer() const { return connected_.Get(); }
  const AM_MEDIA_TYPE& MediaType() const { return mt_; }
  CBaseFilter* Filter() const { return filter_; }
  const std::wstring& Name() const { return name_; }
  REFERENCE_TIME SegmentStart() const { return segStart_; }

 protected:
  CBaseFilter* filter_;
  std::wstring name_;
  PIN_DIRECTION dir_;
  ComPtr<IPin> connected_;
  AM_MEDIA_TYPE mt_{};
  REFERENCE_TIME segStart_ = 0;
  REFERENCE_TIME segStop_ = 0;
  double segRate_ = 1.0;
};

// ---------------------------------------------------------------------------
class CBaseOutputPin : public ComPart<CBaseOutputPin, CBasePin> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CBaseOutputPin, IPin>(IID_IPin)};

  CBaseOutputPin(CBaseFilter* filter, const wchar_t* name);
  ~CBaseOutputPin() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                              const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // Hook: the buffer count and size the pin needs (SetProperties on alloc).
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc,
                                   ALLOCATOR_PROPERTIES* request) = 0;

  HRESULT Active() override;
  HRESULT Inactive() override;

  // Delivery (E_UNEXPECTED / VFW_E_NOT_CONNECTED when unconnected).
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                            REFERENCE_TIME* stop, DWORD flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  IMemAllocator* Allocator() const { return allocator_.Get(); }

 protected:
  HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* mt);
  HRESULT DecideAllocator(IMemInputPin* input);
  void ReleaseConnection();

  ComPtr<IMemAllocator> allocator_;
  ComPtr<IMemInputPin> memInput_;
};

// ---------------------------------------------------------------------------
class CBaseInputPin : public ComPart<CBaseInputPin, CBasePin, IMemInputPin> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CBaseInputPin, IPin>(IID_IPin),
      QiEntryOf<CBaseInputPin, IMemInputPin>(IID_IMemInputPin)};

  CBaseInputPin(CBaseFilter* filter, const wchar_t* name);

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector,
                                              const AM_MEDIA_TYPE* mt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // Hooks (called after the state checks).
  virtual HRESULT OnReceive(IMediaSample* sample) = 0;
  virtual HRESULT OnEndOfStream() { return S_OK; }
  virtual HRESULT OnBeginFlush() { return S_OK; }
  virtual HRESULT OnEndFlush() { return S_OK; }
  virtual HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return S_OK;
  }

  HRESULT Inactive() override;
  bool IsFlushing() const { return flushing_.load(); }
  IMemAllocator* Allocator() const { return allocator_.Get(); }
  bool ReadOnly() const { return readOnly_; }

 protected:
  ComPtr<IMemAllocator> allocator_;
  bool readOnly_ = false;
  std::atomic<bool> flushing_{false};
};

// ---------------------------------------------------------------------------
// IMediaSeeking that forwards every call to the pin connected to a given
// input pin (the position pass-through of transform filters). A part of
// its owner (the output pin that answers it): counts and QueryInterface are
// the owner's.
class CPosPassThru : public ComPart<CPosPassThru, IMediaSeeking> {
 public:
  CPosPassThru(IUnknown* owner, CBasePin* input) : owner_(owner), input_(input) {}
  IUnknown* ComOwner() const { return owner_; }

  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* caps) override;
  HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* caps) override;
  HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
  HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
  HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
  HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
  HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
  HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
  HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
  HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                              LONGLONG source,
                                              const GUID* sourceFormat) override;
  HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags,
                                         LONGLONG* stop, DWORD stopFlags) override;
  HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
  HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
  HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

 private:
  // The upstream IMediaSeeking, or null.
  ComPtr<IMediaSeeking> Upstream();

  IUnknown* owner_;
  CBasePin* input_;
};

}  // namespace ox::dshow
