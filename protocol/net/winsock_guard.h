// Windows Sockets start-up for this module, and the library's mapping of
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

// Starts Windows Sockets 2.2 once for the module. Safe from any thread.
class WinsockGuard {
 public:
  // S_OK when started (now or before); the HRESULT of the failure otherwise.
  HRESULT Startup();
  // WSACleanup once when Startup succeeded. Call it when the module is
  // unloaded by FreeLibrary, not at process exit (the loader lock is held
  // then and Windows Sockets may already be gone).
  void Cleanup();
  bool IsStarted();

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  bool started_ = false;
};

// The module's one guard.
WinsockGuard& ModuleWinsock();

}  // namespace ox
