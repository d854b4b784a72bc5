// The user's proxy choice for connections to boxes: six values of the
// profile section "Connection". The password is kept protected in the file
// (protected_text.h) and never logged.
#pragma once

#include <windows.h>

#include <string>

#include "protocol/oxil.h"

namespace ox {

class ProxyConfig {
 public:
  ProxyConfig() = default;
  ~ProxyConfig();
  ProxyConfig(const ProxyConfig&) = default;
  ProxyConfig& operator=(const ProxyConfig&) = default;

  // Loads (store FALSE; each value defaults to the current one) or saves
  // the record in the application profile; section null means "Connection".
  void Exchange(BOOL store, const wchar_t* section = nullptr);
  // All six values equal; texts compared exactly.
  BOOL IsEqual(const ProxyConfig& other) const;
  // Fills out for a connection: kind 0 unless the proxy is used; otherwise
  // the address resolved now (0xFFFFFFFF when it cannot be), the port's low
  // 16 bits, and user and password pointing at this object's texts (valid
  // while this object lives unchanged; the connection copies them); the
  // resolution needs Winsock started and runs on the calling thread. Texts
  // out owned are freed first; out's ownsTexts is left as it is.
  void GetProxySettings(ProxySettings* out) const;

  int use_proxy = 0;
  int kind = 2;  // 1 HTTP CONNECT, 2 SOCKS5, 3 SOCKS4
  int port = 1080;
  std::wstring address;
  std::wstring user;
  std::wstring password;
};

// The process-wide configuration.
ProxyConfig& GetProxyConfig();

// The language text of a proxy kind; empty for an unknown kind.
std::wstring FormatProxyTypeName(int kind);

}  // namespace ox
