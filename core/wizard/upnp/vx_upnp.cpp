/*
 * Searches for UPnP root devices over UDP and keeps those whose descriptions load. Search and
 * SearchTo have Begin drop the old devices and limit MX, then run SearchStep, which hands each
 * accepted reply to DeviceStep. That loads the device on the calling thread and appends it to
 * devices_, which the getters read by index through DeviceAt. lock_ guards devices_ and loading_,
 * because Cancel reads them from another thread; adapters_ is filled in the constructor and read
 * without the lock.
 */
#include "core/wizard/upnp/vx_upnp.h"

#include <iphlpapi.h>

#include <atomic>
#include <memory>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/wizard/upnp/http_text.h"
#include "core/wizard/upnp/xml_scan.h"
#include "framework/handle/socket.h"
#include "framework/text/format.h"

namespace ox {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 3, "UPNP"}; }

std::atomic<UpnpAdapterSource> g_adapterSource{nullptr};

// HRESULT_FROM_WIN32(0) would be S_OK, so a failure without an error code becomes E_FAIL. Example:
// 10048 gives 0x80072740.
HRESULT WsaResult(int error) {
  return error ? HRESULT_FROM_WIN32(static_cast<DWORD>(error)) : E_FAIL;
}

// A dotted text as an IPv4 address in network order; nullopt for anything
// else.
std::optional<DWORD> DottedAddress(const std::wstring& text) {
  const auto host = upnp::ParseIPv4Literal(WideToUtf8(text));
  if (!host) return std::nullopt;
  return htonl(*host);
}

std::string DottedNarrow(DWORD networkOrder) {
  in_addr a;
  a.s_addr = networkOrder;
  return WideToUtf8(std::to_wstring(a.S_un.S_un_b.s_b1) + L"." + std::to_wstring(a.S_un.S_un_b.s_b2) +
                    L"." + std::to_wstring(a.S_un.S_un_b.s_b3) + L"." +
                    std::to_wstring(a.S_un.S_un_b.s_b4));
}

}  // namespace

HRESULT SystemUpnpAdapters(std::vector<NetworkAdapterInfo>* adapters) {
  adapters->clear();
  ULONG size = 0;
  // This first call only asks for the buffer size. Any result but ERROR_BUFFER_OVERFLOW, such as
  // that of a system without adapters, counts as an empty list and not as an error.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return S_OK;
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
  // The list may have grown since the size was read; the call then fails and its error is returned
  // with adapters still empty.
  const DWORD err = GetAdaptersInfo(info, &size);
  if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  int position = 0;
  for (IP_ADAPTER_INFO* a = info; a; a = a->Next) {
    NetworkAdapterInfo n;
    n.name = AnsiToWide(a->AdapterName);
    n.description = AnsiToWide(a->Description);
    n.address = AnsiToWide(a->IpAddressList.IpAddress.String);
    n.mask = AnsiToWide(a->IpAddressList.IpMask.String);
    n.gateway = AnsiToWide(a->GatewayList.IpAddress.String);
    n.position = position++;
    adapters->push_back(std::move(n));
  }
  return S_OK;
}

// The source is read in the constructor of CVXUpnp, so a change affects only objects created
// afterwards.
void SetUpnpAdapterSource(UpnpAdapterSource source) { g_adapterSource.store(source); }

bool MulticastAllowed() {
  wchar_t value[16];
  const DWORD n = GetEnvironmentVariableW(L"OX_TEST_NETWORK", value, 16);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return true;
  // For a value that does not fit, the call returns the size it needs, at least 17 here. The n <
  // 16 test keeps that from being used as a length of the 16-character buffer.
  return n < 16 && std::wstring(value, n) == L"netns";
}

CVXUpnp::CVXUpnp() {
  WSADATA data;
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  // Without this event the object counts as not ready, and the searches and Cancel return E_FAIL.
  cancel_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const UpnpAdapterSource source = g_adapterSource.load();
  // A failing source does not fail the construction. The list is just empty, and a search over all
  // adapters then ends at once with S_OK and no devices.
  if (FAILED((source ? source : SystemUpnpAdapters)(&adapters_))) adapters_.clear();
}

CVXUpnp::~CVXUpnp() {
  ReleaseDevices();
  cancel_.Reset();
  // Winsock counts start-ups, so only a successful WSAStartup may be balanced here.
  if (winsock_) WSACleanup();
}

std::string CVXUpnp::SearchRequest(int mx) {
  return "M-SEARCH * HTTP/1.1\r\nMX: " + std::to_string(mx) +
         "\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nST: upnp:rootdevice\r\n\r\n";
}

void CVXUpnp::ReleaseDevices() {
  // Declared outside the locked block so that the last references are released, and destructors
  // run, after lock_ is free.
  std::vector<ComPtr<CVXUpnpDevice>> old;
  {
    std::lock_guard<std::mutex> l(lock_);
    old.swap(devices_);
  }
}

void CVXUpnp::Begin(int mx) {
  ReleaseDevices();
  // Limits mx to 0..120: -3 becomes 0 and 500 becomes 120. This also bounds a step to 120 x 10 + 1
  // = 1201 cycles.
  mx_ = mx < 0 ? 0 : (mx > kMaxMx ? kMaxMx : mx);
}

HRESULT CVXUpnp::Cancel() {
  if (!cancel_) return E_FAIL;
  SetEvent(cancel_);
  std::vector<ComPtr<CVXUpnpDevice>> devices;
  ComPtr<CVXHttp> loading;
  {
    // References are copied under the lock and used after it. The devices stay alive even if the
    // search drops them meanwhile, and the lock is not held during the calls.
    std::lock_guard<std::mutex> l(lock_);
    devices = devices_;
    loading = loading_;
  }
  for (const ComPtr<CVXUpnpDevice>& d : devices) d->http()->Cancel();
  // Loading may be between two requests, where Cancel would have no lasting effect; Abort makes
  // the later ones fail as well. Loaded devices get only Cancel, since they remain usable.
  if (loading) loading->Abort();
  return S_OK;
}

HRESULT CVXUpnp::Search(int mx, DWORD destination, DWORD local) {
  if (!cancel_) return E_FAIL;
  Begin(mx);
  if (destination != kAllOnes) return SearchStep(destination, local, true);
  for (const NetworkAdapterInfo& a : adapters_) {
    const std::optional<DWORD> address = DottedAddress(a.address);
    if (!address || *address == 0) continue;
    const HRESULT hr = SearchStep(htonl(kMulticastGroup), *address, false);
    // A failure ends the search, so the remaining adapters are not tried. Devices found by earlier
    // steps stay in the list, except after a cancel, which releases them.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CVXUpnp::SearchTo(int mx, const wchar_t* target, const wchar_t* local) {
  if (!cancel_) return E_FAIL;
  DWORD to = htonl(kMulticastGroup);
  DWORD from = 0;
  if (target) {
    const std::optional<DWORD> t = DottedAddress(target);
    if (!t) return E_INVALIDARG;
    to = *t;
  }
  if (local) {
    const std::optional<DWORD> l = DottedAddress(local);
    if (!l) return E_INVALIDARG;
    from = *l;
  }
  // Both texts are parsed before this point, so an invalid address leaves the previous devices and
  // mx_ as they were.
  Begin(mx);
  return SearchStep(to, from, target != nullptr);
}

HRESULT CVXUpnp::SearchStep(DWORD destination, DWORD local, bool unicast) {
  if (!unicast && !MulticastAllowed()) {
    Log().Print("SSDP multicast refused: OX_TEST_NETWORK is not \"netns\"\n");
    return E_ACCESSDENIED;
  }
  if (!winsock_) return E_FAIL;
  UniqueSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (!s) return WsaResult(WSAGetLastError());
  // recvfrom must return at once when nothing has arrived; the pause between reads is the wait on
  // cancel_ below, which a blocking read would hold up.
  u_long nonBlocking = 1;
  const BOOL broadcast = TRUE;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast),
                 sizeof broadcast) != 0)
    return WsaResult(WSAGetLastError());
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = local;
  // sin_port is 0, so the system picks a free port, and the replies come back to it.
  if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
    return WsaResult(WSAGetLastError());

  // Each datagram carries the request text and one zero byte.
  const std::string request = SearchRequest(mx_);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(kSsdpPort);
  to.sin_addr.s_addr = destination;
  // A failed send is only logged and the step still polls. When both requests are answered,
  // DeviceStep ignores the second reply of a device already in the list.
  for (int i = 0; i < 2; ++i)
    if (sendto(s, request.c_str(), static_cast<int>(request.size() + 1), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
      Log().Print("SSDP request to %s not sent: %d\n", DottedNarrow(destination).c_str(),
                  WSAGetLastError());

  char buffer[kReceiveBuffer];
  // With mx_ 4 this makes 41 cycles, about 4.1 s of waiting, plus the time spent loading devices.
  // Each cycle reads at most one datagram.
  for (int cycle = 0; cycle <= mx_ * 10; ++cycle) {
    sockaddr_in sender = {};
    int senderSize = sizeof sender;
    const int n = recvfrom(s, buffer, kReceiveBuffer, 0,
                           reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // A reply of 1500 bytes or more is dropped (a longer one fails the
    // read), as is one from another address than the one asked. The text
    // ends at its first zero byte.
    if (n > 0 && n <= kMaxReply) {
      if (unicast && sender.sin_addr.s_addr != destination) {
        Log().Print("SSDP reply from %s ignored: %s was asked\n",
                    DottedNarrow(sender.sin_addr.s_addr).c_str(), DottedNarrow(destination).c_str());
      } else {
        const std::string_view text(buffer, size_t(n));
        // Without a zero byte find gives npos, and substr then takes the whole text.
        DeviceStep(std::string(text.substr(0, text.find('\0'))), sender.sin_addr.s_addr, local);
      }
    }
    // The wait both paces the loop and notices a cancel. The event resets itself here, so the next
    // search does not see this cancel again.
    if (WaitForSingleObject(cancel_, 100) == WAIT_OBJECT_0) {
      ReleaseDevices();
      return E_FAIL;
    }
  }
  return S_OK;
}

void CVXUpnp::DeviceStep(std::string reply, DWORD sender, DWORD local) {
  int index;
  {
    std::lock_guard<std::mutex> l(lock_);
    // A device is known by its sender and local address together, so a router reached through two
    // adapters is listed twice.
    for (const ComPtr<CVXUpnpDevice>& d : devices_)
      if (d->sender() == sender && d->local() == local) return;
    // The index stays right until push_back because only the searching thread changes devices_. If
    // loading fails, the next device gets the same index.
    index = static_cast<int>(devices_.size());
  }
  ComPtr<CVXHttp> http = make_com<CVXHttp>(local);
  ComPtr<CVXUpnpDevice> device = make_com<CVXUpnpDevice>(index, std::move(reply), sender, local, http);
  {
    std::lock_guard<std::mutex> l(lock_);
    // Set before Load so that Cancel can reach these requests. Load itself runs without lock_, or
    // Cancel would block until it had finished.
    loading_ = http;
  }
  const HRESULT hr = device->Load();
  std::lock_guard<std::mutex> l(lock_);
  loading_ = nullptr;
  // A device that failed to load is not remembered, so a further reply from it starts a new
  // attempt.
  if (SUCCEEDED(hr)) devices_.push_back(std::move(device));
}

ComPtr<CVXUpnpDevice> CVXUpnp::DeviceAt(int index) {
  std::lock_guard<std::mutex> l(lock_);
  if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
  // The caller gets a reference of its own, so the device survives a later search that empties the
  // list.
  return devices_[size_t(index)];
}

HRESULT CVXUpnp::GetDeviceCount(int* count) {
  std::lock_guard<std::mutex> l(lock_);
  *count = static_cast<int>(devices_.size());
  return S_OK;
}

HRESULT CVXUpnp::GetDevice(int index, IVXUpnpDevice** out) {
  // On success Detach passes this reference to the caller, who must release it; for a bad index
  // out is not written.
  ComPtr<CVXUpnpDevice> d = DeviceAt(index);
  if (!d) return E_FAIL;
  *out = d.Detach();
  return S_OK;
}

HRESULT CVXUpnp::GetAdapterCount(int* count) {
  if (!cancel_) return E_FAIL;
  *count = static_cast<int>(adapters_.size());
  return S_OK;
}

HRESULT CVXUpnp::GetAdapter(int index, std::wstring* name, std::wstring* address,
                            std::wstring* mask, std::wstring* gateway, std::wstring* description) {
  if (!cancel_ || index < 0 || index >= static_cast<int>(adapters_.size())) return E_FAIL;
  const NetworkAdapterInfo& a = adapters_[size_t(index)];
  *name = a.name;
  *address = a.address;
  *mask = a.mask;
  *gateway = a.gateway;
  *description = a.description;
  return S_OK;
}

HRESULT CVXUpnp::GetLastUpnpErrorCode(int device, int* code) {
  *code = 0;
  if (ComPtr<CVXUpnpDevice> d = DeviceAt(device))
    *code = upnp::ParseLeadingInt(d->http()->LastUpnpError()->code);
  return S_OK;
}

HRESULT CVXUpnp::GetLastUpnpErrorDescription(int device, std::wstring* description) {
  // Cleared first, so an invalid index gives an empty text with S_OK, not the caller's old one.
  description->clear();
  if (ComPtr<CVXUpnpDevice> d = DeviceAt(device))
    *description = Utf8ToWide(d->http()->LastUpnpError()->description);
  return S_OK;
}

HRESULT CreateVXUpnp(IVXUpnp** out) { return CreateInto<CVXUpnp>(out); }

}  // namespace ox
