// CVXUpnp: finds UPnP root devices (in practice the home router) with SSDP.
// A search step sends the M-SEARCH request twice by UDP and polls for
// replies in cycles of 100 ms (MX x 10 + 1 of them); every new responder
// becomes a CVXUpnpDevice that loads its descriptions at once, inside the
// cycle. A search runs on the calling thread; Cancel may come from another.
//
// Only the address asked answers: a search sent to one address (unicast)
// takes replies from that address alone, so that no other machine on the
// LAN can pass itself off as the router. A search to the multicast group
// goes out on every adapter and takes any sender; test programs are refused
// it (see MulticastAllowed).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/wizard/upnp/vx_http.h"
#include "core/wizard/upnp/vx_upnp_device.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

// One adapter of the system as the search knows it.
struct NetworkAdapterInfo {
  std::wstring name;
  std::wstring description;
  std::wstring address;  // the first IPv4 address, dotted
  std::wstring mask;     // that address's mask
  std::wstring gateway;  // the first gateway
  int position = 0;
};

// Where the adapter list comes from: the system's list by default; a test
// gives its own.
using UpnpAdapterSource = HRESULT (*)(std::vector<NetworkAdapterInfo>* adapters);
HRESULT SystemUpnpAdapters(std::vector<NetworkAdapterInfo>* adapters);
void SetUpnpAdapterSource(UpnpAdapterSource source);  // null: SystemUpnpAdapters

// Whether this process may send to the SSDP multicast group. A test program
// runs with OX_TEST_NETWORK in its environment (set for every test by the
// build) and may only when its value is "netns": a private network
// namespace that the test made itself, so that nothing leaves the machine.
// Anywhere else (no such variable) it may.
bool MulticastAllowed();

// Slots after ICancel: Search, GetDeviceCount, GetDevice, SearchTo,
// GetAdapterCount, GetAdapter, GetLastUpnpErrorCode,
// GetLastUpnpErrorDescription.
struct IVXUpnp : public ICancel {
  // Releases the devices of the previous search and keeps mx. destination
  // (IPv4, network order) not all ones: one step to that address from local
  // (0: any). All ones: one step per adapter with an address, to the
  // multicast group from the adapter's address. The first failing step is
  // the result; S_OK also when nothing answered. E_FAIL when not ready or
  // cancelled.
  virtual HRESULT STDMETHODCALLTYPE Search(int mx, DWORD destination, DWORD local) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(int* count) = 0;
  // E_FAIL unless index is below the count; else a reference to the device.
  virtual HRESULT STDMETHODCALLTYPE GetDevice(int index, IVXUpnpDevice** out) = 0;
  // One step to the dotted address target (null: the multicast group) from
  // the dotted address local (null: any); E_INVALIDARG for a text that is no
  // address.
  virtual HRESULT STDMETHODCALLTYPE SearchTo(int mx, const wchar_t* target,
                                             const wchar_t* local) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapterCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdapter(int index, std::wstring* name,
                                               std::wstring* address, std::wstring* mask,
                                               std::wstring* gateway,
                                               std::wstring* description) = 0;
  // The last UPnP error of that device's actions: its code as a number (0
  // for an invalid index or an empty code) and its description. S_OK.
  virtual HRESULT STDMETHODCALLTYPE GetLastUpnpErrorCode(int device, int* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastUpnpErrorDescription(int device,
                                                                std::wstring* description) = 0;
};

class CVXUpnp final : public ComObject<CVXUpnp, IVXUpnp> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXUpnp, IVXUpnp>(IID_IUnknown)};
  static constexpr DWORD kAllOnes = 0xFFFFFFFF;
  static constexpr WORD kSsdpPort = 1900;
  static constexpr DWORD kMulticastGroup = 0xEFFFFFFA;  // 239.255.255.250, host order
  static constexpr int kMaxMx = 120;
  static constexpr int kReceiveBuffer = 1501;
  static constexpr int kMaxReply = 1499;

  CVXUpnp();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_FAIL; }
  // E_FAIL when not ready. Signals the cancel event (auto-reset: it ends
  // one wait of a step, the next one when no step waits) and cancels the
  // requests of every device found so far; the device loading at that
  // moment fails.
  HRESULT STDMETHODCALLTYPE Cancel() override;
  HRESULT STDMETHODCALLTYPE Search(int mx, DWORD destination, DWORD local) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCount(int* count) override;
  HRESULT STDMETHODCALLTYPE GetDevice(int index, IVXUpnpDevice** out) override;
  HRESULT STDMETHODCALLTYPE SearchTo(int mx, const wchar_t* target, const wchar_t* local) override;
  HRESULT STDMETHODCALLTYPE GetAdapterCount(int* count) override;
  HRESULT STDMETHODCALLTYPE GetAdapter(int index, std::wstring* name, std::wstring* address,
                                       std::wstring* mask, std::wstring* gateway,
                                       std::wstring* description) override;
  HRESULT STDMETHODCALLTYPE GetLastUpnpErrorCode(int device, int* code) override;
  HRESULT STDMETHODCALLTYPE GetLastUpnpErrorDescription(int device,
                                                        std::wstring* description) override;

  // The request text of a step with this MX (without the zero byte that
  // ends each datagram).
  static std::string SearchRequest(int mx);

 protected:
  ~CVXUpnp() override;

 private:
  // destination and local in network order; unicast: replies only from
  // destination.
  HRESULT SearchStep(DWORD destination, DWORD local, bool unicast);
  void DeviceStep(std::string reply, DWORD sender, DWORD local);
  void ReleaseDevices();
  ComPtr<CVXUpnpDevice> DeviceAt(int index);
  void Begin(int mx);

  bool winsock_ = false;
  UniqueHandle cancel_;  // auto-reset
  int mx_ = 4;
  std::vector<NetworkAdapterInfo> adapters_;
  std::mutex lock_;  // devices_ and loading_ against Cancel
  std::vector<ComPtr<CVXUpnpDevice>> devices_;
  ComPtr<CVXHttp> loading_;  // the HTTP object of the device being loaded
};

// Creates a CVXUpnp (its adapter list read at once). S_OK, or E_FAIL when
// it cannot be allocated.
HRESULT CreateVXUpnp(IVXUpnp** out);

}  // namespace ox
