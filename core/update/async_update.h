// The software update: a worker-pool task that checks the update server
// (once a day by default), downloads newer firmware packages and a newer
// infra-red code database into the program folder, and records a newer
// client version, which the main window later offers to the user.
#pragma once

#include <windows.h>

#include <list>
#include <string>

#include "core/dispatch/async_task.h"
#include "core/filetransfer/file_transfer.h"
#include "core/update/update_rules.h"
#include "framework/handle/handle.h"

namespace ox {

class CAsyncUpdate;

class IAsyncUpdateNotify {
 public:
  virtual void OnConnected(CAsyncUpdate* task, HRESULT result) = 0;
  // After each download, on the worker thread; may queue further downloads.
  virtual void OnFileDownloaded(CAsyncUpdate* task, HRESULT result, const wchar_t* remotePath,
                                const wchar_t* localFile, const wchar_t* kind) = 0;

 protected:
  ~IAsyncUpdateNotify() = default;
};

class CAsyncUpdate : public CAsyncTask {
 public:
  struct SDownload {
    std::wstring path;
    std::wstring kind;
  };

  CAsyncUpdate(const wchar_t* url, const wchar_t* section);
  ~CAsyncUpdate() override;

  HRESULT OnQueued() override;
  HRESULT Run() override;
  HRESULT OnCancel() override;

  void SetNotify(IAsyncUpdateNotify* sink);
  void QueueDownload(const wchar_t* path, const wchar_t* kind);
  // One check against the server.
  HRESULT CheckForUpdates();

 private:
  std::wstring url_;
  std::wstring section_;
  CFileTransfer transfer_;
  UniqueHandle stop_;
  UniqueHandle checkNow_;
  IAsyncUpdateNotify* sink_ = nullptr;
  std::list<SDownload> downloads_;
};

// Queues the process-wide update task (made on first use) on the worker
// pool; FALSE for an empty URL or section or when it cannot be queued.
BOOL StartUpdate(IAsyncUpdateNotify* sink, const wchar_t* url, const wchar_t* section);
// Cancels the task (waiting up to 5 s) and shuts the pool down; false when
// the task had not ended within that wait.
bool StopUpdate();
// Releases the process-wide task (at unload).
void ReleaseUpdateTask();

// Installs a downloaded file into targetFolder under the last component of
// remotePath, after InstallableFileName accepted it for kind, and a firmware
// package only when it reads as one. The old file is replaced in one step.
HRESULT InstallDownloadedFile(const wchar_t* remotePath, const wchar_t* file,
                              const std::wstring& targetFolder, UpdateKind kind);

// The application's side of the update: reads the update description and
// queues what is newer than the program folder holds, installs firmware and
// the infra-red database, and keeps the client offer in "_UPDATE.INI".
class CUpdateInstaller final : public IAsyncUpdateNotify {
 public:
  explicit CUpdateInstaller(std::wstring programFolder) : folder_(std::move(programFolder)) {}
  void OnConnected(CAsyncUpdate*, HRESULT) override {}
  void OnFileDownloaded(CAsyncUpdate* task, HRESULT result, const wchar_t* remotePath,
                        const wchar_t* localFile, const wchar_t* kind) override;

 private:
  std::wstring folder_;  // without trailing backslash
};

// Offers a newer client once per downloaded description: asks the user
// (the application's message box, text "update.available") and opens the
// download page, an http or https address only, with the shell. Only while
// activeFrame is an enabled and visible window.
void OfferClientUpdate(HWND activeFrame, const std::wstring& programFolder);
// The same without the frame's check.
void OfferClientUpdateNow(const std::wstring& programFolder);

}  // namespace ox
