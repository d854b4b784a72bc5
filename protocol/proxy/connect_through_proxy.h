// Opens outgoing TCP connections, directly or through an HTTP CONNECT,
// SOCKS5 or SOCKS4 proxy, on an already created blocking socket. The same
// code serves the control connection, the lookup service and the core's
// stream transport. Blocking steps are bounded by SocketTimeoutMs().
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "protocol/oxil.h"

namespace ox {

// The host's first IPv4 address in network byte order (a dotted address is
// taken as it is); 0xFFFFFFFF on failure with the Winsock error set (WSAEFAULT
// for a text that has no ANSI form).
u_long ResolveHost(const wchar_t* host);

// AF_INET, the resolved address and port (network order); FALSE when the
// resolution fails.
BOOL MakeSockAddr(sockaddr_in* out, const wchar_t* host, WORD port);

// Loop until every byte went out / came in. A closed connection before len
// bytes arrived gives 0x8007274D; a socket error (time-out included) its
// HRESULT.
HRESULT SendAll(SOCKET s, const char* data, UINT len);
HRESULT ReceiveExactly(SOCKET s, char* data, UINT len);

// Time limit in ms of each blocking connect, send and receive made here and
// by the lookup service (default 30000).
DWORD SocketTimeoutMs();
void SetSocketTimeoutMs(DWORD ms);

// Bounds the blocking sends and receives of s by SocketTimeoutMs().
void ApplySocketTimeouts(SOCKET s);

// Blocking connect bounded by SocketTimeoutMs() (WSAETIMEDOUT as HRESULT
// when it runs out).
HRESULT ConnectWithTimeout(SOCKET s, const sockaddr_in& to);

// Connects s to the target (address in host byte order, 0 or 0xFFFFFFFF for
// none; or host, which proxies are given in preference to the address)
// through proxy (null: direct). buf/bufSize is the caller's receive buffer:
// *leftover is the count of tunnel bytes an HTTP proxy sent after its answer,
// now at the start of buf. Texts too long for their protocol fields are
// refused with E_INVALIDARG before any network activity; kinds other than
// 0-3 give E_NOTIMPL.
HRESULT ConnectThroughProxy(SOCKET s, DWORD address, WORD port, const wchar_t* host,
                            const ProxySettings* proxy, char* buf, int bufSize, UINT* leftover);

}  // namespace ox
