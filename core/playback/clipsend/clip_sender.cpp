/*
 * Cuts a marked range out of a recording, uploads the clip and its companion files, and then calls
 * a trigger URL that makes the server finish the job. Cut, Upload and Trigger block until they are
 * done, report progress to the view and let it pump messages meanwhile, so an Abort can arrive
 * during a transfer. Upload and Trigger share one transfer object, so each sets its address,
 * options and credentials anew before connecting. On failure a step fills a ClipResult, whose
 * code, second code and text ResultText turns into a message; on success the result is left alone.
 * state_ names the running step and returns to kIdle on success and failure alike.
 */
#include "core/playback/clipsend/clip_sender.h"

#include "core/crypto/protected_text.h"
#include "core/lang/res_db.h"
#include "core/playback/clipsend/clip_text.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"

namespace ox::clipsend {

namespace {

constexpr wchar_t kSection[] = L"ClipAndSend";

// Without an application object, or without the key, a setting reads as empty text.
std::wstring Setting(CAppBase* app, const wchar_t* key) {
  return app ? app->GetProfileString(kSection, key, L"") : std::wstring();
}

// Case does not matter; any other value, a missing one included, means no.
bool IsYes(const std::wstring& value) { return lstrcmpiW(value.c_str(), L"yes") == 0; }

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// With "%d%% done" and 42 the number goes in first, giving "42%% done", and the loop then halves
// the double sign: "42% done". A text without "%d" is dropped for a plain "42%".
std::wstring Percent(ICopyView& view, int percent) {
  // "id.percent" carries one "%d"; a setting's text is never a format.
  std::wstring format = view.Text(L"id.percent");
  size_t at = format.find(L"%d");
  if (at == std::wstring::npos) return std::to_wstring(percent) + L"%";
  std::wstring text = format.substr(0, at) + std::to_wstring(percent) + format.substr(at + 2);
  for (size_t p = text.find(L"%%"); p != std::wstring::npos; p = text.find(L"%%", p + 1))
    text.erase(p, 1);
  return text;
}

}  // namespace

ClipSendSettings ReadClipSendSettings() {
  CAppBase* app = GetApp();
  ClipSendSettings s;
  s.uploadUrl = Setting(app, L"upload.url");
  s.passive = IsYes(Setting(app, L"upload.ftp.passive"));
  s.user = Setting(app, L"upload.user");
  std::wstring stored = Setting(app, L"upload.pwd");
  // A stored password that cannot be decoded counts as none; whatever the failed call may have
  // left in the field is cleared.
  if (!UnprotectText(stored, &s.password)) s.password.clear();
  s.triggerUrl = Setting(app, L"trigger.url");
  s.emailSend = IsYes(Setting(app, L"clip.email.send"));
  return s;
}

// The view is kept by reference and must outlive the sender.
CClipSender::CClipSender(ICopyView& view) : view_(view) {}

// Takes the sender off the transfer first, so that closing it during destruction cannot call back
// into an object that is going away.
CClipSender::~CClipSender() { transfer_.SetNotify(nullptr); }

bool CClipSender::Cut(IClipCutter& cutter, const std::wstring& source, const std::wstring& clip,
                      uint32_t startMs, uint32_t endMs, ClipResult* result) {
  state_ = kCutting;
  int32_t code = cutter.Cut(source, clip, startMs, endMs, [&](int percent) {
    view_.SetCutText(Percent(view_, percent));
    view_.SetCutBar(percent);
    view_.Pump();
  });
  state_ = kIdle;
  // Any code but 0 is a failure. It is passed on as it is, so that ResultText can find the
  // cutter's own message for it.
  if (code != 0) {
    *result = {static_cast<uint32_t>(code), GetLastError(), L""};
    return false;
  }
  DWORD size[2] = {};
  if (!GetFileSizeByName(clip.c_str(), size)) {
    *result = {kResultClipSize, GetLastError(), L""};
    return false;
  }
  // size[0] is the low half and size[1] the high half of the length. A low half of 5767168 alone
  // gives 5.50; each unit of the high half adds 4096 MB.
  double megabytes = (static_cast<double>(size[1]) * 4294967296.0 + size[0]) / 1048576.0;
  wchar_t number[32];
  swprintf(number, 32, L"%.2f", megabytes);
  std::wstring done = view_.Text(L"id.clip.done");
  size_t at = done.find_first_of(L'%');
  // "id.clip.done" takes the size in megabytes at its one conversion.
  if (at != std::wstring::npos) {
    // Replaces everything from the percent sign to the conversion letter: "%.1f MB" becomes "5.50
    // MB", with two decimals whatever the text asks for. Without such a letter the number goes at
    // the end.
    size_t end = done.find_first_of(L"fgeEG", at);
    done = end == std::wstring::npos ? done + number : done.substr(0, at) + number + done.substr(end + 1);
  }
  view_.SetCutText(done);
  view_.SetCutBar(100);
  return true;
}

// Puts the server's answer on a new line below the error text. If both are empty, the transfer's
// result becomes the second code, from which ResultText can still make a message. Both callers ask
// before they close the transfer.
ClipResult CClipSender::TransferFailure(uint32_t code) {
  TransferStatus status;
  transfer_.GetStatus(CFileTransfer::kStatusResult, &status);
  std::wstring text = status.errorText;
  if (!status.responseText.empty()) {
    if (!text.empty()) text += L"\n";
    text += status.responseText;
  }
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  ClipResult r{code, 0, text};
  if (text.empty()) r.second = static_cast<uint32_t>(status.result);
  return r;
}

// Stops at the first file that fails; files already sent stay on the server.
bool CClipSender::Upload(const ClipSendSettings& settings, const std::vector<std::wstring>& files,
                         ClipResult* result) {
  view_.SetStatus(view_.Text(L"id.send.connect"));
  view_.ShowUpload();
  transfer_.url = settings.uploadUrl;
  transfer_.options = settings.passive ? static_cast<DWORD>(CFileTransfer::kPassiveFtp) : 0u;
  transfer_.user = settings.user;
  transfer_.password = settings.password;
  transfer_.SetNotify(this);
  state_ = kUploading;
  if (FAILED(transfer_.Connect())) {
    *result = TransferFailure(kResultConnect);
    transfer_.Close();
    state_ = kIdle;
    return false;
  }
  const wchar_t* const kAnnounce[] = {L"id.send.clip", L"id.send.poster", L"id.send.project"};
  for (size_t i = 0; i < files.size(); ++i) {
    // An empty name means there is no such file. It is skipped but keeps its place, because the
    // position chooses the announcement: clip, poster, then project for all the rest.
    if (files[i].empty()) continue;
    view_.SetStatus(view_.Text(kAnnounce[i < 3 ? i : 2]));
    view_.SetUploadBar(0);
    // Into the URL's folder, under the file's own name.
    std::wstring remote = RemoteNameInFolder(settings.uploadUrl, FileNameOf(files[i]));
    if (FAILED(transfer_.Upload(files[i].c_str(), remote.c_str()))) {
      *result = TransferFailure(kResultUpload);
      transfer_.Close();
      state_ = kIdle;
      return false;
    }
  }
  transfer_.Close();
  view_.SetStatus(view_.Text(L"id.send.done"));
  view_.SetUploadText(L"");
  view_.SetUploadBar(100);
  state_ = kIdle;
  return true;
}

bool CClipSender::Trigger(const ClipSendSettings& settings, const std::wstring& projectName,
                          ClipResult* result) {
  // No trigger wanted, or no address for it, counts as success.
  if (!settings.emailSend || settings.triggerUrl.empty()) return true;
  transfer_.url = UrlWithProjectName(settings.triggerUrl, projectName);
  transfer_.options = 0;
  // The upload left its account in the shared transfer; without this it would be offered to the
  // trigger's server as well.
  transfer_.user.clear();
  transfer_.password.clear();
  transfer_.SetNotify(this);
  state_ = kFinishing;
  view_.SetStatus(view_.Text(L"id.finilize.upload"));
  view_.SetUploadBar(0);
  std::wstring temp;
  // Each step runs only if the one before it succeeded. If the connection fails, temp stays empty
  // and there is no file to delete below.
  bool ok = SUCCEEDED(transfer_.Connect()) && MakeTempFileName(L"CNS", &temp) &&
            SUCCEEDED(transfer_.Download(nullptr, temp.c_str(), FALSE));
  if (ok) {
    // The server's answer must not be an HTTP error.
    TransferStatus status;
    transfer_.GetStatus(CFileTransfer::kStatusResult, &status);
    // A download can succeed and still bring only an error page, so 404 fails here. FTP has no
    // such status codes.
    if (transfer_.scheme() != INTERNET_SCHEME_FTP && status.errorCode >= 400) ok = false;
  }
  if (!ok) *result = TransferFailure(kResultTrigger);
  transfer_.Close();
  if (!temp.empty()) DeleteFileW(temp.c_str());
  state_ = kIdle;
  if (!ok) return false;
  view_.SetStatus(view_.Text(L"id.send.done"));
  view_.SetUploadText(L"");
  view_.SetUploadBar(100);
  return true;
}

// Meant to be called from a message handled in Pump, while Upload or Trigger is still on the
// stack; the step then fails and cleans up itself.
void CClipSender::Abort() { transfer_.Abort(); }

void CClipSender::OnTransferNotify(int what) {
  if (!(what & CFileTransfer::kStatusProgress) || notifying_) return;
  TransferStatus status;
  transfer_.GetStatus(CFileTransfer::kStatusProgress, &status);
  // The product needs 64 bits: 50000000 bytes times 100 no longer fits in 32. Of 200000000 bytes
  // that is 25 percent. An unknown total of 0 shows as 0 instead of dividing by it.
  int percent = status.totalSize ? static_cast<int>(static_cast<uint64_t>(status.bytesDone) * 100 /
                                                    status.totalSize)
                                 : 0;
  view_.SetUploadText(Percent(view_, percent));
  view_.SetUploadBar(percent);
  // The waiting messages may abort the transfer (its handles close under
  // the running call, which then ends with E_ABORT); a progress call of a
  // nested dispatch does not dispatch again.
  notifying_ = true;
  view_.Pump();
  notifying_ = false;
}

std::wstring ResultText(uint32_t code, uint32_t second, const std::wstring& text) {
  static const struct {
    uint32_t code;
    const wchar_t* key;
  } kCutterTexts[] = {{0xD9320001, L"err.asfclip.src.open"},
                      {0xD9320002, L"err.asfclip.dst.create"},
                      {0xD9320003, L"err.asfclip.src.bad"},
                      {0xD9320004, L"err.asfclip.dst.write"}};
  std::wstring own;
  for (const auto& entry : kCutterTexts)
    if (entry.code == code) own = GetLanguageDB().GetText(entry.key, kSection);
  // Codes that are not the cutter's, or have no text in the language, get the system's message.
  // Inserts are ignored because there are no arguments to fill them.
  if (own.empty()) {
    UniqueLocalMemory<wchar_t> message;
    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(message.Put()), 0, nullptr) &&
        message) {
      own.assign(message, std::min<size_t>(wcslen(message), 4096));
    }
  }
  std::wstring label = GetLanguageDB().GetText(L"wizard.err.ex", kSection);
  std::wstring extra = text;
  // A text wins over the second code. The inner call gets 0 and no text, so it cannot call itself
  // again.
  if (extra.empty() && second != 0) extra = ResultText(second, 0, L"");
  return ComposeResultText(own, code, label, extra);
}

}  // namespace ox::clipsend
