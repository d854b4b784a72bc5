// Shared by the box model's Windows tests: a host double that records what
// the model asks of the application, a session callback that records what
// reaches the user interface, and a message pump with a time limit.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/box/box_host.h"
#include "core/box/box_model.h"
#include "core/box/profile_store.h"

namespace ox::test {

// Runs the calling thread's messages until pred() holds (then what is
// queued by then) or ms pass.
bool PumpUntil(const std::function<bool()>& pred, int ms);

// Creates the process dispatcher's window on the calling thread (once).
void EnsureDispatcher();

class TestHost : public IBoxModelHost {
 public:
  void AcquireKeepAwake() override;
  void ReleaseKeepAwake() override;
  // A copy of proxy; false while its kind is 0 (direct).
  bool GetProxySettings(ProxySettings* out) override;
  std::wstring FormatErrorMessage(HRESULT hr, const wchar_t* arguments) override;
  std::wstring GetString(const char* key) override;
  // sectionTexts["section/key"].
  std::wstring GetSectionString(const char* section, const char* key) override;
  std::wstring FactoryPassword(bool administrator) override {
    return administrator ? L"vorpl" : L"mabir";
  }
  uint32_t MtuSize() override { return mtu; }
  ProfileStore* Profile() override { return profile; }
  std::wstring MfgTestOutput(const char* section) override {
    return std::string(section) == "mfg.av.input.rf.dvbt" ? mfgOutput : std::wstring();
  }

  uint32_t mtu = 0;
  ProxySettings proxy = {};  // the application's proxy settings (texts not owned)
  ProfileStore* profile = nullptr;
  std::wstring mfgOutput;
  std::map<std::string, std::wstring> sectionTexts;
  int keepAwake = 0;
  std::vector<DWORD> keepAwakeThreads;
};

// A profile in a fresh temporary folder, loaded; removed at the end.
class TempProfile {
 public:
  TempProfile();
  ~TempProfile();
  ProfileStore store;
  std::wstring folder, path;
};

class RecordingCallback : public IOXSessionCallback {
 public:
  struct Done {
    uint32_t cookie;
    uint32_t type;
    HRESULT result;
    std::wstring text;
    DWORD thread;
    ComPtr<COstrelBoxAction> action;
  };
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override;
  // The completed action with this cookie, or null.
  const Done* Find(uint32_t cookie) const;
  bool WaitFor(uint32_t cookie, int ms);

  std::vector<Done> done;
  std::vector<std::pair<int, DWORD>> notices;  // bits and thread
  int allBits = 0;
};

// Readies a box test on the calling thread: Winsock, the dispatcher, and
// the host double with the profile as the box model's host.
void StartBoxTest(TestHost* host, TempProfile* profile);

// A new session reporting to the callback, kept (one reference) in sessions.
COstrelBoxSession* NewSession(IOXSessionCallback* callback,
                              std::vector<COstrelBoxSession*>* sessions);

// Points the box object with this id at the fake box on 127.0.0.1:port,
// logging in as "admin"; returns what SetConnectInfo returns.
HRESULT ConnectToFakeBox(COstrelBox* box, const uint8_t id[16], int port);

// Ends the sessions, lets their last notifications arrive, detaches their
// callbacks and releases them.
void ReleaseSessions(const std::vector<COstrelBoxSession*>& sessions);

// Closes the box's connection, lets the close run its course and releases
// the box.
void CloseAndReleaseBox(COstrelBox* box);

}  // namespace ox::test
