/*
 * Gives the box model a host to ask: an atomic pointer holds the one the application has bound,
 * and while it is null BoxHost() answers with a static default object. HostText asks BoxHost() on
 * each call, so a change of host takes effect at the next lookup.
 */
#include "core/box/box_host.h"

#include <lmcons.h>

#include <atomic>

#include "core/util/wide.h"
#include "framework/text/format.h"

namespace ox {

namespace {

class DefaultHost final : public IBoxModelHost {
 public:
  void AcquireKeepAwake() override {
    // Only the step from 0 to 1 sets the state and only the step back to 0 clears it, so nested
    // users share one request. Windows keeps this state per thread.
    if (count_++ == 0) SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  }
  void ReleaseKeepAwake() override {
    if (count_ > 0 && --count_ == 0) SetThreadExecutionState(ES_CONTINUOUS);
  }
  bool GetProxySettings(ProxySettings*) override { return false; }
  std::wstring FormatErrorMessage(HRESULT hr, const wchar_t* arguments) override {
    std::wstring text = FormatString(L"Error %08X", static_cast<unsigned>(hr));
    if (arguments && *arguments) text += std::wstring(L" (") + arguments + L")";
    return text;
  }
  std::wstring GetString(const char* key) override { return AnsiToWide(key ? key : ""); }
  std::wstring FactoryPassword(bool administrator) override {
    return administrator ? L"vorpl" : L"mabir";
  }
  uint32_t MtuSize() override { return 0; }
  ProfileStore* Profile() override { return nullptr; }

 private:
  int count_ = 0;
};

DefaultHost g_default;
std::atomic<IBoxModelHost*> g_host{nullptr};

}  // namespace

void SetBoxModelHost(IBoxModelHost* host) { g_host.store(host); }

IBoxModelHost& BoxHost() {
  IBoxModelHost* host = g_host.load();
  return host ? *host : g_default;
}

std::wstring HostText(const char* key, std::initializer_list<FormatArg> args) {
  return ToWide(FormatChecked(AsU16(BoxHost().GetString(key)), args));
}

std::wstring GetClientNameText() {
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(computer, &size)) computer[0] = 0;
  wchar_t user[UNLEN + 1] = {};
  // The first call has overwritten size with a length.
  size = UNLEN + 1;
  if (!GetUserNameW(user, &size)) user[0] = 0;
  return std::wstring(computer) + L"\\" + user;
}

}  // namespace ox
