// The router's control URL on any input: split as the device object splits
// it, then checked against the gateway that was asked. The input: the
// gateway's address (4 bytes, host order, little-endian), then the URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/wizard/upnp/gateway.h"
#include "core/wizard/upnp/http_text.h"

using namespace ox::upnp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t gateway = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  const std::string_view url(reinterpret_cast<const char*>(data + 4), size - 4);
  UrlParts parts;
  if (CrackUrl(url, &parts) != kOk) return 0;
  if (parts.port < 1 || parts.port > 65535) std::abort();
  GatewayControlEndpoint endpoint;
  // The parts as split, and the raw URL as a path of its own.
  for (std::string_view path : {std::string_view(parts.path), url}) {
    if (CheckGatewayControlEndpoint(gateway, parts.host, parts.port, path, &endpoint) != kOk) continue;
    if (endpoint.address != gateway || endpoint.port != parts.port) std::abort();
    if (endpoint.path.size() > kMaxControlPathLength || endpoint.path.find('\0') != std::string::npos)
      std::abort();
    const std::optional<uint32_t> again = ParseIPv4Literal(parts.host);
    if (!again || *again != gateway) std::abort();
  }
  return 0;
}
