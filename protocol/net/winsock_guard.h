// Windows Sockets start-up and clean-up, and the library's mapping of
// system errors to HRESULTs.
#pragma once

#include <winsock2.h>
#include <windows.h>

namespace ox {

// A Windows or Winsock error e as an HRESULT: 0x80070000 | (e & 0xFFFF)
// when e > 0, e itself otherwise.
inline HRESULT HResultFromError(int e) {
  return e > 0 ? HRESULT(0x80070000u | (unsigned(e) & 0xFFFFu)) : HRESULT(e);
}

// The HRESULT of the calling thread's last Winsock error.
inline HRESULT LastWsaHResult() { return HResultFromError(WSAGetLastError()); }

// Binds s to the IPv4 address and port (host byte order). On failure s is
// closed and the error (always a failure code) returned.
HRESULT BindOrClose(SOCKET s, DWORD address, WORD port);

// One use of Windows Sockets 2.2, held by each object that opens sockets
// for as long as it lives. Windows Sockets counts its start-ups per
// process, so the last use to end cleans up, on the thread that ends it:
// never from DllMain, where WSACleanup must not run under the loader lock.
class WinsockUse {
 public:
  WinsockUse() = default;
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  ~WinsockUse() { End(); }

  // S_OK when started (now or before); the HRESULT of the failure otherwise.
  HRESULT Begin();
  // The matching WSACleanup, once, when Begin succeeded.
  void End();

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  bool started_ = false;
};

}  // namespace ox
