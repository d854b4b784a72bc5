// The main window's menus and tool tips: the firmware tag of items that
// need newer box firmware, the AV-input sub-menu, the keyboard shortcuts of
// a command and the tool-tip texts of skin buttons and menu items.
#include <algorithm>

#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/settings/command_ranges.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "framework/menu/menu.h"

namespace ox {
namespace {

// Rewrites menu item texts in place and builds tool-tip strings from the language database, the
// box's configuration, the player's state and the remote definition. A tool-tip request enters at
// OnToolTipNeedText, which routes an update to learn whether the command is checked, lets
// GetToolTipText pick the text, adds a shortcut from GetShortcutText when none came with it, and
// copies the result into the notification. The menu functions keep no state of their own: they
// read the live menu on each call, so repeating one with the same input leaves the same texts.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  // The cast relies on wchar_t being a 16-bit UTF-16 unit, as it is on Windows.
  const std::u16string text = FormatChecked(
      std::u16string_view(reinterpret_cast<const char16_t*>(format.c_str()), format.size()), args);
  return W(text);
}

// Part index of a text of ';'-separated variants (empty when missing).
std::wstring Variant(const std::wstring& text, size_t index) {
  size_t start = 0;
  // Each round steps past one ';'. For "a;b;c" and index 1, start becomes 2 and end 3, giving "b";
  // index 3 finds no third ';' and gives an empty text.
  for (size_t i = 0; i < index; ++i) {
    start = text.find(L';', start);
    if (start == std::wstring::npos) return {};
    ++start;
  }
  const size_t end = text.find(L';', start);
  return text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace

// Records the state the update handlers give an id, changing nothing.
class CHelpTextCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override { enabled = on, m_bEnableChanged = TRUE; }
  void SetCheck(int check) override { checked = check; }
  // Radio marks share the field with check marks, so a command that reports its state through
  // SetRadio, such as the show modes, also counts as checked for its tip.
  void SetRadio(BOOL on) override { checked = on ? 1 : 0; }
  // Some update handlers also set a caption, the guide's for one; here there is no item to write
  // it to.
  void SetText(const wchar_t*) override {}
  BOOL enabled = FALSE;
  int checked = 0;
};

// The tag starts with a tab, so it takes the menu column where a shortcut would stand. Without a
// language text it is empty, and UpdateFirmwareTag then leaves the item alone.
std::wstring CMainWnd::GetFirmwareTag() const {
  const std::wstring update = GetLanguageDB().GetText(L"id.menu.fw.update", L"Menu");
  if (update.empty()) return {};
  return Format(L"\t[%s]", {FormatArg(update)});
}

// Returns TRUE only when the item's text was really rewritten; a second call with the same state
// finds nothing to change and returns FALSE.
BOOL CMainWnd::UpdateFirmwareTag(BOOL disabled, CCmdUI* ui) {
  const std::wstring tag = GetFirmwareTag();
  if (tag.empty() || !ui || !ui->m_pMenu || !ui->m_pMenu->m_hMenu) return FALSE;
  HMENU menu = ui->m_pMenu->m_hMenu;
  wchar_t buffer[256] = {};
  if (GetMenuStringW(menu, ui->m_nIndex, buffer, 256, MF_BYPOSITION) < 0) return FALSE;
  std::wstring text = buffer, changed = text;
  const size_t at = text.find(tag);
  if (disabled && at == std::wstring::npos) {
    // The tag replaces whatever follows the first tab: "&Stereo\tCtrl+1" becomes
    // "&Stereo\t[Firmware update needed]". A text without a tab is kept whole. Taking the tag off
    // later leaves "&Stereo", as the shortcut is not stored.
    changed = text.substr(0, text.find(L'\t')) + tag;
  } else if (!disabled && at != std::wstring::npos) {
    changed = text.substr(0, at);
  }
  if (changed == text) return FALSE;
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = changed.data();
  return SetMenuItemInfoW(menu, ui->m_nIndex, TRUE, &item);
}

BOOL CMainWnd::UpdateInputMenu(HMENU menu, const BoxConfig* config) {
  if (!menu) return FALSE;
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    HMENU sub = GetSubMenu(menu, position);
    // The sub-menu is recognised by the command id of its first item, not by position or caption,
    // so that item must keep an id from the input range.
    if (!sub || !InRange(kCommandsAvInput, GetMenuItemID(sub, 0))) continue;
    // Capped at the size of the range, because each item's id is the range's first id plus its
    // index and must not run into other commands.
    const int inputs = config ? std::min<int>(config->GetInputCount(), RangeSize(kCommandsAvInput)) : 0;
    if (inputs <= 0) {
      EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED);
      return TRUE;
    }
    EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_ENABLED);
    for (int i = 0; i < inputs; ++i) {
      const InputSlot& slot = config->GetInput(i);
      std::wstring text = Format(L"%s:\t%s", {FormatArg(W(slot.GetInputTypeText())), FormatArg(W(slot.GetDisplayName()))});
      MENUITEMINFOW item = {};
      item.cbSize = sizeof item;
      item.fMask = MIIM_STRING | MIIM_ID | MIIM_FTYPE;
      item.fType = MFT_STRING | MFT_RADIOCHECK;
      item.wID = kCommandsAvInput.first + static_cast<UINT>(i);
      item.dwTypeData = text.data();
      // Items already there are overwritten and missing ones inserted, then the surplus is
      // removed. Five old items and four inputs give four rewritten items and one removal.
      if (i < GetMenuItemCount(sub)) SetMenuItemInfoW(sub, static_cast<UINT>(i), TRUE, &item);
      else InsertMenuItemW(sub, static_cast<UINT>(i), TRUE, &item);
    }
    while (GetMenuItemCount(sub) > inputs) RemoveMenu(sub, static_cast<UINT>(inputs), MF_BYPOSITION);
    return TRUE;
  }
  return FALSE;
}

// The accelerator table is read on the first call that finds the video frame with one; while the
// map has entries it is not read again here.
int CMainWnd::GetShortcutText(std::wstring& text, UINT id) {
  if (accelMap_.GetSize() == 0 && videoFrame_ && videoFrame_->m_hAccelTable)
    accelMap_.AddTable(videoFrame_->m_hAccelTable);
  return accelMap_.GetShortcutText(text, id);
}

BOOL CMainWnd::GetToolTipText(UINT id, BOOL checked, std::wstring& text, std::wstring& shortcut) {
  text.clear(), shortcut.clear();
  // 1. The favourites toolbar's own buttons.
  if (toolbar_ && toolbar_->GetToolTip(id, &text) && !text.empty()) return TRUE;
  text.clear();
  // 2. - 5. The texts of the box's inputs, channel and statistics. Texts the
  // box sent are arguments, never formats.
  if (id == kCmdHeaderTitle) {
    if (const InputSlot* input = GetCurrentInput())
      text = Format(L"%s (%s)", {FormatArg(W(input->GetInputTypeText())), FormatArg(W(input->GetDisplayName()))});
    else
      text = LanguageText("main.wnd.unconnected");
    return !text.empty();
  }
  if (auto n = RangeIndex(kCommandsAvInput, id)) {
    const int index = static_cast<int>(*n);
    // The index is checked against the input count before GetInput is called; without a
    // configuration or such an input, a null slot goes on to GetDisplayName.
    const InputSlot* input = !config_.mask.IsEmpty() && index < config_.GetInputCount() ? &config_.GetInput(index) : nullptr;
    text = Format(L"%s: %s", {FormatArg(input ? W(input->GetInputTypeText()) : std::wstring()),
                              FormatArg(W(InputSlot::GetDisplayName(input)))});
    return TRUE;
  }
  if (id == kCmdChannelName) {
    const InputSlot* input = GetCurrentInput();
    if (input && input->deviceType() == 34 && (channel_.kind == 1 || channel_.kind == 2)) text = W(channel_.name);
    return !text.empty();
  }
  if (id == kCmdStatusStats) {
    if (player_.m_hWnd) text = player_.GetStatisticToolTip(currentStatistic_);
    return !text.empty();
  }
  // 6. The language's text of the command, by its state.
  const std::u16string name = GetCommandIdMap().GetName(id);
  const std::wstring command = W(name);
  const std::wstring tip = name.empty() ? std::wstring() : GetLanguageDB().GetText(command.c_str(), L"tooltips");
  // A language text claims the command: the remote definition is not asked any more, even if the
  // text ends up empty, as for the precharge command without a session.
  if (!tip.empty()) {
    switch (id) {
      case kCmdVolume:
        if (player_.GetAudioMute()) text = Format(LanguageText("main.wnd.muted"), {FormatArg(tip)});
        else text = Format(L"%s %d%%", {FormatArg(tip), FormatArg(player_.GetAudioVolume())});
        break;
      case kCmdStatusPrecharge:
        if (session_) text = Format(tip, {FormatArg(player_.GetBufferingPercent())});
        break;
      case kCmdStatusControlMode:
        if (session_) text = Variant(tip, checked ? 1 : 0);
        break;
      case kCmdStatusAudioChannel: {
        const int mode = player_.GetAudioChannelMode(config_.mask.IsEmpty() ? nullptr : &config_);
        text = mode >= 0 ? Variant(tip, static_cast<size_t>(mode)) : std::wstring();
        break;
      }
      default:
        // A checked command takes the second variant and falls back to the first: "Show;Hide"
        // gives "Hide", while a plain "Options" stays "Options".
        if (checked) text = Variant(tip, 1).empty() ? Variant(tip, 0) : Variant(tip, 1);
        else text = Variant(tip, 0);
        break;
    }
    return !text.empty();
  }
  // No text of ours: what the current remote definition calls the command.
  CRemoteControl* remote = remotes_.current;
  CRemoteControl::SCmdInfo info;
  if (remote && !command.empty() && remote->GetCommandInfo(command, &info)) {
    // The '&' marks a menu's access key and would show as a plain character in a tip.
    for (wchar_t ch : info.name)
      if (ch != L'&') text += ch;
    shortcut = info.keys;
  }
  if (IsFeatureEnabled(11) && !command.empty()) {
    // With this feature on, a named command that gets this far has a tip even without any text,
    // such as "<noname> [id.bar.restore=unmapped]". A mapped key code is padded to three digits,
    // so 7 shows as 007.
    const std::wstring shown = text.empty() ? std::wstring(L"<noname>") : text;
    BYTE code = 0;
    if (remote && remote->GetKeyCode(command, &code))
      text = Format(L"%s [%s=%03d]", {FormatArg(shown), FormatArg(command), FormatArg(static_cast<int>(code))});
    else
      text = Format(L"%s [%s=unmapped]", {FormatArg(shown), FormatArg(command)});
  }
  return !text.empty();
}

bool CMainWnd::OnToolTipNeedText(UINT id, NMHDR* header, LRESULT* result) {
  if (!header || (header->code != TTN_NEEDTEXTW && header->code != TTN_NEEDTEXTA)) return false;
  if (!InRange(kCommandsAvInput, id) && !IsFeatureEnabled(11)) return false;
  // The window that asks (the one the notification came to) gives the
  // id's state.
  const MSG* current = GetCurrentMessage();
  // Only a window that already has a permanent CWnd object is used; otherwise the main window
  // routes the update itself.
  CWnd* sender = current && current->hwnd ? CWnd::FromHandlePermanent(current->hwnd) : nullptr;
  CHelpTextCmdUI state;
  state.m_nID = id;
  CCmdTarget* target = sender ? static_cast<CCmdTarget*>(sender) : this;
  // This runs the command's update handler, not the command. If no handler answers, checked stays
  // 0 and the tip is the one for the unchecked state.
  target->RouteCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
  std::wstring text, shortcut;
  if (!GetToolTipText(id, state.checked != 0, text, shortcut)) return false;
  // A shortcut from the remote definition wins; the accelerator table is asked only when there is
  // none.
  if (shortcut.empty()) GetShortcutText(shortcut, id);
  if (!shortcut.empty()) text = Format(L"%s (%s)", {FormatArg(text), FormatArg(shortcut)});
  // The notification's buffer holds 79 characters and the terminator.
  if (header->code == TTN_NEEDTEXTW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    lstrcpynW(info->szText, text.c_str(), static_cast<int>(std::size(info->szText)));
    // The tip points into the notification's own buffer, since the local string is gone once this
    // method returns.
    info->lpszText = info->szText;
  } else {
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), 79)),
                                      info->szText, static_cast<int>(std::size(info->szText)) - 1, nullptr, nullptr);
    // A conversion with an explicit length writes no terminator, so it is added here; the byte
    // kept back in the call above leaves room for it.
    info->szText[std::max(n, 0)] = '\0';
    info->lpszText = info->szText;
  }
  if (result) *result = 0;
  ::SetWindowPos(header->hwndFrom, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  return true;
}

}  // namespace ox
