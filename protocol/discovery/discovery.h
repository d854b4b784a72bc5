// The search for boxes on the local network: the discovery request goes to
// the directed broadcast address of every usable adapter (and to a modem-type
// box's own address when one is configured); every reply of the box's format
// is handed to the sink. One round, or rounds back to back, on a thread of
// the object's own.
#pragma once

#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

#include "framework/com/com.h"
#include "framework/handle/handle.h"
#include "protocol/discovery/discovery_codec.h"
#include "protocol/net/thread.h"
#include "protocol/oxil.h"

namespace ox {

// Where the adapter list comes from. The default reads the system's list;
// a test gives its own (for example one loopback adapter 127.0.0.2 with mask
// 255.255.255.255, so that nothing is sent beyond that address).
using AdapterSource = HRESULT (*)(std::vector<discovery::Adapter>* adapters);
HRESULT SystemAdapters(std::vector<discovery::Adapter>* adapters);
void SetAdapterSource(AdapterSource source);  // null: SystemAdapters

// How host routes are added and removed (the system's routing table unless
// a test replaces them).
struct RouteOps {
  DWORD (*add)(MIB_IPFORWARDROW* row);
  DWORD (*remove)(MIB_IPFORWARDROW* row);
};
void SetRouteOps(const RouteOps* ops);  // null: the system's

class COXIL_Discovery;

// The discovery's thread. It holds a counted reference to its discovery
// object while it runs.
class COXIL_DiscoveryThread : public COXIL_Thread {
 public:
  explicit COXIL_DiscoveryThread(COXIL_Discovery* owner);

 protected:
  DWORD Run() override;

 private:
  ComPtr<COXIL_Discovery> owner_;
};

class COXIL_Discovery : public ComObject<COXIL_Discovery, IOXIL_Discovery> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<COXIL_Discovery, IOXIL_Discovery>(IID_IUnknown)};
  static constexpr DWORD kExitOk = 200;
  static constexpr DWORD kExitFailed = 201;

  COXIL_Discovery();

  HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify* notify) override;
  HRESULT STDMETHODCALLTYPE GetNotify(IOXIL_Notify** notify) override;
  HRESULT STDMETHODCALLTYPE Start(BOOL oneShot, DWORD roundMs, WORD port) override;
  HRESULT STDMETHODCALLTYPE Stop() override;

  // The thread body: rounds until stopped (or one round in one-shot mode).
  DWORD ThreadBody(COXIL_Thread* thread);

 protected:
  ~COXIL_Discovery() override;

 private:
  HRESULT Round(COXIL_Thread* thread, IOXIL_Notify* sink, UINT32 modem,
                const std::vector<discovery::Adapter>& adapters);
  void AddModemRoute(UINT32 modem);
  void RemoveModemRoute();

  CriticalSection lock_;
  ComPtr<IOXIL_Notify> sink_;
  ComPtr<COXIL_DiscoveryThread> thread_;
  BOOL one_shot_ = FALSE;
  DWORD round_ms_ = 0;
  WORD port_ = discovery::kDefaultPort;
  bool route_added_ = false;
  MIB_IPFORWARDROW route_ = {};
};

}  // namespace ox
