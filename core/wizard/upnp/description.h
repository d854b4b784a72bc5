// From an SSDP reply to a tree of devices and services: the reply's
// headers, the device description named by its LOCATION, each service's
// description (SCPD) with its actions and arguments. Documents are fetched
// through the caller's function (the Windows side's HTTP client, or a table
// in a test) and read with CVXXml.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wizard/upnp/upnp_types.h"

namespace ox::upnp {

// Fetches one document: S_OK with the body, or a failure.
using FetchFn = std::function<HResult(const std::string& url, std::string* body)>;

struct SsdpReply {
  std::string server;
  std::string st;
  std::string usn;
  std::string location;
};

// The reply's headers "CACHE-CONTROL:", "EXT:", "SERVER:", "ST:", "USN:" and
// "LOCATION:" (GetHeaderValue), in this order: the first one missing is the
// failure. Empty values are accepted; the first two are not kept.
HResult ParseSsdpReply(std::string_view reply, SsdpReply* out);

struct ActionArgument {
  std::string name;
  bool input = false;
  std::string relatedStateVariable;
  std::string retval;
  int index = 0;
};

struct ActionDescription {
  std::string name;
  std::vector<ActionArgument> arguments;
};

struct ServiceDescription {
  std::string serviceType;
  std::string serviceId;
  std::string scpdUrl;      // the three URLs made absolute
  std::string controlUrl;
  std::string eventSubUrl;
  int specMajor = 0;        // of the SCPD
  int specMinor = 0;
  std::vector<ActionDescription> actions;

  // The action of that name (without regard to case), or null.
  const ActionDescription* FindAction(std::string_view name) const;
};

struct DeviceDescription {
  std::string deviceType;
  std::string friendlyName;
  std::string udn;
  std::string manufacturer;
  std::string presentationUrl;
  std::string urlBase;
  std::vector<ServiceDescription> services;  // those that loaded, in order
  std::vector<DeviceDescription> devices;    // embedded, in order
};

struct RootDeviceDescription {
  SsdpReply reply;
  int specMajor = 0;
  int specMinor = 0;
  DeviceDescription device;
};

// A description's version is refused only when its major number is not 1
// and its minor number is not 0 at the same time: 1.x and n.0 pass.
bool IsSpecVersionAccepted(int major, int minor);

// The specVersion element of a document (required) with its major and
// minor numbers (0 when absent); E_FAIL when it is missing or refused.
HResult ReadSpecVersion(std::string_view document, int* major, int* minor);

// The SCPD: specVersion (required, as above), actionList (optional) and
// serviceStateTable (required). Each action needs a name (trailing white
// space removed); each argument's direction must begin with "in" or "out"
// (without regard to case) or the whole SCPD fails.
HResult ParseScpd(std::string_view scpd, ServiceDescription* service);

// One service element: serviceType, serviceId, SCPDURL and controlURL are
// required, eventSubURL optional; the URLs are made absolute against
// urlBase (MakeAbsoluteUrl); the SCPD is fetched and parsed.
HResult LoadService(std::string_view element, std::string_view urlBase, const FetchFn& fetch,
                    ServiceDescription* out);

// One device element at the given depth (0 for the root): deviceType,
// friendlyName, UDN and serviceList required, manufacturer, presentationURL
// and deviceList optional. A service that fails to load is left out; an
// embedded device that fails fails this one, and so does a device more than
// kMaxDeviceDepth levels below the root.
HResult LoadDevice(std::string_view element, std::string_view urlBase, int depth,
                   const FetchFn& fetch, DeviceDescription* out);

// The whole root device of an SSDP reply: headers, the description at
// LOCATION, its specVersion, its URL base (URLBase, or "scheme://host:port"
// of LOCATION when that is missing or empty) and its first device element.
// All documents fetched for it together may not exceed kDeviceFetchBudget
// bytes; a fetch beyond that fails.
HResult LoadRootDevice(std::string_view reply, const FetchFn& fetch, RootDeviceDescription* out);

}  // namespace ox::upnp
