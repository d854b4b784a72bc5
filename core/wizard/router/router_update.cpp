/*
 * Fetches an update description, takes settings from it and, if it offers a library to install,
 * downloads, checks and installs that. UpdateRouterLibrary runs the steps in order; both downloads
 * go through Fetch into temporary files that CTempFile deletes on return. The downloaded library
 * is opened once, and the same held handle serves the trust check and the copy in Install, so the
 * bytes installed are the bytes checked. S_OK also stands for no update URL being set, and S_FALSE
 * for an installed version that is recent enough.
 */
#include "core/wizard/router/router_update.h"

#include <string>
#include <vector>

#include "common/log/debug_log.h"
#include "core/filetransfer/file_transfer.h"
#include "core/lang/text_format.h"
#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/system/system.h"
#include "core/update/update_rules.h"
#include "core/util/wide.h"
#include "core/wizard/router/router_kit.h"
#include "core/wizard/router/router_rules.h"
#include "core/wizard/router/router_trust.h"
#include "framework/app/app.h"

namespace ox {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 2, "ROUTER"}; }

constexpr wchar_t kSection[] = L"NetSetup";
constexpr wchar_t kLibrarySection[] = L"RouterKit.DLL";

// A temporary file of this program, deleted when it goes.
class CTempFile {
 public:
  CTempFile() {
    // An empty path marks the failure; callers must test it before using the file.
    if (!MakeTempFileName(L"rku", &path_)) path_.clear();
  }
  ~CTempFile() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Work without a context cannot be cancelled.
bool Cancelled(const CRouterWorkContext* context) { return context && context->IsCancelled(); }

HRESULT Fetch(CFileTransfer* transfer, const CRouterWorkContext* context, const std::wstring& url,
              uint64_t limit, const std::wstring& local) {
  transfer->ResetStatus();
  if (Cancelled(context)) return E_ABORT;
  transfer->url = url;
  transfer->sizeLimit = limit;
  HRESULT hr = transfer->ConnectAfterReset();
  if (SUCCEEDED(hr)) hr = transfer->Download(nullptr, local.c_str(), FALSE);
  // Closed after a failure too, so the same transfer object can serve the next Fetch; hr keeps the
  // earlier result.
  transfer->Close();
  return hr;
}

std::wstring DescriptionValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  // A missing key gives an empty string, and a value of more than 2047 characters is cut.
  wchar_t value[2048] = {};
  GetPrivateProfileStringW(section, key, L"", value, 2048, file.c_str());
  return value;
}

// The "NetSetup" section of the description into the program's settings:
// plain keys only, "<delete>" removing one.
void ApplyNetSetup(CAppBase* app, const std::wstring& file) {
  std::vector<wchar_t> lines(32768);
  // A section that does not fit is read again into twice the room (its
  // file is at most kRouterUpdateDescriptionLimit bytes).
  while (GetPrivateProfileSectionW(kSection, lines.data(), DWORD(lines.size()), file.c_str()) + 2 >=
             lines.size() &&
         lines.size() < kRouterUpdateDescriptionLimit) {
    // A section that was cut is reported as the buffer size minus 2, so 32766 for the first 32768
    // characters; that is why the condition adds 2.
    lines.resize(lines.size() * 2);
  }
  // The section comes as null-terminated strings, one per line, with an empty string after the
  // last; a missing section ends the loop at once.
  for (const wchar_t* line = lines.data(); *line; line += wcslen(line) + 1) {
    // The first '=' divides the line: "a=b=c" gives key "a" and value "b=c".
    const wchar_t* equals = wcschr(line, L'=');
    if (!equals) continue;
    std::wstring key(line, equals);
    while (!key.empty() && (key.back() == L' ' || key.back() == L'\t')) key.pop_back();
    if (!router::IsPlainIniKey(AsU16(key))) {
      Log().Print("update description: key \"%ws\" of [NetSetup] skipped (not a plain name)\n", key.c_str());
      continue;
    }
    std::wstring value = equals + 1;
    while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.erase(0, 1);
    // The section name is fixed here and not taken from the description, so its lines cannot reach
    // the pins and signer in "RouterKitTrust".
    if (app) app->WriteProfileString(kSection, key.c_str(), value == L"<delete>" ? nullptr : value.c_str());
  }
}

// Writes the held file's bytes to a new file at target (never over one).
HRESULT CopyHeld(const CHeldFile& from, const std::wstring& target) {
  UniqueHandle out(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  LARGE_INTEGER start = {};
  // Hashing in the trust check can leave the position at the end of the file; without this rewind
  // the copy could come out empty.
  if (!SetFilePointerEx(from.handle(), start, nullptr, FILE_BEGIN)) hr = HRESULT_FROM_WIN32(GetLastError());
  std::vector<char> buffer(64 * 1024);
  while (SUCCEEDED(hr)) {
    DWORD got = 0, put = 0;
    if (!ReadFile(from.handle(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (got == 0) {
      break;
    } else if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
      hr = HRESULT_FROM_WIN32(GetLastError());
      // A write that came up short may leave no error code, and S_OK here would let a partial
      // library count as installed.
      if (SUCCEEDED(hr)) hr = E_FAIL;
    }
  }
  out.Reset();  // closed before a failed copy is deleted
  if (FAILED(hr)) DeleteFileW(target.c_str());
  return hr;
}

// Replaces the installed library with the checked file: the old one is
// kept as "<name>.bak" until the new one is in place.
HRESULT Install(const CHeldFile& checked, const std::wstring& library) {
  const std::wstring backup = library + L".bak";
  const bool existed = GetFileAttributesW(library.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (existed) {
    DeleteFileW(backup.c_str());  // one left by an update that was cut short
    // MoveFileW does not replace an existing file, hence the deletion above. If the move fails,
    // the old library is still in place and nothing has been changed.
    if (!MoveFileW(library.c_str(), backup.c_str())) return HRESULT_FROM_WIN32(GetLastError());
  }
  // Has to follow the move, since CopyHeld creates a new file and fails if the name is still
  // taken.
  const HRESULT hr = CopyHeld(checked, library);
  if (existed) {
    if (SUCCEEDED(hr)) {
      DeleteFileW(backup.c_str());
    } else {
      // CopyHeld leaves no partial file behind, so the name is free for the old library to return.
      MoveFileW(backup.c_str(), library.c_str());
    }
  }
  return hr;
}

}  // namespace

HRESULT UpdateRouterLibrary(CFileTransfer* transfer, IRouterUpdateStatus* status,
                            const CRouterWorkContext* context) {
  CAppBase* app = GetApp();
  const std::wstring url = GetUrlSetting(L"UpdateURL", kSection);
  if (url.empty()) return S_OK;
  if (!router::IsAbsoluteWebUrl(AsU16(url))) {
    Log().Print("update URL of [NetSetup] refused: no http or https address\n");
    return E_INVALIDARG;
  }
  if (status) status->OnRouterUpdateStatus(L"hint.update.check");
  CTempFile description;
  if (description.path().empty()) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = Fetch(transfer, context, url, kRouterUpdateDescriptionLimit, description.path());
  if (FAILED(hr)) return hr;

  // Applied before the library offer is looked at: the settings stay changed even if a later step
  // fails, and an "AlwaysDownload" written here can already count in this run.
  ApplyNetSetup(app, description.path());

  const std::wstring library = MakeAppPath(L"RouterKit.DLL");
  const std::wstring offered = DescriptionValue(description.path(), kLibrarySection, L"Version");
  const std::wstring libraryUrl = DescriptionValue(description.path(), kLibrarySection, L"URL");
  uint32_t offeredVersion = 0;
  if (offered.empty() || libraryUrl.empty() || !ParseVersionQuad(AsU16(offered), &offeredVersion)) return E_FAIL;
  // This address comes from the description and not from the settings, so it has to pass the same
  // rule as the update URL.
  if (!router::IsAbsoluteWebUrl(AsU16(libraryUrl))) {
    Log().Print("update description: library URL refused: no http or https address\n");
    return E_FAIL;
  }
  std::wstring installedText;
  uint32_t installed = 0;
  const bool always = app && app->GetProfileInt(kSection, L"AlwaysDownload", 0) != 0;
  // Skips the download just when the installed version is readable, not lower than the offered
  // one, and "AlwaysDownload" is off. A missing library or an unreadable version leads to a
  // download.
  if (GetFileVersionString(library.c_str(), L"FileVersion", &installedText) &&
      ParseVersionQuad(AsU16(installedText), &installed) && !always && installed >= offeredVersion) {
    return S_FALSE;
  }
  if (Cancelled(context)) return E_ABORT;

  if (status) status->OnRouterUpdateStatus(L"hint.update.progress");
  CTempFile download;
  if (download.path().empty()) return HRESULT_FROM_WIN32(GetLastError());
  hr = Fetch(transfer, context, libraryUrl, kRouterLibraryLimit, download.path());
  // Reported before hr is tested, so the page hears of the end of a failed or cancelled download
  // as well.
  if (status) status->OnRouterLibraryDownloadEnded();
  if (FAILED(hr)) return hr;

  // Declared after download, so it is destroyed first: its handle allows no deletion and must be
  // closed before CTempFile deletes the file.
  CHeldFile checked;
  hr = checked.Open(download.path());
  if (SUCCEEDED(hr)) hr = CheckRouterLibraryTrust(checked);
  if (FAILED(hr)) {
    if (status) status->OnRouterUpdateStatus(RouterTrustStatusKey(hr));
    Log().Print("the downloaded library %ws is not installed\n", download.path().c_str());
    // The wrong-machine result is passed on as it is; the other refusals become E_FAIL, with their
    // exact code left to the log.
    return hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) ? hr : E_FAIL;
  }
  // checked is still open here, so the file cannot have been written to since the trust check.
  hr = Install(checked, library);
  if (FAILED(hr)) {
    Log().Print("%ws not replaced (0x%08X)\n", library.c_str(), unsigned(hr));
    return hr;
  }
  Log().Print("%ws %ws installed\n", library.c_str(), offered.c_str());
  return S_OK;
}

}  // namespace ox
