/*
 * Accepts a router's control endpoint only when its host is an IPv4 literal equal to the gateway's
 * address; every check comes before the first write, so a refusal leaves *out as it was.
 */
#include "core/wizard/upnp/gateway.h"

#include "core/wizard/upnp/http_text.h"

namespace ox::upnp {

HResult CheckGatewayControlEndpoint(uint32_t gatewayHostOrder, std::string_view host, int port,
                                    std::string_view path, GatewayControlEndpoint* out) {
  const std::optional<uint32_t> address = ParseIPv4Literal(host);
  if (!address || *address != gatewayHostOrder) return kFail;
  if (port < 1 || port > 65535) return kFail;
  if (path.size() > kMaxControlPathLength || path.find('\0') != std::string_view::npos)
    return kFail;
  out->address = *address;
  out->port = static_cast<uint16_t>(port);
  out->path = std::string(path);
  return kOk;
}

}  // namespace ox::upnp
