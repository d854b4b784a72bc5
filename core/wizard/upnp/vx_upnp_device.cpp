/*
 * Puts COM objects with wide-character texts around the UTF-8 description and action code. A root
 * device starts out with just the raw search reply; Load has it parsed and its descriptions
 * fetched, and Adopt turns the result into service objects and embedded devices, which adopt their
 * own parts in turn. GetService then finds a service in that tree by interface id. Service actions
 * convert their arguments, run over HTTP and convert the answers back. The whole tree shares one
 * CVXHttp, so cancelling and the last UPnP error belong to the device as a whole, not to a single
 * service.
 */
#include "core/wizard/upnp/vx_upnp_device.h"

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/wizard/upnp/http_text.h"
#include "core/wizard/upnp/wan_actions.h"
#include "framework/text/format.h"

namespace ox {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 3, "UPNP"}; }

// The code passes through by value without a translation table, so COM callers see exactly what
// the action layer returned.
HRESULT ActionResult(upnp::HResult hr) { return static_cast<HRESULT>(hr); }

upnp::PortMapping ToMapping(const PortMappingEntry& e) {
  upnp::PortMapping m;
  m.index = e.index;
  m.remoteHost = WideToUtf8(e.remoteHost);
  m.externalPort = e.externalPort;
  m.protocol = WideToUtf8(e.protocol);
  m.internalPort = e.internalPort;
  m.internalClient = WideToUtf8(e.internalClient);
  m.enabled = e.enabled != 0;
  m.description = WideToUtf8(e.description);
  m.leaseDuration = e.leaseDuration;
  return m;
}

// The index is left out on purpose of the copy back: it is an input, so a caller can raise it in
// the same entry and ask for the next mapping.
void FromMapping(const upnp::PortMapping& m, PortMappingEntry* e) {
  e->remoteHost = Utf8ToWide(m.remoteHost);
  e->externalPort = m.externalPort;
  e->protocol = Utf8ToWide(m.protocol);
  e->internalPort = m.internalPort;
  e->internalClient = Utf8ToWide(m.internalClient);
  e->enabled = m.enabled ? 1 : 0;
  e->description = Utf8ToWide(m.description);
  e->leaseDuration = m.leaseDuration;
}

// Runs a text-producing action and hands its UTF-8 outputs out as text.
template <class Fn>
HRESULT WithTexts(std::wstring* a, std::wstring* b, Fn fn) {
  // Either pointer may be null; fn still gets a real string for it and that output is dropped. The
  // caller's present text goes in as the starting value, and it is replaced on success alone.
  std::string x = a ? WideToUtf8(*a) : std::string(), y = b ? WideToUtf8(*b) : std::string();
  const upnp::HResult hr = fn(&x, &y);
  if (hr == upnp::kOk) {
    if (a) *a = Utf8ToWide(x);
    if (b) *b = Utf8ToWide(y);
  }
  return ActionResult(hr);
}

std::wstring DottedText(DWORD networkOrder) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&networkOrder);
  return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) +
         L"." + std::to_wstring(b[3]);
}

}  // namespace

// --- CVXUpnpService ---------------------------------------------------------

CVXUpnpService::CVXUpnpService(int index, ComPtr<CVXHttp> http,
                               upnp::ServiceDescription description)
    : index_(index), http_(std::move(http)), description_(std::move(description)) {
  // The wide copies are members because GetInfo hands out pointers into them; changing one later
  // would break texts that callers still hold. The UTF-8 description stays as well, for the
  // actions and for FindService.
  type_ = Utf8ToWide(description_.serviceType);
  id_ = Utf8ToWide(description_.serviceId);
  scpdUrl_ = Utf8ToWide(description_.scpdUrl);
  controlUrl_ = Utf8ToWide(description_.controlUrl);
  eventSubUrl_ = Utf8ToWide(description_.eventSubUrl);
}

// Builds a new action object for each call. The lambda holds a plain pointer, which is enough
// because http_ keeps the object alive and the callers here use the result within one expression.
// Faults are recorded in the HTTP object, where they can be asked for by device.
upnp::WanServiceActions CVXUpnpService::Actions() {
  CVXHttp* http = http_.Get();
  return upnp::WanServiceActions(
      description_,
      [http](const std::string& url, const std::string& action, const std::string& body,
             std::string* response) { return static_cast<upnp::HResult>(http->Post(url, action, body, response)); },
      http->LastUpnpError());
}

// Reaches past this service: the device and its other services send through the same HTTP object.
HRESULT CVXUpnpService::Cancel() { return http_->Cancel(); }

HRESULT CVXUpnpService::GetInfo(ServiceInfo* info) {
  *info = {type_.c_str(), id_.c_str(), scpdUrl_.c_str(), controlUrl_.c_str(), eventSubUrl_.c_str()};
  return S_OK;
}

HRESULT CVXUpnpService::GetExternalIPAddress(std::wstring* address) {
  return WithTexts(address, nullptr, [this](std::string* a, std::string*) {
    return Actions().GetExternalIPAddress(a);
  });
}

// The entry is dereferenced at once, so it must not be null.
HRESULT CVXUpnpService::AddPortMapping(const PortMappingEntry* entry) {
  return ActionResult(Actions().AddPortMapping(ToMapping(*entry)));
}

HRESULT CVXUpnpService::DeletePortMapping(const wchar_t* remoteHost, DWORD externalPort,
                                          const wchar_t* protocol) {
  // A null text counts as empty, since a std::wstring must not be built from a null pointer.
  return ActionResult(Actions().DeletePortMapping(WideToUtf8(remoteHost ? remoteHost : L""),
                                                  externalPort,
                                                  WideToUtf8(protocol ? protocol : L"")));
}

// The entry is both key and result. It is converted whole on the way in and overwritten after
// success alone, so a failed lookup leaves the caller's key as it was.
HRESULT CVXUpnpService::GetSpecificPortMappingEntry(PortMappingEntry* entry) {
  upnp::PortMapping m = ToMapping(*entry);
  const upnp::HResult hr = Actions().GetSpecificPortMappingEntry(&m);
  if (hr == upnp::kOk) FromMapping(m, entry);
  return ActionResult(hr);
}

// Works like GetSpecificPortMappingEntry, but the entry's index selects the mapping.
HRESULT CVXUpnpService::GetGenericPortMappingEntry(PortMappingEntry* entry) {
  upnp::PortMapping m = ToMapping(*entry);
  const upnp::HResult hr = Actions().GetGenericPortMappingEntry(&m);
  if (hr == upnp::kOk) FromMapping(m, entry);
  return ActionResult(hr);
}

HRESULT CVXUpnpService::GetConnectionTypeInfo(std::wstring* type, std::wstring* possibleTypes) {
  return WithTexts(type, possibleTypes, [this](std::string* a, std::string* b) {
    return Actions().GetConnectionTypeInfo(a, b);
  });
}

HRESULT CVXUpnpService::GetStatusInfo(std::wstring* status, std::wstring* lastConnectionError,
                                      int* uptime) {
  // The uptime goes straight to the action, outside the copy on success that WithTexts makes for
  // the two texts.
  return WithTexts(status, lastConnectionError, [this, uptime](std::string* a, std::string* b) {
    return Actions().GetStatusInfo(a, b, uptime);
  });
}

// Works from the stored control URL instead of asking the router; the scheme is split off and
// dropped.
HRESULT CVXUpnpService::GetControlUrlParts(std::wstring* path, std::wstring* host, int* port) {
  std::wstring scheme;
  return http_->CrackUrl(controlUrl_.c_str(), &scheme, host, port, path);
}

HRESULT CVXUpnpService::GetCommonLinkProperties(std::wstring* accessType, int* upstreamMaxBitRate,
                                                int* downstreamMaxBitRate,
                                                std::wstring* physicalLinkStatus) {
  return WithTexts(accessType, physicalLinkStatus,
                   [&](std::string* a, std::string* b) {
                     return Actions().GetCommonLinkProperties(a, upstreamMaxBitRate,
                                                              downstreamMaxBitRate, b);
                   });
}

// The counters come as signed ints, so a large 32-bit count looks negative: 4000000000 arrives as
// -294967296. Callers cast to an unsigned type to get it back.
HRESULT CVXUpnpService::GetTotalBytesReceived(int* value) {
  return ActionResult(Actions().GetTotalBytesReceived(value));
}
HRESULT CVXUpnpService::GetTotalBytesSent(int* value) {
  return ActionResult(Actions().GetTotalBytesSent(value));
}
HRESULT CVXUpnpService::GetTotalPacketsReceived(int* value) {
  return ActionResult(Actions().GetTotalPacketsReceived(value));
}
HRESULT CVXUpnpService::GetTotalPacketsSent(int* value) {
  return ActionResult(Actions().GetTotalPacketsSent(value));
}

// --- CVXUpnpDevice ----------------------------------------------------------

CVXUpnpDevice::CVXUpnpDevice(int index, std::string reply, DWORD sender, DWORD local,
                             ComPtr<CVXHttp> http)
    : index_(index),
      root_(true),
      sender_(sender),
      local_(local),
      reply_(std::move(reply)),
      http_(std::move(http)),
      senderText_(DottedText(sender)) {}

// An embedded device is complete once constructed. It has no reply of its own, so its addresses
// stay 0 and its location and sender texts stay empty.
CVXUpnpDevice::CVXUpnpDevice(int index, ComPtr<CVXHttp> http, upnp::DeviceDescription description)
    : index_(index), root_(false), http_(std::move(http)) {
  Adopt(std::move(description));
}

HRESULT CVXUpnpDevice::Load() {
  // Embedded devices were filled by their constructor, and a second Adopt would append their
  // services again.
  if (!root_) return S_OK;
  CVXHttp* http = http_.Get();
  upnp::RootDeviceDescription root;
  const upnp::HResult hr = upnp::LoadRootDevice(
      reply_,
      [http](const std::string& url, std::string* body) {
        return static_cast<upnp::HResult>(http->Fetch(url, body));
      },
      &root);
  // Adopt has not run yet, so a failed device has no services or embedded devices.
  if (hr != upnp::kOk) {
    Log().Print("Device at %ws not loaded: 0x%08lX\n", senderText_.c_str(),
                static_cast<unsigned long>(hr));
    return ActionResult(hr);
  }
  location_ = Utf8ToWide(root.reply.location);
  Adopt(std::move(root.device));
  Log().Print("Device at %ws: \"%ws\", %d services, %d embedded devices\n", senderText_.c_str(),
              friendlyName_.c_str(), static_cast<int>(services_.size()),
              static_cast<int>(devices_.size()));
  return S_OK;
}

// Recursive through the constructor of each embedded device. It appends to the lists, so it may
// run once per object. Indexes are the list size before the insertion: 0, 1, 2 in description
// order.
void CVXUpnpDevice::Adopt(upnp::DeviceDescription d) {
  friendlyName_ = Utf8ToWide(d.friendlyName);
  manufacturer_ = Utf8ToWide(d.manufacturer);
  urlBase_ = Utf8ToWide(d.urlBase);
  for (upnp::ServiceDescription& s : d.services)
    services_.push_back(
        make_com<CVXUpnpService>(static_cast<int>(services_.size()), http_, std::move(s)));
  for (upnp::DeviceDescription& e : d.devices)
    devices_.push_back(
        make_com<CVXUpnpDevice>(static_cast<int>(devices_.size()), http_, std::move(e)));
}

HRESULT CVXUpnpDevice::GetInfo(DeviceInfo* info) {
  *info = {friendlyName_.c_str(), manufacturer_.c_str(), urlBase_.c_str(), location_.c_str(),
           senderText_.c_str()};
  return S_OK;
}

HRESULT CVXUpnpDevice::GetDeviceCount(int* count) {
  *count = static_cast<int>(devices_.size());
  return S_OK;
}

// The result is borrowed: no reference is added, and the tree keeps the service alive. A search
// with deep off stops at this device's own services; once it goes down, it covers each subtree
// fully before the next sibling.
CVXUpnpService* CVXUpnpDevice::FindService(std::string_view type, bool deep) {
  for (const ComPtr<CVXUpnpService>& s : services_) {
    if (upnp::EqualsNoCase(s->description().serviceType, type)) return s.Get();
  }
  if (deep)
    for (const ComPtr<CVXUpnpDevice>& d : devices_)
      if (CVXUpnpService* s = d->FindService(type, true)) return s;
  return nullptr;
}

// Clears *out before anything can fail, so a caller's smart pointer does not keep an old value on
// an error.
HRESULT CVXUpnpDevice::GetService(REFIID iid, void** out, DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const char* type;
  if (iid == IID_IVXUpnpWANIPConn)
    type = kWanIpConnectionType;
  else if (iid == IID_IVXUpnpWANPPPConn)
    type = kWanPppConnectionType;
  else if (iid == IID_IVXUpnpWANCmnCfg)
    type = kWanCommonConfigType;
  else
    return E_NOINTERFACE;
  CVXUpnpService* s = FindService(type, (flags & 1) != 0);
  // The service has two interface bases with separate method tables, so the pointer stored must be
  // that of the interface asked for; the other one would send calls to the wrong slots.
  if (!s) return E_FAIL;
  // The caller's reference, through the interface it asked for.
  if (iid == IID_IVXUpnpWANCmnCfg)
    *out = ComPtr<IVXUpnpWANCmnCfg>::Retain(s).Detach();
  else
    *out = ComPtr<IVXUpnpWANIPConn>::Retain(s).Detach();
  return S_OK;
}

}  // namespace ox
