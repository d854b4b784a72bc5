/*
 * Builds a device tree from an SSDP reply. LoadRootDevice reads the headers, fetches the
 * description at the reply's location and hands its device element to LoadDevice, which calls
 * itself for embedded devices and LoadService for each service; LoadService fetches the SCPD and
 * has ParseScpd fill in the actions. The fetches for one root device all pass through a wrapper
 * that counts their bytes against a shared budget. These loaders fill a local object and move it
 * to *out at the end, so a failure leaves the caller's object untouched.
 */
#include "core/wizard/upnp/description.h"

#include "core/wizard/upnp/http_text.h"
#include "core/wizard/upnp/xml_scan.h"

namespace ox::upnp {
namespace {

// A text shorter than the prefix does not match, so an empty direction is neither "in" nor "out".
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// An optional element: its content, or empty.
std::string Optional(std::string_view tag, std::string_view text) {
  std::string out;
  CVXXml::GetText(tag, text, &out);
  return out;
}

HResult ParseAction(std::string_view element, ActionDescription* out) {
  HResult hr = CVXXml::GetText("name", element, &out->name);
  if (Failed(hr)) return hr;
  // FindAction compares whole names, so white space left at the end would keep "AddPortMapping"
  // from being found.
  while (!out->name.empty() && (out->name.back() == ' ' || out->name.back() == '\t' ||
                                out->name.back() == '\r' || out->name.back() == '\n'))
    out->name.pop_back();
  std::string_view argumentList;
  // A missing or empty list is no error: the action then has no arguments.
  if (Failed(CVXXml::GetText("argumentList", element, &argumentList))) return kOk;
  size_t cursor = 0;
  std::string_view argument;
  while (CVXXml::FindElement("argument", argumentList, &cursor, &argument) == kOk) {
    ActionArgument a;
    a.name = Optional("name", argument);
    std::string_view direction;
    CVXXml::GetText("direction", argument, &direction);
    a.relatedStateVariable = Optional("relatedStateVariable", argument);
    a.retval = Optional("retval", argument);
    if (StartsNoCase(direction, "in")) {
      a.input = true;
    } else if (!StartsNoCase(direction, "out")) {
      return kFail;
    }
    // In and out arguments are counted together from 0: in, out, in get 0, 1 and 2.
    a.index = static_cast<int>(out->arguments.size());
    out->arguments.push_back(std::move(a));
  }
  return kOk;
}

}  // namespace

HResult ParseSsdpReply(std::string_view reply, SsdpReply* out) {
  SsdpReply r;
  std::string ignored;
  HResult hr;
  if (Failed(hr = GetHeaderValue("CACHE-CONTROL:", reply, &ignored)) ||
      Failed(hr = GetHeaderValue("EXT:", reply, &ignored)) ||
      Failed(hr = GetHeaderValue("SERVER:", reply, &r.server)) ||
      Failed(hr = GetHeaderValue("ST:", reply, &r.st)) ||
      Failed(hr = GetHeaderValue("USN:", reply, &r.usn)) ||
      Failed(hr = GetHeaderValue("LOCATION:", reply, &r.location)))
    return hr;
  *out = std::move(r);
  return kOk;
}

// The pointer leads into actions and holds only while that vector is unchanged; of two equal names
// the first wins.
const ActionDescription* ServiceDescription::FindAction(std::string_view name) const {
  for (const ActionDescription& a : actions)
    if (EqualsNoCase(a.name, name)) return &a;
  return nullptr;
}

bool IsSpecVersionAccepted(int major, int minor) { return major == 1 || minor == 0; }

HResult ReadSpecVersion(std::string_view document, int* major, int* minor) {
  std::string_view version;
  const HResult hr = CVXXml::GetText("specVersion", document, &version);
  if (Failed(hr)) return hr;
  *major = 0;
  *minor = 0;
  // An absent number is no failure by itself: a lone minor 0 reads as 0.0 and passes, a lone minor
  // 3 reads as 0.3 and is refused. Both outputs are written even then.
  CVXXml::GetInt("major", version, major);
  CVXXml::GetInt("minor", version, minor);
  return IsSpecVersionAccepted(*major, *minor) ? kOk : kFail;
}

HResult ParseScpd(std::string_view scpd, ServiceDescription* service) {
  HResult hr = ReadSpecVersion(scpd, &service->specMajor, &service->specMinor);
  if (Failed(hr)) return hr;
  std::string_view actionList, stateTable;
  CVXXml::GetText("actionList", scpd, &actionList);
  if (Failed(hr = CVXXml::GetText("serviceStateTable", scpd, &stateTable))) return hr;
  std::vector<ActionDescription> actions;
  size_t cursor = 0;
  std::string_view element;
  while (CVXXml::FindElement("action", actionList, &cursor, &element) == kOk) {
    ActionDescription action;
    if (Failed(hr = ParseAction(element, &action))) return hr;
    actions.push_back(std::move(action));
  }
  // Set only after every action has parsed, so one bad action leaves no partial list; the version
  // fields were already written above.
  service->actions = std::move(actions);
  return kOk;
}

HResult LoadService(std::string_view element, std::string_view urlBase, const FetchFn& fetch,
                    ServiceDescription* out) {
  ServiceDescription s;
  HResult hr;
  if (Failed(hr = CVXXml::GetText("serviceType", element, &s.serviceType)) ||
      Failed(hr = CVXXml::GetText("serviceId", element, &s.serviceId)) ||
      Failed(hr = CVXXml::GetText("SCPDURL", element, &s.scpdUrl)) ||
      Failed(hr = CVXXml::GetText("controlURL", element, &s.controlUrl)))
    return hr;
  s.eventSubUrl = Optional("eventSubURL", element);
  // Must come before the fetch, which is given nothing but the URL.
  s.scpdUrl = MakeAbsoluteUrl(urlBase, s.scpdUrl);
  s.controlUrl = MakeAbsoluteUrl(urlBase, s.controlUrl);
  s.eventSubUrl = MakeAbsoluteUrl(urlBase, s.eventSubUrl);
  std::string scpd;
  if (Failed(hr = fetch(s.scpdUrl, &scpd))) return hr;
  if (Failed(hr = ParseScpd(scpd, &s))) return hr;
  *out = std::move(s);
  return kOk;
}

HResult LoadDevice(std::string_view element, std::string_view urlBase, int depth,
                   const FetchFn& fetch, DeviceDescription* out) {
  // Tested before anything is read, which bounds the recursion whatever the document nests.
  if (depth > kMaxDeviceDepth) return kFail;
  DeviceDescription d;
  d.urlBase = std::string(urlBase);
  std::string_view serviceList, deviceList;
  HResult hr;
  if (Failed(hr = CVXXml::GetText("deviceType", element, &d.deviceType)) ||
      Failed(hr = CVXXml::GetText("friendlyName", element, &d.friendlyName)) ||
      Failed(hr = CVXXml::GetText("UDN", element, &d.udn)))
    return hr;
  d.presentationUrl = Optional("presentationURL", element);
  d.manufacturer = Optional("manufacturer", element);
  if (Failed(hr = CVXXml::GetText("serviceList", element, &serviceList))) return hr;
  CVXXml::GetText("deviceList", element, &deviceList);

  size_t cursor = 0;
  std::string_view item;
  while (CVXXml::FindElement("service", serviceList, &cursor, &item) == kOk) {
    ServiceDescription service;
    // A dropped service closes the gap, so an index in d.services need not match the position in
    // the document.
    if (LoadService(item, urlBase, fetch, &service) == kOk) d.services.push_back(std::move(service));
  }
  // The cursor is a position in serviceList; the other list has to start from 0 again.
  cursor = 0;
  while (CVXXml::FindElement("device", deviceList, &cursor, &item) == kOk) {
    DeviceDescription embedded;
    if (Failed(hr = LoadDevice(item, urlBase, depth + 1, fetch, &embedded))) return hr;
    d.devices.push_back(std::move(embedded));
  }
  *out = std::move(d);
  return kOk;
}

HResult LoadRootDevice(std::string_view reply, const FetchFn& fetch, RootDeviceDescription* out) {
  RootDeviceDescription root;
  HResult hr = ParseSsdpReply(reply, &root.reply);
  if (Failed(hr)) return hr;

  size_t budget = kDeviceFetchBudget;
  // The size is known only after a fetch, so one document may overrun; it is then dropped and the
  // budget set to 0, which stops later calls before they fetch. With 100 bytes left, a body of 60
  // leaves 40, and a following one of 50 is refused. A failed fetch costs nothing.
  const FetchFn counted = [&budget, &fetch](const std::string& url, std::string* body) {
    if (budget == 0) return kFail;
    const HResult r = fetch(url, body);
    if (Failed(r)) return r;
    if (body->size() > budget) {
      budget = 0;
      body->clear();
      return kFail;
    }
    budget -= body->size();
    return kOk;
  };

  std::string description;
  if (Failed(hr = counted(root.reply.location, &description))) return hr;
  if (Failed(hr = ReadSpecVersion(description, &root.specMajor, &root.specMinor))) return hr;
  std::string urlBase;
  if (Failed(CVXXml::GetText("URLBase", description, &urlBase))) {
    UrlParts location;
    if (Failed(hr = CrackUrl(root.reply.location, &location))) return hr;
    urlBase = FormatUrlBase(location);
  }
  // An own copy, because LoadDevice works on views into it after description is released.
  std::string element;
  if (Failed(hr = CVXXml::GetText("device", description, &element))) return hr;
  description = std::string();  // only the device element is needed from here
  if (Failed(hr = LoadDevice(element, urlBase, 0, counted, &root.device))) return hr;
  *out = std::move(root);
  return kOk;
}

}  // namespace ox::upnp
