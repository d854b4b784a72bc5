/*
 * Runs the clip-and-send wizard: marking a range, entering details, cutting and uploading, then
 * showing the outcome. The sheet holds what the pages share: the recording, the range, the
 * temporary file names and the first result stored. The edit page sets the range, the info page
 * writes the text and XML files, and the copy page does the work from a posted command while
 * pumping messages. SetResult is the common way to the finish page, for success, failure and
 * cancel alike. The finish page deletes the temporary files, and Back from there starts a new
 * round.
 */
#include "core/playback/clipsend/clip_wizard.h"

#include <commctrl.h>
#include <evcode.h>
#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "core/lang/res_db.h"
#include "core/playback/clipsend/clip_text.h"
#include "core/playback/clipsend/clipsend_resource.h"
#include "core/skin/toolkit/wizard_header.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/system/system.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"

namespace ox::clipsend {

namespace {

constexpr wchar_t kSection[] = L"ClipAndSend";
// Handed to the player on opening and handled in CNSPageEdit::OnMessage, so both must use the same
// number.
constexpr UINT kGraphMessage = 1036;
// A command without a control: the copy page posts it to itself to start Run.
constexpr UINT kRunCommand = 123;
constexpr UINT_PTR kPlayTimer = 102;
// The system's sheet's line under the header of the inner pages.
constexpr int kHeaderLine = 0x3027;

// The one wizard, made on demand by GetClipAndSendWizard and cleared by its destructor.
CNSWizard* g_wizard = nullptr;
ClipSendTools g_tools;
bool g_toolsSet = false;

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // Looking the module up by an address inside it finds the right one whether this code sits in
  // the program or in a DLL. The reference count is unchanged, so the handle must not be freed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

bool Exists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring NewGuidName() {
  GUID guid;
  wchar_t text[64] = {};
  // The result keeps its braces and is a valid file name. An empty string means that no GUID could
  // be made.
  if (FAILED(CoCreateGuid(&guid)) || !StringFromGUID2(guid, text, 64)) return L"";
  return text;
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  // The path returned ends in a backslash, which MakeProjectFiles relies on when it appends the
  // name directly.
  DWORD n = GetTempPathW(MAX_PATH + 1, path);
  return std::wstring(path, n);
}

// The ANSI bytes of a wide text (the project text file's code page).
std::string Ansi(const std::wstring& text) {
  // WideCharToMultiByte fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Closing the file may change the last error, so it is saved and put back for the caller, which
  // reports GetLastError.
  DWORD error = GetLastError();
  file.Reset();
  SetLastError(error);
  return ok && written == bytes.size();
}

// "Posted": the local time in the C locale's form, English month names.
std::wstring PostedNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  static const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",
                                           L"May",     L"June",     L"July",      L"August",
                                           L"September", L"October", L"November", L"December"};
  // Hours 0 and 12 both show as 12, and 21 shows as 09 with PM.
  int hour12 = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
  wchar_t text[64];
  swprintf(text, 64, L"%02d:%02d%ls, %ls %02d, %d", hour12, now.wMinute, now.wHour < 12 ? L"AM" : L"PM",
           kMonths[(now.wMonth + 11) % 12], now.wDay, now.wYear);
  return text;
}

// The image encoder of a MIME type; the platform's JPEG encoder by its
// well-known id when the list has none (Wine lists no encoders).
bool EncoderClsid(const wchar_t* mime, CLSID* out) {
  static const CLSID kJpegEncoder = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) {
    if (wcscmp(mime, L"image/jpeg") != 0) return false;
    *out = kJpegEncoder;
    return true;
  }
  // The size covers the strings stored behind the structures too, so the buffer is made from size
  // and not from count.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (wcscmp(codecs[i].MimeType, mime) == 0) {
      *out = codecs[i].Clsid;
      return true;
    }
  return false;
}

}  // namespace

// ---- Names ----------------------------------------------------------------------

ProjectFiles MakeProjectFiles(const std::wstring& setting, const std::wstring& folder) {
  ProjectFiles f;
  // Only a plain file name names files; anything else could reach outside
  // the temporary folder or the upload folder.
  f.name = IsPlainFileName(setting) ? setting : NewGuidName();
  // The folder must end in a separator, as none is added.
  f.base = folder + f.name;
  // The project text file carries the bare name without an extension.
  f.text = f.base;
  f.xml = f.base + L".xml";
  f.poster = f.base + L".jpg";
  f.clip = f.base + L".wmv";
  return f;
}

void DeleteProjectFiles(const ProjectFiles& files) {
  // Empty paths are those of a round not yet named. A file that doesn't exist is no error, so this
  // can be called at any time.
  for (const std::wstring* path : {&files.text, &files.xml, &files.poster, &files.clip})
    if (!path->empty()) DeleteFileW(path->c_str());
}

// ---- Page base --------------------------------------------------------------------

CNSPageBase::CNSPageBase(UINT templateId, const wchar_t* section) : CBasePropPage(templateId, section) {
  // A wizard shows its page's title as its caption: every page's is the
  // wizard's.
  m_strCaption = GetWizardText(L"wizard.caption");
  m_strHeaderTitle = GetString(L"header.title");
  m_strHeaderSubTitle = GetString(L"header.subtitle");
}

CNSWizard* CNSPageBase::GetWizard() const { return static_cast<CNSWizard*>(GetParentSheet()); }

std::wstring CNSPageBase::GetSetting(const wchar_t* key) {
  // Without an application object, a setting reads as empty and SetSetting does nothing.
  CAppBase* app = GetApp();
  return app ? app->GetProfileString(kSection, key, L"") : std::wstring();
}

void CNSPageBase::SetSetting(const wchar_t* key, const std::wstring& value) {
  if (CAppBase* app = GetApp()) app->WriteProfileString(kSection, key, value.c_str());
}

std::wstring CNSPageBase::GetWizardText(const wchar_t* key) { return GetLanguageDB().GetText(key, kSection); }

void CNSPageBase::SetError(uint32_t code, uint32_t second, const std::wstring& text) {
  // Besides storing the error, this sends the wizard to the finish page, so callers just return
  // afterwards.
  GetWizard()->SetResult(code, second, text);
}

void CNSPageBase::SetItemText(int id, const std::wstring& text) {
  ::SetDlgItemTextW(m_hWnd, id, text.c_str());
}

void CNSPageBase::ShowPoster(int control) {
  HWND item = ::GetDlgItem(m_hWnd, control);
  if (!item) return;
  HBITMAP bitmap = nullptr;
  const std::wstring& poster = GetWizard()->Files().poster;
  if (Exists(poster)) {
    // GDI+ keeps the file open as long as this object lives. It ends with the block, so the poster
    // can be rewritten or deleted later.
    Gdiplus::Bitmap image(poster.c_str());
    if (image.GetLastStatus() == Gdiplus::Ok) image.GetHBITMAP(Gdiplus::Color(0, 0, 0), &bitmap);
  }
  // The control hands back the bitmap it showed before. With no poster, the null bitmap clears the
  // picture.
  HBITMAP old = reinterpret_cast<HBITMAP>(
      ::SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  CBitmap shownBefore;  // ours: deleted once replaced
  if (old != bitmap) shownBefore.Attach(old);
}

BOOL CNSPageBase::OnQueryCancel() {
  // Cancel decides whether to move to the finish page or to close, so the sheet's own cancel is
  // turned down.
  GetWizard()->Cancel();
  return FALSE;
}

// ---- Edit page ----------------------------------------------------------------------

CNSPageEdit::CNSPageEdit() : CNSPageBase(IDD_CNS_EDIT, L"cns.pg.edit") {
  AddCommand(IDC_CNS_MARK_START, [this] { SetStartMark(); });
  AddCommand(IDC_CNS_MARK_END, [this] { SetEndMark(); });
  // One button starts and stops, depending on playing_.
  AddCommand(IDC_CNS_PLAY, [this] { playing_ ? StopPlaying() : StartPlaying(); });
  AddCommand(IDC_CNS_POSTER_TAKE, [this] { TakePoster(); });
}

CNSPageEdit::~CNSPageEdit() {
  if (player_) player_->Close();
}

BOOL CNSPageEdit::OnSetActive() {
  CNSWizard* wizard = GetWizard();
  ShowPoster(IDC_CNS_POSTER);
  // The buttons stay off on each error path below; only ShowMarks turns Next on.
  wizard->SetWizardButtons(0);
  // The player is made on the first visit and kept, so coming back with Back only redraws the
  // marks.
  if (!player_) {
    const ClipSendTools& tools = wizard->Tools();
    player_ = tools.makePlayer ? tools.makePlayer() : nullptr;
    HRESULT hr = player_ ? player_->Open(wizard->Recording(), m_hWnd, kGraphMessage) : E_NOTIMPL;
    if (FAILED(hr)) {
      // Dropping the player lets a later activation try to open the recording again.
      player_.reset();
      SetError(kResultOpenFailed, static_cast<uint32_t>(hr), L"");
      return TRUE;
    }
    if (FAILED(player_->GetDuration(&duration_)) || duration_ == 0) {
      SetError(kResultNoDuration, 0, L"");
      return TRUE;
    }
    if (!player_->CanSeek()) {
      SetError(kResultNotSeekable, 0, L"");
      return TRUE;
    }
    player_->AttachVideoWindow(::GetDlgItem(m_hWnd, IDC_CNS_VIDEO));
    HWND track = ::GetDlgItem(m_hWnd, IDC_CNS_TRACK);
    ::SendMessageW(track, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageW(track, TBM_SETRANGEMAX, TRUE, static_cast<LPARAM>(duration_));
    SetItemText(IDC_CNS_DURATION, FormatClipDuration(duration_, true));
    // A paused DirectShow graph holds a frame, which gives TakePoster a picture to read.
    player_->Pause();
    if (!Exists(wizard->Files().poster)) TakePoster();
  }
  ShowMarks();
  return TRUE;
}

int32_t CNSPageEdit::Position() { return player_ ? static_cast<int32_t>(player_->GetPosition()) : 0; }

void CNSPageEdit::SetMarks(int32_t start, int32_t end) {
  // A negative argument leaves that mark alone. A start set past the end pulls the end along:
  // start 5000 with end 3000 makes both 5000, an empty range that ShowMarks won't let through.
  if (start >= 0) {
    start_ = start;
    if (end_ >= 0 && start_ > end_) end_ = start_;
  }
  if (end >= 0) {
    end_ = end;
    // The other way round, an end before the start moves the start back. An unset start counts as
    // 0 and stays unset.
    if (end_ < std::max(start_, 0)) start_ = end_;
  }
  ShowMarks();
}

void CNSPageEdit::ShowMarks() {
  // A negative mark means unset: the range then runs from the beginning or to the full duration.
  // Playing and Next read the marks the same way.
  uint32_t start = start_ >= 0 ? static_cast<uint32_t>(start_) : 0;
  uint32_t end = end_ >= 0 ? static_cast<uint32_t>(end_) : duration_;
  // The values are unsigned, so the comparison keeps a reversed range from wrapping to a huge
  // length.
  uint32_t length = end > start ? end - start : 0;
  SetItemText(IDC_CNS_LENGTH, FormatClipDuration(length, true));
  SetItemText(IDC_CNS_POSITION, FormatClipDuration(static_cast<uint32_t>(Position()), true));
  HWND track = ::GetDlgItem(m_hWnd, IDC_CNS_TRACK);
  // Milliseconds: start and end each take a message (TBM_SETSEL packs them
  // into 16 bits each, past 65.5 s they would wrap).
  ::SendMessageW(track, TBM_SETSELSTART, FALSE, static_cast<LPARAM>(start));
  ::SendMessageW(track, TBM_SETSELEND, TRUE, static_cast<LPARAM>(end));
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CNS_PLAY), length > 0);
  GetWizard()->SetWizardButtons(length > 0 ? PSWIZB_NEXT : 0);
}

void CNSPageEdit::StartPlaying() {
  if (!player_) return;
  uint32_t start = start_ >= 0 ? static_cast<uint32_t>(start_) : 0;
  uint32_t end = end_ >= 0 ? static_cast<uint32_t>(end_) : duration_;
  // On failure nothing has changed yet: no timer runs and the button still offers to play.
  if (FAILED(player_->PlayRange(start, end))) return;
  playing_ = true;
  ::SetTimer(m_hWnd, kPlayTimer, 200, nullptr);
  SetItemText(IDC_CNS_PLAY, GetString(L"id.play.stop"));
}

void CNSPageEdit::StopPlaying() {
  ::KillTimer(m_hWnd, kPlayTimer);
  // This is also called when nothing plays, on leaving the page for example, and must not move the
  // position then.
  if (player_ && playing_) {
    player_->Stop();
    // Goes back to the start mark and pauses there, so the next playback and the picture begin at
    // the same place.
    player_->Seek(start_ >= 0 ? static_cast<uint32_t>(start_) : 0);
    player_->Pause();
  }
  playing_ = false;
  SetItemText(IDC_CNS_PLAY, GetString(L"id.play.start"));
}

void CNSPageEdit::TakePoster() {
  if (!player_) return;
  const ProjectFiles& files = GetWizard()->Files();
  // The bitmap is not among the ProjectFiles, so DeleteProjectFiles would miss it; it has to be
  // deleted here.
  std::wstring bitmap = files.base + L".bmp";
  if (SUCCEEDED(player_->Snapshot(bitmap))) {
    CLSID jpeg;
    {
      // The inner block ends the picture's life before DeleteFileW, because GDI+ holds the file
      // open until then.
      Gdiplus::Bitmap picture(bitmap.c_str());
      if (picture.GetLastStatus() == Gdiplus::Ok && EncoderClsid(L"image/jpeg", &jpeg)) {
        std::unique_ptr<Gdiplus::Image> thumb(picture.GetThumbnailImage(320, 240, nullptr, nullptr));
        if (thumb) thumb->Save(files.poster.c_str(), &jpeg, nullptr);
      }
    }
    DeleteFileW(bitmap.c_str());
  }
  // Runs after a failure too, and then shows the poster still on disk, if there is one.
  ShowPoster(IDC_CNS_POSTER);
}

OptResult CNSPageEdit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kGraphMessage) return CNSPageBase::OnMessage(message, wParam, lParam);
  long code;
  LONG_PTR param;
  // One message may stand for several events, so the queue is emptied. The player is checked on
  // each pass.
  while (player_ && player_->GetEvent(&code, &param)) {
    if (code == EC_COMPLETE) {
      StopPlaying();
    } else if (code == EC_USERABORT || code == EC_ERRORABORT) {
      StopPlaying();
      // For these events the first parameter carries the reason for the abort, which becomes the
      // second code.
      SetError(kResultPlaybackAborted, static_cast<uint32_t>(param), L"");
      break;
    }
  }
  return 0;
}

OptResult CNSPageEdit::OnTimer(UINT_PTR id) {
  // The empty result leaves other timers unhandled; 0 marks this one as done.
  if (id != kPlayTimer) return {};
  uint32_t position = static_cast<uint32_t>(Position());
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_TRACK), TBM_SETPOS, TRUE, position);
  SetItemText(IDC_CNS_POSITION, FormatClipDuration(position, true));
  uint32_t end = end_ >= 0 ? static_cast<uint32_t>(end_) : duration_;
  // Ends playback by position as well, even when no completion event arrives. An unset end mark
  // stands for the full duration.
  if (position >= end) StopPlaying();
  return 0;
}

OptResult CNSPageEdit::OnHScroll(UINT, UINT, HWND bar) {
  if (!player_ || bar != ::GetDlgItem(m_hWnd, IDC_CNS_TRACK)) return {};
  // Asks the track bar itself, since a scroll message carries only 16 bits of position, too few
  // beyond 65535 ms.
  auto position = static_cast<uint32_t>(::SendMessageW(bar, TBM_GETPOS, 0, 0));
  player_->Seek(position);
  SetItemText(IDC_CNS_POSITION, FormatClipDuration(position, true));
  return 0;
}

BOOL CNSPageEdit::OnKillActive() {
  StopPlaying();
  return CNSPageBase::OnKillActive();
}

LRESULT CNSPageEdit::OnWizardNext() {
  StopPlaying();
  uint32_t start = start_ >= 0 ? static_cast<uint32_t>(start_) : 0;
  uint32_t end = end_ >= 0 ? static_cast<uint32_t>(end_) : duration_;
  // -1 keeps the wizard on this page. The later pages rely on start being below end.
  if (!player_ || start >= end) return -1;
  GetWizard()->start = start;
  GetWizard()->end = end;
  return 0;
}

// ---- Info page ------------------------------------------------------------------------

CNSPageInfo::CNSPageInfo() : CNSPageBase(IDD_CNS_INFO, L"cns.pg.info") {
  AddCommand(IDC_CNS_EMAIL, [this] { EnableMail(); });
}

BOOL CNSPageInfo::OnInitDialog() {
  CNSPageBase::OnInitDialog();
  // The entries of the last use come back from the profile, where WriteProjectFiles stored them.
  SetItemText(IDC_CNS_TITLE, GetSetting(L"clip.title"));
  SetItemText(IDC_CNS_KEYWORDS, GetSetting(L"clip.keywords"));
  SetItemText(IDC_CNS_FROM, GetSetting(L"clip.email.from"));
  SetItemText(IDC_CNS_TO, GetSetting(L"clip.email.to"));
  ::CheckDlgButton(m_hWnd, IDC_CNS_EMAIL,
                   lstrcmpiW(GetSetting(L"clip.email.send").c_str(), L"yes") == 0 ? BST_CHECKED
                                                                                 : BST_UNCHECKED);
  // Reads the check box, so it has to follow the line that sets it.
  EnableMail();
  return TRUE;
}

void CNSPageInfo::EnableMail() {
  BOOL on = ::IsDlgButtonChecked(m_hWnd, IDC_CNS_EMAIL) == BST_CHECKED;
  for (int id : {IDC_CNS_FROM, IDC_CNS_FROM_LABEL, IDC_CNS_TO, IDC_CNS_TO_LABEL})
    ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
}

BOOL CNSPageInfo::OnSetActive() {
  CNSWizard* wizard = GetWizard();
  SetItemText(IDC_CNS_INFO_LENGTH, FormatClipDuration(wizard->end - wizard->start, true));
  ShowPoster(IDC_CNS_POSTER);
  wizard->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return CNSPageBase::OnSetActive();
}

bool CNSPageInfo::WriteProjectFiles() {
  CNSWizard* wizard = GetWizard();
  auto item = [&](int id) {
    // Holds 1023 characters and a terminator; longer entries are cut.
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 1024);
    return std::wstring(text);
  };
  bool mail = ::IsDlgButtonChecked(m_hWnd, IDC_CNS_EMAIL) == BST_CHECKED;
  std::wstring title = item(IDC_CNS_TITLE), keywords = item(IDC_CNS_KEYWORDS);
  std::wstring from = item(IDC_CNS_FROM), to = item(IDC_CNS_TO);
  // The entries are stored before any file is written, so they survive a failed write.
  SetSetting(L"clip.title", title);
  SetSetting(L"clip.keywords", keywords);
  SetSetting(L"clip.email.from", from);
  SetSetting(L"clip.email.to", to);
  SetSetting(L"clip.email.send", mail ? L"yes" : L"no");
  // Comes after the settings are stored: the addresses are remembered for next time, but this
  // clip's files get empty fields.
  if (!mail) from.clear(), to.clear();
  const ProjectFiles& files = wizard->Files();
  std::wstring length = FormatClipDuration(wizard->end - wizard->start, false);
  std::wstring posted = PostedNow();
  if (!WriteWhole(files.text, Ansi(ProjectText(title, length, posted, from, to)))) return false;
  // The XML template of the resources, filled and written in UTF-8 as it
  // declares.
  HMODULE module = ThisModule();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_CNS_XML), MAKEINTRESOURCEW(RT_CNS_TEMPLATE));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  DWORD size = found ? SizeofResource(module, found) : 0;
  // Resource data has no terminator of its own, so the size sets the length; zero bytes at the end
  // are then stripped.
  std::string bytes(data ? data : "", data ? size : 0);
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  if (bytes.empty()) {
    // The caller reports GetLastError, so an empty template needs an error code set by hand.
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  // The first call counts the characters and the second fills them in. The explicit length keeps a
  // terminator out of the text.
  std::wstring xmlTemplate(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                                                   static_cast<int>(bytes.size()), nullptr, 0)),
                           L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), xmlTemplate.data(),
                      static_cast<int>(xmlTemplate.size()));
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[32], time[32];
  swprintf(date, 32, L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
  swprintf(time, 32, L"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  // The order must follow the members of ClipXmlValues. All are strings, so a swap would compile
  // and put values in the wrong places.
  ClipXmlValues values{files.name, title, date, time, length, keywords, from, to};
  return WriteWhole(files.xml, ToUtf8(FillXmlTemplate(xmlTemplate, values)));
}

LRESULT CNSPageInfo::OnWizardNext() {
  // A stored result means the move to the finish page is already posted, so nothing more is
  // written.
  if (GetWizard()->HasResult()) return 0;
  if (!WriteProjectFiles()) {
    // Must be read right after the failure, before another call can replace it.
    SetError(kResultProjectFiles, GetLastError(), L"");
    return -1;
  }
  return 0;
}

// ---- Copy page -------------------------------------------------------------------------

CNSPageCopy::CNSPageCopy() : CNSPageBase(IDD_CNS_COPY, L"cns.pg.copy"), sender_(*this) {
  AddCommand(kRunCommand, [this] { Run(); });
}

BOOL CNSPageCopy::OnSetActive() {
  CNSWizard* wizard = GetWizard();
  // Refuses activation without a range, as after NewRound, which sets both ends to 0.
  if (wizard->start >= wizard->end) return FALSE;
  // Without an upload address the round fails here, before any time is spent on cutting.
  if (ReadClipSendSettings().uploadUrl.empty()) {
    wizard->SetResult(static_cast<uint32_t>(E_FAIL), 0, L"");
    return TRUE;
  }
  for (int bar : {IDC_CNS_CUT_BAR, IDC_CNS_UPLOAD_BAR}) {
    ::SendMessageW(::GetDlgItem(m_hWnd, bar), PBM_SETRANGE32, 0, 100);
    ::SendMessageW(::GetDlgItem(m_hWnd, bar), PBM_SETPOS, 0, 0);
  }
  SetCutText(L"0%");
  SetUploadText(L"0%");
  for (int id : {IDC_CNS_CUT_ANIM, IDC_CNS_UPLOAD_ANIM})
    ::SendMessageW(::GetDlgItem(m_hWnd, id), ACM_OPENW, reinterpret_cast<WPARAM>(ThisModule()),
                   static_cast<LPARAM>(IDR_CNS_SENDING));
  // The upload's controls stay hidden until ShowUpload is called.
  for (int id : {IDC_CNS_UPLOAD_ANIM, IDC_CNS_UPLOAD_BAR, IDC_CNS_STATUS, IDC_CNS_UPLOAD_TEXT})
    ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_HIDE);
  wizard->SetWizardButtons(0);
  // Posted, not called: Run occupies this thread until the work ends, so activation has to return
  // first.
  PostMessage(WM_COMMAND, kRunCommand);
  return TRUE;
}

void CNSPageCopy::SetCutBar(int percent) {
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_CUT_BAR), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void CNSPageCopy::SetUploadBar(int percent) {
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_UPLOAD_BAR), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void CNSPageCopy::ShowUpload() {
  for (int id : {IDC_CNS_UPLOAD_ANIM, IDC_CNS_UPLOAD_BAR, IDC_CNS_STATUS, IDC_CNS_UPLOAD_TEXT})
    ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_UPLOAD_ANIM), ACM_PLAY, static_cast<WPARAM>(-1),
                 MAKELPARAM(0, -1));
}

// While Run is still on the stack, messages dispatched here can enter OnQueryCancel or
// OnKillActive, so both have to cope with work in progress.
void CNSPageCopy::Pump() {
  // What is queued now (the wizard's keys go through its PreTranslateMessage).
  PumpMessagesUntil(nullptr, 0);
}

void CNSPageCopy::Run() {
  CNSWizard* wizard = GetWizard();
  CWaitCursor wait;
  // Read once, so the upload and the trigger work with the same settings.
  ClipSendSettings settings = ReadClipSendSettings();
  const ProjectFiles& files = wizard->Files();
  ClipResult result;
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_CUT_ANIM), ACM_PLAY, static_cast<WPARAM>(-1),
                 MAKELPARAM(0, -1));
  bool ok = wizard->Tools().cutter &&
            sender_.Cut(*wizard->Tools().cutter, wizard->Recording(), files.clip, wizard->start,
                        wizard->end, &result);
  // Without a cutter, ok is already false and result still empty, so the failure gets its code
  // here.
  if (!wizard->Tools().cutter) result = {static_cast<uint32_t>(E_NOTIMPL), 0, L""};
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_CUT_ANIM), ACM_STOP, 0, 0);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CNS_CUT_ANIM), SW_HIDE);
  // A cancel during the cut already stored its result.
  if (ok && wizard->HasResult()) return wizard->SetResult(static_cast<uint32_t>(E_ABORT), 0, L"");
  // Each step runs only if the one before it succeeded, and result keeps the details of the step
  // that failed.
  if (ok) ok = sender_.Upload(settings, {files.clip, files.poster, files.text}, &result);
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_UPLOAD_ANIM), ACM_STOP, 0, 0);
  // The trigger comes last, when the files it announces are already uploaded.
  if (ok) ok = sender_.Trigger(settings, files.name, &result);
  // If a cancel has stored its result meanwhile, SetResult keeps that one and only repeats the
  // move to the finish page.
  if (ok)
    wizard->SetResult(0, 0, L"");
  else
    wizard->SetResult(result.code, result.second, result.text);
}

BOOL CNSPageCopy::OnKillActive() {
  // A page change posted by a cancel can arrive while the work still runs. It is refused here, and
  // Run's closing SetResult posts it again.
  if (sender_.GetState() != CClipSender::kIdle) return FALSE;
  for (int id : {IDC_CNS_CUT_ANIM, IDC_CNS_UPLOAD_ANIM})
    ::SendMessageW(::GetDlgItem(m_hWnd, id), ACM_STOP, 0, 0);
  return CNSPageBase::OnKillActive();
}

BOOL CNSPageCopy::OnQueryCancel() {
  CNSWizard* wizard = GetWizard();
  CClipSender::State state = sender_.GetState();
  // Cutting and uploading ask first; in the finishing state the cancel goes through without a
  // question.
  if (state == CClipSender::kCutting || state == CClipSender::kUploading) {
    const wchar_t* key = state == CClipSender::kCutting ? L"msg.cancel.clip" : L"msg.cancel.upload";
    if (ShowMessageBox(wizard->m_hWnd, Text(key).c_str(), GetWizardText(L"wizard.caption").c_str(),
                       MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return FALSE;
  }
  // Only the transfer steps are aborted. A cut runs on, and Run stops before the upload because a
  // result is stored.
  if (state == CClipSender::kUploading || state == CClipSender::kFinishing) sender_.Abort();
  if (state == CClipSender::kIdle) {
    wizard->Cancel();
  } else {
    // The running step ends on its own; the stored cancel decides.
    if (!wizard->HasResult()) {
      wizard->SetResult(static_cast<uint32_t>(E_ABORT), 0, L"");
    }
  }
  return FALSE;
}

// ---- Finish page -------------------------------------------------------------------------

CNSPageFinish::CNSPageFinish() : CNSPageBase(IDD_CNS_FINISH, L"cns.pg.finish") {
  // Besides telling the system's sheet, this flag makes HeaderArea return an empty area, so no
  // header is painted here.
  m_psp.dwFlags |= PSP_HIDEHEADER;
  AddCommand(IDC_CNS_VIEW, [this] {
    // The address is checked again at the click, not only when the button is shown.
    if (IsWebUrl(previewUrl_) && GetWizard()->Tools().openUrl) GetWizard()->Tools().openUrl(previewUrl_);
  });
}

BOOL CNSPageFinish::OnSetActive() {
  CNSWizard* wizard = GetWizard();
  uint32_t result = wizard->Result();
  // On failure this already holds the composed message; the page's own strings fill in only when
  // it is empty.
  std::wstring caption, text = wizard->ResultTextOfRound();
  LPCWSTR icon;
  if (result == 0) {
    caption = GetString(L"id.wizard.ok");
    if (text.empty()) text = GetString(L"id.success");
    icon = IDI_INFORMATION;
  } else if (result == static_cast<uint32_t>(E_ABORT)) {
    caption = GetString(L"id.wizard.cancel");
    if (text.empty()) text = GetString(L"id.no.changes");
    icon = IDI_WARNING;
  } else {
    caption = GetString(L"id.wizard.fail");
    if (text.empty()) text = GetString(L"id.no.changes");
    icon = IDI_ERROR;
  }
  SetItemText(IDC_CNS_CAPTION, caption);
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_CNS_CAPTION), WM_SETFONT,
                 reinterpret_cast<WPARAM>(wizard->BoldFont()), TRUE);
  SetItemText(IDC_CNS_TEXT, text);
  HWND iconItem = ::GetDlgItem(m_hWnd, IDC_CNS_ICON);
  ::SendMessageW(iconItem, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
  ::ShowWindow(iconItem, text.empty() ? SW_HIDE : SW_SHOW);
  previewUrl_.clear();
  if (result == 0) {
    // The name is still known at this point, although the files themselves are deleted below.
    previewUrl_ = UrlWithProjectName(GetSetting(L"preview.url"), wizard->Files().name);
    if (!previewUrl_.empty() && OpenClipboard(m_hWnd)) {
      EmptyClipboard();
      std::string ansi = Ansi(previewUrl_);
      // The clipboard needs movable memory, and the extra byte holds the terminator that CF_TEXT
      // requires.
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1);
      if (memory) {
        memcpy(GlobalLock(memory), ansi.c_str(), ansi.size() + 1);
        GlobalUnlock(memory);
        // After a success the system owns the memory, so it is freed only when the call fails.
        if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
      }
      CloseClipboard();
    }
  }
  // Only a web address is offered for opening.
  bool view = result == 0 && IsWebUrl(previewUrl_);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CNS_VIEW), view ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_CNS_PROMPT), view ? SW_SHOW : SW_HIDE);
  wizard->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  ::EnableWindow(::GetDlgItem(wizard->m_hWnd, IDCANCEL), FALSE);
  // By now the files are either uploaded or given up, so they go whatever the result was.
  DeleteProjectFiles(wizard->Files());
  return CNSPageBase::OnSetActive();
}

LRESULT CNSPageFinish::OnWizardBack() {
  CNSWizard* wizard = GetWizard();
  ::EnableWindow(::GetDlgItem(wizard->m_hWnd, IDCANCEL), TRUE);
  // Clears the stored result; otherwise the next round's SetResult would keep the old one.
  wizard->NewRound();
  // Names the page to go to by its template id, skipping the pages in between.
  return IDD_CNS_EDIT;
}

BOOL CNSPageFinish::OnWizardFinish() {
  // Posted, so that this notification returns before the window is destroyed and the wizard with
  // it.
  GetWizard()->PostMessage(WM_CLOSE);
  return TRUE;
}

// ---- Sheet ---------------------------------------------------------------------------------

CNSWizard::CNSWizard(ClipSendTools tools) : CPropertySheet(L""), tools_(std::move(tools)) {
  SetWizardMode(true);
  // The header and watermark pictures, the band of the wizards' header and
  // the icon come from the module of the pages' templates; the sheet holds
  // the pictures (given by resource id, Wine's sheet shows no header
  // picture). The system's sheet keeps the header's room above the inner
  // pages; the sheet paints the header there (OnPaint).
  HINSTANCE module = CDialog::ResourceModule();
  header_.Attach(LoadBitmapW(module, MAKEINTRESOURCEW(IDB_CNS_HEADER)));
  watermark_.Attach(LoadBitmapW(module, MAKEINTRESOURCEW(IDB_CNS_WATERMARK)));
  band_.Attach(LoadBitmapW(module, MAKEINTRESOURCEW(IDB_WZ_BACK_PAGE)));
  m_psh.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER | PSH_WATERMARK | PSH_USEHBMWATERMARK | PSH_USEICONID;
  // The sheet gets only the handles; the members keep ownership and have to outlive the window.
  m_psh.hbmHeader = header_;
  m_psh.hbmWatermark = watermark_;
  m_psh.pszIcon = MAKEINTRESOURCEW(IDI_CNS);
  // The pages are members, so their addresses stay valid as long as the wizard. The order added is
  // the order shown.
  AddPage(&edit_);
  AddPage(&info_);
  AddPage(&copy_);
  AddPage(&finish_);
}

CNSWizard::~CNSWizard() {
  // Lets GetClipAndSendWizard make a new wizard instead of returning a deleted one.
  if (g_wizard == this) g_wizard = nullptr;
}

HFONT CNSWizard::BoldFont() {
  if (!bold_) {
    LOGFONTW f = {};
    // A negative height asks for the character height: 12 points at 96 dpi give -16. The font is
    // made once and reused.
    f.lfHeight = -MulDiv(12, CClientDC(nullptr).GetDeviceCaps(LOGPIXELSY), 72);
    f.lfWeight = FW_BOLD;
    lstrcpyW(f.lfFaceName, L"Tahoma");
    bold_.CreateFontIndirect(f);
  }
  return bold_;
}

RECT CNSWizard::HeaderArea() {
  CPropertyPage* page = GetActivePage();
  // An empty area also covers the time before a page window exists, which is why OnPaint may use
  // the active page without further checks.
  if (!m_hWnd || !page || !page->m_hWnd || (page->m_psp.dwFlags & PSP_HIDEHEADER)) return {};
  RECT client = {}, below = {};
  GetClientRect(&client);
  // Down to the line under the header, or to the page.
  HWND line = ::GetDlgItem(m_hWnd, kHeaderLine);
  ::GetWindowRect(line && ::IsWindowVisible(line) ? line : page->m_hWnd, &below);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&below), 2);
  return {0, 0, client.right, std::max<LONG>(0, below.top)};
}

OptResult CNSWizard::OnPaint() {
  const RECT area = HeaderArea();
  // Without a header area the message is left to the default painting.
  if (IsRectEmpty(&area)) return {};
  // (A device context in wParam is painted into, as the system's sheet does.)
  const MSG* message = GetCurrentMessage();
  HDC given = message && message->message == WM_PAINT ? reinterpret_cast<HDC>(message->wParam) : nullptr;
  std::optional<CPaintDC> painting;
  // A CPaintDC is made only when no device context was given, and it lives until the function
  // returns.
  if (!given) painting.emplace(this);
  HDC dc = given ? given : static_cast<HDC>(*painting);
  if (!DrawWizardBand(dc, area, band_)) ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  // The picture 20 pixels from the right, in the middle of the band.
  const int bandFoot = MulDiv(area.bottom, kWizardBandRows, kWizardBandRows + kWizardAccentRows);
  // Without a bitmap the rectangle has no width, yet still gives the text its right-hand limit.
  RECT picture = {area.right - 20, 0, area.right - 20, 0};
  if (header_.m_hObject) {
    const SIZE size = header_.GetSize();
    // With a width of 500, a band foot of 60 and a 49 by 49 picture, this gives left 431, right
    // 480 and top 5. A picture taller than the band starts at 0.
    picture = {area.right - 20 - size.cx, std::max<LONG>(0, (bandFoot - size.cy) / 2), area.right - 20, 0};
    picture.bottom = picture.top + size.cy;
    CDC source;
    if (source.CreateCompatibleDC(dc)) {
      CSelectObject in(source, header_);
      ::BitBlt(dc, picture.left, picture.top, size.cx, size.cy, source, 0, 0, SRCCOPY);
    }
  }
  CPropertyPage* page = GetActivePage();
  if (!title_.m_hObject) CreateWizardTitleFont(&title_);
  // 7 dialog units, turned into pixels by MapDialogRect, so the margin grows with the dialog font.
  RECT margins = {7, 0, 0, 0};
  ::MapDialogRect(m_hWnd, &margins);
  const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(page->m_hWnd, WM_GETFONT, 0, 0));
  const WizardHeaderLayout layout =
      LayOutWizardHeader(dc, {0, 0, area.right, bandFoot}, margins.left, 2 * margins.left, picture.left - margins.left,
                         title_, font, page->m_strHeaderSubTitle);
  DrawWizardHeaderText(dc, layout, RGB(255, 255, 255), title_, font, page->m_strHeaderTitle,
                       page->m_strHeaderSubTitle);
  return 0;
}

BOOL CNSWizard::Show(const std::wstring& recording) {
  // An open wizard only comes to the front; its recording and round stay as they are.
  if (m_hWnd) {
    SetForegroundWindow(m_hWnd);
    return 0;
  }
  recording_ = recording;
  // The names first: the first page is activated while the sheet is made.
  NewRound();
  if (!Create(nullptr)) return FALSE;
  // Set only after Create succeeds, so a failed Create leaves the object alive for CloseInstance
  // to delete.
  ownedByWindow_ = true;
  return TRUE;
}

void CNSWizard::CloseInstance() {
  // With a window, destroying it leads to PostNcDestroy, which deletes the wizard. Either way the
  // pointer may not be used afterwards.
  if (m_hWnd)
    DestroyWindow();
  else
    delete this;
}

void CNSWizard::PostNcDestroy() {
  if (ownedByWindow_) delete this;
}

BOOL CNSWizard::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  SetTitle(GetLanguageDB().GetText(L"wizard.caption", kSection).c_str());
  // Keeps the header painting from drawing over the pages and buttons.
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_CLIPCHILDREN);
  return TRUE;
}

void CNSWizard::NewRound() {
  // Has to come before the new names replace the old ones, or the last round's files would be left
  // behind.
  DeleteProjectFiles(files_);
  files_ = MakeProjectFiles(CNSPageBase::GetSetting(L"project.name"), TempFolder());
  // A fixed project name can match files of an earlier run. Removing them keeps the edit page from
  // taking an old poster for this clip's.
  DeleteProjectFiles(files_);
  hasResult_ = false;
  result_ = 0;
  resultText_.clear();
  // An empty range, so the copy page refuses to open until the edit page has set a new one.
  start = end = 0;
}

void CNSWizard::SetResult(uint32_t code, uint32_t second, const std::wstring& text) {
  // The first result of a round wins: a success or failure reported after a cancel doesn't replace
  // it.
  if (!hasResult_) {
    hasResult_ = true;
    result_ = code;
    resultText_ = code == 0 ? std::wstring() : ResultText(code, second, text);
  }
  // Done even when the result was already stored, because an earlier move may have been refused by
  // the copy page.
  GoTo(&finish_);
}

void CNSWizard::GoTo(CPropertyPage* page) {
  // From inside a page's notification, the move waits for it to return.
  PostMessage(PSM_SETCURSEL, static_cast<WPARAM>(GetPageIndex(page)), 0);
}

void CNSWizard::Cancel() {
  // The first cancel leads to the finish page; a cancel on the finish page closes the window.
  if (!hasResult_) SetResult(static_cast<uint32_t>(E_ABORT), 0, L"");
  if (GetActivePage() == &finish_) PostMessage(WM_CLOSE);
}

CNSWizard* GetClipAndSendWizard() {
  // The wizard gets its own copy of the tools. Whoever calls this must show it or end it with
  // CloseInstance, since it is created with new.
  if (!g_wizard) g_wizard = new CNSWizard(g_toolsSet ? g_tools : MakeClipSendTools());
  return g_wizard;
}

// Returns null when there is no wizard and, unlike GetClipAndSendWizard, never makes one.
CNSWizard* FindClipAndSendWizard() { return g_wizard; }

void SetClipSendTools(ClipSendTools tools) {
  // Takes effect for wizards made afterwards; an existing one keeps the tools it was made with.
  g_tools = std::move(tools);
  g_toolsSet = true;
}

}  // namespace ox::clipsend
