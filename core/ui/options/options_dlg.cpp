/*
 * Shows the options sheet and moves values between its controls and the members of its pages. A
 * page's DoDataExchange does this in both directions, while a few controls store their value as
 * soon as they are used. The stream and developer pages share one PlayerProperties, and the stream
 * page also edits the encoding page's encoder record. Apply saves the active page, sends the sheet
 * to the main window in a registered message, and then redraws the created pages from their
 * members. User edits mark a page as modified through Changed(), which stays silent while a page
 * is being loaded.
 */
#include "core/ui/options/options_dlg.h"

#include <algorithm>

#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/lang/app_message.h"
#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/playback/player/video_player.h"
#include "core/settings/app_settings.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/system/system.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/options/options_resource.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

// In this play state the stream page asks for no restart and the encoding page enables its
// defaults button.
constexpr int kPlayStateUnconnected = 1;

// On Windows wchar_t and char16_t are both 16 bits wide, so the cast reads the same units and the
// result can be copied back one by one.
std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  const std::u16string text = FormatChecked(
      std::u16string_view(reinterpret_cast<const char16_t*>(format.c_str()), format.size()), args);
  return std::wstring(text.begin(), text.end());
}

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The page's sheet window (the pages' message boxes and dialogs belong to it).
CWnd* SheetOf(CPropertyPage* page) {
  // A sheet without a window cannot own a dialog, so the page itself is used then.
  if (CPropertySheet* sheet = page->GetParentSheet(); sheet && sheet->m_hWnd) return sheet;
  return page;
}

}  // namespace

UINT GetOptionsApplyMessage() {
  // Windows gives the same number for the same string throughout the session, so the receiver can
  // get it with this call too. The static registers it once.
  static const UINT message = ::RegisterWindowMessageW(L"COptionsDlgApply");
  return message;
}

BOOL COptionsPage::OnInitDialog() {
  // Filling an edit box sends EN_CHANGE just as typing does. While loading_ is set, Changed()
  // ignores it, so a page does not open as modified.
  loading_ = true;
  const BOOL result = CBasePropPage::OnInitDialog();
  loading_ = false;
  return result;
}

BOOL COptionsPage::OnSetActive() {
  // The sheet is told first, so it remembers this page. A page in another kind of sheet skips
  // this.
  if (auto* sheet = dynamic_cast<COptionsDlg*>(GetParentSheet())) sheet->OnPageActivated(this);
  loading_ = true;
  const BOOL result = CBasePropPage::OnSetActive();
  loading_ = false;
  return result;
}

void COptionsPage::Changed() {
  if (!loading_) SetModified(TRUE);
}

// ---- Stream page ---------------------------------------------------------------------

CPgStreamOptions::CPgStreamOptions(PlayerProperties* properties)
    : COptionsPage(IDD_PG_STREAM, L"pg.stream.options"), properties_(properties) {
  AddCommand(IDC_OPT_DEFAULTS, [this] { OnDefaults(); });
}

BOOL CPgStreamOptions::OnInitDialog() {
  ::SendDlgItemMessageW(m_hWnd, IDC_STR_LAN_QUALITY, TBM_SETRANGE, FALSE, MAKELPARAM(1, 4));
  ::SendDlgItemMessageW(m_hWnd, IDC_STR_LAN_QUALITY, TBM_SETPAGESIZE, 0, 1);
  ::SendDlgItemMessageW(m_hWnd, IDC_STR_LAN_QUALITY, TBM_SETTICFREQ, 1, 0);
  // The slider already runs from 1 to 4 here, so a level written to it by an exchange finds its
  // range in place.
  COptionsPage::OnInitDialog();
  SetModified(FALSE);
  // Features 8 and 9 are also tested in DoDataExchange: a hidden box is not exchanged, and its
  // stored value stays.
  ShowDlgItem(m_hWnd, IDC_STR_HQ_WAN, IsFeatureEnabled(9) != 0, FALSE);
  ShowDlgItem(m_hWnd, IDC_STR_HIDDEN, FALSE, FALSE);
  ShowDlgItem(m_hWnd, IDC_STR_POST_PROCESSING, IsFeatureEnabled(8) != 0, FALSE);
  EnableControls();
  return TRUE;
}

void CPgStreamOptions::DoDataExchange(CDataExchange* dx) {
  PlayerProperties& p = *properties_;
  const bool saving = dx->m_bSaveAndValidate;
  // The radio group starts at the manual button, so 0 is manual and 1 automatic.
  int automatic = p.PrechargeAuto ? 1 : 0;
  DDX_Radio(dx, IDC_STR_MANUAL, automatic);
  if (saving) p.PrechargeAuto = automatic == 1;
  // When saving with the automatic choice, the seconds are neither read nor checked. A bad number
  // in the disabled box cannot block the page, and the stored time is kept.
  if (!saving || automatic == 0) {
    int seconds = p.PrechargeTime;
    DDX_Text(dx, IDC_STR_PRECHARGE, seconds);
    // The cast makes a negative number huge, so -1 fails the upper limit of 15.
    DDV_RangeMessage(dx, static_cast<UINT>(seconds), options::kMinPrecharge, options::kMaxPrecharge,
                     L"err.number", GetSection().c_str());
    p.PrechargeTime = seconds;
  }
  // Any non-zero field shows as checked; saving reduces it to 0 or 1.
  auto check = [&](int id, int32_t& field) {
    int value = field ? BST_CHECKED : BST_UNCHECKED;
    DDX_Check(dx, id, value);
    if (saving) field = value == BST_CHECKED;
  };
  check(IDC_STR_SMOOTHING, p.VideoSmoothing);
  if (IsFeatureEnabled(8)) check(IDC_STR_POST_PROCESSING, p.VideoPostProcessing);
  check(IDC_STR_OPTIMIZER, p.AutoRateControl);
  check(IDC_STR_FAST_START, p.StreamFastStart);
  check(IDC_STR_USE_VMR, p.UseVMR);
  // When saving, UseVMR already holds the new choice from the line above, so the order matters.
  // Without it UseVMR9 is stored as 0; when loading only the box is cleared and the stored value
  // stays.
  if (p.UseVMR) check(IDC_STR_USE_VMR9, p.UseVMR9);
  else if (saving) p.UseVMR9 = 0;
  else ::CheckDlgButton(m_hWnd, IDC_STR_USE_VMR9, BST_UNCHECKED);
  if (encoder_) {
    // The level is worked out from the flags on each exchange, so a change made to the shared
    // record elsewhere shows up here.
    lanLevel_ = options::LanQualityLevel(*encoder_);
    DDX_Slider(dx, IDC_STR_LAN_QUALITY, lanLevel_);
    if (saving) options::SetLanQualityLevel(encoder_, lanLevel_);
    if (IsFeatureEnabled(9)) check(IDC_STR_HQ_WAN, encoder_->HiResWAN);
  }
  // Both calls follow from what was just loaded: the text from the level, the enabled states from
  // the check boxes.
  if (!saving) {
    ShowLanText(lanLevel_);
    EnableControls();
  }
}

void CPgStreamOptions::ShowLanText(int level) {
  // The %ld is part of the string's key. The level goes into the text found under that key.
  const std::wstring text = Format(GetString(L"id.lan.quality.%ld"), {FormatArg(level)});
  ::SetDlgItemTextW(m_hWnd, IDC_STR_LAN_TEXT, text.c_str());
}

// Reads the boxes and not the members, so a click takes effect on the other controls before
// anything is saved.
void CPgStreamOptions::EnableControls() {
  EnableDlgItem(m_hWnd, IDC_STR_PRECHARGE, Checked(m_hWnd, IDC_STR_MANUAL), FALSE);
  EnableDlgItem(m_hWnd, IDC_STR_USE_VMR9, Checked(m_hWnd, IDC_STR_USE_VMR), FALSE);
  EnableDlgItem(m_hWnd, IDC_STR_FAST_START, Checked(m_hWnd, IDC_STR_OPTIMIZER), FALSE);
}

OptResult CPgStreamOptions::OnCommand(UINT id, UINT code, HWND control) {
  // The defaults button is left out here so that it reaches the base class and the command added
  // in the constructor.
  if (code == BN_CLICKED && id != IDC_OPT_DEFAULTS) {
    // Clears the dependent box at once, matching the 0 that saving stores for UseVMR9.
    if (id == IDC_STR_USE_VMR && !Checked(m_hWnd, IDC_STR_USE_VMR))
      ::CheckDlgButton(m_hWnd, IDC_STR_USE_VMR9, BST_UNCHECKED);
    EnableControls();
    Changed();
    return 0;
  }
  if (id == IDC_STR_PRECHARGE && code == EN_CHANGE) {
    Changed();
    return 0;
  }
  return COptionsPage::OnCommand(id, code, control);
}

OptResult CPgStreamOptions::OnHScroll(UINT, UINT, HWND bar) {
  // An empty result leaves the scroll message of another control unhandled, while 0 marks it as
  // handled.
  if (!bar || ::GetDlgCtrlID(bar) != IDC_STR_LAN_QUALITY) return {};
  const int level = static_cast<int>(::SendMessageW(bar, TBM_GETPOS, 0, 0));
  Changed();
  ShowLanText(level);
  // The three flags are written while the slider moves, without waiting for the page to be saved.
  if (encoder_) options::SetLanQualityLevel(encoder_, level);
  lanLevel_ = level;
  return 0;
}

// The members are reset first and then shown. UpdateData(FALSE) overwrites the controls, so
// unsaved edits on this page are replaced too.
void CPgStreamOptions::OnDefaults() {
  properties_->SetStreamDefaults();
  if (encoder_) ResetLanQuality(encoder_);
  UpdateData(FALSE);
  Changed();
}

BOOL CPgStreamOptions::NeedsStreamRestart() const {
  if (!player_ || player_->GetPlayState() == kPlayStateUnconnected) return FALSE;
  PlayerProperties current;
  player_->GetPlayerProperties(&current, FALSE);
  EncodeControl currentEncoder = {};
  player_->GetEncodeControl(&currentEncoder);
  // Starts as the player's own record, so without an encoder record of the page the LAN flags
  // cannot differ and cannot ask for a restart.
  EncodeControl page = currentEncoder;
  if (encoder_) page = *encoder_;
  return options::NeedsStreamRestart(true, *properties_, current, page, currentEncoder);
}

// ---- Encoding page -------------------------------------------------------------------

namespace {
constexpr int kFrameRates[] = {1, 6, 10, 15, 20, 30};
// Stored as item data. Entry i is shown with the text of kResolutionKeys[i], so both tables need
// the same order and length.
constexpr int kResolutions[] = {5, 6, 1, 11, 2};
constexpr const wchar_t* kResolutionKeys[] = {L"id.640x480", L"id.640x240", L"id.320x240", L"id.256x192",
                                              L"id.160x120"};
constexpr int kAudioRates[] = {16, 20, 32, 40, 48, 64, 96};
// The order low, medium, high must match the indexes of ProfileToIndex and IndexToProfile.
constexpr const wchar_t* kProfileKeys[] = {L"encoder.low.action", L"encoder.medium.action",
                                           L"encoder.high.action"};
}  // namespace

CPgEncodeOptions::CPgEncodeOptions() : COptionsPage(IDD_PG_ENCODE, L"pg.encode.options") {
  SetDefaults(&m_encoder);
  AddCommand(IDC_OPT_DEFAULTS, [this] {
    SetDefaults(&m_encoder);
    UpdateData(FALSE);
    Changed();
  });
}

// Custom encoding counts as supported until a configuration that was read lacks capability 7.
// Without a player, a session or capabilities the page therefore stays usable.
bool CPgEncodeOptions::CustomSupported() const {
  if (!player_) return true;
  COstrelBoxSession* session = player_->GetSession();
  if (!session) return true;
  const BoxConfig config = session->GetConfig();
  if (config.capabilities.empty()) return true;  // no configuration read
  return config.HasCapability(7);
}

BOOL CPgEncodeOptions::OnInitDialog() {
  COptionsPage::OnInitDialog();
  if (!CustomSupported())
    ::SetDlgItemTextW(m_hWnd, IDC_ENC_CUSTOM, GetString(L"id.advanced.no.fw").c_str());
  EnableControls();
  return TRUE;
}

// Fills the lists and sets the ranges once, from the first exchange. The items must exist before
// DoDataExchange can select one by its data or index.
void CPgEncodeOptions::Prepare() {
  // A held arrow steps by 16, after 2 seconds by 64 and after 4 seconds by 256.
  static const UDACCEL bitRateAccel[] = {{0, 16}, {2, 64}, {4, 256}};
  SetSpinRange(m_hWnd, IDC_ENC_BITRATE, options::kMinBitRate, options::kMaxBitRate, 3, bitRateAccel);
  SetSpinRange(m_hWnd, IDC_ENC_IFRAME, options::kMinIFrame, options::kMaxIFrame);
  ::SendDlgItemMessageW(m_hWnd, IDC_ENC_SMOOTHNESS, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
  HWND rates = ::GetDlgItem(m_hWnd, IDC_ENC_FRAME_RATE);
  // Only an empty list is filled, so no item appears twice.
  if (rates && ::SendMessageW(rates, CB_GETCOUNT, 0, 0) == 0) {
    for (int rate : kFrameRates) {
      // 30 is shown as words, but its item data is still 30, and the exchange works on the data.
      const std::wstring text = rate > 29 ? GetString(L"full.frame.rate") : std::to_wstring(rate);
      const LRESULT index = ::SendMessageW(rates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (index >= 0) ::SendMessageW(rates, CB_SETITEMDATA, static_cast<WPARAM>(index), rate);
    }
  }
  HWND sizes = ::GetDlgItem(m_hWnd, IDC_ENC_RESOLUTION);
  if (sizes && ::SendMessageW(sizes, CB_GETCOUNT, 0, 0) == 0) {
    for (size_t i = 0; i < std::size(kResolutions); ++i) {
      const std::wstring text = GetString(kResolutionKeys[i]);
      const LRESULT index = ::SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (index >= 0) ::SendMessageW(sizes, CB_SETITEMDATA, static_cast<WPARAM>(index), kResolutions[i]);
    }
  }
  FillComboBox(::GetDlgItem(m_hWnd, IDC_ENC_AUDIO_BITRATE), kAudioRates, static_cast<int>(std::size(kAudioRates)));
  profile_.SubclassWindow(::GetDlgItem(m_hWnd, IDC_ENC_PROFILE));
  if (images_.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1)) {
    // The image list keeps its own copy of the picture, so the loaded icon is destroyed right
    // after it is added.
    if (HICON icon = static_cast<HICON>(::LoadImageW(CDialog::ResourceModule(), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                      16, 16, 0)))
      ImageList_AddIcon(images_, icon), ::DestroyIcon(icon);
    profile_.SetImageList(images_);
  }
  for (int i = 0; i < 3; ++i)
    profile_.InsertItem(i, GetString(kProfileKeys[i]).c_str(), images_.m_hImageList ? 0 : -1);
  // Set last: until then OnCommand ignores change notifications sent by the controls being set up.
  prepared_ = true;
}

void CPgEncodeOptions::DoDataExchange(CDataExchange* dx) {
  if (!prepared_) Prepare();
  const bool saving = dx->m_bSaveAndValidate;
  const bool supported = CustomSupported();
  // An unsupported custom choice shows as automatic, yet the stored FixedEncoding is not
  // overwritten when saving, so the setting survives a visit to this page.
  int custom = supported && m_encoder.FixedEncoding ? 1 : 0;
  DDX_Radio(dx, IDC_ENC_AUTOMATIC, custom);
  if (saving && supported) m_encoder.FixedEncoding = custom == 1;
  // Loading fills both halves. Saving reads only the half that belongs to the chosen button, so
  // the numbers of the other one are neither checked nor changed.
  if (!saving || custom == 0) {
    int index = options::ProfileToIndex(m_encoder.Profile);
    DDX_CBIndex(dx, IDC_ENC_PROFILE, index);
    // Saving can change a value that shares its item with another: 5 comes back as 2, and 1 comes
    // back as 3.
    if (saving) m_encoder.Profile = options::IndexToProfile(index);
  }
  if (!saving || custom == 1) {
    int bitRate = m_encoder.BitRate;
    DDX_Text(dx, IDC_ENC_BITRATE, bitRate);
    DDV_RangeMessage(dx, static_cast<UINT>(bitRate), options::kMinBitRate, options::kMaxBitRate,
                     L"id.msg.bitrate", GetSection().c_str());
    int iframe = m_encoder.IFrameInterval;
    DDX_Text(dx, IDC_ENC_IFRAME, iframe);
    DDV_RangeMessage(dx, static_cast<UINT>(iframe), options::kMinIFrame, options::kMaxIFrame, L"id.msg.iframe",
                     GetSection().c_str());
    // Returns the item's data and leaves the field alone; the caller stores it further down.
    auto byData = [&](int id, int32_t& field) {
      DWORD_PTR value = static_cast<DWORD_PTR>(field);
      DDX_ComboItemData(dx, id, value);
      return static_cast<int32_t>(value);
    };
    const int32_t frameRate = byData(IDC_ENC_FRAME_RATE, m_encoder.FrameRate);
    int smoothness = m_encoder.VideoSmoothness;
    DDX_Slider(dx, IDC_ENC_SMOOTHNESS, smoothness);
    const int32_t resolution = byData(IDC_ENC_RESOLUTION, m_encoder.VideoResolution);
    const int32_t audio = byData(IDC_ENC_AUDIO_BITRATE, m_encoder.AudioBitRate);
    // The custom values wait in locals and are stored together, after both range checks.
    if (saving) {
      m_encoder.BitRate = bitRate, m_encoder.IFrameInterval = iframe, m_encoder.FrameRate = frameRate;
      m_encoder.VideoSmoothness = smoothness, m_encoder.VideoResolution = resolution;
      m_encoder.AudioBitRate = audio;
    }
  }
  // Must follow the exchanges, because the total is computed from what the controls show.
  ShowTotal();
  if (!saving) EnableControls();
}

void CPgEncodeOptions::ShowTotal() {
  // The zeroed buffers stay empty when a text cannot be read, and an empty text gives no total.
  wchar_t video[32] = {}, audio[32] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_ENC_BITRATE, video, 32);
  HWND combo = ::GetDlgItem(m_hWnd, IDC_ENC_AUDIO_BITRATE);
  const LRESULT selected = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  // Up to 30 characters are accepted, which with the ending zero fits the buffer of 32.
  if (selected >= 0 && ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0) < 31)
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(audio));
  // If either text is not a number, for example while the box is being retyped, the last total
  // stays on show. 300 and 32 give 348.
  if (const auto total = options::TotalBandwidth(video, audio))
    ::SetDlgItemTextW(m_hWnd, IDC_ENC_TOTAL, std::to_wstring(*total).c_str());
}

void CPgEncodeOptions::EnableControls() {
  const bool supported = CustomSupported();
  // Both are needed: the custom button can be checked by the stored setting, but without support
  // its fields stay disabled.
  const BOOL custom = supported && Checked(m_hWnd, IDC_ENC_CUSTOM);
  EnableDlgItem(m_hWnd, IDC_ENC_PROFILE, Checked(m_hWnd, IDC_ENC_AUTOMATIC), FALSE);
  EnableDlgItem(m_hWnd, IDC_ENC_CUSTOM, supported, FALSE);
  for (int id : {IDC_ENC_BITRATE, IDC_ENC_BITRATE_SPIN, IDC_ENC_IFRAME, IDC_ENC_IFRAME_SPIN, IDC_ENC_FRAME_RATE,
                 IDC_ENC_SMOOTHNESS, IDC_ENC_RESOLUTION, IDC_ENC_AUDIO_BITRATE})
    EnableDlgItem(m_hWnd, id, custom, FALSE);
  // The defaults can be restored only without a player or while it is not connected.
  EnableDlgItem(m_hWnd, IDC_OPT_DEFAULTS,
                !player_ || player_->GetPlayState() == kPlayStateUnconnected, FALSE);
}

OptResult CPgEncodeOptions::OnCommand(UINT id, UINT code, HWND control) {
  if ((id == IDC_ENC_AUTOMATIC || id == IDC_ENC_CUSTOM) && code == BN_CLICKED) {
    EnableControls();
    Changed();
    return 0;
  }
  if ((code == EN_CHANGE && (id == IDC_ENC_BITRATE || id == IDC_ENC_IFRAME)) || code == CBN_SELCHANGE) {
    // The notification is consumed either way, but before Prepare() has finished it comes from the
    // setup and not from the user.
    if (prepared_) {
      ShowTotal();
      Changed();
    }
    return 0;
  }
  return COptionsPage::OnCommand(id, code, control);
}

OptResult CPgEncodeOptions::OnHScroll(UINT, UINT, HWND bar) {
  if (!bar || ::GetDlgCtrlID(bar) != IDC_ENC_SMOOTHNESS) return {};
  // The smoothness is not part of the total, and its new position is read by the next saving
  // exchange.
  ShowTotal();
  Changed();
  return 0;
}

// ---- Connection page -----------------------------------------------------------------

CPgConnectOptions::CPgConnectOptions() : COptionsPage(IDD_PG_CONNECT, L"pg.connect.options") {
  AddCommand(IDC_OPT_DEFAULTS, [this] {
    // Switches the proxy off and goes back to kind 2, the SOCKS5 item, at port 1080. Address, user
    // and password are kept.
    m_proxy.use_proxy = 0, m_proxy.kind = 2, m_proxy.port = 1080;
    UpdateData(FALSE);
    Changed();
  });
}

BOOL CPgConnectOptions::OnInitDialog() {
  static const UDACCEL accel[] = {{0, 1}, {2, 16}, {4, 256}};
  // Entry i belongs to keys[i]. The numbers are the stored kinds, so the order in the list can
  // differ from theirs.
  static const int kinds[] = {1, 3, 2};
  static const wchar_t* const keys[] = {L"connect.proxy.https", L"connect.proxy.socks4", L"connect.proxy.socks5"};
  HWND combo = ::GetDlgItem(m_hWnd, IDC_CON_TYPE);
  if (combo && ::SendMessageW(combo, CB_GETCOUNT, 0, 0) == 0) {
    for (size_t i = 0; i < std::size(kinds); ++i) {
      const std::wstring text = GetString(keys[i]);
      const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (index >= 0) ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), kinds[i]);
    }
  }
  SetSpinRange(m_hWnd, IDC_CON_PORT, 1, 65535, 3, accel);
  // The kinds and the port range are set before this call, so an exchange made in it can select
  // the item whose data is m_proxy.kind.
  COptionsPage::OnInitDialog();
  ::SendDlgItemMessageW(m_hWnd, IDC_CON_WARNING_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  SetModified(FALSE);
  return TRUE;
}

void CPgConnectOptions::DoDataExchange(CDataExchange* dx) {
  const bool saving = dx->m_bSaveAndValidate;
  int use = m_proxy.use_proxy ? BST_CHECKED : BST_UNCHECKED;
  DDX_Check(dx, IDC_CON_USE_PROXY, use);
  // Stored before the next test, which depends on it. Saving with the proxy off leaves address,
  // port and login as they were, without checking the port.
  if (saving) m_proxy.use_proxy = use == BST_CHECKED;
  if (!saving || m_proxy.use_proxy) {
    DWORD_PTR kind = static_cast<DWORD_PTR>(m_proxy.kind);
    DDX_ComboItemData(dx, IDC_CON_TYPE, kind);
    std::wstring address = m_proxy.address, user = m_proxy.user, password = m_proxy.password;
    DDX_Text(dx, IDC_CON_ADDRESS, address);
    int port = m_proxy.port;
    DDX_Text(dx, IDC_CON_PORT, port);
    // As an unsigned number -1 is far above 65535, so one range covers negative input as well.
    DDV_RangeMessage(dx, static_cast<UINT>(port), 1, 65535, L"proxy.port.number", GetSection().c_str());
    DDX_Text(dx, IDC_CON_USER, user);
    DDX_Text(dx, IDC_CON_PASSWORD, password);
    if (saving) {
      m_proxy.kind = static_cast<int>(kind), m_proxy.address = address, m_proxy.port = port;
      m_proxy.user = user, m_proxy.password = password;
    }
    // Clears this function's copy of the password before its memory is released. SecureZeroMemory
    // is used because a compiler may drop an ordinary clear of memory that is not read again. The
    // page's own copy in m_proxy stays.
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  }
  if (!saving) EnableControls();
}

void CPgConnectOptions::EnableControls() {
  const BOOL on = Checked(m_hWnd, IDC_CON_USE_PROXY);
  HWND combo = ::GetDlgItem(m_hWnd, IDC_CON_TYPE);
  const LRESULT selected = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  // Kind 3 is the SOCKS4 item. It disables the user and password boxes even while the proxy is on.
  const bool socks4 = selected >= 0 && ::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0) == 3;
  for (int id : {IDC_CON_TYPE, IDC_CON_PORT, IDC_CON_ADDRESS}) EnableDlgItem(m_hWnd, id, on, TRUE);
  EnableDlgItem(m_hWnd, IDC_CON_PORT_SPIN, on, FALSE);
  for (int id : {IDC_CON_USER, IDC_CON_PASSWORD}) EnableDlgItem(m_hWnd, id, on && !socks4, TRUE);
  ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_CON_PORT_SPIN), nullptr, TRUE);
}

OptResult CPgConnectOptions::OnCommand(UINT id, UINT code, HWND control) {
  if ((id == IDC_CON_USE_PROXY && code == BN_CLICKED) || (id == IDC_CON_TYPE && code == CBN_SELCHANGE)) {
    EnableControls();
    Changed();
    return 0;
  }
  if (code == EN_CHANGE &&
      (id == IDC_CON_ADDRESS || id == IDC_CON_PORT || id == IDC_CON_USER || id == IDC_CON_PASSWORD)) {
    Changed();
    return 0;
  }
  return COptionsPage::OnCommand(id, code, control);
}

// ---- Advanced page -------------------------------------------------------------------

CPgAdvancedOptions::CPgAdvancedOptions() : COptionsPage(IDD_PG_ADVANCED, L"pg.advanced.options") {
  AddCommand(IDC_OPT_DEFAULTS, [this] {
    // The order is that of the struct: prompt, reconnect, control mode, adviser, one click.
    m_switches = options::AdvancedSwitches{0, 0, 1, 1, 1};
    // An empty language path stands for the automatic item and an empty visual path for no
    // plug-in.
    m_languagePath.clear(), m_languageName.clear(), m_visualPath.clear();
    // The lists are filled again because UpdateData(FALSE) moves only the check boxes on this
    // page. The fill functions select the items that match the paths just cleared.
    FillLanguages();
    FillPlugins();
    UpdateData(FALSE);
    Changed();
  });
}

BOOL CPgAdvancedOptions::IsLanguageChanged() const {
  return !options::EqualNoCase(m_languagePath, GetLanguageFilePath());
}

BOOL CPgAdvancedOptions::IsVisualizationChanged() const {
  // Both sides must be empty when no plug-in is chosen. Without the cut below, a setting that ends
  // in a backslash would look like a change.
  std::wstring current;
  GetVisualizationDllPath(&current);
  // The setting without a plug-in is the bare folder.
  if (!current.empty() && (current.back() == L'\\' || current.back() == L'/')) current.clear();
  return !options::EqualNoCase(m_visualPath, current);
}

BOOL CPgAdvancedOptions::OnInitDialog() {
  COptionsPage::OnInitDialog();
  FillLanguages();
  FillPlugins();
  return TRUE;
}

void CPgAdvancedOptions::FillLanguages() {
  HWND combo = ::GetDlgItem(m_hWnd, IDC_ADV_LANGUAGE);
  if (!combo) return;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  languages_.clear();
  // The item data is the path's index in languages_, not its position in the combo, so OnCommand
  // finds the right path whatever the order of the items. A text the combo does not take adds no
  // path either.
  auto add = [&](const std::wstring& text, const std::wstring& path) {
    const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index < 0) return;
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(languages_.size()));
    languages_.push_back(path);
    if (options::EqualNoCase(path, m_languagePath)) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  };
  // The automatic item has an empty path and is selected first. A file that matches m_languagePath
  // moves the selection later; if none does, the automatic item stays selected.
  add(GetString(L"combo.lang.autoselect"), L"");
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
  // Each file is read as a string file (data only), in name order.
  const std::wstring folder = MakeAppPath(L"Language\\");
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  UniqueFindHandle find(::FindFirstFileW((folder + L"*.rdb").c_str(), &found));
  if (find) {
    do {
      if (found.cFileName[0] != L'.' && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        names.push_back(found.cFileName);
    } while (::FindNextFileW(find.Get(), &found));
  }
  // Compared by character code without case, so the order does not depend on the file system or
  // the user's locale.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  static const wchar_t kNoName[] = L"no.language.defined";
  for (const std::wstring& name : names) {
    CResDB file;
    const std::wstring path = folder + name;
    if (!file.Open(path.c_str())) continue;
    // A file without the entry returns kNoName and is skipped like one with an empty name, so each
    // listed language has a text.
    const std::wstring text = file.GetText(L"language.name", L"Main", kNoName);
    if (text == kNoName || text.empty()) continue;
    add(text, path);
  }
  // One file is no choice: the automatic item and it alone hide the combo.
  ShowDlgItem(m_hWnd, IDC_ADV_LANGUAGE, languages_.size() >= 3, TRUE);
}

void CPgAdvancedOptions::FillPlugins() {
  HWND combo = ::GetDlgItem(m_hWnd, IDC_ADV_VISUAL);
  if (!combo) return;
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  plugins_.clear();
  EnumVisualizationPlugins(plugins_);
  ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetString(L"combo.visual.none").c_str()));
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
  for (const VisPluginEntry& plugin : plugins_) {
    // OnCommand widens the description in the same way and compares it with the item's text, so
    // the two conversions must stay alike.
    const std::wstring text(plugin.description.begin(), plugin.description.end());
    const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index >= 0 && options::EqualNoCase(plugin.path, m_visualPath))
      ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  // The item for no plug-in is not a choice by itself, so the combo shows from two items on.
  ShowDlgItem(m_hWnd, IDC_ADV_VISUAL, ::SendMessageW(combo, CB_GETCOUNT, 0, 0) >= 2, TRUE);
}

// Covers the check boxes alone. The two combos store their choice in OnCommand at the moment it is
// made.
void CPgAdvancedOptions::DoDataExchange(CDataExchange* dx) {
  const bool saving = dx->m_bSaveAndValidate;
  auto check = [&](int id, int& field) {
    int value = field ? BST_CHECKED : BST_UNCHECKED;
    DDX_Check(dx, id, value);
    if (saving) field = value == BST_CHECKED;
  };
  check(IDC_ADV_FULL_SCREEN, m_switches.fullScreenNoPrompt);
  check(IDC_ADV_RECONNECT, m_switches.autoReconnect);
  check(IDC_ADV_CONTROL_MODE, m_switches.controlModeAlert);
  check(IDC_ADV_STREAM_ADVISER, m_switches.streamAdviser);
  check(IDC_ADV_ONE_CLICK, m_switches.oneClickToggle);
}

OptResult CPgAdvancedOptions::OnCommand(UINT id, UINT code, HWND control) {
  // The second test needs the ids from IDC_ADV_RECONNECT to IDC_ADV_ONE_CLICK to stay consecutive
  // in the resources.
  if (code == BN_CLICKED && (id == IDC_ADV_FULL_SCREEN || (id >= IDC_ADV_RECONNECT && id <= IDC_ADV_ONE_CLICK))) {
    Changed();
    // Stores the boxes in m_switches at once instead of waiting for Apply.
    UpdateData(TRUE);
    return 0;
  }
  if (code == CBN_SELCHANGE && id == IDC_ADV_LANGUAGE) {
    const LRESULT index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
    if (index >= 0) {
      const size_t item = static_cast<size_t>(::SendMessageW(control, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
      // Also catches a failed CB_GETITEMDATA: its -1 becomes the largest size_t and fails this
      // test.
      if (item < languages_.size()) {
        m_languagePath = languages_[item];
        wchar_t text[256] = {};
        // At most 254 characters fit here with the ending zero. A longer name is left empty, and
        // the path is still taken.
        if (::SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < 255)
          ::SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
        m_languageName = text;
      }
    }
    UpdateData(FALSE);
    Changed();
    return 0;
  }
  if (code == CBN_SELCHANGE && id == IDC_ADV_VISUAL) {
    const LRESULT index = ::SendMessageW(control, CB_GETCURSEL, 0, 0);
    // Cleared first, so the item for no plug-in at index 0 and a text without a match both end as
    // no plug-in.
    m_visualPath.clear();
    if (index > 0 && ::SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < 511) {
      wchar_t text[512] = {};
      ::SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
      for (const VisPluginEntry& plugin : plugins_)
        if (options::EqualNoCase(std::wstring(plugin.description.begin(), plugin.description.end()), text)) {
          m_visualPath = plugin.path;
          break;
        }
    }
    UpdateData(FALSE);
    Changed();
    return 0;
  }
  return COptionsPage::OnCommand(id, code, control);
}

// Takes the path in use again and refills the list, which also moves the selection back to it.
void CPgAdvancedOptions::RevertLanguage() {
  if (!m_hWnd) return;
  m_languagePath = GetLanguageFilePath();
  FillLanguages();
}

// Returns -1 when the language is unchanged and IDCANCEL when the check dialog is not confirmed.
// Otherwise it returns the user's answer, or preset when ask is false.
int CPgAdvancedOptions::ConfirmLanguageChange(BOOL ask, int preset) {
  if (!IsLanguageChanged()) return -1;
  CWnd* parent = m_hWnd ? SheetOf(this) : nullptr;
  if (ShowCheckLanguage(m_languageName, m_languagePath, parent) != IDOK) {
    RevertLanguage();
    return IDCANCEL;
  }
  int answer = preset;
  if (ask) {
    const std::wstring text = Format(GetString(L"msg.apply.language"), {FormatArg(m_languageName)});
    answer = AppMessageBox(text.c_str(), MB_YESNOCANCEL | MB_ICONWARNING);
  }
  // Only a cancel takes the choice back. With the answer No the new path stays in m_languagePath
  // and the caller decides what to do with it.
  if (answer == IDCANCEL) RevertLanguage();
  return answer;
}

// ---- Developer page ------------------------------------------------------------------

CDevOnlySettingsPage::CDevOnlySettingsPage(PlayerProperties* properties)
    : COptionsPage(IDD_PG_DEV_ONLY, L"pg.dev.only.options"), properties_(properties) {}

BOOL CDevOnlySettingsPage::OnInitDialog() {
  COptionsPage::OnInitDialog();
  ::SendDlgItemMessageW(m_hWnd, IDC_DEV_WARNING_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
  return TRUE;
}

void CDevOnlySettingsPage::DoDataExchange(CDataExchange* dx) {
  HWND combo = ::GetDlgItem(m_hWnd, IDC_DEV_LEVEL);
  // Filled on the first exchange, before DDX_CBIndex selects an item. The position of each item is
  // the log level itself, 0 to 3.
  if (combo && ::SendMessageW(combo, CB_GETCOUNT, 0, 0) == 0)
    for (const wchar_t* item : {L"0 - Disabled", L"1 - Errors only", L"2 - Errors and warnings", L"3 - Everything"})
      ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  DDX_CBIndex(dx, IDC_DEV_LEVEL, m_level);
  DDX_Text(dx, IDC_DEV_FILTER, m_filter);
  DDX_Text(dx, IDC_DEV_ADDRESS, m_serverAddress);
  DDX_Text(dx, IDC_DEV_PORT, m_serverPort);
  DDV_RangeMessage(dx, static_cast<UINT>(m_serverPort), 1, 65535, L"dev.only.settings.port.number", L"strings");
}

// With apply false the page's members are read from the log and the library; with true they are
// written to both. The controls are not touched, so an exchange has to run before writing or after
// reading.
void CDevOnlySettingsPage::ExchangeSettings(BOOL apply) {
  auto* log = static_cast<CLog*>(GetDebugLog());
  if (!apply) {
    if (log) {
      int level = 0;
      const wchar_t* filter = nullptr;
      log->GetLevelAndFilter(&level, &filter);
      // The level becomes a combo index, so it is kept within the four items.
      m_level = std::clamp(level, 0, 3);
      m_filter = filter ? filter : L"";
    }
    OXILSettings settings = {};
    if (OxilGetSettings(&settings)) {
      // Ends the array at its last place, so the assignment below cannot read past it.
      settings.ServerAddress[std::size(settings.ServerAddress) - 1] = 0;
      m_serverAddress = settings.ServerAddress;
      m_serverPort = settings.ServerPort;
    }
    return;
  }
  if (log) log->SetLevelAndFilter(m_level, m_filter.c_str());
  // The current settings are read again and only address and port are replaced, so the other
  // fields go back unchanged. If the read fails, nothing is written, but the log has its new level
  // by then.
  OXILSettings settings = {};
  if (!OxilGetSettings(&settings)) return;
  const std::wstring address = options::ClipServerAddress(m_serverAddress);
  // Cleared over the whole array first, so no tail of a longer old address remains behind the new
  // one.
  std::fill(std::begin(settings.ServerAddress), std::end(settings.ServerAddress), L'\0');
  std::copy(address.begin(), address.end(), settings.ServerAddress);
  // The exchange limits the port to 1 to 65535, which fits 16 bits.
  settings.ServerPort = static_cast<UINT16>(m_serverPort);
  OxilSetSettings(&settings);
  OxilIniSaveSettings(&settings, MakeAppPath(L"OXCore.ini").c_str());
  // The profile's reads see what the library wrote.
  if (CAppBase* app = GetApp()) app->ProfileFileChanged();
}

// ---- The sheet -----------------------------------------------------------------------

namespace {
// Shared by all sheets of the process, so the next one can open on the page last used.
int g_lastPage = 0;
}  // namespace

int COptionsDlg::LastPage() { return g_lastPage; }
// Any index is accepted here; the constructor brings it into range.
void COptionsDlg::SetLastPage(int index) { g_lastPage = index; }

COptionsDlg::COptionsDlg(const wchar_t* caption, CWnd* parent, int page)
    : CBasePropertySheet(caption, parent, 0), m_stream(&m_properties), m_devOnly(&m_properties) {
  // Joins the two pages: the LAN slider of the stream page edits the encoding page's record. Both
  // pages are members of the sheet, so the pointer stays good as long as they do.
  m_stream.SetPlayer(nullptr, &m_encode.m_encoder);
  // The two features work in opposite ways: 15 removes the connection page, and 0 adds the
  // developer page.
  hasConnect_ = IsFeatureEnabled(15) == 0;
  hasDevOnly_ = IsFeatureEnabled(0) != 0;
  AddPage(&m_stream);
  AddPage(&m_encode);
  if (hasConnect_) AddPage(&m_connect);
  AddPage(&m_advanced);
  AddPage(&m_skins);
  if (hasDevOnly_) AddPage(&m_devOnly);
  // A negative page asks for the one used last.
  if (page < 0) page = g_lastPage;
  // The optional pages change the count, so a remembered index may no longer exist: with four
  // pages, 5 becomes 3.
  m_psh.nStartPage = static_cast<UINT>(std::clamp(page, 0, GetPageCount() - 1));
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
  m_psh.dwFlags |= PSH_NOCONTEXTHELP;
}

COptionsDlg::~COptionsDlg() = default;

void COptionsDlg::OnPageActivated(CPropertyPage* page) {
  const int index = GetPageIndex(page);
  // A page that is not found has a negative index and leaves the remembered one alone.
  if (index >= 0) g_lastPage = index;
}

OptResult COptionsDlg::OnCommand(UINT id, UINT code, HWND control) {
  // Handled here and not by the base class, so Apply follows the message path of ApplyNow().
  if (id == kApplyNowButton && code == BN_CLICKED) {
    ApplyNow();
    return 0;
  }
  return CBasePropertySheet::OnCommand(id, code, control);
}

void COptionsDlg::ApplyNow() {
  HWND receiver = nullptr;
  // The main window is preferred and the sheet's parent is the fallback. With neither, nothing is
  // saved or marked as applied.
  if (IMainWindow* main = GetAppMainWnd()) receiver = main->GetHwnd();
  if (!receiver && m_pParentWnd) receiver = m_pParentWnd->m_hWnd;
  if (!receiver) return;
  // If the active page fails its checks, Apply stops before the message is sent, and the page
  // stays marked as modified.
  if (CPropertyPage* active = GetActivePage(); active && active->m_hWnd && !active->UpdateData(TRUE)) return;
  ::SendMessageW(receiver, GetOptionsApplyMessage(), 1, reinterpret_cast<LPARAM>(this));
  // SendMessageW returns after the receiver has finished, and the receiver may have closed the
  // sheet meanwhile.
  if (!m_hWnd) return;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = GetPage(i);
    // A page the user has not opened yet has no window and nothing to redraw.
    if (!page || !page->m_hWnd) continue;
    // Shows what the receiver may have changed in the members. Filling the controls can mark the
    // page as modified again, because loading_ is not set here, so the mark is cleared afterwards.
    page->UpdateData(FALSE);
    page->SetModified(FALSE);
  }
  // The Apply button can lose the focus when it is disabled. Without a focused control the
  // keyboard would not reach the sheet, so Cancel gets it.
  if (!::GetFocus()) ::SetFocus(::GetDlgItem(m_hWnd, IDCANCEL));
}

OptResult COptionsDlg::OnDestroy() {
  // Read before the base class runs, while the sheet still has its active page.
  const int index = GetActiveIndex();
  if (index >= 0) g_lastPage = index;
  return CBasePropertySheet::OnDestroy();
}

}  // namespace ox
