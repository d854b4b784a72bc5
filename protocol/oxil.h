// The box protocol library OXIL: its public interfaces, records and exports.
// Every interface is a pure IUnknown-derived struct in vtable slot order,
// without a virtual destructor (that would add slots and move the others).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "common/message/message_header.h"

// One control message buffer: header and payload in one block.
struct IOXIL_Message : public IUnknown {
  // Frees the current buffer and copies a whole message (32 + the length
  // in raw's header) from raw. E_INVALIDARG / E_OUTOFMEMORY as Allocate.
  virtual HRESULT STDMETHODCALLTYPE CopyFrom(const BYTE* raw) = 0;
  // Frees the current buffer; a zero-filled message of totalSize bytes with
  // the marker and the length totalSize - 32. Below 32: E_INVALIDARG.
  virtual HRESULT STDMETHODCALLTYPE Allocate(UINT totalSize) = 0;
  // The start of the message; null without a buffer.
  virtual MessageHeader* STDMETHODCALLTYPE Header() = 0;
  // The same address as Header(); the payload begins 32 bytes further.
  virtual BYTE* STDMETHODCALLTYPE Buffer() = 0;
  // Length + 32; 0 without a buffer.
  virtual UINT STDMETHODCALLTYPE TotalSize() = 0;
};

extern "C" {

// A new message of totalSize bytes (see Allocate); *out holds the only
// reference. On failure *out is untouched.
HRESULT __cdecl OXIL_AllocateMessage(IOXIL_Message** out, UINT totalSize);
// A new message copied from raw (see CopyFrom).
HRESULT __cdecl OXIL_CopyMessage(IOXIL_Message** out, const BYTE* raw);

}  // extern "C"

// ---------------------------------------------------------------------------
// Connections, devices, discovery and settings.

#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "protocol/oxil_errors.h"

struct IDebugLog;

// The library's failures (values in protocol/oxil_errors.h).
using ox::OXIL_E_TIMEOUT;
using ox::OXIL_E_DECRYPT;
using ox::OXIL_E_LOGIN;
using ox::OXIL_E_CONNECT;
using ox::OXIL_E_PROTOCOL;
using ox::OXIL_E_SEND;
using ox::OXIL_E_RECEIVE;
using ox::OXIL_E_CLOSED;
using ox::OXIL_E_LOOKUP;
using ox::OXIL_E_LOOKUP_SERVER;
using ox::OXIL_E_LOGIN_REFUSED;

// Notification codes passed to IOXIL_Notify::OnEvent.
enum OXIL_NotifyCode : UINT {
  OXIL_NOTIFY_FAILED = 0,          // the connection failed or ended (hr: the error)
  OXIL_NOTIFY_LOOKUP = 1,          // the box id is being looked up
  OXIL_NOTIFY_ADDRESS = 2,         // object: sockaddr_in of the looked-up box
  OXIL_NOTIFY_CONNECTING = 3,
  OXIL_NOTIFY_CONNECTED = 4,       // TCP connection up, before the login
  OXIL_NOTIFY_LOST = 5,            // lost or closed
  OXIL_NOTIFY_LOGIN_QUEUED = 6,    // request line and login message queued
  OXIL_NOTIFY_LOGGED_IN = 7,
  OXIL_NOTIFY_SENT = 8,            // object: the message, deciphered (E_ABORT: dropped)
  OXIL_NOTIFY_MESSAGE = 9,         // object: the received message
  OXIL_NOTIFY_DISCOVERED = 10,     // object: the 140-byte discovery record
  OXIL_NOTIFY_ROUND = 11,          // object: the discovery object
  OXIL_NOTIFY_DISCOVERY_END = 12,  // object: the discovery object
};

// The sink through which the library reports events, implemented by the
// caller. Called on the library's threads with no lock of the library held.
struct IOXIL_Notify : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnEvent(UINT code, HRESULT hr, void* object) = 0;
};

// How to reach a target: kind 0 direct, 1 HTTP proxy with CONNECT, 2 SOCKS5,
// 3 SOCKS4. address in network byte order, port in host byte order. Texts
// are owned (and freed) by the record when ownsTexts is set.
struct ProxySettings {
  INT32 kind;
  UINT32 address;
  UINT16 port;
  wchar_t* user;
  wchar_t* password;
  BOOL ownsTexts;

  // A deep copy of from: frees the texts this record owned, copies kind,
  // address and port, duplicates the texts (null stays null), owns them.
  void Copy(const ProxySettings* from) {
    FreeStrings();
    kind = from->kind;
    address = from->address;
    port = from->port;
    user = from->user ? _wcsdup(from->user) : nullptr;
    password = from->password ? _wcsdup(from->password) : nullptr;
    ownsTexts = TRUE;
  }
  // Frees owned texts (a password is wiped first) and nulls them.
  void FreeStrings() {
    if (!ownsTexts) return;
    if (password) SecureZeroMemory(password, wcslen(password) * sizeof(wchar_t));
    free(user);
    free(password);
    user = nullptr;
    password = nullptr;
  }
};

// The argument of IOXIL_Device::Connect; the caller keeps ownership.
struct ConnectParams {
  const BYTE* boxId;            // 16 bytes, or null
  const wchar_t* host;          // host name or address text, or null
  const DWORD* address;         // IPv4 address in network byte order, or null
  WORD port;                    // TCP port of the box
  const ProxySettings* proxy;   // null: direct
};

struct DeviceStatus {
  BYTE started;
  BYTE connected;
  UINT32 connectCount;
  UINT32 retryCount;
};

// A connection to one box. (PostMessage is renamed PostMessageW by
// windows.h wherever this header is seen; the slot is the same.)
struct IOXIL_Device : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(const ConnectParams* params) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(BOOL graceful) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify* notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCredentials(const wchar_t* user, const wchar_t* password,
                                                   const wchar_t* clientName) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostMessage(IOXIL_Message* message, DWORD waitMs,
                                                HANDLE cancelEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendMessageWait(IOXIL_Message* request, IOXIL_Message** reply,
                                                    DWORD timeoutMs, HANDLE cancelEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelMessage(IOXIL_Message* message) = 0;
  virtual BOOL STDMETHODCALLTYPE IsDisconnected() = 0;
  virtual BOOL STDMETHODCALLTYPE IsNotConnected() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(DeviceStatus* status) = 0;
  virtual WORD STDMETHODCALLTYPE GetSessionId() = 0;
};

// The search for boxes on the local network.
struct IOXIL_Discovery : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify* notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotify(IOXIL_Notify** notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(BOOL oneShot, DWORD roundMs, WORD port) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};

// The library's settings record (copied by value across the boundary).
struct OXILSettings {
  INT32 PingTimeout;          // ms of quiet before a keep-alive; default 30000
  wchar_t ServerAddress[128]; // lookup service host, terminated; default empty
  UINT16 ServerPort;          // binary lookup port; default 443
  UINT16 ServerPortHTTP;      // HTTP lookup port; default 80
  UINT32 QModemAddress;       // host byte order; 0xFFFFFFFF: none
  BYTE reserved[28];
};
static_assert(sizeof(OXILSettings) == 296);
static_assert(offsetof(OXILSettings, ServerAddress) == 4);
static_assert(offsetof(OXILSettings, ServerPort) == 260);
static_assert(offsetof(OXILSettings, ServerPortHTTP) == 262);
static_assert(offsetof(OXILSettings, QModemAddress) == 264);
static_assert(offsetof(OXILSettings, reserved) == 268);

extern "C" {

// A new device / discovery object holding one reference; E_FAIL (out null)
// when it cannot be created.
HRESULT __cdecl OXIL_CreateDevice(IOXIL_Device** out);
HRESULT __cdecl OXIL_CreateDiscovery(IOXIL_Discovery** out);

// Copies of the whole library record, taken under the library's lock.
HRESULT __cdecl OXIL_GetSettings(OXILSettings* out);
HRESULT __cdecl OXIL_SetSettings(const OXILSettings* in);

// Load and save from an INI file (section null: "OXIL") or the registry
// (key null: "Software\Ostrel Media\OXIL" under HKEY_LOCAL_MACHINE). Loading
// only fills the caller's record; the library's record changes through
// OXIL_SetSettings.
BOOL __cdecl OXIL_IniLoadSettings(OXILSettings* s, const wchar_t* iniPath, const wchar_t* section);
BOOL __cdecl OXIL_IniSaveSettings(const OXILSettings* s, const wchar_t* iniPath,
                                  const wchar_t* section);
BOOL __cdecl OXIL_RegLoadSettings(OXILSettings* s, HKEY key);
BOOL __cdecl OXIL_RegSaveSettings(const OXILSettings* s, HKEY key);

// Read the library's CipherKey (32 hex digits; absent: the default key) and
// SocketTimeout (ms for blocking proxy and lookup exchanges; absent: 30000)
// settings from an INI file or registry key (null as above) and make them
// the ones every later login and exchange uses. The application calls one
// of them once at start-up. FALSE without a file, or when the default
// registry key cannot be opened (nothing changes then).
BOOL __cdecl OXIL_IniApplySettings(const wchar_t* iniPath, const wchar_t* section);
BOOL __cdecl OXIL_RegApplySettings(HKEY key);

// Holds the core's log (a reference; null allowed); returns 0.
HRESULT __cdecl OXIL_SetDebugLog(IDebugLog* log);

}  // extern "C"
