// The router's control endpoint for the box: what the router page asks of
// the UPnP client. The PC's default gateway is searched by unicast; its WAN
// IP connection service (embedded devices searched too) gives the control
// URL, which is taken only when its host is that gateway's address as a
// literal and its path fits the box's field whole (gateway.h). A router
// that offers only the PPP connection service is not found here.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "core/wizard/upnp/gateway.h"
#include "core/wizard/upnp/vx_upnp.h"

namespace ox {

// The MX of the router page's search: replies may take up to 5 seconds.
inline constexpr int kRouterSearchMx = 5;

// Searches gatewayHostOrder (IPv4, host order) with upnp, from any local
// address. S_OK with *out filled, or the first failure: the search's, the
// first device's absence (E_FAIL), the service lookup's, the control URL's,
// or E_FAIL for an endpoint that is not the gateway's. upnp may be
// cancelled from another thread meanwhile.
HRESULT FindRouterControlEndpoint(IVXUpnp* upnp, DWORD gatewayHostOrder,
                                  upnp::GatewayControlEndpoint* out);

}  // namespace ox
