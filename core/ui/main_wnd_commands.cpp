// The main window's commands: the ids with an action of their own, the
// state of each id's controls and menu items, the number entry of tuner
// inputs, the dialling of a channel text, and the fallback that sends any
// other id as an infra-red key of the current remote definition. Commands
// whose windows this window does not make stay disabled; the remote menu
// and the simulator have theirs in main_wnd_remote_menu.cpp. UI thread only.
#include <cwchar>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/slider.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "core/ui/remote/remote_selection.h"
#include "core/ui/remote_band.h"
#include "core/wizard/setup/wizard_rules.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"
#include "framework/routing/cmd_ui.h"

namespace ox {

namespace {

// A number shorter than kMaxDigits waits this long for its next digit; AddChannelDigit starts the
// wait over after each change.
constexpr UINT kDigitTimeoutMs = 2000;
// The entry is sent as soon as it holds this many digits, without waiting for Enter or the timer.
constexpr int kMaxDigits = 3;
// DialChannel sends at most this many keys and drops the rest of a longer sequence.
constexpr int kDialKeyLimit = 20;
constexpr int kMinKeyDelayMs = 250;
// The relative flag of a volume step.
constexpr DWORD kVolumeRelative = 0x1000;
// Ask only: whether the change may be made.
constexpr DWORD kAskOnly = 1;

// Commands of windows no run makes (41043, the statistics window behind a
// feature switch that is never on): disabled, never bound to a stand-in.
bool IsUnmadeCommand(UINT id) {
  // Asked by both OnCommandRange and OnUpdateCommandRange, so such an id is swallowed when run and
  // greyed when shown, and never falls through to the infra-red keys.
  switch (id) {
    case kCmdFirmwareFeature:
      return true;
    default:
      return false;
  }
}

// The favourites toolbar's own commands: the route hands them on to it.
bool IsFavouritesToolbarCommand(UINT id) {
  // The comparison relies on the toolbar's ids lying together, with kCmdFvrGroupsMenu the lowest
  // and kCmdFvrTemplateControl the highest.
  if (id >= kCmdFvrGroupsMenu && id <= kCmdFvrTemplateControl) return true;
  if (InRange(kCommandsFavouriteActions, id) || InRange(kCommandsFavouriteGroup, id) ||
      InRange(kCommandsFavouriteStrip, id))
    return true;
  // The wide favourites range has holes: an id inside one of the kFavouriteSkipped ranges is not
  // the toolbar's and stays with the main window's own handling.
  if (!InRange(kCommandsFavourite, id)) return false;
  for (const CommandRange& skipped : kFavouriteSkipped)
    if (InRange(skipped, id)) return false;
  return true;
}

// The key delay (at least 250 ms) and the enter flag of an input.
int KeyDelayOf(const InputSlot& input) {
  // Two descriptor bytes, low byte first: 0x2C and 0x01 give 300 ms, which stands, while 0x64 and
  // 0x00 give 100 ms, which is raised to 250.
  const int delay = input.descriptor[46] | (input.descriptor[47] << 8);
  return delay < kMinKeyDelayMs ? kMinKeyDelayMs : delay;
}
bool EnterFlagOf(const InputSlot& input) { return input.descriptor[45] != 0; }

// Packs one key for SendIrCodes: the code in the low byte, the delay in the upper 16 bits, bits 8
// to 15 zero. Code 0x12 with 300 ms (0x012C) gives 0x012C0012. The mask keeps a larger delay from
// losing its place in the word.
uint32_t IrEntry(BYTE code, int delayMs) {
  return static_cast<uint32_t>(code) | (static_cast<uint32_t>(delayMs & 0xFFFF) << 16);
}

// Tells a menu item from a button or status control. Several states below are a changing text in a
// menu but a check mark on a button.
bool IsMenuUi(const CCmdUI* ui) { return ui->m_pMenu != nullptr; }

}  // namespace

// Puts the whole routed id range on two handlers, one to run a command and one to set its state,
// so a new id inside the range needs no entry of its own here.
void CMainWnd::InstallCommandDispatch() {
  // A FALSE from OnCommandRange becomes an unhandled command, which lets the route carry the
  // favourites ids on to their toolbar.
  AddEntry(CN_COMMAND, kCommandsRouted.first, kCommandsRouted.last,
           [this](UINT id, void*) { return OnCommandRange(id) != FALSE; });
  AddEntry(CN_UPDATE_COMMAND_UI, kCommandsRouted.first, kCommandsRouted.last, [this](UINT, void* extra) {
    auto* ui = static_cast<CCmdUI*>(extra);
    // The entry itself always reports the update as handled, so an id that OnUpdateCommandRange
    // leaves alone has to be passed on explicitly.
    if (!OnUpdateCommandRange(ui)) ui->ContinueRouting();
    return true;
  });
  // The cast needs the slider's sender to pass a whole SliderPosNotify that begins with its NMHDR,
  // not a bare header.
  AddNotify(kControlNotifySliderPos, kCmdVolume, kCmdVolume, [this](UINT, NMHDR* header, LRESULT* result) {
    *result = OnVolumeSlider(*reinterpret_cast<const SliderPosNotify*>(header));
    return true;
  });
}

LRESULT CMainWnd::OnVolumeSlider(const SliderPosNotify& notify) {
  // Flag 0 makes the position an absolute volume, unlike the steps that pass kVolumeRelative. The
  // slider's 0 to 100 scale is set in the update of kCmdVolume.
  player_.SetAudioVolume(notify.pos, 0);
  return 1;
}

// ---- Commands ------------------------------------------------------------------------

BOOL CMainWnd::OnCommandRange(UINT id) {
  // The order of these tests matters. The toolbar's ids must leave first, or the fallback at the
  // end would claim them. The number pad comes before the own commands because on a tuner input it
  // takes over digits and the last-channel command, and because any other command has to end a
  // half-typed number before it runs.
  if (IsFavouritesToolbarCommand(id)) return FALSE;
  if (IsUnmadeCommand(id)) return TRUE;
  if (OnNumberPad(id)) return TRUE;
  if (OnOwnCommand(id)) return TRUE;
  // The index is the id's offset in its range, so the first id selects input 0.
  if (auto n = RangeIndex(kCommandsAvInput, id)) {
    SelectInput(static_cast<int>(*n));
    return TRUE;
  }
  // The remote menu's and the simulator's (main_wnd_remote_menu.cpp).
  if (OnRemoteMenuCommand(id)) return TRUE;
  // Whatever is left is tried as a remote key. The command counts as handled even when the current
  // remote has no such key.
  SendRemoteKey(id);
  return TRUE;
}

void CMainWnd::SendRemoteKey(UINT id) {
  BYTE code = 0;
  BOOL enabled = FALSE;
  // Without a key for the id nothing happens at all: control mode is touched only for commands
  // that map to a key.
  if (!MapCommandToKeys(id, &code, &enabled)) return;
  TouchControlMode(id);
  if (!session_) return;
  // A single key needs no gap after it, so its delay is 0; DialChannel fills the delay in for
  // sequences.
  const uint32_t entry = IrEntry(code, 0);
  session_->SendIrCodes(&entry, 1, 255, 0);
}

// TRUE means the id belongs here, even if its action had nothing to do, for instance without a box
// or a session. FALSE lets OnCommandRange go on to the inputs, the remote menu and the infra-red
// fallback.
BOOL CMainWnd::OnOwnCommand(UINT id) {
  CAppBase& app = *GetApp();
  switch (id) {
    case kCmdStartStop:
      // One command serves both ways: an open session is closed; with exactly one known box that
      // box is made current and connected; with none or several the user has to choose.
      if (session_) {
        Disconnect();
      } else if (g_pBoxManager && g_pBoxManager->GetBoxCount() == 1) {
        ComPtr<COstrelBox> only;
        if (SUCCEEDED(g_pBoxManager->GetBox(0, only.Put())) && only) {
          SetCurrentBox(only.Get());
          ConnectToBox();
        }
      } else {
        // Posted rather than called, so the device list opens from a message of its own after this
        // command has returned.
        PostMessage(WM_COMMAND, kCmdViewDevices, 0);
      }
      return TRUE;
    case kCmdControlMode: {
      // The wanted state is taken before the switch, because the latch below has to record the
      // request and not what the player reports afterwards.
      const BOOL on = !player_.IsControlling();
      SetControlMode(on);
      controlLatch_ = on;
      // Stopped after the switch, so a control-mode timer that was already running, or was started
      // by the call above, does not stay set for a mode chosen by hand.
      KillTimer(kTimerControlMode);
      return TRUE;
    }
    case kCmdAutoEncoding:
      // For the player's setters used here flags of 0 make the change; the update handler calls
      // many of the same setters with kAskOnly to learn whether it would be allowed.
      player_.SetAutoEncoding(!player_.IsAutoEncoding(), 0);
      return TRUE;
    case kCmdMute:
      player_.SetAudioMute(!player_.GetAudioMute(), 0);
      return TRUE;
    case kCmdVolumeUp:
      player_.SetAudioVolume(1, kVolumeRelative);
      return TRUE;
    case kCmdVolumeDown:
      player_.SetAudioVolume(-1, kVolumeRelative);
      return TRUE;
    case kCmdRecord:
      player_.SetRecordOn(!player_.IsRecordOn(), 0);
      return TRUE;
    case kCmdClipAndSend:
      player_.ShowClipAndSendWizard(0);
      return TRUE;
    case kCmdViewDevices:
      ChooseBox();
      return TRUE;
    case kCmdShowStats:
      // Statistic 0 is the hidden state: any shown statistic goes to 0, and from 0 the first one
      // appears.
      SetCurrentStatistic(currentStatistic_ ? 0 : 1);
      return TRUE;
    case kCmdNextRemote: {
      const int count = remotes_.GetCount();
      // With fewer than two definitions there is nothing to step to; the update handler greys the
      // command by the same count.
      if (count < 2) return TRUE;
      int index = 0;
      for (int i = 0; i < count; ++i) {
        // Steps past the current definition and wraps: of three, the one at index 2 is followed by
        // (2 + 1) % 3 = 0. When the current one is not found the index stays 0, so the first is
        // chosen.
        CRemoteControl* r = nullptr;
        if (remotes_.GetAt(i, &r) && r == remotes_.current) index = (i + 1) % count;
      }
      // Goes back in through the id of a definition, so stepping takes the same path as picking
      // that definition from the menu.
      return OnCommandRange(kCommandsRemoteDefinition.first + static_cast<UINT>(index));
    }
    case kCmdDndOff:
      SetDndLevel(0);
      return TRUE;
    case 41071: OpenUrlSetting(L"url.support", FALSE, SW_SHOWNORMAL); return TRUE;
    case 41072: OpenUrlSetting(L"url.community", FALSE, SW_SHOWNORMAL); return TRUE;
    case 41073: OpenUrlSetting(L"url.check.update", TRUE, SW_SHOWNORMAL); return TRUE;
    case 41074: OpenUrlSetting(L"url.ostrelcentral", TRUE, SW_SHOWNORMAL); return TRUE;
    case 41075: OpenUrlSetting(L"url.contact", FALSE, SW_SHOWNORMAL); return TRUE;
    case 41079: OpenUrlSetting(L"url.cns.portal", TRUE, SW_SHOWNORMAL); return TRUE;
    case kCmdAccountWeb: OpenUrlSetting(L"url.account.wizard.web", TRUE, SW_SHOWNORMAL); return TRUE;
    case kCmdHelpTopics: {
      const std::wstring topic = GetLanguageDB().GetString(L"HtmlHelp", L"hh.help.index", L"");
      OpenHtmlHelp(topic.c_str(), SW_SHOWNORMAL);
      return TRUE;
    }
    case kCmdTuningWizard:
      // The wizard does not start over an open session. The command stays enabled all the same,
      // and the user gets this message as the reason.
      if (session_) AppMessageBox(LanguageText("msg.vtw.cannot.start").c_str(), MB_ICONHAND);
      else LaunchTuningWizard();
      return TRUE;
    case 41102:
      // Toggles between modes 0 and 2; from mode 1 it goes to 0. The update handler shows the
      // command checked at 0.
      player_.SetVideoSizeMode(player_.GetVideoSizeMode() == 0 ? 2 : 0);
      return TRUE;
    case kCmdAspectPrevious:
      if (GetCurrentInput()) {
        const int mode = player_.GetAspectMode();
        // Aspect modes run from 1 to 6 and wrap: 4 becomes 3, while 1, or a 0 that is no mode of
        // the menu, becomes 6.
        SetAspectMode(mode < 2 ? 6 : mode - 1);
      }
      return TRUE;
    case kCmdAspectNext:
      if (GetCurrentInput()) {
        const int mode = player_.GetAspectMode();
        // The other way round: 3 becomes 4, and 6 wraps to 1.
        SetAspectMode(mode >= 6 ? 1 : mode + 1);
      }
      return TRUE;
    case kCmdAudioOnly: {
      // Audio-only is switched outside control mode: control mode is left first and entered again
      // afterwards, but only if it was on to begin with.
      const BOOL controlling = player_.IsControlling();
      if (controlling) player_.SetControlMode(FALSE, 0);
      player_.SetAudioOnly(!player_.IsAudioOnly());
      if (controlling) player_.SetControlMode(TRUE, 0);
      return TRUE;
    }
    case kCmdChannelUp:
    case kCmdChannelDown:
      SendChannelStep(id, 0);
      return TRUE;
    case kCmdChannelLast:
      // OnCommandRange brings this id here only for inputs that are not tuners; on a tuner
      // OnNumberPad has already dropped the typed digits and sent the same request.
      if (session_) {
        TouchControlMode(id);
        session_->ChangeChannel(3, 0, 255, 0);
      }
      return TRUE;
    case kCmdStatusControlMode:
      PostMessage(WM_COMMAND, kCmdControlMode, 0);
      return TRUE;
    case kCmdStatusStats:
      // Swaps statistics 1 and 2. With the statistics hidden a click changes nothing.
      if (currentStatistic_ != 0) SetCurrentStatistic(currentStatistic_ == 1 ? 2 : 1);
      return TRUE;
    case kCmdStatusAudioChannel:
      // Passes 4, one past the modes 0 to 3 of the menu items below. The player gets a null
      // configuration while none has been read.
      player_.SetAudioChannelMode(config_.mask.IsEmpty() ? nullptr : &config_, 4, 0);
      return TRUE;
    case kCmdConnectLast:
      ConnectLastBox();
      return TRUE;
    case kCmdConnectCurrent:
      if (box_) ConnectToBox();
      else PostMessage(WM_COMMAND, kCmdViewDevices, 0);
      return TRUE;
    case kCmdConnectFinder:
      SelectBoxByFinderId();
      return TRUE;
    case kCmdBoxProperties:
      // The local pointer holds a reference of its own, so the box outlives the dialog even if
      // box_ is replaced while the dialog runs its messages.
      if (ComPtr<COstrelBox> box = box_) RunBoxProperties(box.Get(), GetDialogParent());
      return TRUE;
    case kCmdSetupWizard:
      // The wizard ends the player's connection itself and owns the box
      // for its run; the player stays disconnected afterwards.
      if (ComPtr<COstrelBox> box = box_) wizard::RunSetupWizard(box.Get(), 0, nullptr, nullptr);
      return TRUE;
    case kCmdFirmwareWizard:
      // The package the connection found newer than the box's firmware.
      if (ComPtr<COstrelBox> box = box_) {
        // Copied before the wizard runs, so the pointer passed to it stays valid if firmwarePath_
        // changes in the meantime.
        const std::wstring package = firmwarePath_;
        wizard::RunSetupWizard(box.Get(), wizard::kTaskFirmware, package.c_str(), nullptr);
      }
      return TRUE;
    default:
      break;
  }
  // The four ids stand for levels 1 to 4: the third, at offset 2, sets level 3. Level 0 has its
  // own command, kCmdDndOff.
  if (id >= kCmdDndFirst && id < kCmdDndFirst + 4) {
    SetDndLevel(static_cast<int>(id - kCmdDndFirst) + 1);
    return TRUE;
  }
  // Six ids in a row for aspect modes 1 to 6, hence the + 1; the radio marks in the update handler
  // use the same sum.
  if (id >= kCmdAspectFirst && id < kCmdAspectFirst + 6) {
    SetAspectMode(static_cast<int>(id - kCmdAspectFirst) + 1);
    return TRUE;
  }
  // Unlike the aspect modes these start at 0, so the offset is the mode itself.
  if (id >= kCmdAudioModeFirst && id < kCmdAudioModeFirst + 4) {
    player_.SetAudioChannelMode(config_.mask.IsEmpty() ? nullptr : &config_,
                                static_cast<int>(id - kCmdAudioModeFirst), 0);
    return TRUE;
  }
  (void)app;
  return FALSE;
}

// ---- Command state -------------------------------------------------------------------

BOOL CMainWnd::OnUpdateCommandRange(CCmdUI* ui) {
  // Decides the state of an id in much the same order as OnCommandRange runs it; a change to one
  // usually needs its match in the other. TRUE means the state is set, FALSE leaves it to the
  // route.
  const UINT id = ui->m_nID;
  if (IsFavouritesToolbarCommand(id)) return FALSE;
  if (IsUnmadeCommand(id)) {
    ui->Enable(FALSE);
    return TRUE;
  }
  if (OnUpdateRemoteMenuCommand(ui)) return TRUE;
  const InputSlot* input = GetCurrentInput();
  const bool tuner = input && input->IsTuner();
  // An empty mask means that no box configuration is known. The audio commands are then allowed,
  // since there is no capability to test, but the inputs are disabled, since there is none to
  // select.
  const BOOL configured = !config_.mask.IsEmpty();
  switch (id) {
    case kCmdStartStop:
      ui->Enable(TRUE);
      if (IsMenuUi(ui)) {
        const std::wstring format = LanguageText(session_ ? "main.wnd.disconnect" : "main.wnd.connect");
        std::wstring name = GetBoxName();
        // The text has a place for a box name, so it gets a general one while no box is current.
        if (name.empty()) name = L"Ostrelbox";
        ui->SetText(FormatText(format.c_str(), name.c_str()));
      } else {
        ui->SetCheck(session_ ? 1 : 0);
      }
      return TRUE;
    case kCmdControlMode:
      // Asks for the opposite of the present state without changing it, and needs an open session
      // as well.
      ui->Enable(SUCCEEDED(player_.SetControlMode(!player_.IsControlling(), kAskOnly)) && session_);
      ui->SetCheck(player_.IsControlling() ? 1 : 0);
      if (IsMenuUi(ui)) UpdateRemoteSubmenu(ui->m_pMenu->m_hMenu);
      // The tip follows the mode from here: each update of this control shows or hides it to match
      // the player.
      ShowControlModeTip(player_.IsControlling());
      return TRUE;
    case kCmdAutoEncoding:
      ui->Enable(TRUE);
      ui->SetCheck(player_.IsAutoEncoding() ? 1 : 0);
      return TRUE;
    case kCmdVolume: {
      // Asking to set the volume it already has tests whether the volume can be changed at all.
      ui->Enable(SUCCEEDED(player_.SetAudioVolume(player_.GetAudioVolume(), kAskOnly)));
      // A skin slider shows the volume on a scale of 0 to 100.
      auto* control = dynamic_cast<CVXWindowToolCmdUI*>(ui);
      // Both casts may fail, for example for a menu item or another kind of control; then just the
      // enabled state is set.
      if (auto* slider = control ? dynamic_cast<CVXSliderControl*>(control->Control()) : nullptr) {
        const int volume = player_.GetAudioVolume();
        // Updates come again and again while the program is idle, so the slider is touched only
        // when its scale or position differs.
        if (slider->min != 0 || slider->max != 100 || slider->pos != volume) {
          slider->min = 0;
          slider->max = 100;
          slider->SetPos(volume, FALSE);
        }
      }
      return TRUE;
    }
    case kCmdMute:
      ui->SetCheck(player_.GetAudioMute() ? 1 : 0);
      ui->Enable(SUCCEEDED(player_.SetAudioMute(!player_.GetAudioMute(), kAskOnly)));
      return TRUE;
    case kCmdVolumeUp:
      ui->Enable(SUCCEEDED(player_.SetAudioVolume(1, kVolumeRelative | kAskOnly)));
      return TRUE;
    case kCmdVolumeDown:
      ui->Enable(SUCCEEDED(player_.SetAudioVolume(-1, kVolumeRelative | kAskOnly)));
      return TRUE;
    case kCmdRecord:
      ui->Enable(TRUE);
      if (IsMenuUi(ui))
        ui->SetText(LanguageText(player_.IsRecordOn() ? "main.wnd.record.stop" : "main.wnd.record.start").c_str());
      else
        ui->SetCheck(player_.IsRecordOn() ? 1 : 0);
      return TRUE;
    case kCmdClipAndSend:
      ui->Enable(SUCCEEDED(player_.ShowClipAndSendWizard(kAskOnly)));
      return TRUE;
    case kCmdShowStats:
      ui->Enable(TRUE);
      ui->SetCheck(currentStatistic_ != 0 ? 1 : 0);
      return TRUE;
    case kCmdNextRemote:
      ui->Enable(remotes_.GetCount() > 1);
      return TRUE;
    case kCmdDndOff:
      ui->Enable(TRUE);
      ui->SetRadio(dndLevel_ == 0);
      return TRUE;
    case kCmdViewDevices:
    case 41071: case 41072: case 41073: case 41074: case 41075: case kCmdHelpTopics:
    case kCmdAccountWeb:
      // Only the products that have an online account keep the item.
      if (IsMenuUi(ui) && !MatchProductId(1)) {
        ui->m_pMenu->DeleteMenu(kCmdAccountWeb, MF_BYCOMMAND);
        return TRUE;
      }
      ui->Enable(TRUE);
      return TRUE;
    case kCmdTuningWizard: case 41079:
    case kCmdStatusPending: case kCmdStatusPrecharge:
    case kCmdConnectLast: case kCmdConnectCurrent: case kCmdConnectFinder: case kCmdFirmwareWizard:
      // These stay enabled in every state; the ones that lack a box, or meet an open session, deal
      // with that when they are run.
      ui->Enable(TRUE);
      return TRUE;
    case kCmdBoxProperties:
    case kCmdSetupWizard:
      ui->Enable(box_ ? TRUE : FALSE);
      return TRUE;
    case kCmdVideoSizeMax:
    case kCmdVideoSizeTv:
      ui->Enable(TRUE);
      // Needs the two ids to be neighbours: kCmdVideoSizeMax stands for size mode 1 and
      // kCmdVideoSizeTv for mode 2.
      ui->SetRadio(player_.GetVideoSizeMode() == static_cast<int>(id - kCmdVideoSizeMax) + 1);
      return TRUE;
    case 41102:
      ui->Enable(TRUE);
      ui->SetCheck(player_.GetVideoSizeMode() == 0 ? 1 : 0);
      return TRUE;
    case kCmdAspectPrevious:
    case kCmdAspectNext:
      ui->Enable(input != nullptr);
      return TRUE;
    case kCmdAudioOnly: {
      // Without a configuration the command is allowed. With one, the box must have the
      // capability, and a greyed menu item gets the firmware tag.
      const BOOL enabled = !configured || config_.HasCapability(7);
      ui->Enable(enabled);
      ui->SetCheck(player_.IsAudioOnly() ? 1 : 0);
      UpdateFirmwareTag(!enabled, ui);
      return TRUE;
    }
    case kCmdChannelNumber:
      if (tuner) {
        std::wstring text;
        // Other channel kinds leave the text empty, which also clears a number shown before.
        if (channel_.kind == 1 || channel_.kind == 2) text = std::to_wstring(static_cast<int>(channel_.number));
        ui->SetText(text.c_str());
        ui->Enable(TRUE);
        return TRUE;
      }
      // On other inputs the id goes on to the general tests below, where it may still be a key of
      // the remote.
      break;
    case kCmdChannelName:
      if (tuner) {
        const bool named = input->deviceType() == 34 && (channel_.kind == 1 || channel_.kind == 2);
        // The widened name is a temporary that lives until SetText returns; the pointer must not
        // be kept beyond the call. Names are shown just for this device type, and any other tuner
        // gets an empty text.
        ui->SetText(named ? std::wstring(channel_.name.begin(), channel_.name.end()).c_str() : L"");
        ui->Enable(TRUE);
        return TRUE;
      }
      break;
    case kCmdStatusText: {
      ui->Enable(TRUE);
      ui->SetCheck(session_ && (digitsActive_ || player_.IsControlling()) ? 1 : 0);
      std::wstring text;
      // The texts have a rank: no session comes first, then digits being typed, and the session's
      // own status last.
      if (!session_) text = LanguageText("main.wnd.not.connected");
      else if (digitsActive_) text = FormatText(LanguageText("main.wnd.channel").c_str(), digits_.c_str());
      else text = session_->GetStatusText();
      ui->SetText(text.c_str());
      return TRUE;
    }
    case kCmdStatusControlMode:
      ui->Enable(session_ ? TRUE : FALSE);
      ui->SetCheck(player_.IsControlling() ? 1 : 0);
      ShowControlModeTip(player_.IsControlling());
      return TRUE;
    case kCmdStatusStats:
      ui->Enable(session_ ? TRUE : FALSE);
      ui->SetText(player_.GetStatisticText(currentStatistic_).c_str());
      return TRUE;
    case kCmdStatusHq: {
      StreamStatus status;
      // GetStreamState is asked only with a session, and state is read only if it succeeded. State
      // 2 is the one that counts as streaming.
      const bool streaming = session_ && SUCCEEDED(session_->GetStreamState(&status)) && status.state == 2;
      ui->Enable(streaming);
      ui->SetCheck(streaming && session_->HighResolutionStream() ? 1 : 0);
      return TRUE;
    }
    case kCmdStatusAudioChannel:
      ui->Enable(TRUE);
      return TRUE;
    default:
      break;
  }
  if (id >= kCmdDndFirst && id < kCmdDndFirst + 4) {
    ui->Enable(TRUE);
    ui->SetRadio(dndLevel_ == static_cast<int>(id - kCmdDndFirst) + 1);
    return TRUE;
  }
  if (id >= kCmdAspectFirst && id < kCmdAspectFirst + 6) {
    ui->Enable(input != nullptr);
    ui->SetRadio(input && player_.GetAspectMode() == static_cast<int>(id - kCmdAspectFirst) + 1);
    return TRUE;
  }
  if (id >= kCmdAudioModeFirst && id < kCmdAudioModeFirst + 4) {
    const int mode = static_cast<int>(id - kCmdAudioModeFirst);
    const BoxConfig* config = configured ? &config_ : nullptr;
    // Two separate conditions: the box's capability, if a configuration is known, and the player's
    // own consent to this mode.
    const BOOL enabled = (!configured || config_.HasCapability(7)) &&
                         SUCCEEDED(player_.SetAudioChannelMode(config, mode, kAskOnly));
    ui->Enable(enabled);
    ui->SetRadio(player_.GetAudioChannelMode(config) == mode);
    UpdateFirmwareTag(!enabled, ui);
    return TRUE;
  }
  if (auto n = RangeIndex(kCommandsAvInput, id)) {
    const int index = static_cast<int>(*n);
    // The index is checked against the count before GetInput uses it, because the id range can be
    // longer than the box's list of inputs. Switching also needs an active stream.
    ui->Enable(configured && index < config_.GetInputCount() && config_.GetInput(index).IsConfigured() &&
               player_.IsStreamActive());
    ui->SetRadio(index == currentInput_);
    return TRUE;
  }
  if (auto n = RangeIndex(kCommandsRemoteDefinition, id)) {
    ui->Enable(static_cast<int>(*n) < remotes_.GetCount());
    return TRUE;
  }
  // The number pad of a tuner input is the main window's own.
  if (tuner && (InRange(kCommandsChannelDigit, id) || id == kCmdPadClear || id == kCmdPadEnter ||
                id == kCmdRemoteExit)) {
    ui->Enable(session_ ? TRUE : FALSE);
    return TRUE;
  }
  if (tuner && id >= kCmdChannelUp && id <= kCmdChannelLast) {
    // Enabled even without a session; SendChannelStep then returns without sending anything.
    ui->Enable(TRUE);
    return TRUE;
  }
  BYTE code = 0;
  BOOL enabled = FALSE;
  if (MapCommandToKeys(id, &code, &enabled)) {
    // With a simulated remote the box's key map has no say. The low bit of GetKeyState is the
    // toggle state, so Scroll Lock switched on disables the keys.
    const bool simulator = !GetApp()->GetProfileString(L"Main", L"RemoteSimulator", L"").empty();
    ui->Enable(simulator ? !(GetKeyState(VK_SCROLL) & 1) : enabled);
    return TRUE;
  }
  // Known remote and channel ids that the current definition has no key for are greyed. Ids
  // outside these ranges are left to the route.
  if (InRange(kCommandsRunTime, id) || (id >= kCmdChannelUp && id <= kCmdChannelLast) ||
      (id >= kCommandsChannelDigit.first && id <= kCmdRemoteExit)) {
    ui->Enable(FALSE);
    return TRUE;
  }
  return FALSE;
}

// ---- Remote keys ---------------------------------------------------------------------

UINT CMainWnd::MapCommand(const std::wstring& command) {
  if (command.empty()) return 0;
  return GetCommandIdMap().Lookup(std::u16string(command.begin(), command.end()), true);
}

// Goes from id to command name to key code of the current remote. FALSE means there is no remote,
// no name or no such key, and the outputs are untouched. TRUE says only that the definition has
// the key; whether the box can send it is told apart in enabled. Both outputs may be null.
BOOL CMainWnd::MapCommandToKeys(UINT id, BYTE* code, BOOL* enabled) {
  CRemoteControl* remote = remotes_.current;
  if (!remote) return FALSE;
  const std::u16string name = GetCommandIdMap().GetName(id);
  if (name.empty()) return FALSE;
  BYTE key = 0;
  if (!remote->GetKeyCode(std::wstring(name.begin(), name.end()), &key)) return FALSE;
  if (code) *code = key;
  if (enabled) {
    // The box's key map holds one flag per key code.
    const bool sendable = config_.irCodeCount > 0 && key < sizeof config_.irCodes && config_.irCodes[key];
    *enabled = HasRemotes() && sendable;
  }
  return TRUE;
}

BOOL CMainWnd::IsTunerInput() const {
  const InputSlot* input = GetCurrentInput();
  return !config_.mask.IsEmpty() && input && input->IsTuner();
}

BOOL CMainWnd::OnNumberPad(UINT id) {
  // On other inputs the digits are ordinary remote keys and must reach SendRemoteKey.
  if (!IsTunerInput()) return FALSE;
  if (auto digit = RangeIndex(kCommandsChannelDigit, id)) {
    // The digit ids have to lie in order from 0: offset 7 becomes the character 7.
    AddChannelDigit(static_cast<wchar_t>(L'0' + *digit));
    return TRUE;
  }
  switch (id) {
    case kCmdPadClear:
      // Clear is used up even when no number is being typed, so it never goes out as a remote key
      // on a tuner.
      if (digitsActive_) AddChannelDigit(L'\b');
      return TRUE;
    case kCmdPadEnter:
      CommitChannelDigits(TRUE);
      return TRUE;
    case kCmdRemoteExit:
      CommitChannelDigits(FALSE);
      return TRUE;
    case kCmdChannelLast:
      CommitChannelDigits(FALSE);
      if (session_) {
        TouchControlMode(id);
        session_->ChangeChannel(3, 0, 255, 0);
      }
      return TRUE;
    default:
      // Any other command abandons the number being typed, and FALSE then lets that command run.
      // Without this the digits could still be sent after, say, a channel step.
      CommitChannelDigits(FALSE);
      return FALSE;
  }
}

BOOL CMainWnd::AddChannelDigit(wchar_t ch) {
  // The zero test is needed because wcschr also finds the terminating null of the string.
  if (!session_ || !wcschr(L"0123456789\b", ch) || ch == 0) return FALSE;
  if (!digitsActive_) {
    digitsActive_ = TRUE;
    digits_.clear();
  }
  if (ch == L'\b') {
    // Backspace first removes digits, then ends the entry: after a single 4, the first leaves an
    // empty but active entry and the second closes it.
    if (digits_.empty()) {
      CommitChannelDigits(FALSE);
      RefreshCommandState();
      return TRUE;
    }
    digits_.pop_back();
  } else {
    digits_ += ch;
  }
  // Typing 1, 0, 5 sends 105 at the third digit. After 1 and 2 the timer is set again, so the 2000
  // ms count from the last change.
  if (static_cast<int>(digits_.size()) >= kMaxDigits) CommitChannelDigits(TRUE);
  else SetTimer(kTimerChannelDigits, kDigitTimeoutMs);
  RefreshCommandState();
  return TRUE;
}

// Ends the entry in any case; send decides whether the number goes to the box. Safe to call with
// no entry active, as OnNumberPad does for most commands.
void CMainWnd::CommitChannelDigits(BOOL send) {
  if (!digitsActive_) return;
  // Cleared before anything is sent, so a call that comes back here meanwhile finds no entry and
  // cannot send the number twice.
  digitsActive_ = FALSE;
  KillTimer(kTimerChannelDigits);
  const std::wstring digits = std::move(digits_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  digits_.clear();
  if (!send || digits.empty() || !session_) return;
  // AddChannelDigit lets in digits only and stops at three, so the value is 0 to 999; leading
  // zeros fall away, 007 being 7.
  const int number = _wtoi(digits.c_str());
  if (number < 0) return;
  TouchControlMode(kCmdChannelNumber);
  session_->ChangeChannel(2, static_cast<uint32_t>(number), 255, 0);
}

BOOL CMainWnd::SendChannelStep(UINT id, int number) {
  if (!session_) return FALSE;
  TouchControlMode(id);
  uint8_t operation = 0;
  // Translates the id to the operation ChangeChannel takes: 0 up, 1 down, 2 to a number, 3 back to
  // the last. Any other id sends nothing.
  switch (id) {
    case kCmdChannelUp: operation = 0; break;
    case kCmdChannelDown: operation = 1; break;
    case kCmdChannelLast: operation = 3; break;
    case kCmdChannelNumber: operation = 2; break;
    default: return FALSE;
  }
  return SUCCEEDED(session_->ChangeChannel(operation, static_cast<uint32_t>(number), 255, 0));
}

BOOL CMainWnd::DialChannel(const wchar_t* text) {
  const InputSlot* input = GetCurrentInput();
  if (!text || !*text || !input || !session_) return FALSE;
  // A tuner is given the number itself; on any other input the text is typed as remote keys.
  if (input->IsTuner()) {
    int number = 0;
    // Reads the leading number and ignores what follows, so "12 abc" tunes to 12; a text that does
    // not start with a number fails.
    if (swscanf(text, L"%d", &number) != 1) return FALSE;
    TouchControlMode(kCmdChannelNumber);
    return SUCCEEDED(session_->ChangeChannel(2, static_cast<uint32_t>(number), 255, 0));
  }
  CRemoteControl* remote = remotes_.current;
  if (!remote) return FALSE;
  // The Enter slot is only kept free when the input sends its own Enter;
  // nothing is appended.
  const std::vector<BYTE> keys = remote->DialKeys(text, EnterFlagOf(*input));
  if (keys.empty()) return FALSE;
  const int delay = KeyDelayOf(*input);
  std::vector<uint32_t> entries;
  for (BYTE key : keys) {
    // A longer sequence is cut, not refused: the first 20 keys still go out.
    if (static_cast<int>(entries.size()) >= kDialKeyLimit) break;
    entries.push_back(IrEntry(key, delay));
  }
  TouchControlMode(kCmdChannelNumber);
  return SUCCEEDED(session_->SendIrCodes(entries.data(), static_cast<uint32_t>(entries.size()), 255, 0));
}

// ---- Keys ----------------------------------------------------------------------------

BOOL CMainWnd::IsRemoteShortcut(const MSG& msg) const {
  std::wstring command;
  // Only the answer matters here; the translated command is thrown away.
  return remotes_.current && remotes_.current->TranslateKey(msg, &command);
}

namespace {

// The key goes to an edit control or a dialog (of its own or held inside a
// frame), where it is typed text.
bool IsTypedIntoDialogOrEdit(HWND target) {
  wchar_t className[32] = L"";
  GetClassNameW(target, className, 32);
  if (_wcsicmp(className, L"Edit") == 0 || _wcsicmp(className, L"ComboBox") == 0) return true;
  // Starts with the window itself and climbs through its parents, since a dialog may be a child
  // inside a frame. "#32770" is the window class of standard Windows dialogs.
  for (HWND window = target; window; window = ::GetAncestor(window, GA_PARENT)) {
    if (window == GetDesktopWindow()) break;
    GetClassNameW(window, className, 32);
    if (wcscmp(className, L"#32770") == 0) return true;
  }
  return false;
}

}  // namespace

BOOL CMainWnd::IsPlayerKeyTarget(HWND target) const {
  // Only keys aimed at the player's own windows (the frames of every mode,
  // the full-screen panels inside theirs, the player and the skin windows
  // they hold): never those typed into an edit control or a dialog.
  if (!target) return FALSE;
  // GA_ROOT follows parents, not owners, so a separate dialog owned by a frame is its own root and
  // does not count as that frame.
  HWND root = GetAncestor(target, GA_ROOT);
  // Any of these but this window may be null, as some frames are made late, and each is checked
  // for a live window before it is compared.
  const CWnd* frames[] = {this, videoFrame_, remoteFrame_, fullScreenFrame_, dockedFrame_};
  bool ours = false;
  for (const CWnd* frame : frames)
    if (frame && frame->m_hWnd && root == frame->m_hWnd) ours = true;
  return ours && !IsTypedIntoDialogOrEdit(target);
}

UINT CMainWnd::NavigationCommand(const MSG& msg) const {
  if (!IsTunerInput() || !IsPlayerKeyTarget(msg.hwnd)) return 0;
  // Digits are taken as characters, not as key presses, so the keyboard layout and the number pad
  // are already accounted for. Their WM_KEYDOWN yields 0 below and is left to become this WM_CHAR.
  if (msg.message == WM_CHAR && msg.wParam >= L'0' && msg.wParam <= L'9')
    return kCommandsChannelDigit.first + static_cast<UINT>(msg.wParam - L'0');
  if (msg.message != WM_KEYDOWN) return 0;
  switch (msg.wParam) {
    case VK_BACK:
    case VK_CLEAR: return kCmdPadClear;
    case VK_RETURN: return kCmdPadEnter;
    case VK_ESCAPE: return kCmdRemoteExit;
    case VK_PRIOR:
    case VK_DOWN:
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return kCmdChannelDown;
    case VK_NEXT:
    case VK_UP:
    case VK_ADD:
    case VK_OEM_PLUS: return kCmdChannelUp;
    default: return 0;
  }
}

BOOL CMainWnd::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  // The band gets the wheel before anything else, and only if it declines does the message go on.
  if (msg->message == WM_MOUSEWHEEL && band_ && band_->HandleWheel(*msg)) return TRUE;
  // A double click on the video (the player's window or one of its
  // renderer's) toggles full screen.
  if (msg->message == WM_LBUTTONDBLCLK && player_.m_hWnd && msg->hwnd &&
      (msg->hwnd == player_.m_hWnd || ::IsChild(player_.m_hWnd, msg->hwnd))) {
    PostMessage(WM_COMMAND, kCmdFullScreen, 0);
    return TRUE;
  }
  // The frame's own translation comes before the tuner and remote keys, so a message it takes
  // never becomes a channel digit or a remote command.
  if (CFrameWnd::PreTranslateMessage(msg)) return TRUE;
  // Tried before the remote's shortcuts, so on a tuner input a typed digit enters a channel number
  // even if the definition uses the same key.
  if (const UINT id = NavigationCommand(*msg)) {
    // The 1 in the high word marks the command as coming from an accelerator, as WM_COMMAND
    // defines it.
    PostMessage(WM_COMMAND, MAKEWPARAM(id, 1), 0);
    return TRUE;
  }
  std::wstring command;
  // The remote's shortcuts, like the navigation keys, leave what is typed
  // into an edit control or a dialog where it was typed.
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN || msg->message == WM_CHAR) &&
      remotes_.current && !(msg->hwnd && IsTypedIntoDialogOrEdit(msg->hwnd)) &&
      remotes_.current->TranslateKey(*msg, &command)) {
    const UINT id = GetCommandIdMap().Lookup(std::u16string(command.begin(), command.end()), false);
    // A shortcut whose command name has no id is not swallowed; the message continues as if it had
    // not been translated.
    if (id) {
      PostMessage(WM_COMMAND, MAKEWPARAM(id, 1), 0);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace ox
