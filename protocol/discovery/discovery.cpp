/*
 * Runs a UDP search for boxes on a thread and reports what it finds to a sink. Start launches the
 * thread, whose body reads the adapter list anew for each round; Round sends the requests, waits
 * for replies and passes valid ones on as records. With a modem address set, a host route to it is
 * added before the first round and stays until Stop or destruction, even after a one-shot run has
 * ended. lock_ guards the settings, sink, thread and route fields, and is not held during sink
 * calls, network waits or routing calls.
 */
#include "protocol/discovery/discovery.h"

#include <algorithm>
#include <new>

#include "protocol/net/critical_section_lock.h"
#include "protocol/net/udp.h"
#include "protocol/net/winsock_guard.h"
#include "protocol/settings/settings.h"

namespace ox {
namespace {

// WaitForMultipleObjects takes 64 handles; one is the stop event.
constexpr size_t kMaxTargets = MAXIMUM_WAIT_OBJECTS - 1;
// Larger than any reply, so that a longer datagram shows its true size.
constexpr int kReceiveSize = 2048;

std::atomic<AdapterSource> g_adapter_source{nullptr};

DWORD SystemAddRoute(MIB_IPFORWARDROW* row) { return CreateIpForwardEntry(row); }
DWORD SystemRemoveRoute(MIB_IPFORWARDROW* row) { return DeleteIpForwardEntry(row); }
constexpr RouteOps kSystemRoutes = {&SystemAddRoute, &SystemRemoveRoute};
std::atomic<const RouteOps*> g_route_ops{&kSystemRoutes};

UINT32 HostOrder(const char* dotted) {
  const unsigned long a = inet_addr(dotted);
  return a == INADDR_NONE ? 0xFFFFFFFFu : ntohl(a);
}

// The event closes itself through its wrapper, but the socket is a plain handle that Round must
// close. ready is set only once the whole request has gone out; Round waits on no other targets.
struct Target {
  discovery::Target where;
  UniqueHandle event{};
  SOCKET socket = INVALID_SOCKET;
  bool ready = false;
};

}  // namespace

HRESULT SystemAdapters(std::vector<discovery::Adapter>* adapters) {
  adapters->clear();
  ULONG size = 0;
  DWORD err = GetAdaptersInfo(nullptr, &size);
  if (err == ERROR_NO_DATA) return S_OK;
  if (err != ERROR_BUFFER_OVERFLOW) return HResultFromError(int(err));
  std::vector<BYTE> buffer;
  // The list can grow between the size query and the read. A call that overflows updates size, so
  // the next pass retries with a larger buffer, three times at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    buffer.resize(size);
    err = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (err != ERROR_BUFFER_OVERFLOW) break;
  }
  if (err == ERROR_NO_DATA) return S_OK;
  if (err != NO_ERROR) return HResultFromError(int(err));
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
    discovery::Adapter adapter;
    adapter.type = a->Type;
    adapter.index = a->Index;
    adapter.address = HostOrder(a->IpAddressList.IpAddress.String);
    adapter.mask = HostOrder(a->IpAddressList.IpMask.String);
    adapter.gateway = HostOrder(a->GatewayList.IpAddress.String);
    // Only the address is turned into 0 here. The mask keeps 0xFFFFFFFF, which is a real value for
    // a single-host adapter.
    if (adapter.address == 0xFFFFFFFFu) adapter.address = 0;
    adapters->push_back(adapter);
  }
  return S_OK;
}

void SetAdapterSource(AdapterSource source) { g_adapter_source.store(source); }

// Only the pointer is kept, so the table must outlive every discovery that may still add or remove
// a route.
void SetRouteOps(const RouteOps* ops) { g_route_ops.store(ops ? ops : &kSystemRoutes); }

// ---------------------------------------------------------------------------

COXIL_DiscoveryThread::COXIL_DiscoveryThread(COXIL_Discovery* owner)
    : owner_(RetainCom(owner)) {}

DWORD COXIL_DiscoveryThread::Run() {
  // The reference is dropped when the run ends, not when this object goes.
  ComPtr<COXIL_Discovery> owner = std::move(owner_);
  return owner->ThreadBody(this);
}

COXIL_Discovery::COXIL_Discovery() = default;

COXIL_Discovery::~COXIL_Discovery() {
  Stop();
  SetNotify(nullptr);
}

HRESULT COXIL_Discovery::SetNotify(IOXIL_Notify* notify) {
  // Declared before the lock, so it is destroyed after the unlock: the old sink's Release runs
  // foreign code and must not run under lock_. A run in progress keeps the sink it copied at its
  // start; a new one counts from the next Start.
  ComPtr<IOXIL_Notify> old;
  CriticalSectionLock l(&lock_);
  old = std::move(sink_);
  sink_ = RetainCom(notify);
  return S_OK;
}

HRESULT COXIL_Discovery::GetNotify(IOXIL_Notify** notify) {
  if (!notify) return E_POINTER;
  CriticalSectionLock l(&lock_);
  *notify = nullptr;
  if (!sink_) return E_NOINTERFACE;
  return sink_.CopyTo(notify);
}

HRESULT COXIL_Discovery::Start(BOOL oneShot, DWORD roundMs, WORD port) {
  CriticalSectionLock l(&lock_);
  // thread_ stays set after a run ends by itself, so even a finished one-shot search needs Stop
  // before the next Start.
  if (thread_) return E_UNEXPECTED;
  one_shot_ = oneShot;
  round_ms_ = roundMs;
  port_ = port ? port : discovery::kDefaultPort;
  COXIL_DiscoveryThread* t = new (std::nothrow) COXIL_DiscoveryThread(this);
  if (!t) return E_OUTOFMEMORY;
  ComPtr<COXIL_DiscoveryThread> thread = ComPtr<COXIL_DiscoveryThread>::Adopt(t);
  // Started with the lock held: the body's first step takes the same lock, so it goes on only
  // after thread_ has been stored.
  const HRESULT hr = thread->Start();
  if (SUCCEEDED(hr)) thread_ = std::move(thread);
  return hr;
}

HRESULT COXIL_Discovery::Stop() {
  ComPtr<COXIL_DiscoveryThread> thread;
  {
    CriticalSectionLock l(&lock_);
    // Taken out under the lock but stopped outside it, because the run takes lock_ itself and a
    // wait for it here could not end. A second Stop finds nothing and returns S_OK.
    thread = std::move(thread_);
  }
  if (!thread) return S_OK;
  thread->Stop();
  RemoveModemRoute();
  return S_OK;
}

void COXIL_Discovery::AddModemRoute(UINT32 modem) {
  std::vector<discovery::Adapter> adapters;
  const AdapterSource source = g_adapter_source.load();
  if (FAILED(source ? source(&adapters) : SystemAdapters(&adapters))) return;
  const discovery::Adapter* a = discovery::ChooseRouteAdapter(adapters);
  if (!a) return;
  MIB_IPFORWARDROW row = {};
  row.dwForwardDest = htonl(modem);
  row.dwForwardMask = 0xFFFFFFFFu;
  row.dwForwardNextHop = htonl(a->gateway);
  row.dwForwardIfIndex = a->index;
  row.dwForwardType = 3;  // direct
  row.dwForwardProto = 0;
  row.dwForwardMetric1 = 1;
  // A refused row is not recorded, so Stop never deletes a route that this object did not create.
  // The search goes on without it.
  if (g_route_ops.load()->add(&row) != NO_ERROR) return;  // the outcome is otherwise ignored
  CriticalSectionLock l(&lock_);
  route_ = row;
  route_added_ = true;
}

void COXIL_Discovery::RemoveModemRoute() {
  MIB_IPFORWARDROW row;
  {
    CriticalSectionLock l(&lock_);
    if (!route_added_) return;
    // Cleared before the removal, so that two callers cannot both remove the row.
    route_added_ = false;
    row = route_;
  }
  g_route_ops.load()->remove(&row);
}

DWORD COXIL_Discovery::ThreadBody(COXIL_Thread* thread) {
  ComPtr<IOXIL_Notify> sink;
  BOOL oneShot;
  DWORD roundMs;
  {
    CriticalSectionLock l(&lock_);
    sink = sink_;
    oneShot = one_shot_;
    roundMs = round_ms_;
  }
  const UINT32 modem = CurrentSettings().QModemAddress;
  if (modem != discovery::kNoModem && !thread->IsStopRequested()) AddModemRoute(modem);

  HRESULT last = S_OK;
  for (;;) {
    std::vector<discovery::Adapter> adapters;
    const AdapterSource source = g_adapter_source.load();
    HRESULT hr = source ? source(&adapters) : SystemAdapters(&adapters);
    if (FAILED(hr)) {
      last = hr;
      // Not at once: a list that keeps failing must not spin the thread.
      WaitForSingleObject(thread->StopEvent(), roundMs);
    } else {
      if (sink) sink->OnEvent(OXIL_NOTIFY_ROUND, S_OK, static_cast<IOXIL_Discovery*>(this));
      hr = Round(thread, sink.Get(), modem, adapters);
      // S_FALSE means there was no target and leaves the earlier result standing; a later S_OK
      // does replace an earlier failure.
      if (hr != S_FALSE) last = hr;
    }
    if (oneShot || thread->IsStopRequested()) break;
    // Nobody but this run holds the object any more: nobody can stop it.
    if (RefCountOf(static_cast<IOXIL_Discovery*>(this)) <= 1) break;
  }
  if (sink) sink->OnEvent(OXIL_NOTIFY_DISCOVERY_END, last, static_cast<IOXIL_Discovery*>(this));
  return FAILED(last) ? kExitFailed : kExitOk;
}

// One round: returns the last result of the targets' set-up (S_FALSE when
// there was no target).
HRESULT COXIL_Discovery::Round(COXIL_Thread* thread, IOXIL_Notify* sink, UINT32 modem,
                               const std::vector<discovery::Adapter>& adapters) {
  std::vector<Target> targets;
  for (const auto& where : discovery::BuildTargets(adapters, modem)) {
    if (targets.size() == kMaxTargets) break;
    targets.push_back(Target{where});
  }
  DWORD roundMs;
  WORD port;
  {
    CriticalSectionLock l(&lock_);
    roundMs = round_ms_;
    port = port_;
  }
  HRESULT last = targets.empty() ? S_FALSE : S_OK;
  const auto request = discovery::BuildRequest();
  size_t ready = 0;
  for (Target& t : targets) {
    t.event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!t.event) {
      last = HResultFromError(int(GetLastError()));
      continue;
    }
    // Each target overwrites last: if the first fails and the second succeeds, the round returns
    // S_OK.
    last = UdpOpen(t.socket, 0, t.where.ownAddress);
    if (SUCCEEDED(last)) last = UdpSelectRead(t.socket, t.event);
    int sent = 0;
    if (SUCCEEDED(last))
      last = UdpSendTo(t.socket, reinterpret_cast<const char*>(request.data()), int(request.size()),
                       t.where.destination, port, &sent);
    if (SUCCEEDED(last) && sent != int(request.size())) last = E_FAIL;
    t.ready = SUCCEEDED(last);
    ready += t.ready;
  }

  if (ready == 0) {
    // Waits out the round even with nothing to listen to, so that continuous mode does not spin.
    WaitForSingleObject(thread->StopEvent(), roundMs);
  } else {
    std::vector<HANDLE> handles = {thread->StopEvent()};
    // Runs parallel to handles, with null in the stop event's place: wait index 2 belongs to
    // owners[2]. The pointers hold because targets no longer grows.
    std::vector<Target*> owners = {nullptr};
    for (Target& t : targets)
      if (t.ready) {
        handles.push_back(t.event);
        owners.push_back(&t);
      }
    const DWORD start = GetTickCount();
    for (;;) {
      // With start 0xFFFFFFF0 and a present count of 0x10, spent is 0x20, or 32 ms. The check
      // below also keeps roundMs - spent above zero.
      const DWORD spent = GetTickCount() - start;  // unsigned: right across the wrap
      if (spent >= roundMs) break;
      const DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE,
                                             roundMs - spent);
      // The wait reports the lowest signalled index, so a stop wins over replies that are waiting
      // too.
      if (r == WAIT_OBJECT_0) break;  // stop: the round ends at once
      if (r == WAIT_TIMEOUT) break;
      if (r == WAIT_FAILED || r >= WAIT_OBJECT_0 + handles.size()) {
        Sleep(50);
        continue;
      }
      Target* t = owners[r - WAIT_OBJECT_0];
      // The event is manual-reset. Resetting before the receive keeps a signal for a further
      // datagram; the other order could wipe it and leave that reply unread.
      ResetEvent(t->event);
      char buf[kReceiveSize];
      DWORD from = 0;
      WORD fromPort = 0;
      int got = 0;
      if (FAILED(UdpReceiveFrom(t->socket, buf, sizeof(buf), &from, &fromPort, &got))) continue;
      const auto* reply = reinterpret_cast<const uint8_t*>(buf);
      if (!discovery::IsValidReply(reply, size_t(got))) continue;
      // Back to network order, so the bytes in memory read C0 A8 01 0A for 192.168.1.10.
      const UINT32 fromNet = htonl(from);
      auto record = discovery::BuildRecord(reply, t->where.mask, t->where.ownAddress,
                                           reinterpret_cast<const uint8_t*>(&fromNet),
                                           t->where.destination);
      // The record lives only for this call, so a sink must copy what it keeps. Repeats are not
      // filtered: a box that answers twice is reported twice.
      if (sink) sink->OnEvent(OXIL_NOTIFY_DISCOVERED, S_OK, record.data());
    }
  }
  for (Target& t : targets) UdpClose(t.socket);
  return last;
}

}  // namespace ox

extern "C" HRESULT __cdecl OXIL_CreateDiscovery(IOXIL_Discovery** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ox::COXIL_Discovery* d = new (std::nothrow) ox::COXIL_Discovery();
  if (!d) return E_FAIL;
  *out = d;
  return S_OK;
}
