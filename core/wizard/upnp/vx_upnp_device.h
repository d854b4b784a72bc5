// The devices and services a UPnP search found: a root device per SSDP
// reply (its description loaded through the device's CVXHttp), its
// embedded devices, and its services with the SOAP actions of the Internet
// gateway's WAN IP (or PPP) connection and WAN common interface
// configuration services.
//
// Texts handed out (DeviceInfo, ServiceInfo) belong to the object and stay
// valid while the caller holds it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/wizard/upnp/description.h"
#include "core/wizard/upnp/vx_http.h"
#include "core/wizard/upnp/wan_actions.h"
#include "framework/com/com.h"

namespace ox {

// The services GetService knows, by interface id.
// {3B7C2E51-8F4A-4D2B-9C61-5E0A7D1F4B21}: the WAN IP connection.
inline constexpr IID IID_IVXUpnpWANIPConn = {
    0x3B7C2E51, 0x8F4A, 0x4D2B, {0x9C, 0x61, 0x5E, 0x0A, 0x7D, 0x1F, 0x4B, 0x21}};
// {3B7C2E52-8F4A-4D2B-9C61-5E0A7D1F4B21}: the WAN PPP connection (answered
// with its IVXUpnpWANIPConn: the service offers the same actions).
inline constexpr IID IID_IVXUpnpWANPPPConn = {
    0x3B7C2E52, 0x8F4A, 0x4D2B, {0x9C, 0x61, 0x5E, 0x0A, 0x7D, 0x1F, 0x4B, 0x21}};
// {3B7C2E53-8F4A-4D2B-9C61-5E0A7D1F4B21}: the WAN common interface
// configuration.
inline constexpr IID IID_IVXUpnpWANCmnCfg = {
    0x3B7C2E53, 0x8F4A, 0x4D2B, {0x9C, 0x61, 0x5E, 0x0A, 0x7D, 0x1F, 0x4B, 0x21}};

inline constexpr char kWanIpConnectionType[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
inline constexpr char kWanPppConnectionType[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";
inline constexpr char kWanCommonConfigType[] =
    "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";

// A result of the actions when the SOAP call failed or the router answered
// with a fault (its code and description: GetLastUpnpErrorCode and
// GetLastUpnpErrorDescription of the discovery).
inline constexpr HRESULT VXUPNP_E_ACTION_FAILED = static_cast<HRESULT>(0xD9310004u);

struct DeviceInfo {
  const wchar_t* friendlyName;
  const wchar_t* manufacturer;
  const wchar_t* urlBase;
  const wchar_t* location;       // empty for an embedded device
  const wchar_t* senderAddress;  // dotted; empty for an embedded device
};

struct ServiceInfo {
  const wchar_t* serviceType;
  const wchar_t* serviceId;
  const wchar_t* scpdUrl;
  const wchar_t* controlUrl;
  const wchar_t* eventSubUrl;
};

// Argument and result of the port-mapping actions.
struct PortMappingEntry {
  WORD index = 0;  // input of GetGenericPortMappingEntry
  std::wstring remoteHost;
  DWORD externalPort = 0;  // 16 bits used
  std::wstring protocol;
  DWORD internalPort = 0;  // 16 bits used
  std::wstring internalClient;
  BYTE enabled = 0;
  std::wstring description;
  DWORD leaseDuration = 0;  // seconds
};

// Slots after IUnknown: GetInfo, GetDeviceCount, GetService.
struct IVXUpnpDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(DeviceInfo* info) = 0;
  // The embedded devices directly below this one.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(int* count) = 0;
  // The first service of the type that iid names (without regard to case),
  // this device's own first, then (flags bit 0) the embedded devices' depth
  // first, in order. S_OK with a reference added; E_FAIL when there is none;
  // E_NOINTERFACE for an id that names no known service (*out null either
  // way).
  virtual HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out, DWORD flags) = 0;
};

// Slots after ICancel: GetInfo.
struct IVXUpnpService : public ICancel {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(ServiceInfo* info) = 0;
};

// Every action: S_OK, E_FAIL (nothing sent) when the router's description
// does not list it, or VXUPNP_E_ACTION_FAILED.
struct IVXUpnpWANIPConn : public IVXUpnpService {
  virtual HRESULT STDMETHODCALLTYPE GetExternalIPAddress(std::wstring* address) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPortMapping(const PortMappingEntry* entry) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeletePortMapping(const wchar_t* remoteHost,
                                                      DWORD externalPort,
                                                      const wchar_t* protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpecificPortMappingEntry(PortMappingEntry* entry) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGenericPortMappingEntry(PortMappingEntry* entry) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectionTypeInfo(std::wstring* type,
                                                          std::wstring* possibleTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatusInfo(std::wstring* status,
                                                  std::wstring* lastConnectionError,
                                                  int* uptime) = 0;
  // CrackUrl of the control URL: its error, or S_OK.
  virtual HRESULT STDMETHODCALLTYPE GetControlUrlParts(std::wstring* path, std::wstring* host,
                                                       int* port) = 0;
};

struct IVXUpnpWANCmnCfg : public IVXUpnpService {
  virtual HRESULT STDMETHODCALLTYPE GetCommonLinkProperties(std::wstring* accessType,
                                                            int* upstreamMaxBitRate,
                                                            int* downstreamMaxBitRate,
                                                            std::wstring* physicalLinkStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalBytesReceived(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalBytesSent(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalPacketsReceived(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalPacketsSent(int* value) = 0;
};

// One service of a device. Both of its interfaces share one count.
class CVXUpnpService final
    : public ComObject<CVXUpnpService, IVXUpnpWANIPConn, IVXUpnpWANCmnCfg> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CVXUpnpService, IVXUpnpWANIPConn>(IID_IVXUpnpWANIPConn)};

  CVXUpnpService(int index, ComPtr<CVXHttp> http, upnp::ServiceDescription description);

  // Users hold the interfaces GetService gave them: every id answers E_FAIL.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_FAIL; }

  HRESULT STDMETHODCALLTYPE Cancel() override;
  HRESULT STDMETHODCALLTYPE GetInfo(ServiceInfo* info) override;

  HRESULT STDMETHODCALLTYPE GetExternalIPAddress(std::wstring* address) override;
  HRESULT STDMETHODCALLTYPE AddPortMapping(const PortMappingEntry* entry) override;
  HRESULT STDMETHODCALLTYPE DeletePortMapping(const wchar_t* remoteHost, DWORD externalPort,
                                              const wchar_t* protocol) override;
  HRESULT STDMETHODCALLTYPE GetSpecificPortMappingEntry(PortMappingEntry* entry) override;
  HRESULT STDMETHODCALLTYPE GetGenericPortMappingEntry(PortMappingEntry* entry) override;
  HRESULT STDMETHODCALLTYPE GetConnectionTypeInfo(std::wstring* type,
                                                  std::wstring* possibleTypes) override;
  HRESULT STDMETHODCALLTYPE GetStatusInfo(std::wstring* status, std::wstring* lastConnectionError,
                                          int* uptime) override;
  HRESULT STDMETHODCALLTYPE GetControlUrlParts(std::wstring* path, std::wstring* host,
                                               int* port) override;

  HRESULT STDMETHODCALLTYPE GetCommonLinkProperties(std::wstring* accessType,
                                                    int* upstreamMaxBitRate,
                                                    int* downstreamMaxBitRate,
                                                    std::wstring* physicalLinkStatus) override;
  HRESULT STDMETHODCALLTYPE GetTotalBytesReceived(int* value) override;
  HRESULT STDMETHODCALLTYPE GetTotalBytesSent(int* value) override;
  HRESULT STDMETHODCALLTYPE GetTotalPacketsReceived(int* value) override;
  HRESULT STDMETHODCALLTYPE GetTotalPacketsSent(int* value) override;

  int index() const { return index_; }
  const upnp::ServiceDescription& description() const { return description_; }

 private:
  upnp::WanServiceActions Actions();

  int index_;
  ComPtr<CVXHttp> http_;
  upnp::ServiceDescription description_;
  std::wstring type_, id_, scpdUrl_, controlUrl_, eventSubUrl_;
};

// A root device (from an SSDP reply) or an embedded one.
class CVXUpnpDevice final : public ComObject<CVXUpnpDevice, IVXUpnpDevice> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CVXUpnpDevice, IVXUpnpDevice>(IID_IUnknown)};

  // A root device: index in its discovery's list, the reply, the sender
  // and local addresses (network order), and the HTTP object its requests
  // go through. Load fetches and reads its descriptions.
  CVXUpnpDevice(int index, std::string reply, DWORD sender, DWORD local, ComPtr<CVXHttp> http);
  // The reply's headers, the description at LOCATION and every SCPD;
  // S_OK, or the first failure (the device is then not kept).
  HRESULT Load();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetInfo(DeviceInfo* info) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCount(int* count) override;
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out, DWORD flags) override;

  int index() const { return index_; }
  DWORD sender() const { return sender_; }
  DWORD local() const { return local_; }
  CVXHttp* http() const { return http_.Get(); }

  // An embedded device (root flag 0) built from its loaded description.
  CVXUpnpDevice(int index, ComPtr<CVXHttp> http, upnp::DeviceDescription description);

 private:
  void Adopt(upnp::DeviceDescription description);
  CVXUpnpService* FindService(std::string_view type, bool deep);

  int index_;
  bool root_;
  DWORD sender_ = 0;
  DWORD local_ = 0;
  std::string reply_;
  ComPtr<CVXHttp> http_;
  std::wstring friendlyName_, manufacturer_, urlBase_, location_, senderText_;
  std::vector<ComPtr<CVXUpnpService>> services_;
  std::vector<ComPtr<CVXUpnpDevice>> devices_;
};

}  // namespace ox
