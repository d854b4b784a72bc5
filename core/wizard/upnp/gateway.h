// Which control endpoint a router may give us for the box. The box will
// send its own requests there, so only the gateway that was asked counts:
// the control URL's host must be that gateway's IPv4 address written as a
// literal (a host name or any other address is not the gateway), and the
// path must fit the box's 128-byte field with its terminating zero whole
// (a longer path is never cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/wizard/upnp/upnp_types.h"

namespace ox::upnp {

constexpr size_t kMaxControlPathLength = 127;

struct GatewayControlEndpoint {
  uint32_t address = 0;  // host byte order
  uint16_t port = 0;
  std::string path;      // as the router wrote it
};

// host, port and path as CrackUrl split the control URL. S_OK with *out
// filled, or E_FAIL (the router counts as not found): a host that is not
// the literal of gatewayHostOrder, a port outside 1-65535, a path longer
// than kMaxControlPathLength bytes or holding a zero byte.
HResult CheckGatewayControlEndpoint(uint32_t gatewayHostOrder, std::string_view host, int port,
                                    std::string_view path, GatewayControlEndpoint* out);

}  // namespace ox::upnp
