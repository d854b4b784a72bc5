// What the box model needs from the rest of the application, behind one
// narrow interface: keep-awake, proxy settings, texts, settings values, the
// device profile and the computer's client name. The application binds its
// real services at start-up; until then (and in tests) the defaults below
// answer.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "core/lang/checked_format.h"

#include "protocol/oxil.h"

namespace ox {

class ProfileStore;

class IBoxModelHost {
 public:
  // The process keep-awake while a box is in use; on the UI thread.
  virtual void AcquireKeepAwake() = 0;
  virtual void ReleaseKeepAwake() = 0;
  // Loads the proxy configuration from its profile section.
  virtual void LoadProxyConfig() {}
  // The configured proxy; false (or kind 0) for a direct connection.
  virtual bool GetProxySettings(ProxySettings* out) = 0;
  // The user text of a failure; arguments ("a|b|c") fill the "%s" of the
  // texts that name them (another viewer, for example).
  virtual std::wstring FormatErrorMessage(HRESULT hr, const wchar_t* arguments = nullptr) = 0;
  // A language string (the key itself when there is none).
  virtual std::wstring GetString(const char* key) = 0;
  // The language string of key in section, empty when there is none.
  virtual std::wstring GetSectionString(const char* section, const char* key) { return {}; }
  // The factory password of an account: administrator or guest.
  virtual std::wstring FactoryPassword(bool administrator) = 0;
  // "Main"/"MTUSize" (0 when unset).
  virtual uint32_t MtuSize() = 0;
  // "Main"/"FirmwareUploadWindow" as set (1 when unset).
  virtual int FirmwareUploadWindow() { return 1; }
  // The loaded device profile, or null.
  virtual ProfileStore* Profile() = 0;
  // The key "Output" of a section of the manufacturing-test script (empty
  // outside manufacturing-test mode).
  virtual std::wstring MfgTestOutput(const char* section) { return {}; }

 protected:
  ~IBoxModelHost() = default;
};

// The host used from now on (null: the defaults). Not owned.
void SetBoxModelHost(IBoxModelHost* host);
IBoxModelHost& BoxHost();

// The host's language text for key with its conversions filled in from args
// (only those; see the checked formatter).
std::wstring HostText(const char* key, std::initializer_list<FormatArg> args);

// "<computer>\<user>", either part empty when the system gives none.
std::wstring GetClientNameText();

}  // namespace ox
