/*
 * Opens, uses and closes UDP sockets through a handle the caller stores; no other state is kept
 * and nothing is locked. A socket from UdpOpen carries one WSAStartup, so it must go back through
 * UdpClose, not a bare closesocket. UdpSendTo opens a socket on demand, while receiving and event
 * selection need one already open.
 */
#include "protocol/net/udp.h"

#include "protocol/net/winsock_guard.h"

namespace ox {

HRESULT UdpOpen(SOCKET& s, WORD port, DWORD address) {
  UdpClose(s);
  // Each open socket holds one start-up of Windows Sockets; UdpClose ends it.
  WSADATA data;
  const int err = WSAStartup(MAKEWORD(2, 2), &data);
  if (err != 0) return HResultFromError(err);
  SOCKET u = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  HRESULT hr = u == INVALID_SOCKET ? LastWsaHResult() : S_OK;
  if (SUCCEEDED(hr)) {
    BOOL on = TRUE;
    setsockopt(u, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    // An unbound socket gets its local port from the system at the first sendto.
    if (port != 0 || address != 0) hr = BindOrClose(u, address, port);
  }
  // No socket is open here on failure: either socket() failed or BindOrClose closed it. Only the
  // start-up is left to undo, and s is still INVALID_SOCKET.
  if (FAILED(hr)) {
    WSACleanup();
    return hr;
  }
  s = u;
  return S_OK;
}

HRESULT UdpSendTo(SOCKET& s, const char* data, int len, DWORD address, WORD port, int* sent) {
  if (sent) *sent = 0;
  if (s == INVALID_SOCKET) {
    // The new socket stays in s for later sends, so the caller must eventually close it.
    HRESULT hr = UdpOpen(s, 0, 0);
    if (FAILED(hr)) return hr;
  }
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  int n = sendto(s, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    return err == WSAEWOULDBLOCK ? S_OK : HResultFromError(err);
  }
  if (sent) *sent = n;
  return S_OK;
}

HRESULT UdpReceiveFrom(SOCKET s, char* buf, int size, DWORD* fromAddress, WORD* fromPort,
                       int* got) {
  if (got) *got = 0;
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  sockaddr_in from = {};
  int from_size = sizeof from;
  int n = recvfrom(s, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    // A datagram larger than size also ends here, as the WSAEMSGSIZE error with *got left at 0.
    return err == WSAEWOULDBLOCK ? S_OK : HResultFromError(err);
  }
  if (fromAddress) *fromAddress = ntohl(from.sin_addr.s_addr);
  if (fromPort) *fromPort = ntohs(from.sin_port);
  if (got) *got = n;
  return S_OK;
}

HRESULT UdpSelectRead(SOCKET s, HANDLE event) {
  if (s == INVALID_SOCKET) return HResultFromError(WSAENOTSOCK);
  if (WSAEventSelect(s, event, FD_READ) != 0) return LastWsaHResult();
  return S_OK;
}

void UdpClose(SOCKET& s) {
  // Returning early keeps a repeated close from undoing a start-up that belongs to another socket.
  if (s == INVALID_SOCKET) return;
  closesocket(s);
  s = INVALID_SOCKET;
  WSACleanup();  // the start-up UdpOpen made for it
}

}  // namespace ox
