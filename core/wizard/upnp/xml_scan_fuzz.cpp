// The tag scanner and the description readers on hostile documents: the
// scanner's content is always a piece of the text and its cursor moves
// forward within it; a description (its SCPD fetches answered with the
// same text) loads or fails without reading outside its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/wizard/upnp/description.h"
#include "core/wizard/upnp/wan_actions.h"
#include "core/wizard/upnp/xml_scan.h"

using namespace ox::upnp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* tag : {"device", "service", "a", "s:Body"}) {
    size_t cursor = 0;
    std::string content, attributes;
    int rounds = 0;
    while (true) {
      const size_t from = cursor;
      if (CVXXml::FindElement(tag, text, &cursor, &content, &attributes) != kOk) break;
      if (cursor <= from || cursor > text.size() || content.empty() || ++rounds > int(size))
        __builtin_trap();
      // The content is the text just before the element's end tag, which
      // starts at the last '<' before the cursor, and it lies behind where
      // the scan began: each round reads only its own piece of the text.
      const size_t endTag = text.rfind('<', cursor - 1);
      if (endTag == std::string_view::npos || endTag < from || endTag - from < content.size() ||
          text.substr(endTag - content.size(), content.size()) != content)
        __builtin_trap();
    }
  }
  int v;
  CVXXml::GetInt("major", text, &v);

  const std::string reply =
      "CACHE-CONTROL: 1\r\nEXT:\r\nSERVER: s\r\nST: t\r\nUSN: u\r\nLOCATION: http://h/d\r\n";
  RootDeviceDescription root;
  LoadRootDevice(reply,
                 [&](const std::string&, std::string* body) {
                   body->assign(text);
                   return kOk;
                 },
                 &root);
  ServiceDescription service;
  ParseScpd(text, &service);
  UpnpError error;
  service.serviceType = "urn:t";
  for (const char* a : {"GetGenericPortMappingEntry", "GetStatusInfo"})
    service.actions.push_back({a, {}});
  WanServiceActions actions(service,
                            [&](const std::string&, const std::string&, const std::string&,
                                std::string* response) {
                              response->assign(text);
                              return size % 2 ? kOk : kFail;
                            },
                            &error);
  PortMapping entry;
  actions.GetGenericPortMappingEntry(&entry);
  std::string s1, s2;
  actions.GetStatusInfo(&s1, &s2, &v);
  return 0;
}
