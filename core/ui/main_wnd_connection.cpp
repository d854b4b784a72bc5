// The main window's side of a box: the current box, its session from the
// connect to the stream and back, the configuration read after the login,
// the input switch, the aspect and crop of each input, the firmware advice
// and the remote definitions of the current input. UI thread only (the
// session and box callbacks arrive there through the core's dispatcher).
#include <filesystem>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/profile_store.h"
#include "core/firmware/firmware_package.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/system/system.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_services.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote/remote_selection.h"
#include "core/ui/remote_band.h"
#include "framework/app/app.h"

namespace ox {

namespace {

constexpr wchar_t kMain[] = L"Main";
constexpr wchar_t kMessages[] = L"player.messages";
constexpr wchar_t kPlayerProperties[] = L"PlayerProperties";
// These are timer periods in milliseconds. SetTimer repeats until KillTimer, so the first-picture
// timer looks every 10 ms until CheckFirstPicture or ResetConnection stops it, and the find-again
// timer is stopped by its own handler.
constexpr UINT kStatusMs = 333;
constexpr UINT kFindAgainMs = 500;
constexpr UINT kFirstPictureMs = 10;
constexpr uint32_t kBoxInfoName = 0x0100;

CAppBase& App() { return *GetApp(); }

// The key is widened byte by byte, which is right for plain ASCII keys only. The default is an
// empty string, so a text that is not found comes back empty.
std::wstring Text(const wchar_t* section, const char* key) {
  const std::wstring name(key, key + strlen(key));
  return GetLanguageDB().GetString(section, name.c_str(), L"");
}

int LanguageInt(const wchar_t* section, const wchar_t* key, int defaultValue, int min, int max) {
  return GetLanguageDB().GetInt(section, key, defaultValue, min, max);
}

// The box's name for texts: its own, else the product's.
std::wstring NameOf(COstrelBox* box) {
  std::wstring name = box ? box->GetInfoText(kBoxInfoName) : std::wstring();
  return name.empty() ? std::wstring(L"Ostrelbox") : name;
}

// The guide's line-up of an input: the zip code and the line-up id, narrow
// texts of the input's line-up block (none unless its first byte says the
// block holds data). They come from the box and go into the settings file:
// control characters (a line break would start a key of its own) are left
// out.
struct GuideLineup {
  std::wstring zip, id;
};
// Offsets into the raw line-up block: byte 0 is the marker, the zip code takes bytes 25 to 40 (16
// at most), and the id runs from byte 41 up to kLineupWireSize.
constexpr size_t kLineupHasData = 0;
constexpr size_t kLineupZipAt = 25;
constexpr size_t kLineupIdAt = 41;

std::wstring LineupText(const InputSlot& input, size_t at, size_t end) {
  // A text ends at its first zero byte or at the end of its field. The second limit is needed
  // because a text that fills its field has no terminator and would otherwise run on into the next
  // one.
  size_t n = 0;
  while (at + n < end && input.lineup[at + n]) ++n;
  const std::u16string wide =
      GetBoxConfigServices().AnsiToWide(std::string_view(reinterpret_cast<const char*>(input.lineup + at), n));
  std::wstring text;
  // The filter works on the converted characters, not on the raw bytes, so "12", a line break and
  // "34" become "1234".
  for (char16_t c : wide)
    if (c >= 0x20 && c != 0x7F) text.push_back(static_cast<wchar_t>(c));
  return text;
}

GuideLineup GuideLineupOf(const InputSlot& input) {
  if (input.lineup[kLineupHasData] != 1) return {};
  return {LineupText(input, kLineupZipAt, kLineupIdAt), LineupText(input, kLineupIdAt, kLineupWireSize)};
}

// The device profile's record of an input of the box (made when missing).
ComPtr<CProfileRecord> InputRecord(COstrelBox* box, int input) {
  // Null is an ordinary answer here: no box, no store, no input chosen, no profile id or a failed
  // lookup. Callers test the record and then keep their default or skip saving.
  ProfileStore* store = BoxHost().Profile();
  if (!box || !store || input < 0) return nullptr;
  std::wstring id;
  if (FAILED(box->GetProfileId(&id, true)) || id.empty()) return nullptr;
  ComPtr<CProfileRecord> record;
  if (FAILED(store->FindDeviceInput(id, input, &record, true))) return nullptr;
  return record;
}

struct Crop {
  int top, bottom, left, right;
};
Crop ReadCrop() {
  // The settings are read again at each call, so a changed crop takes effect the next time an
  // input's video settings or the aspect are applied. Without stored values, 6 is cropped at the
  // bottom and nothing on the other sides.
  CAppBase& app = App();
  return {static_cast<int>(app.GetProfileInt(kPlayerProperties, L"CropTop", 0)),
          static_cast<int>(app.GetProfileInt(kPlayerProperties, L"CropBottom", 6)),
          static_cast<int>(app.GetProfileInt(kPlayerProperties, L"CropLeft", 0)),
          static_cast<int>(app.GetProfileInt(kPlayerProperties, L"CropRight", 0))};
}

}  // namespace

std::wstring CMainWnd::GetBoxName() const {
  return box_ ? box_->GetInfoText(kBoxInfoName) : std::wstring();
}

// The pointer leads into config_, so it must not be kept across anything that resets or replaces
// the configuration. Null means that no input is current, or that the index lies outside the
// inputs the box reported.
const InputSlot* CMainWnd::GetCurrentInput() const {
  if (currentInput_ < 0 || currentInput_ >= config_.GetInputCount()) return nullptr;
  return &config_.GetInput(currentInput_);
}

// ---- The current box -----------------------------------------------------------------

BOOL CMainWnd::SetCurrentBox(COstrelBox* box) {
  // Choosing the box that is already current leaves its session running. A null box is allowed and
  // leaves the window without a current box.
  if (box != box_.Get()) {
    KillTimer(kTimerFirstStart);
    if (box_) {
      // The old connection is taken down while box_ still names the old box: the usage report in
      // Disconnect and the remotes reloaded by ResetConnection both read box_.
      Disconnect();
      ResetConnection();
      box_->Unadvise(this);
    }
    box_ = RetainCom(box);
    if (box_) {
      box_->RevertCredentials();
      box_->Advise(this);
    }
    RefreshCommandState();
  } else if (box_) {
    box_->RevertCredentials();
  }
  return TRUE;
}

BOOL CMainWnd::ConnectToBox() {
  // TRUE says that a session exists or has been started, not that a picture is there. The rest
  // follows in notifications: the connection leads to the configuration read, its answer starts
  // the stream, and the playing stream ends in OnStreamStarted.
  if (session_) return TRUE;
  if (!box_) return FALSE;
  // A box that was never set up goes to the setup wizard instead.
  if (box_->GetRemoteStatus() & 0x10) {
    // Whatever the answer, no connection is made now. Yes only posts the wizard's command, so the
    // wizard opens after this call has returned.
    const std::wstring text = Text(kMessages, "prompt.unconfigured.box");
    if (AppMessageBox(FormatText(text.c_str(), NameOf(box_.Get()).c_str()),
                      MB_YESNOCANCEL | MB_ICONEXCLAMATION) == IDYES)
      PostMessage(WM_COMMAND, kCmdSetupWizard, 0);
    return FALSE;
  }
  // The tuning wizard offered and taken: no connection now.
  if (CheckTuningMonitor()) return FALSE;
  ComPtr<COstrelBoxSession> session = make_com<COstrelBoxSession>(this);
  // session_ is set before the attach because OnSessionNotify ignores a session that is not the
  // current one, and notifications may come during the attach. The local reference keeps the
  // object alive if such a notification clears session_.
  session_ = session;
  connectTick_ = GetTickCount();
  firstPictureMs_ = 0;
  firstPicturePending_ = true;
  SetTimer(kTimerFirstPicture, kFirstPictureMs);
  if (FAILED(box_->AttachSession(session.Get()))) {
    // Only this attempt is cleared: a callback during the attach may already have changed
    // session_. Cutting the callback keeps late notifications of the failed session away from the
    // window.
    if (session_ == session) session_ = nullptr;
    session->SetCallback(nullptr, nullptr);
    return FALSE;
  }
  if (!session_) return FALSE;  // it ended at once
  SetTimer(kTimerStatus, kStatusMs);
  // Zero turns the timeout off. The default of 30 gives a timer of 30000 ms, and the upper limit
  // of one day, 86400000 ms, still fits a UINT.
  const int seconds = LanguageInt(kMessages, L"connect.timeout", 30, 0, 24 * 3600);
  if (seconds > 0) SetTimer(kTimerConnectTimeout, static_cast<UINT>(seconds) * 1000);
  GetSystemTime(&connectTime_);
  BoxLog(2, "MAIN", "Connecting to %ls\n", box_->GetLogLabel().c_str());
  RefreshCommandState();
  return TRUE;
}

BOOL CMainWnd::Disconnect() {
  GetSystemTime(&disconnectTime_);
  // The report is filled before the session is completed, because the ids come from config_, which
  // ResetConnection empties. Without a session there is nothing to report.
  if (CBusinessReporting* usage = GetUsageReporting(); usage && session_) {
    usageSession_.start = connectTime_;
    usageSession_.end = disconnectTime_;
    usageSession_.mac = config_.mac.ToHexString();
    usageSession_.boxId = config_.boxId.ToHexString();
    usageSession_.local = box_ && box_->TestFlags(kBoxFound) ? 1 : 0;
    usage->QueueSessionReport(usageSession_);
  }
  player_.DetachSession();
  // The local reference holds the session through Complete, whose notification can run
  // ResetConnection and clear session_. This method does not clear session_ itself; that is left
  // to ResetConnection, called by OnSessionNotify or by the caller. The S_OK result makes the end
  // a silent one, without a message box.
  if (ComPtr<COstrelBoxSession> session = session_) {
    session->SetPlayer(nullptr);
    session->Complete(S_OK, nullptr);
  }
  return TRUE;
}

// With ending set, the time is still recorded and logged, but the notice about missing sound is
// held back, as the stream it would lie over is going away.
void CMainWnd::CheckFirstPicture(bool ending) {
  if (!firstPicturePending_) return;
  // The renderer's own time of it: a look that comes late (a busy thread,
  // a stream that ended first) still gives the right figure. A picture
  // from before this connect belongs to an earlier stream.
  const DWORD tick = player_.GetFirstPictureTick();
  // A tick of 0 means no picture yet. The signed difference stays right when the tick counter
  // wraps: a connect at 0xFFFFFF00 and a picture at 0x00000100 give 512 ms, while a picture from
  // before the connect gives a negative number and is passed over.
  if (tick == 0 || static_cast<LONG>(tick - connectTick_) < 0) return;
  firstPicturePending_ = false;
  KillTimer(kTimerFirstPicture);
  firstPictureMs_ = tick - connectTick_;
  BoxLog(2, "MAIN", "First picture at the renderer %lu ms after the connect\n",
         static_cast<unsigned long>(firstPictureMs_));
  // A machine without a sound device plays the picture alone: said once,
  // over the picture.
  if (!ending && player_.PlaysWithoutSound() && !noSoundNoticeShown_) {
    // ResetConnection leaves this flag alone, so a later connect does not bring the notice again.
    noSoundNoticeShown_ = true;
    ShowStreamTip(TRUE, "no.sound", false);
  }
}

void CMainWnd::ResetConnection() {
  // The stream may have ended before the window looked for its first picture.
  CheckFirstPicture(true);
  firstPicturePending_ = false;
  takeOver_ = FALSE;
  for (UINT_PTR id : {kTimerConnectTimeout, kTimerAdviceStart, kTimerAdvicePeriodic, kTimerStatus,
                      kTimerFirstPicture})
    KillTimer(id);
  ShowStreamTip(FALSE, "");
  // The move empties session_ before the callback is cut, so from here on the window counts as
  // unconnected and a notification from the old session fails the test in OnSessionNotify.
  if (ComPtr<COstrelBoxSession> session = std::move(session_)) session->SetCallback(nullptr, nullptr);
  postConnectPending_ = FALSE;
  // The configuration and the input index go before the remotes and the guide are refreshed. Both
  // ask GetCurrentInput, and only a null answer makes them drop the old input's data.
  config_.Reset();
  currentInput_ = -1;
  pendingInput_ = -1;
  channel_.Reset();
  CommitChannelDigits(FALSE);
  LoadRemotes();
  UpdateGuideLineup();
  SetShowRemote(showRemote_);
  SetShowEPG(showGuide_);
  RefreshCommandState();
}

BOOL CMainWnd::ChooseBox() {
  const BOOL special = App().GetProfileInt(kMain, L"SpecialDirectory", 0) != 0;
  CBoxDirectoryDlg dialog(GetDialogParent(), box_.Get(), false);
  if (dialog.DoModal() != IDOK) return FALSE;
  SetCurrentBox(dialog.GetChosenBox());
  // Choosing the current box again while it has a session does not reconnect. The return value
  // tells that a box was chosen, not that the connect succeeded.
  if (box_ && !session_) ConnectToBox();
  if (special) PostMessage(WM_COMMAND, kCmdViewDevices, 0);
  return TRUE;
}

BOOL CMainWnd::FindBoxById(const std::wstring& hexId, BOOL connect) {
  ByteBlob id;
  // An id is 16 bytes, so the text must hold 32 hex digits. An empty or malformed id fails at once
  // and starts no second try.
  if (hexId.empty() || !id.FromHexString(std::u16string(hexId.begin(), hexId.end())) || id.size() != 16)
    return FALSE;
  ComPtr<COstrelBox> box;
  if (!g_pBoxManager || FAILED(g_pBoxManager->FindBox(id.data(), box.Put())) || !box) {
    // The box may not be known yet: once more, half a second later (a
    // timer, so that the window keeps painting).
    if (findAgainId_.empty()) {
      findAgainId_ = hexId;
      findAgainConnect_ = connect;
      SetTimer(kTimerFindBoxAgain, kFindAgainMs);
    }
    return FALSE;
  }
  SetCurrentBox(box.Get());
  if (connect) PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
  return TRUE;
}

void CMainWnd::OnFindBoxAgain() {
  // The timer would repeat, so it is stopped first. The lookup is written out here instead of
  // calling FindBoxById, which would start the timer again for a box that stays unknown.
  KillTimer(kTimerFindBoxAgain);
  const std::wstring id = std::move(findAgainId_);
  // A moved-from string has no guaranteed content, and only an empty one lets FindBoxById schedule
  // another try.
  findAgainId_.clear();
  ByteBlob bytes;
  if (!bytes.FromHexString(std::u16string(id.begin(), id.end())) || bytes.size() != 16) return;
  ComPtr<COstrelBox> box;
  if (!g_pBoxManager || FAILED(g_pBoxManager->FindBox(bytes.data(), box.Put())) || !box) {
    BoxLog(2, "MAIN", "The box %ls is not known; it is left\n", id.c_str());
    return;
  }
  SetCurrentBox(box.Get());
  if (findAgainConnect_) PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
}

BOOL CMainWnd::ConnectLastBox() {
  // OnStreamStarted writes this value once a stream has played and the firmware check has let it
  // go on, so a box that was merely tried is not remembered. The flag decides only about
  // connecting; the box is made current either way.
  const std::wstring last = App().GetProfileString(kMain, L"LastConnected", L"");
  return FindBoxById(last, (warningFlags_ & kWarnConnectLastBox) != 0);
}

BOOL CMainWnd::SelectBoxByFinderId() {
  return startFinderId_.empty() ? FALSE : FindBoxById(startFinderId_, TRUE);
}

BOOL CMainWnd::AskPassword(COstrelBox* box) {
  if (!box) return FALSE;
  CPasswordDlg dialog(box, GetDialogParent());
  return dialog.DoModal() == IDOK;
}

BOOL CMainWnd::AskConflict(COstrelBox* box, const std::wstring& text) {
  // Without a text there is no dialog, and the answer is no, so the caller does not take the
  // stream over.
  if (!box || text.empty()) return FALSE;
  return ShowConflictDialog(box, text, GetDialogParent()) == IDOK;
}

// ---- Session notifications -----------------------------------------------------------

void CMainWnd::OnSessionNotify(COstrelBoxSession* session, int bits) {
  // Late notifications of a session that has been replaced or let go must not touch the present
  // connection.
  if (!session || session != session_.Get()) return;
  RefreshCommandState(TRUE);
  if (bits & 0x2) {
    // Bit 0x2 is the session's end. Result and text are read before ResetConnection, which gives
    // up the window's reference to the session. The reset in turn comes before the dialogs: they
    // run a message loop, and a connect started afterwards must find session_ empty. The box is
    // held locally because box_ may change meanwhile.
    const HRESULT result = session->GetResult();
    const std::wstring text = session->GetResultText();
    ComPtr<COstrelBox> box = box_;
    ResetConnection();
    if (result == S_OK) {
    } else if (result == kResultLoginRefused) {
      if (AskPassword(box.Get())) PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
    } else if (result == kResultStreamDisabled) {
      const std::wstring format = LanguageText("format.error.stream.disabled");
      AppMessageBox(FormatText(format.c_str()), MB_ICONHAND);
    } else if (result == kResultConflict) {
      if (AskConflict(box.Get(), text)) {
        // Set after ResetConnection, which clears it. The flag then lasts until the next stream
        // start, where OnActionCompleted passes it on and clears it.
        takeOver_ = TRUE;
        PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
      }
    } else {
      // The session's own text goes first; the general text for the error code only fills in when
      // there is none.
      std::wstring message = text;
      if (message.empty()) message = FormatErrorMessage(result);
      AppMessageBox(message.c_str(), MB_ICONHAND);
    }
    return;
  }
  if (bits & kSessionConnection) {
    // An empty mask means that the configuration has not been read yet, so a repeated connection
    // notification does not read everything again once it is there.
    if (config_.mask.IsEmpty()) session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), kCookieConfigRead);
  } else if (bits & kSessionStream) {
    StreamStatus status;
    if (SUCCEEDED(session->GetStreamState(&status)) && status.state == 0)
      session->Complete(status.result, status.text.c_str());
  } else if (bits & kSessionPlayer) {
    // postConnectPending_ makes this happen once for each stream start: play state 4 can be
    // notified again later, and OnStreamStarted clears the flag first.
    if (player_.GetPlayState() == 4 && postConnectPending_) OnStreamStarted();
  }
  // The channel bit is handled beside the chain above, not as part of it. session_ is tested again
  // because completing the session or OnStreamStarted may just have ended it.
  if ((bits & kSessionChannel) && session_) {
    channel_ = session_->GetCurrentChannel();
    if (currentInput_ >= 0 && currentInput_ < config_.GetInputCount())
      config_.GetInput(currentInput_).inputChannel = channel_.number;
    PostMessage(WM_KICKIDLE, 0, 0);
  }
}

void CMainWnd::OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {
  if (!session || session != session_.Get() || !action) return;
  player_.OnStreamRequestDone(session, action);
  RefreshCommandState(TRUE);
  // The calls above may have ended the session, and everything below uses session_.
  if (!session_) return;
  switch (action->cookie()) {
    case kCookieInputSwitch:
      if (!box_) return;
      // With this capability the running stream is kept: the new index goes into config_,
      // ApplyInputVideoSettings makes it current, and the remotes follow when the key map has been
      // read. Without it the whole connection is built anew, and the new input arrives with the
      // configuration.
      if (config_.HasCapability(1)) {
        if (toolbar_) toolbar_->groups().CloseGroup();
        if (pendingInput_ >= 0) config_.currentInput = static_cast<uint32_t>(pendingInput_);
        ApplyInputVideoSettings();
        session_->ReadConfig(BoxConfigMask(kPartIrCodes), kCookieKeyMapRead);
      } else {
        Disconnect();
        // ConnectToBox returns at once while session_ is set, so the reset has to come between the
        // two calls.
        ResetConnection();
        ConnectToBox();
      }
      return;
    case kCookieKeyMapRead:
      // If the read fails, the remotes and the configuration stay as they were; the session is not
      // ended for it.
      if (SUCCEEDED(action->GetResult()) && action->GetType() == kActionConfigGet) {
        config_.CopyFrom(static_cast<COXActionConfigGet*>(action)->GetCollected(),
                         BoxConfigMask(kPartIrCodes));
        LoadRemotes();
        UpdateGuideLineup();
      }
      return;
    default:
      break;
  }
  if (action->GetType() != kActionConfigGet) return;
  // The box has answered, well or badly, so the connect timeout has done its work. A failed read
  // then ends the session with the box's own result and text, which OnSessionNotify shows.
  KillTimer(kTimerConnectTimeout);
  if (FAILED(action->GetResult())) {
    session_->Complete(action->GetResult(), action->GetText().c_str());
    return;
  }
  const BoxConfig read = static_cast<COXActionConfigGet*>(action)->GetCollected();
  // The configuration is applied before the player is attached and the stream enabled, so that
  // aspect and crop already belong to the right input when the first picture comes.
  ApplyBoxConfig(&read);
  session_->SetPlayer(&player_);
  session_->EnableStream(true, takeOver_ != FALSE);
  takeOver_ = FALSE;
  postConnectPending_ = TRUE;
  PostMessage(WM_KICKIDLE, 0, 0);
}

void CMainWnd::OnBoxNotify(COstrelBox* box, int kind, uint32_t value) {
  if (box && box == box_.Get() && kind == 2 && (value & 0x100)) RefreshCommandState();
}

// ---- Configuration and inputs --------------------------------------------------------

void CMainWnd::ApplyBoxConfig(const BoxConfig* config) {
  if (config) {
    // Remotes and guide are not refreshed on this path; OnStreamStarted does that once the stream
    // plays.
    config_.CopyFrom(*config, BoxConfigMask(kBoxConfigReadAll));
    ApplyInputVideoSettings();
    return;
  }
  // A null configuration forgets the box's data. The reset comes first, since the two refreshes
  // below look at the current input.
  config_.Reset();
  currentInput_ = -1;
  channel_.Reset();
  LoadRemotes();
  UpdateGuideLineup();
}

void CMainWnd::ApplyInputVideoSettings() {
  const int count = std::min(config_.GetInputCount(), kMaxInputs);
  if (count <= 0) {
    currentInput_ = -1;
    return;
  }
  // An index the box reports outside its inputs falls back to the first: 7 with four inputs gives
  // 0. The comparison is unsigned, so a value such as 0xFFFFFFFF falls back too instead of turning
  // negative.
  currentInput_ = config_.currentInput < static_cast<uint32_t>(count) ? static_cast<int>(config_.currentInput) : 0;
  int aspect = 1;
  if (ComPtr<CProfileRecord> record = InputRecord(box_.Get(), currentInput_)) {
    int stored = 0;
    // A record that is missing, holds no value or holds one outside 1 to 6 leaves the aspect at 1;
    // a stored 9, for example, is ignored.
    if (record->ExchangeInt(false, L"AspectRatio", stored) == S_OK && stored >= 1 && stored <= 6)
      aspect = stored;
  }
  player_.SetVideoClearColor(
      static_cast<COLORREF>(App().GetProfileInt(kPlayerProperties, L"VideoClearColor", 0)));
  const Crop crop = ReadCrop();
  player_.SetAspectAndCrop(aspect, crop.top, crop.bottom, crop.left, crop.right);
}

void CMainWnd::SetAspectMode(int mode) {
  // The mode belongs to an input, so without a current one there is nothing to set. An unchanged
  // mode returns early and saves nothing.
  if (mode < 1 || mode > 6 || !GetCurrentInput() || player_.GetAspectMode() == mode) return;
  const Crop crop = ReadCrop();
  player_.SetAspectAndCrop(mode, crop.top, crop.bottom, crop.left, crop.right);
  if (ComPtr<CProfileRecord> record = InputRecord(box_.Get(), currentInput_)) {
    int value = mode;
    // The first argument picks the direction: true writes the value, false reads it, as in
    // ApplyInputVideoSettings. The store is then saved at once.
    record->ExchangeInt(true, L"AspectRatio", value);
    if (ProfileStore* store = BoxHost().Profile()) store->Save();
  }
  if (videoFrame_ && videoFrame_->IsWindowVisible()) videoFrame_->ReapplyRect();
}

void CMainWnd::SelectInput(int index) {
  if (config_.mask.IsEmpty() || !session_ || !player_.IsStreamActive()) return;
  if (index < 0 || index >= config_.GetInputCount() || index == currentInput_) return;
  if (!config_.GetInput(index).IsConfigured()) return;
  BoxConfig change;
  // The mask passed below limits the change to the input selection, so the other, empty fields of
  // this configuration are not meant to be sent.
  change.currentInput = static_cast<uint32_t>(index);
  if (config_.HasCapability(1)) player_.FlushStreamBuffer(0);
  // currentInput_ stays on the old input until the box has answered. OnActionCompleted takes the
  // new index from here when the switch cookie comes back.
  pendingInput_ = index;
  session_->SetConfig(change, BoxConfigMask(kPartInputSelection), kCookieInputSwitch);
}

void CMainWnd::UpdateGuideLineup() {
  CAppBase& app = App();
  app.BeginWaitCursor();
  if (const InputSlot* input = GetCurrentInput()) {
    // The guide's line-up follows the current input: its id and zip code
    // as the box keeps them in the input's line-up block.
    const GuideLineup lineup = GuideLineupOf(*input);
    // The ids are set before the guide is shown and requested, so that the request is made for the
    // new input. It is left out while the services window does not exist.
    SetEpgLineupId(lineup.id.c_str());
    SetEpgZipId(lineup.zip.c_str());
    if (servicesFrame_ && servicesFrame_->m_hWnd) {
      SetShowEPG(showGuide_);
      RequestGuide();
    }
  } else {
    SetEpgLineupId(L"");
    SetShowEPG(showGuide_);
  }
  app.EndWaitCursor();
}

BOOL CMainWnd::CheckFirmware() {
  if (box_ && !config_.mask.IsEmpty()) {
    const FirmwareVersion current = {config_.firmwareVersion[0], config_.firmwareVersion[1],
                                     config_.firmwareVersion[2]};
    FirmwarePackageInfo info = {};
    std::filesystem::path path;
    // The packages beside the program (the program folder itself).
    if (FindNewestFirmwarePackage(std::filesystem::path(GetAppDir()), config_.productSignature,
                                  current, &info, &path)) {
      firmwarePath_ = path.wstring();
      // With a choice, Yes opens the wizard, No goes on with the stream and Cancel ends it.
      // Without one there are only OK and Cancel, and neither lets the stream go on.
      const bool choice = App().GetProfileInt(kMain, L"AllowDowngradeFirmware", 0) != 0 ||
                          !box_->TestFlags(kBoxFound);
      const std::wstring format =
          LanguageText(choice ? "fw.update.old.version.choice" : "fw.update.old.version.forced");
      const FirmwareVersion newer = VersionOf(info);
      const wchar_t* text = FormatText(format.c_str(), int(newer.major), int(newer.minor), int(newer.build),
                                       int(current.major), int(current.minor), int(current.build));
      const int answer = AppMessageBox(text, (choice ? MB_YESNOCANCEL : MB_OKCANCEL) | MB_ICONEXCLAMATION);
      if (answer == IDOK || answer == IDYES) {
        // FALSE makes OnStreamStarted disconnect, and the posted command opens the wizard only
        // after that.
        PostMessage(WM_COMMAND, kCmdFirmwareWizard, 0);
        return FALSE;
      }
      if (answer == IDCANCEL) return FALSE;
    }
  }
  // The built-in minimum is 0.0.0: every version passes it.
  return TRUE;
}

void CMainWnd::OnStreamStarted() {
  // Cleared first: the firmware question runs a message loop, and another player notification
  // during it would otherwise start all this a second time.
  postConnectPending_ = FALSE;
  if (!session_) return;
  BoxLog(2, "MAIN", "The stream plays, %lu ms after the connect\n",
         static_cast<unsigned long>(GetTickCount() - connectTick_));
  if (!CheckFirmware()) {
    Disconnect();
    return;
  }
  LoadRemotes();
  UpdateGuideLineup();
  if (!(warningFlags_ & kWarnNoStreamTips)) {
    adviserPrecharge_ = LanguageInt(L"player.tip.stream.adviser", L"warning.precharge", 0, 0, 600000);
    adviserHqBitRate_ = LanguageInt(L"player.tip.stream.adviser", L"warning.hq.bitrate", 0, 0, 1000000);
    StartStreamAdvice();
  }
  if (!box_) return;
  if (warningFlags_ & kWarnStoreBoxOnStream) {
    box_->SerializeProfile(nullptr, true);
    if (ProfileStore* store = BoxHost().Profile()) store->Save();
  }
  ByteBlob id;
  // The 16 bytes are written as 32 hex digits without a separator, the form FindBoxById reads
  // back.
  box_->GetBoxId(&id);
  const std::u16string hex = id.FormatHex(u"", 0);
  App().WriteProfileString(kMain, L"LastConnected", std::wstring(hex.begin(), hex.end()).c_str());
}

// ---- Remote definitions --------------------------------------------------------------

void CMainWnd::LoadRemotes() {
  // Only kept to know whether a remote was shown. FreeAll may destroy the object, so the pointer
  // must not be followed afterwards; current is cleared before that for the same reason.
  CRemoteControl* before = remotes_.current;
  remotes_.current = nullptr;
  remotes_.FreeAll();
  const std::wstring folder = MakeAppPath(L"Remote");
  const std::wstring simulator = App().GetProfileString(kMain, L"RemoteSimulator", L"");
  BOOL loaded = FALSE;
  // A box input first; the simulated device only without one.
  if (GetCurrentInput())
    loaded = LoadRemotesForInput(remotes_, config_, currentInput_, folder);
  else if (!simulator.empty())
    loaded = LoadRemotesForSimulator(remotes_, config_, simulator, folder);
  if (loaded) {
    std::wstring profileId;
    if (box_) box_->GetProfileId(&profileId, false);
    // The remote stored for this box and input is asked for by its id. Null leaves the choice to
    // ChooseRemote.
    const std::wstring stored = GetStoredRemoteId(BoxHost().Profile(), profileId, currentInput_);
    ChooseRemote(remotes_, config_, stored.empty() ? nullptr : stored.c_str());
  }
  RebuildRemoteMenu();
  // The band is also refreshed when a remote has gone and none took its place, so that it does not
  // go on showing a freed one.
  if (band_ && (before || remotes_.current) && EnsureRemoteBand()) {
    band_->ShowRemote(remotes_.current);
    if (remoteFrame_ && remoteFrame_->m_hWnd) remoteFrame_->FitToRemotes();
  }
  // Visibility is noted before SetShowRemote can change it. Only a window that was not visible is
  // placed; one already on screen stays where the user has it.
  const BOOL shownBefore = remoteFrame_ && remoteFrame_->m_hWnd && remoteFrame_->IsWindowVisible();
  SetShowRemote(showRemote_);
  if (!shownBefore) PlaceRemoteFrame();
  // The favourites follow the box input that has a device; the groups know
  // the box by its id text (the profile's "id", 32 hex digits).
  if (toolbar_ && toolbar_->m_hWnd) {
    const InputSlot* input = GetCurrentInput();
    std::wstring boxId;
    if (box_) {
      ByteBlob id;
      box_->GetBoxId(&id);
      const std::u16string hex = id.FormatHex(u"", 0);
      boxId.assign(hex.begin(), hex.end());
    }
    // Favourites need a read configuration, a current input with a device and a box id. If one of
    // them is missing, the open group is closed, so the favourites of an earlier input do not
    // linger.
    if (box_ && !config_.mask.IsEmpty() && input && input->deviceType() != 0 && !boxId.empty())
      toolbar_->SetInput(boxId, currentInput_);
    else
      toolbar_->groups().CloseGroup();
  }
}

}  // namespace ox
