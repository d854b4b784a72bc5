/*
 * Runs one chain of calls, from search to first device to WAN IP service to URL parts, and passes
 * on the first failing result as it came. Only the last step, the check against the gateway's own
 * address, logs its refusal and makes up an E_FAIL.
 */
#include "core/wizard/upnp/router_search.h"

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "framework/text/format.h"

namespace ox {

HRESULT FindRouterControlEndpoint(IVXUpnp* upnp, DWORD gatewayHostOrder,
                                  upnp::GatewayControlEndpoint* out) {
  // The search gets the address in network order, the check below in host order, so the swap
  // belongs to this call alone.
  HRESULT hr = upnp->Search(kRouterSearchMx, htonl(gatewayHostOrder), 0);
  if (FAILED(hr)) return hr;
  ComPtr<IVXUpnpDevice> device;
  if (FAILED(hr = upnp->GetDevice(0, device.Put()))) return hr;
  ComPtr<IVXUpnpWANIPConn> service;
  if (FAILED(hr = device->GetService(IID_IVXUpnpWANIPConn, service.PutVoid(), 1))) return hr;
  std::wstring path, host;
  int port = 0;
  if (FAILED(hr = service->GetControlUrlParts(&path, &host, &port))) return hr;
  if (upnp::CheckGatewayControlEndpoint(gatewayHostOrder, WideToUtf8(host), port,
                                        WideToUtf8(path), out) != upnp::kOk) {
    LogTarget{GetDebugLog(), 2, "UPNP"}.Print(
        "The gateway's control endpoint %ws:%d is refused: not the gateway's address, or a path "
        "of more than %d bytes\n",
        host.c_str(), port, static_cast<int>(upnp::kMaxControlPathLength));
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace ox
