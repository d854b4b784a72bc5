// The SOAP control actions of an Internet gateway's WAN IP (or PPP)
// connection service and of its WAN common interface configuration
// service, without I/O: the request is posted through the caller's
// function and the answer read with CVXXml.
//
// Every action: the last UPnP error is emptied; the action is looked up in
// the service's SCPD (E_FAIL, nothing sent, when the router did not list
// it); the SOAP action "serviceType#Action" and the body are posted to the
// control URL; a failed post (transport, or a status other than 200) keeps
// the answer's errorCode and errorDescription when both are there and gives
// kActionFailed; a good answer is read for the outputs anywhere in its text.
// Text outputs are emptied first and stay empty when missing; number
// outputs keep their value when missing (GetStatusInfo and
// GetCommonLinkProperties set theirs to 0 first); NewEnabled is taken only
// when it reads 0 or 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/wizard/upnp/description.h"
#include "core/wizard/upnp/soap.h"

namespace ox::upnp {

// Posts a SOAP request: S_OK with the answer for status 200, a failure
// otherwise (the answer, a fault's text, still returned when there was one).
using SoapPostFn = std::function<HResult(const std::string& controlUrl,
                                         const std::string& soapAction,
                                         const std::string& body, std::string* response)>;

// Argument and result of the port-mapping actions.
struct PortMapping {
  uint16_t index = 0;  // input of GetGenericPortMappingEntry
  std::string remoteHost;
  uint32_t externalPort = 0;
  std::string protocol;
  uint32_t internalPort = 0;
  std::string internalClient;
  bool enabled = false;
  std::string description;
  uint32_t leaseDuration = 0;
};

class WanServiceActions {
 public:
  // service and lastError must outlive this object.
  WanServiceActions(const ServiceDescription& service, SoapPostFn post, UpnpError* lastError)
      : service_(service), post_(std::move(post)), lastError_(lastError) {}

  // WAN IP / PPP connection.
  // NewExternalIPAddress is required: missing or empty gives kActionFailed.
  HResult GetExternalIPAddress(std::string* address);
  HResult AddPortMapping(const PortMapping& entry);
  HResult DeletePortMapping(const std::string& remoteHost, uint32_t externalPort,
                            const std::string& protocol);
  // In: remote host, external port, protocol. Out: the rest.
  HResult GetSpecificPortMappingEntry(PortMapping* entry);
  // In: index. Out: everything else.
  HResult GetGenericPortMappingEntry(PortMapping* entry);
  HResult GetConnectionTypeInfo(std::string* type, std::string* possibleTypes);
  HResult GetStatusInfo(std::string* status, std::string* lastConnectionError, int* uptime);

  // WAN common interface configuration.
  HResult GetCommonLinkProperties(std::string* accessType, int* upstreamMaxBitRate,
                                  int* downstreamMaxBitRate, std::string* physicalLinkStatus);
  HResult GetTotalBytesReceived(int* value);
  HResult GetTotalBytesSent(int* value);
  HResult GetTotalPacketsReceived(int* value);
  HResult GetTotalPacketsSent(int* value);

 private:
  HResult Call(std::string_view action, const std::vector<ActionInput>& inputs,
               std::string* response);
  HResult ReadCounter(std::string_view action, std::string_view output, int* value);
  void KeepFault(const std::string& response);

  const ServiceDescription& service_;
  SoapPostFn post_;
  UpnpError* lastError_;
};

}  // namespace ox::upnp
