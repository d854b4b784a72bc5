/*
 * Runs a recurring check on a pool worker and installs what it finds. StartUpdate queues one
 * shared task whose Run loop wakes at short intervals, compares the clock with a wake-up time kept
 * in the profile and, when that has passed, calls CheckForUpdates. That downloads a description
 * first and hands it to the sink; CUpdateInstaller reads it and queues further files on the same
 * task, which the same check then fetches and hands back for installing. The task's lock guards
 * the sink pointer, the download list and the cancel handshake. A client offer travels separately,
 * through "_UPDATE.INI", to OfferClientUpdate.
 */
#include "core/update/async_update.h"

#include <ctime>
#include <filesystem>

#include "core/config/config_file.h"
#include "core/crypto/protected_text.h"
#include "core/dispatch/task_pool.h"
#include "core/firmware/firmware_package.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/com/com.h"

namespace ox {

namespace {

// How often the stored wake-up time is looked at, not the time between checks.
constexpr DWORD kCheckWaitMs = 15000;
constexpr DWORD kStopWaitMs = 5000;
// Fallbacks in seconds, used when the section has no value of its own: 86400 is 24 hours, 3600 is
// one hour.
constexpr int kDefaultSleepOnSuccess = 86400;
constexpr int kDefaultSleepOnFailure = 3600;

// Empty until StartUpdate makes the task, and again after ReleaseUpdateTask.
ComPtr<CAsyncUpdate>& UpdateTask() {
  static ComPtr<CAsyncUpdate> task;
  return task;
}

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t is 16 bits wide on
// Windows.
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

// The stop event is manual-reset, so a stop stays visible until the next accepted queuing clears
// it; the check event is auto-reset, so one signal ends one wait. Null arguments become empty
// strings, and CheckForUpdates refuses an empty URL.
CAsyncUpdate::CAsyncUpdate(const wchar_t* url, const wchar_t* section)
    : url_(url ? url : L""),
      section_(section ? section : L""),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      checkNow_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CAsyncUpdate::~CAsyncUpdate() = default;

HRESULT CAsyncUpdate::OnQueued() {
  // A task the base refuses (queued or running already) keeps its events: a
  // refused queuing neither starts a check nor takes back a stop.
  Lock hold(this);
  HRESULT hr = CAsyncTask::OnQueued();
  if (FAILED(hr)) return hr;
  // A stop left from an earlier run would end the new one at its first wait.
  ResetEvent(stop_);
  SetEvent(checkNow_);
  return hr;
}

// The event ends a wait in Run, the abort ends a transfer in progress; a cancel may meet the task
// in either place.
HRESULT CAsyncUpdate::OnCancel() {
  Lock hold(this);
  SetEvent(stop_);
  transfer_.Abort();
  return S_OK;
}

// A check copies the pointer when it starts, so a new sink counts from the next check, and the old
// one may still be called until the current check ends. Null means no notifications.
void CAsyncUpdate::SetNotify(IAsyncUpdateNotify* sink) {
  Lock hold(this);
  sink_ = sink;
}

// Meant to be called from the sink's callback: entries queued before a check starts are cleared by
// it.
void CAsyncUpdate::QueueDownload(const wchar_t* path, const wchar_t* kind) {
  Lock hold(this);
  downloads_.push_back({path ? path : L"", kind ? kind : L""});
}

HRESULT CAsyncUpdate::Run() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  while (!IsCancelled()) {
    HANDLE waits[2] = {stop_, checkNow_};
    // The first wait returns at once because OnQueued set the check event; later ones time out
    // after 15 seconds. If both events are set, the lower index wins, so a stop goes first.
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, kCheckWaitMs);
    if (w == WAIT_OBJECT_0) break;
    if (w == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
    CAppBase* app = GetApp();
    if (!app) continue;
    std::vector<uint8_t> stored;
    uint32_t wakeup = 0;
    // Seconds are unsigned: a time after 2038 is still in the future.
    if (app->GetProfileBinary(section_.c_str(), L"NextWakeup", &stored) && DecodeWakeup(stored, &wakeup) &&
        Now() < wakeup)
      continue;
    HRESULT hr = CheckForUpdates();
    if (IsCancelled()) break;
    int delay = hr == S_OK
                    ? static_cast<int>(app->GetProfileInt(section_.c_str(), L"SleepOnSuccess", kDefaultSleepOnSuccess))
                    : static_cast<int>(app->GetProfileInt(section_.c_str(), L"SleepOnFailure", kDefaultSleepOnFailure));
    // Kept in the profile, so the pause outlasts a restart. With the default after a success, a
    // check ending at second 1000000 sets 1086400.
    std::vector<uint8_t> next = EncodeWakeup(Now() + static_cast<uint32_t>(delay));
    app->WriteProfileBinary(section_.c_str(), L"NextWakeup", next.data(), next.size());
  }
  return E_ABORT;
}

HRESULT CAsyncUpdate::CheckForUpdates() {
  CAppBase* app = GetApp();
  if (!app || url_.empty()) return E_UNEXPECTED;
  transfer_.url = url_;
  transfer_.user = app->GetProfileString(section_.c_str(), L"UserName", L"");
  // The password may be stored protected, like the proxy password, or
  // plain; it is never logged.
  std::wstring stored = app->GetProfileString(section_.c_str(), L"Password", L"");
  std::wstring password;
  transfer_.password = UnprotectText(stored, &password) ? password : std::wstring();
  // Both local copies are overwritten before their memory is released, since destroying a string
  // leaves its characters in the heap.
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  SecureZeroMemory(stored.data(), stored.size() * sizeof(wchar_t));

  IAsyncUpdateNotify* sink;
  {
    // Cancellation aborts the transfer under this lock: checked here with
    // the transfer's reset, a cancel is never lost before the connection.
    Lock hold(this);
    if (IsCancelled()) return E_ABORT;
    transfer_.ResetStatus();
    // Copied under the lock so that the callbacks below run without holding it.
    sink = sink_;
    // Drops entries that an earlier, cancelled check left behind.
    downloads_.clear();
  }
  HRESULT hr = transfer_.ConnectAfterReset();
  if (sink) sink->OnConnected(this, hr);
  if (FAILED(hr)) return hr;

  wchar_t path[2048] = {}, extra[1024] = {};
  URL_COMPONENTSW parts = {sizeof parts};
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 1024;
  std::wstring remote;
  // The server is asked for path and query together: "/a/update.ini" and "?x=1" become
  // "/a/update.ini?x=1". If the URL cannot be split, or a part does not fit its buffer, the
  // description is skipped.
  if (InternetCrackUrlW(url_.c_str(), 0, 0, &parts)) remote = std::wstring(path) + extra;
  if (!remote.empty()) {
    std::wstring local;
    if (!MakeTempFileName(L"oxupdate.ini", &local)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      transfer_.Close();
      return FAILED(hr) ? hr : E_FAIL;
    }
    transfer_.sizeLimit = UpdateSizeLimit(u"UPDATE.INI");
    HRESULT got = transfer_.Download(remote.c_str(), local.c_str(), FALSE);
    // The sink queues its downloads inside this call, so the list is filled before the loop below
    // looks at it.
    if (sink) sink->OnFileDownloaded(this, got, remote.c_str(), local.c_str(), L"UPDATE.INI");
  }
  std::wstring temp;
  // One temporary name serves each queued file in turn and is deleted after the loop, so the sink
  // must copy the content before its callback returns.
  if (MakeTempFileName(L"vxd", &temp)) {
    for (;;) {
      SDownload next;
      {
        Lock hold(this);
        // Tested anew on each turn, so files queued by a callback during the loop are fetched too.
        if (downloads_.empty() || IsCancelled()) break;
        next = downloads_.front();
        downloads_.pop_front();
      }
      transfer_.sizeLimit = UpdateSizeLimit(U16(next.kind));
      HRESULT got = transfer_.Download(next.path.c_str(), temp.c_str(), FALSE);
      if (sink) sink->OnFileDownloaded(this, got, next.path.c_str(), temp.c_str(), next.kind.c_str());
    }
    DeleteFileW(temp.c_str());
  }
  transfer_.Close();
  // S_OK here says the check ran through; the result of a single download goes only to the sink.
  return IsCancelled() ? E_ABORT : S_OK;
}

BOOL StartUpdate(IAsyncUpdateNotify* sink, const wchar_t* url, const wchar_t* section) {
  if (!url || !*url || !section || !*section) return FALSE;
  CAsyncTaskContext& pool = GetAsyncTaskContext();
  if (!pool.IsRunning() && FAILED(pool.Initialize(1))) return FALSE;
  ComPtr<CAsyncUpdate>& task = UpdateTask();
  // The task is made once: until ReleaseUpdateTask, later calls change the sink but keep the first
  // URL and section.
  if (!task) task = make_com<CAsyncUpdate>(url, section);
  task->SetNotify(sink);
  return SUCCEEDED(pool.QueueRequest(task.Get()));
}

bool StopUpdate() {
  bool stopped = true;
  if (ComPtr<CAsyncUpdate>& task = UpdateTask())
    stopped = task->Cancel(kStopWaitMs) != HRESULT_FROM_WIN32(WAIT_TIMEOUT);
  // The pool has its own wait of up to 5 seconds, after the one for the task. The returned value
  // tells only of the task, and is true when there is none.
  GetAsyncTaskContext().Shutdown(kStopWaitMs);
  return stopped;
}

void ReleaseUpdateTask() {
  // Another holder may keep the task alive after this reference goes, so the sink is detached
  // first.
  if (ComPtr<CAsyncUpdate>& task = UpdateTask()) task->SetNotify(nullptr);
  UpdateTask() = nullptr;
}

namespace {

// CheckInstallable's answer as the install reports it.
HRESULT CheckInstallableCopy(const std::wstring& file, UpdateKind kind) {
  switch (CheckInstallable(std::filesystem::path(file), kind)) {
    case InstallCheck::kOk: return S_OK;
    case InstallCheck::kReadFault: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case InstallCheck::kBadFormat: break;
  }
  return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
}

}  // namespace

HRESULT InstallDownloadedFile(const wchar_t* remotePath, const wchar_t* file,
                              const std::wstring& targetFolder, UpdateKind kind) {
  std::u16string name = InstallableFileName(U16(remotePath ? remotePath : L""), kind);
  if (name.empty() || !file) return E_ACCESSDENIED;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(file, GetFileExInfoStandard, &data)) return HRESULT_FROM_WIN32(GetLastError());
  // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes. The low half
  // alone would let such a file pass the limit.
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > UpdateSizeLimit(kind)) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  std::wstring target = targetFolder;
  if (!target.empty() && target.back() != L'\\') target += L'\\';
  // "a.bin" is staged as "~a.bin.new" in the target folder itself, because MoveFileExW without
  // MOVEFILE_COPY_ALLOWED cannot move a file to another volume.
  const std::wstring staged = target + L"~" + std::wstring(name.begin(), name.end()) + L".new";
  target += std::wstring(name.begin(), name.end());
  // Copied beside the old file, checked there (what is installed is what
  // was checked), then renamed over it: the old file is replaced in one step
  // or stays as it was, and no copy is left behind.
  HRESULT hr = CopyFileW(file, staged.c_str(), FALSE) ? CheckInstallableCopy(staged, kind)
                                                      : HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr) &&
      !MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = HRESULT_FROM_WIN32(GetLastError());
  if (FAILED(hr)) DeleteFileW(staged.c_str());
  return hr;
}

void CUpdateInstaller::OnFileDownloaded(CAsyncUpdate* task, HRESULT result, const wchar_t* remotePath,
                                        const wchar_t* localFile, const wchar_t* kind) {
  // A failed description download ends here, so the offer already stored in "_UPDATE.INI" stays as
  // it is.
  if (FAILED(result) || !kind) return;
  std::wstring k = kind;
  if (_wcsicmp(kind, L"UPDATE.INI") == 0) {
    CConfigFile description(localFile);
    std::wstring sections = description.GetSectionNames(32767);
    // The names lie one after another, each ended by a null, and an empty name ends the list;
    // hence the step of length plus one.
    for (const wchar_t* s = sections.c_str(); *s; s += wcslen(s) + 1) {
      std::wstring section = s;
      if (!StartsWithNoCase(section, L"Firmware.")) continue;
      std::wstring version = description.GetString(section.c_str(), L"Version", L"");
      std::wstring file = description.GetString(section.c_str(), L"DownloadFile", L"");
      FirmwareVersion offered = {};
      if (version.empty() || file.empty() || !ParseOfferedFirmwareVersion(U16(version), &offered)) continue;
      FirmwarePackageInfo info;
      std::filesystem::path found;
      if (FindNewestFirmwarePackage(std::filesystem::path(folder_), nullptr, offered, &info, &found)) continue;
      // A file the install would refuse is never fetched.
      if (InstallableFileName(U16(file), UpdateKind::kFirmware).empty()) continue;
      task->QueueDownload(file.c_str(), L"FIRMWARE");
    }
    std::wstring avdbVersion = description.GetString(L"AVDB", L"Version", L"");
    std::wstring avdbFile = description.GetString(L"AVDB", L"DownloadFile", L"");
    uint32_t offered = 0, installed = 0;
    if (!avdbVersion.empty() && !avdbFile.empty() && ParseVersionPair(U16(avdbVersion), &offered)) {
      CConfigFile current((folder_ + L"\\OXAV.CFG").c_str());
      // A missing or unreadable installed version counts as older, so the database is fetched; an
      // equal version is not.
      if ((!ParseVersionPair(U16(current.GetString(L"AVDB", L"Version", L"")), &installed) || installed < offered) &&
          !InstallableFileName(U16(avdbFile), UpdateKind::kIrDatabase).empty())
        task->QueueDownload(avdbFile.c_str(), L"AVDB");
    }
    CConfigFile offer((folder_ + L"\\_UPDATE.INI").c_str());
    // Zero means the user has not been asked yet. Each new description resets it, so a client that
    // is still older is offered again.
    offer.WriteInt(L"Main", L"Flags", 0);
    offer.CopySection(description, L"Client");
    return;
  }
  if (_wcsicmp(kind, L"FIRMWARE") == 0)
    InstallDownloadedFile(remotePath, localFile, folder_, UpdateKind::kFirmware);
  else if (_wcsicmp(kind, L"AVDB") == 0)
    InstallDownloadedFile(remotePath, localFile, folder_, UpdateKind::kIrDatabase);
}

void OfferClientUpdate(HWND activeFrame, const std::wstring& programFolder) {
  // A frame is disabled while a modal dialog it owns is open. Returning here leaves the flag
  // untouched, so a later call can still make the offer.
  if (!activeFrame || !IsWindowEnabled(activeFrame) || !IsWindowVisible(activeFrame)) return;
  OfferClientUpdateNow(programFolder);
}

void OfferClientUpdateNow(const std::wstring& programFolder) {
  CConfigFile offer((programFolder + L"\\_UPDATE.INI").c_str());
  if (offer.GetInt(L"Main", L"Flags", 0, 0, -1) != 0) return;
  std::wstring versionText = offer.GetString(L"Client", L"Version", L"");
  std::wstring url = offer.GetString(L"Client", L"URL", L"");
  uint32_t offered = 0, installed = 0;
  // Only a web page is ever opened: no file, share or other scheme.
  if (!ParseVersionQuad(U16(versionText), &offered) || url.empty() || !IsWebAddress(U16(url))) return;
  std::wstring own;
  if (!GetModuleVersionString(nullptr, L"FileVersion", &own) || !ParseVersionQuad(U16(own), &installed) ||
      installed >= offered)
    return;
  // Marked before the question is shown: the message box runs its own message loop, and a second
  // call during it returns at the flag test. A No also counts as asked.
  offer.WriteInt(L"Main", L"Flags", 1);
  std::wstring format = LanguageText("update.available");
  std::wstring text = FormatText(format.c_str(), versionText.c_str());
  if (AppMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) OpenUrl(url.c_str(), TRUE, SW_SHOWNORMAL);
}

}  // namespace ox
