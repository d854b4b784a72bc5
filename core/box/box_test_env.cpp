/*
 * Gives box model tests a message pump, a host double, a temporary profile and a recording
 * callback. A test calls StartBoxTest first, then creates sessions and connects a box; callbacks
 * that arrive while PumpUntil runs are stored for Find and WaitFor. At the end the release
 * functions pump once more before they give up their references.
 */
#include "core/box/box_test_env.h"

#include "framework/app/app.h"
#include "framework/handle/handle.h"
#include "framework/text/format.h"
#include "tests/support/peer_control.h"

namespace ox::test {

bool PumpUntil(const std::function<bool()>& pred, int ms) {
  const bool done = PumpMessagesUntil(pred, static_cast<DWORD>(ms));
  PumpMessagesUntil(nullptr, 0);  // what was queued by then runs too
  // The second pump can make pred() true after the time ran out, so it is asked again. A predicate
  // that stays false turns the call into a timed wait.
  return done || pred();
}

void EnsureDispatcher() {
  if (!GetAppThreadContext()->GetHwnd()) GetAppThreadContext()->Create();
}

void StartBoxTest(TestHost* host, TempProfile* profile) {
  StartWinsock();
  EnsureDispatcher();
  host->profile = &profile->store;
  SetBoxModelHost(host);
}

COstrelBoxSession* NewSession(IOXSessionCallback* callback,
                              std::vector<COstrelBoxSession*>* sessions) {
  // The list owns the session: ReleaseSessions gives it up.
  COstrelBoxSession* session = make_com<COstrelBoxSession>(callback).Detach();
  // Detach handed the reference to this raw pointer, so a session left out of ReleaseSessions
  // would leak.
  sessions->push_back(session);
  return session;
}

HRESULT ConnectToFakeBox(COstrelBox* box, const uint8_t id[16], int port) {
  BoxConnectInfo info;
  info.boxId.Assign(id, 16);
  info.addressText = L"127.0.0.1";
  info.mode = 1;
  info.port = static_cast<uint32_t>(port);
  info.user = L"admin";
  return box->SetConnectInfo(info);
}

void ReleaseSessions(const std::vector<COstrelBoxSession*>& sessions) {
  // Finishing the sessions first and then pumping lets late notices reach callbacks that are still
  // attached.
  for (COstrelBoxSession* s : sessions) s->Finish(S_OK, nullptr);
  PumpUntil([] { return false; }, 100);
  for (COstrelBoxSession* s : sessions) {
    ComPtr<COstrelBoxSession> listed = AdoptCom(s);  // the list's reference
    listed->SetCallback(nullptr, nullptr);
  }
}

void CloseAndReleaseBox(COstrelBox* box) {
  ComPtr<COstrelBox> held = AdoptCom(box);  // the caller's reference
  held->CloseDevice(true);
  PumpUntil([] { return false; }, 100);
}

void TestHost::AcquireKeepAwake() {
  ++keepAwake;
  keepAwakeThreads.push_back(GetCurrentThreadId());
}

void TestHost::ReleaseKeepAwake() {
  --keepAwake;
  keepAwakeThreads.push_back(GetCurrentThreadId());
}

bool TestHost::GetProxySettings(ProxySettings* out) {
  *out = {};
  // Filled even when the result is false; only the return value depends on kind.
  out->Copy(&proxy);
  return proxy.kind != 0;
}

std::wstring TestHost::FormatErrorMessage(HRESULT hr, const wchar_t* arguments) {
  std::wstring text = FormatString(L"failure %08X", static_cast<unsigned>(hr));
  if (arguments && *arguments) text += std::wstring(L" [") + arguments + L"]";
  return text;
}

std::wstring TestHost::GetString(const char* key) {
  std::string k = key;
  if (k == "scanning.available.channels") return L"Scanning %d%%";
  if (k == "ostrelbox.session.pending") return L"%d pending";
  // An unlisted key comes back as its own text, widened char by char, which suits ASCII keys.
  return std::wstring(k.begin(), k.end());
}

std::wstring TestHost::GetSectionString(const char* section, const char* key) {
  auto found = sectionTexts.find(std::string(section) + "/" + key);
  return found == sectionTexts.end() ? std::wstring() : found->second;
}

TempProfile::TempProfile() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  folder = std::wstring(temp) + L"oxbox-" + NewGuidString();
  CreateDirectoryW(folder.c_str(), nullptr);
  path = folder + L"\\OXProfile.xml";
  ProfileStore::WriteSkeleton(path.c_str());
  store.Load(path.c_str());
}

TempProfile::~TempProfile() {
  // Closed by hand because members are destroyed only after this body, when the files are already
  // deleted and COM is released.
  store.Close();
  WIN32_FIND_DATAW data;
  // The find handle lives only inside this if, so it is closed before RemoveDirectoryW; an open
  // one could hold up the removal.
  if (UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data)); find) {
    do {
      if (data.cFileName[0] != L'.') DeleteFileW((folder + L"\\" + data.cFileName).c_str());
    } while (FindNextFileW(find, &data));
  }
  RemoveDirectoryW(folder.c_str());
  CoUninitialize();
}

void RecordingCallback::OnSessionNotify(COstrelBoxSession*, int bits) {
  notices.emplace_back(bits, GetCurrentThreadId());
  allBits |= bits;
}

void RecordingCallback::OnActionCompleted(COstrelBoxSession*, COstrelBoxAction* action) {
  // The retained reference keeps the action alive for later checks; the other fields hold its
  // state at completion.
  done.push_back({action->cookie(), action->GetType(), action->GetResult(), action->GetText(),
                  GetCurrentThreadId(), RetainCom(action)});
}

// Returns the first match. The pointer goes into `done`, so a later completion may invalidate it.
const RecordingCallback::Done* RecordingCallback::Find(uint32_t cookie) const {
  for (const Done& d : done)
    if (d.cookie == cookie) return &d;
  return nullptr;
}

bool RecordingCallback::WaitFor(uint32_t cookie, int ms) {
  return PumpUntil([&] { return Find(cookie) != nullptr; }, ms);
}

}  // namespace ox::test
