// UDP socket helpers over a bare socket handle (INVALID_SOCKET when closed).
// Addresses and ports are in host byte order.
#pragma once

#include <winsock2.h>
#include <windows.h>

namespace ox {

// Closes any previous socket, opens an IPv4 datagram socket with
// SO_BROADCAST; unbound when port and address are both 0, else bound.
HRESULT UdpOpen(SOCKET& s, WORD port, DWORD address);
// Opens an unbound socket first when none is open. WSAEWOULDBLOCK counts as
// 0 bytes and S_OK.
HRESULT UdpSendTo(SOCKET& s, const char* data, int len, DWORD address, WORD port, int* sent);
// One recvfrom; the sender is stored when the pointers are given.
// WSAEWOULDBLOCK counts as 0 bytes and S_OK.
HRESULT UdpReceiveFrom(SOCKET s, char* buf, int size, DWORD* fromAddress, WORD* fromPort,
                       int* got);
// WSAEventSelect for FD_READ only (the socket becomes non-blocking).
HRESULT UdpSelectRead(SOCKET s, HANDLE event);
void UdpClose(SOCKET& s);

}  // namespace ox
