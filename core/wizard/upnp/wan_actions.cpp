/*
 * Runs SOAP actions on a gateway's WAN services in three steps: gather the inputs, let Call send
 * them, read the outputs from the answer's text. Call is the one place that posts, and it empties
 * the shared *lastError_ first, so that holds at most the fault of the latest action. When Call
 * fails, its result is returned at once and text outputs keep what the caller had in them. After a
 * good post a missing output is tolerated, except the external address, without which the answer
 * is useless.
 */
#include "core/wizard/upnp/wan_actions.h"

#include "core/wizard/upnp/xml_scan.h"

namespace ox::upnp {
namespace {

// The result of GetText is dropped on purpose: a router that leaves out an optional text gives an
// empty string, not a failed action.
void ReadText(std::string_view response, std::string_view name, std::string* out) {
  out->clear();
  CVXXml::GetText(name, response, out);
}

// GetInt hands back the 32 bits in a signed int and the cast restores the unsigned value: a lease
// of 4000000000 arrives as -294967296 and is stored as 4000000000. A missing element leaves *out
// alone.
void ReadNumber(std::string_view response, std::string_view name, uint32_t* out) {
  int v;
  if (CVXXml::GetInt(name, response, &v) == kOk) *out = static_cast<uint32_t>(v);
}

void ReadEnabled(std::string_view response, bool* out) {
  int v;
  // Any other number, such as 2, leaves the flag as the caller had it.
  if (CVXXml::GetInt("NewEnabled", response, &v) == kOk && (v == 0 || v == 1)) *out = v == 1;
}

// The outputs every port-mapping entry answer carries.
void ReadEntryOutputs(std::string_view response, PortMapping* entry) {
  ReadNumber(response, "NewInternalPort", &entry->internalPort);
  ReadText(response, "NewInternalClient", &entry->internalClient);
  ReadEnabled(response, &entry->enabled);
  ReadText(response, "NewPortMappingDescription", &entry->description);
  ReadNumber(response, "NewLeaseDuration", &entry->leaseDuration);
}

}  // namespace

void WanServiceActions::KeepFault(const std::string& response) {
  // Read into a local first, so that an answer without a complete fault leaves *lastError_ as it
  // was, which is empty after the reset in Call.
  UpnpError fault;
  if (ReadUpnpFault(response, &fault)) *lastError_ = std::move(fault);
}

HResult WanServiceActions::Call(std::string_view action, const std::vector<ActionInput>& inputs,
                                std::string* response) {
  *lastError_ = UpnpError();
  // kFail means nothing was sent, while kActionFailed below means the post itself failed; callers
  // can tell an unlisted action from a refused one.
  if (!service_.FindAction(action)) return kFail;
  // The request names the action as we know it (its closing tag is fixed),
  // whatever case the router's list wrote it in.
  const std::string body = FormatActionBody(action, service_.serviceType, inputs);
  // Emptied before the post, so that a transport failure that writes no answer cannot leave older
  // text for KeepFault to read.
  response->clear();
  if (Failed(post_(service_.controlUrl, SoapActionText(service_.serviceType, action), body,
                   response))) {
    KeepFault(*response);
    return kActionFailed;
  }
  return kOk;
}

HResult WanServiceActions::GetExternalIPAddress(std::string* address) {
  std::string response;
  const HResult hr = Call("GetExternalIPAddress", {}, &response);
  if (Failed(hr)) return hr;
  address->clear();
  // Status 200 alone is not enough here. GetText also fails on an empty element, so a router
  // without an address ends in this branch, and its answer is still searched for a fault.
  if (Failed(CVXXml::GetText("NewExternalIPAddress", response, address))) {
    KeepFault(response);
    return kActionFailed;
  }
  return kOk;
}

// The index is not sent, as it only serves the generic query. The inputs stand in the order the
// UPnP service defines for them; keep it when changing the list. The answer carries no outputs, so
// the result of Call is all there is to report.
HResult WanServiceActions::AddPortMapping(const PortMapping& e) {
  std::string response;
  return Call("AddPortMapping",
              {ActionInput::Text("NewRemoteHost", e.remoteHost),
               ActionInput::Number("NewExternalPort", e.externalPort),
               ActionInput::Text("NewProtocol", e.protocol),
               ActionInput::Number("NewInternalPort", e.internalPort),
               ActionInput::Text("NewInternalClient", e.internalClient),
               ActionInput::Number("NewEnabled", e.enabled ? 1 : 0),
               ActionInput::Text("NewPortMappingDescription", e.description),
               ActionInput::Number("NewLeaseDuration", e.leaseDuration)},
              &response);
}

// Remote host, external port and protocol together identify a mapping, so they must be the values
// it was added with.
HResult WanServiceActions::DeletePortMapping(const std::string& remoteHost, uint32_t externalPort,
                                             const std::string& protocol) {
  std::string response;
  return Call("DeletePortMapping",
              {ActionInput::Text("NewRemoteHost", remoteHost),
               ActionInput::Number("NewExternalPort", externalPort),
               ActionInput::Text("NewProtocol", protocol)},
              &response);
}

// The entry is both question and answer: its three key fields are sent, and nothing in it changes
// unless the post succeeds.
HResult WanServiceActions::GetSpecificPortMappingEntry(PortMapping* e) {
  std::string response;
  const HResult hr = Call("GetSpecificPortMappingEntry",
                          {ActionInput::Text("NewRemoteHost", e->remoteHost),
                           ActionInput::Number("NewExternalPort", e->externalPort),
                           ActionInput::Text("NewProtocol", e->protocol)},
                          &response);
  if (Failed(hr)) return hr;
  // The key fields are not read back. A number missing from the answer keeps the entry's old
  // value, so a reused entry can carry numbers over from an earlier query.
  ReadEntryOutputs(response, e);
  return kOk;
}

HResult WanServiceActions::GetGenericPortMappingEntry(PortMapping* e) {
  std::string response;
  const HResult hr = Call("GetGenericPortMappingEntry",
                          {ActionInput::Number("NewPortMappingIndex", e->index)}, &response);
  if (Failed(hr)) return hr;
  // Here the caller knows only the index, so the key fields are outputs too. The index itself is
  // never written, which lets a caller step it and pass the same entry again.
  ReadText(response, "NewRemoteHost", &e->remoteHost);
  ReadNumber(response, "NewExternalPort", &e->externalPort);
  ReadText(response, "NewProtocol", &e->protocol);
  ReadEntryOutputs(response, e);
  return kOk;
}

HResult WanServiceActions::GetConnectionTypeInfo(std::string* type, std::string* possibleTypes) {
  std::string response;
  const HResult hr = Call("GetConnectionTypeInfo", {}, &response);
  if (Failed(hr)) return hr;
  ReadText(response, "NewConnectionType", type);
  ReadText(response, "NewPossibleConnectionTypes", possibleTypes);
  return kOk;
}

HResult WanServiceActions::GetStatusInfo(std::string* status, std::string* lastConnectionError,
                                         int* uptime) {
  *uptime = 0;
  std::string response;
  const HResult hr = Call("GetStatusInfo", {}, &response);
  if (Failed(hr)) return hr;
  ReadText(response, "NewConnectionStatus", status);
  ReadText(response, "NewLastConnectionError", lastConnectionError);
  // The result can be ignored because uptime was set to 0 before the call; that 0 is also what the
  // caller sees when the action fails.
  CVXXml::GetInt("NewUptime", response, uptime);
  return kOk;
}

HResult WanServiceActions::GetCommonLinkProperties(std::string* accessType,
                                                   int* upstreamMaxBitRate,
                                                   int* downstreamMaxBitRate,
                                                   std::string* physicalLinkStatus) {
  *upstreamMaxBitRate = 0;
  *downstreamMaxBitRate = 0;
  std::string response;
  const HResult hr = Call("GetCommonLinkProperties", {}, &response);
  if (Failed(hr)) return hr;
  ReadText(response, "NewWANAccessType", accessType);
  // The rates keep their 32 bits in a signed int, so 4294967295 arrives as -1; cast to uint32_t to
  // get the large value back.
  CVXXml::GetInt("NewLayer1UpstreamMaxBitRate", response, upstreamMaxBitRate);
  CVXXml::GetInt("NewLayer1DownstreamMaxBitRate", response, downstreamMaxBitRate);
  ReadText(response, "NewPhysicalLinkStatus", physicalLinkStatus);
  return kOk;
}

HResult WanServiceActions::ReadCounter(std::string_view action, std::string_view output,
                                       int* value) {
  std::string response;
  const HResult hr = Call(action, {}, &response);
  if (Failed(hr)) return hr;
  // A missing counter still gives kOk and leaves *value untouched, so a caller that must notice
  // this sets it beforehand. A count above 2147483647 turns negative: 3000000000 is returned as
  // -1294967296, with the same bits.
  CVXXml::GetInt(output, response, value);
  return kOk;
}

// The four counters belong to the common interface service, not the connection service. If the
// description this object was built with does not list the action, Call gives kFail and *v is
// unchanged.
HResult WanServiceActions::GetTotalBytesReceived(int* v) {
  return ReadCounter("GetTotalBytesReceived", "NewTotalBytesReceived", v);
}
HResult WanServiceActions::GetTotalBytesSent(int* v) {
  return ReadCounter("GetTotalBytesSent", "NewTotalBytesSent", v);
}
HResult WanServiceActions::GetTotalPacketsReceived(int* v) {
  return ReadCounter("GetTotalPacketsReceived", "NewTotalPacketsReceived", v);
}
HResult WanServiceActions::GetTotalPacketsSent(int* v) {
  return ReadCounter("GetTotalPacketsSent", "NewTotalPacketsSent", v);
}

}  // namespace ox::upnp
