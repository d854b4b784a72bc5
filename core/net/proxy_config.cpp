/*
 * Moves the user's proxy choice between memory and the application profile and turns it into the
 * settings a connection needs. Loading and saving share one function, in which the password passes
 * through text protection on its way out and back. The connection settings borrow the texts, so
 * the configuration must stay unchanged while they are in use.
 */
#include "core/net/proxy_config.h"

#include "core/crypto/protected_text.h"
#include "core/lang/res_db.h"
#include "framework/app/app.h"
#include "protocol/proxy/connect_through_proxy.h"

namespace ox {

ProxyConfig::~ProxyConfig() {
  // An ordinary fill just before the string is freed may be optimised away; SecureZeroMemory is
  // not.
  if (!password.empty()) SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
}

void ProxyConfig::Exchange(BOOL store, const wchar_t* section) {
  CAppBase* app = GetApp();
  if (!app) return;
  if (!section) section = L"Connection";
  if (store) {
    app->WriteProfileInt(section, L"UseProxy", use_proxy);
    app->WriteProfileInt(section, L"ProxyType", kind);
    app->WriteProfileInt(section, L"ProxyPort", port);
    app->WriteProfileString(section, L"ProxyAddress", address.c_str());
    app->WriteProfileString(section, L"ProxyUserID", user.c_str());
    app->WriteProfileString(section, L"ProxyPassword", ProtectText(password).c_str());
    return;
  }
  use_proxy = static_cast<int>(app->GetProfileInt(section, L"UseProxy", use_proxy));
  kind = static_cast<int>(app->GetProfileInt(section, L"ProxyType", kind));
  port = static_cast<int>(app->GetProfileInt(section, L"ProxyPort", port));
  address = app->GetProfileString(section, L"ProxyAddress", address.c_str());
  user = app->GetProfileString(section, L"ProxyUserID", user.c_str());
  // A missing password keeps the current one.
  std::wstring missing = L"\x01";
  // The one-character default U+0001 tells an absent entry from one that was stored empty.
  std::wstring stored = app->GetProfileString(section, L"ProxyPassword", missing.c_str());
  if (stored == missing) return;
  std::wstring secret;
  // A stored value that cannot be unprotected clears the password; the old one is not kept.
  password = UnprotectText(stored, &secret) ? secret : std::wstring();
  SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
}

BOOL ProxyConfig::IsEqual(const ProxyConfig& o) const {
  return use_proxy == o.use_proxy && kind == o.kind && port == o.port && address == o.address &&
         user == o.user && password == o.password;
}

void ProxyConfig::GetProxySettings(ProxySettings* out) const {
  out->FreeStrings();
  out->kind = use_proxy ? kind : 0;
  // A direct connection leaves the caller's address and port alone and skips the name resolution.
  if (out->kind == 0) return;
  out->address = ResolveHost(address.c_str());
  out->port = static_cast<UINT16>(port & 0xFFFF);
  out->user = const_cast<wchar_t*>(user.c_str());
  out->password = const_cast<wchar_t*>(password.c_str());
}

ProxyConfig& GetProxyConfig() {
  // Created with the default values at the first call; the profile is read when someone calls
  // Exchange.
  static ProxyConfig config;
  return config;
}

std::wstring FormatProxyTypeName(int kind) {
  const wchar_t* key = nullptr;
  switch (kind) {
    case 1: key = L"connect.proxy.https"; break;
    case 2: key = L"connect.proxy.socks5"; break;
    case 3: key = L"connect.proxy.socks4"; break;
    default: return L"";
  }
  return GetLanguageDB().GetText(key);
}

}  // namespace ox
