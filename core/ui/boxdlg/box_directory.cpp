/*
 * Lets the user pick, add, remove, edit or configure boxes in a modal list, and edits one box in a
 * property sheet. RunBoxProperties builds the sheet: the connection page works on its own copy of
 * the connection data, which is written to the box after OK. The information page reads the
 * configuration through one session at a time. Refresh attaches the session, OnSessionNotify
 * requests the configuration once connected, OnActionCompleted fills the rows and completes the
 * session, and the closing notification releases it. Box references are held across nested
 * dialogs, because messages handled there can change the list.
 */
#include "core/ui/boxdlg/box_directory.h"

#include "core/box/box_host.h"
#include "core/box/profile_store.h"
#include "core/lang/app_message.h"
#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_entry.h"
#include "core/skin/controls/prop_list_resource.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "core/values/country_file.h"
#include "core/wizard/account/account_dialog.h"
#include "core/wizard/account/account_flow.h"
#include "core/wizard/setup/wizard_rules.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"

namespace ox {
namespace {

constexpr wchar_t kPropsSection[] = L"dlg.box.props";
// The top bit is set, so FAILED is true for this code. OnSessionNotify compares a finished
// session's result with it to decide whether to ask for a password.
constexpr HRESULT kLoginRefused = static_cast<HRESULT>(0x92340068);

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  return W(FormatChecked(U16(format), args));
}

std::wstring SectionText(const wchar_t* key, const wchar_t* section) {
  return GetLanguageDB().GetText(key, section);
}

// Decides whether the property sheet gets a connection page, since its data is kept in the
// profile.
bool ProfileOpen() {
  ProfileStore* store = BoxHost().Profile();
  return store && store->IsLoaded();
}

// Whether the manager holds a box without a finder id (an address-only
// entry): a second one would be the same box object.
bool HasAddressOnlyBox() {
  // Without a manager there is no directory to search, so the answer is no.
  if (!g_pBoxManager) return false;
  for (int i = 0;; ++i) {
    ComPtr<COstrelBox> box;
    // The manager gives no count here: the first index that fails or yields no box ends the
    // search.
    if (FAILED(g_pBoxManager->GetBox(i, box.Put())) || !box) return false;
    ByteBlob id;
    box->GetBoxId(&id);
    if (id.empty()) return true;
  }
}

// Whether id (not empty) is the finder id of a directory entry other than box.
bool IdOfAnotherBox(COstrelBox* box, const ByteBlob& id) {
  // An empty id identifies no particular box, so it is left to HasAddressOnlyBox.
  if (id.empty() || !g_pBoxManager) return false;
  ComPtr<COstrelBox> other;
  // The test is for S_OK exactly, so another success code does not count as a find. Comparing the
  // pointers lets an entry keep its own id.
  return g_pBoxManager->FindBox(id.data(), other.Put()) == S_OK && other && other.Get() != box;
}

// Where the directory was when a box was chosen (the small-icons directory
// opens there next time).
RECT g_lastDirectoryRect = {};
// OnOK sets this together with the rectangle. UpdateButtons clears it after one use.
bool g_haveLastDirectoryRect = false;

// The information rows: headings start groups (rows 47 and 49 carry a
// count in their heading line).
#define HEADING(key) {CPropList::kHeaderRow, 0, 0, key, {}}
#define ROW(key) {0, 1, 1, key, {}}
// The position in this table is the index into the values of BoxInfoValues: row 13, the IP
// address, shows values[13]. A row added or moved here must be added or moved there too. The array
// has one element more than the rows, and its null key marks the end. With a row missing, the
// array would be padded with zeros without a compile error.
const PropListRow kInfoRows[boxdlg::kInfoRowCount + 1] = {
    HEADING(L"id.box.info.identify"), ROW(L"id.box.info.id"), ROW(L"id.box.info.mac"),
    ROW(L"id.box.info.name"), ROW(L"id.box.info.product.signature"),
    ROW(L"id.box.info.hardware.version"), ROW(L"id.box.info.ir.blaster.version"),
    ROW(L"id.box.info.firmware.version"), ROW(L"id.box.info.firmware.release.date"),
    HEADING(L"id.box.info.status"), ROW(L"id.box.info.session.flags"),
    HEADING(L"id.box.info.lan"), ROW(L"id.box.info.ip.type"), ROW(L"id.box.info.ip.address"),
    ROW(L"id.box.info.ip.subnet.mask"), ROW(L"id.box.info.gateway.ip"), ROW(L"id.box.info.port"),
    ROW(L"id.box.info.last.conflicted.ip"), ROW(L"id.box.info.igd.router"),
    ROW(L"id.box.info.upnp.uri"), HEADING(L"id.box.info.wan"), ROW(L"id.box.info.wan.access"),
    ROW(L"id.box.info.remote.configuration"), ROW(L"id.box.info.ostrel.server.ip"),
    ROW(L"id.box.info.ostrel.server.port"), ROW(L"id.box.info.register"),
    ROW(L"id.box.info.registration.period"), ROW(L"id.box.info.ping"),
    ROW(L"id.box.info.ping.period"), HEADING(L"id.box.info.av.info"),
    ROW(L"id.box.info.number.of.inputs"), ROW(L"id.box.info.input.types"),
    HEADING(L"id.box.info.current.av.input"), ROW(L"id.box.info.index"), ROW(L"id.box.info.type"),
    ROW(L"id.box.info.video.standard"), ROW(L"id.box.info.country"),
    ROW(L"id.box.info.input.channel"), ROW(L"id.box.info.zip.code"), ROW(L"id.box.info.lineup.id"),
    ROW(L"id.box.info.device.type.context"), ROW(L"id.box.info.device.type.code"),
    ROW(L"id.box.info.device.brand"), ROW(L"id.box.info.device.ir.code"),
    ROW(L"id.box.info.ir.digits"), ROW(L"id.box.info.ir.wants.enter"), ROW(L"id.box.info.ir.delay"),
    HEADING(L"id.box.info.number.ir.codes"), ROW(L"id.box.info.ir.codes"),
    HEADING(L"id.box.info.number.channels"), ROW(L"id.box.info.channels"),
    {0, 0, 0, nullptr, {}}};
#undef HEADING
#undef ROW

}  // namespace

// ---- Box directory ---------------------------------------------------------------

CBoxDirectoryDlg::CBoxDirectoryDlg(CWnd* parent, COstrelBox* preselect, bool smallIcons)
    : CBaseDlg(IDD_BOX_DIRECTORY, parent, L"dlg.box.directory"),
      chosen_(RetainCom(preselect)),
      smallIcons_(smallIcons) {
  AddCommand(ID_BOX_REMOVE, [this] { OnRemove(); });
  AddCommand(ID_BOX_PROPERTIES, [this] { OnProperties(); });
  AddCommand(ID_BOX_ADD, [this] { OnAdd(); });
  AddCommand(ID_BOX_CONFIGURE, [this] { OnConfigure(); });
}

CBoxDirectoryDlg::~CBoxDirectoryDlg() = default;

// Attaches list_ to its window. The base OnInitDialog triggers this, so list_ can be used only
// after that call.
void CBoxDirectoryDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_BOX_LIST, list_); }

BOOL CBoxDirectoryDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  // Without a working list the dialog is of no use. It ends with -1, which ShowBoxDirectory passes
  // on with no chosen box.
  if (FAILED(list_.Init(smallIcons_))) {
    EndDialog(-1);
    return TRUE;
  }
  list_.SendMessage(LVM_SETBKCOLOR, 0, RGB(255, 255, 255));
  list_.SetDefaultCommand(IDOK);
  list_.EnableDiscovery(TRUE);
  list_.Refresh();
  if (int index = list_.FindBox(chosen_.Get()); index >= 0) list_.SelectItem(index, TRUE);
  // Up to here chosen_ carried the box to preselect. From now on it holds the result, so it is
  // cleared until OnOK sets it.
  chosen_ = nullptr;
  UpdateButtons();
  return TRUE;
}

void CBoxDirectoryDlg::UpdateButtons() {
  // Cleared at the start, so a change that arrives while the buttons are updated is handled at the
  // next idle.
  needsUpdate_ = false;
  COstrelBox* box = list_.GetBox();
  EnableDlgItem(m_hWnd, IDOK, box != nullptr, FALSE);
  EnableDlgItem(m_hWnd, ID_BOX_PROPERTIES, box != nullptr, FALSE);
  EnableDlgItem(m_hWnd, ID_BOX_CONFIGURE, box != nullptr, FALSE);
  // A box can be removed when it is stored and not present on the network at the moment: stored
  // and found gives false, stored and not found gives true.
  const bool removable = box && box->TestFlags(kBoxStored) && !box->TestFlags(kBoxFound);
  EnableDlgItem(m_hWnd, ID_BOX_REMOVE, removable, FALSE);
  // Restores the position once, on the first update after opening. Without clearing the flag, each
  // later selection change would pull a moved window back. The zero width and height are ignored
  // because of SWP_NOSIZE.
  if (smallIcons_ && g_haveLastDirectoryRect) {
    ::SetWindowPos(m_hWnd, nullptr, g_lastDirectoryRect.left, g_lastDirectoryRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    g_haveLastDirectoryRect = false;
  }
}

OptResult CBoxDirectoryDlg::OnNotify(const NMHDR& header) {
  // Moving the selection sends one notification for the row that loses it and one for the row that
  // gains it. Setting a flag turns such a burst into one update at idle time, when the list has
  // settled.
  if (header.idFrom == IDC_BOX_LIST && header.code == LVN_ITEMCHANGED) needsUpdate_ = true;
  return CBaseDlg::OnNotify(header);
}

OptResult CBoxDirectoryDlg::OnKickIdle(UINT reason, LONG count) {
  if (needsUpdate_) UpdateButtons();
  return CBaseDlg::OnKickIdle(reason, count);
}

void CBoxDirectoryDlg::OnOK() {
  ::GetWindowRect(m_hWnd, &g_lastDirectoryRect);
  g_haveLastDirectoryRect = true;
  // Takes a counted reference, because the list goes away with the dialog while the caller still
  // needs the box. With nothing selected the dialog stays open.
  chosen_ = RetainCom(list_.GetBox());
  if (chosen_) EndDialog(IDOK);
}

// Close saves nothing: no data goes back from the controls.
void CBoxDirectoryDlg::OnCancel() { EndDialog(IDCANCEL); }

void CBoxDirectoryDlg::OnRemove() {
  COstrelBox* box = list_.GetBox();
  if (!box) return;
  // The message box below runs its own message loop, in which the list may let go of this box. The
  // extra reference keeps it alive until the deletion.
  ComPtr<COstrelBox> keep = RetainCom(box);
  const std::wstring text = Format(GetString(L"ids.prompt.remove.box"), {FormatArg(box->GetInfoText(0x0100))});
  if (AppMessageBox(text.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  keep->DeleteFromProfile();
  UpdateButtons();
}

void CBoxDirectoryDlg::OnProperties() {
  if (COstrelBox* box = list_.GetBox()) RunBoxProperties(box, this);
  UpdateButtons();
}

void CBoxDirectoryDlg::OnConfigure() {
  if (COstrelBox* box = list_.GetBox()) {
    // The wizard runs modally for a long time, so the box is held for as long as it is open.
    ComPtr<COstrelBox> keep = RetainCom(box);
    wizard::RunSetupWizard(keep.Get(), 0, nullptr, this);
  }
  UpdateButtons();
}

void CBoxDirectoryDlg::OnAdd() {
  ComPtr<COstrelBox> created;
  // Both tests are needed: RunBoxProperties can fill created and still answer FALSE when the
  // connection data was not accepted.
  if (!RunBoxProperties(nullptr, this, &created) || !created) return;
  // The list takes the new box from the manager's notifications.
  PumpMessagesUntil([] { return false; }, 0);
  const int index = list_.AddBox(created.Get());
  if (index >= 0) {
    // Index -1 addresses all items, so the old selection is dropped and the new box ends up as the
    // sole selected one.
    list_.SetItemState(-1, 0, LVIS_SELECTED);
    list_.SelectItem(index, TRUE);
  }
  UpdateButtons();
  const std::wstring text =
      Format(GetString(L"box.props.add.ostrelbox"), {FormatArg(created->GetInfoText(0x0100))});
  AppMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
}

INT_PTR ShowBoxDirectory(CWnd* parent, COstrelBox* preselect, bool smallIcons,
                         ComPtr<COstrelBox>* chosen) {
  CBoxDirectoryDlg dlg(parent, preselect, smallIcons);
  const INT_PTR result = dlg.DoModal();
  // The box must be fetched while dlg still exists. Any result but IDOK, including the -1 of a
  // failed start, empties the caller's pointer.
  if (chosen) *chosen = result == IDOK ? RetainCom(dlg.GetChosenBox()) : ComPtr<COstrelBox>();
  return result;
}

// ---- Box properties ------------------------------------------------------------------

BOOL RunBoxProperties(COstrelBox* box, CWnd* parent, ComPtr<COstrelBox>* out) {
  // Cleared first, so that the early returns below leave no old box in the caller's pointer.
  if (out) *out = nullptr;
  const std::wstring caption =
      box ? Format(SectionText(L"properties", kPropsSection), {FormatArg(box->GetInfoText(0x0100))})
          : SectionText(L"new.entry", kPropsSection);
  CBasePropertySheet sheet(caption.c_str(), parent);
  // Without an Apply button there is one moment at which the data is taken over, after OK closes
  // the sheet.
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  sheet.m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);

  const bool profileOpen = ProfileOpen();
  BoxConnectInfo info;
  // Shown when the box has no name known from discovery. It is replaced only for a box found on
  // the network whose discovered data can be read.
  std::wstring name = SectionText(L"box.name.na", kPropsSection);
  if (box) {
    bool stored = false;
    box->GetConnectInfo(&stored, &info);
    BoxConnectInfo discovered;
    if (box->TestFlags(kBoxFound) && SUCCEEDED(box->GetDiscoveredInfo(&discovered))) name = discovered.name;
  } else {
    info.name = SectionText(L"box.default.alias", kPropsSection);
  }
  // The pages are owned here, outside the sheet, because connect->info() is still read after
  // DoModal has returned.
  std::unique_ptr<CBoxPropPgConnect> connect;
  if (profileOpen) {
    connect = std::make_unique<CBoxPropPgConnect>(box, info, name);
    sheet.AddPage(connect.get());
  }
  std::unique_ptr<CBoxPropPgConfig> config;
  std::unique_ptr<CBoxPropPgInfo> information;
  // A new entry has no box to configure or query yet, so it gets the connection page alone.
  if (box) {
    config = std::make_unique<CBoxPropPgConfig>(box);
    information = std::make_unique<CBoxPropPgInfo>(box);
    sheet.AddPage(config.get());
    sheet.AddPage(information.get());
  }
  // Happens for a new entry while no profile is open: neither group of pages was added, and a
  // sheet without pages cannot be shown.
  if (sheet.GetPageCount() == 0) return FALSE;
  // With the profile closed the sheet has no connection page, so even OK has nothing to save and
  // the answer is FALSE.
  if (sheet.DoModal() != IDOK || !profileOpen || !connect) return FALSE;

  ComPtr<COstrelBox> target = RetainCom(box);
  const BoxConnectInfo& entered = connect->info();
  // The object for a new entry is obtained only now, once OK has confirmed the data, so cancelling
  // leaves no empty entry behind.
  if (!box) {
    if (!g_pBoxManager) return FALSE;
    if (FAILED(g_pBoxManager->FindOrCreateBox(entered.boxId.data(), target.Put())) || !target)
      return FALSE;
  }
  const HRESULT hr = target->SetConnectInfo(entered);
  // The box is handed out even if SetConnectInfo failed, so callers must go by the return value.
  if (out) *out = target;
  return SUCCEEDED(hr);
}

// ---- Connection page --------------------------------------------------------------------

CBoxPropPgConnect::CBoxPropPgConnect(COstrelBox* box, const BoxConnectInfo& info,
                                     const std::wstring& discoveredName)
    : CBasePropPage(IDD_BOX_PROPS_CONNECT, kPropsSection),
      box_(RetainCom(box)),
      info_(info),
      discoveredName_(discoveredName) {}

CBoxPropPgConnect::~CBoxPropPgConnect() = default;

BOOL CBoxPropPgConnect::OnInitDialog() {
  CBasePropPage::OnInitDialog();
  EnableDlgItem(m_hWnd, IDC_BOX_NAME, FALSE, FALSE);
  // The id of a found box cannot be edited. DoDataExchange matches this by not reading the field
  // back for such a box, which leaves info_.boxId as it was.
  if (box_ && box_->TestFlags(kBoxFound))
    ::SendDlgItemMessageW(m_hWnd, IDC_FINDER_ID, EM_SETREADONLY, TRUE, 0);
  EnableDlgItem(m_hWnd, IDC_USE_ADDRESS, TRUE, FALSE);
  // True for a new entry as well: only an existing box of this product type loses the address
  // controls.
  const BOOL direct = !(box_ && box_->IsProductType6());
  for (int id : {IDC_DIRECT_GROUP, IDC_USE_ADDRESS, IDC_ADDRESS, IDC_PORT})
    ShowDlgItem(m_hWnd, id, direct, id == IDC_ADDRESS || id == IDC_PORT);
  for (int id : {IDC_DIRECT_PICTURE, IDC_ADDRESS_HINT, IDC_PORT_HINT}) ShowDlgItem(m_hWnd, id, direct, FALSE);
  ::SendDlgItemMessageW(m_hWnd, IDC_DIRECT_PICTURE, STM_SETICON,
                      reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
  // Must follow the base call, whose exchange sets the check box that this reads.
  EnableAddress();
  return TRUE;
}

// Keeps the address and port fields in step with the check box, both at the start and after each
// click.
void CBoxPropPgConnect::EnableAddress() {
  const BOOL on = ::IsDlgButtonChecked(m_hWnd, IDC_USE_ADDRESS) == BST_CHECKED;
  EnableDlgItem(m_hWnd, IDC_ADDRESS, on, TRUE);
  EnableDlgItem(m_hWnd, IDC_PORT, on, TRUE);
}

OptResult CBoxPropPgConnect::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_USE_ADDRESS && code == BN_CLICKED) {
    EnableAddress();
    return 0;
  }
  // The id is regrouped when the focus leaves the field, so the text does not shift under the
  // caret during typing.
  if (id == IDC_FINDER_ID && code == EN_KILLFOCUS) {
    const std::wstring text = CWnd(control).GetWindowText();
    ::SetWindowTextW(control, W(boxdlg::GroupFinderId(U16(text))).c_str());
    return 0;
  }
  return CBasePropPage::OnCommand(id, code, control);
}

// Each DDX_Fail is meant to end the save at that field, so the code after a check relies on it
// having passed. A failed save may already have changed some of info_. That does no harm, because
// RunBoxProperties reads info_ only after IDOK and a later save writes the fields again.
void CBoxPropPgConnect::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_BOX_ALIAS, alias_);
  const bool saving = dx->m_bSaveAndValidate;
  // Mode 0 means that no direct address is used. Any other value checks the box, and the exact
  // mode comes back from CheckDirectAddress on saving.
  int direct = info_.mode != 0 ? BST_CHECKED : BST_UNCHECKED;
  DDX_Check(dx, IDC_USE_ADDRESS, direct);
  if (!saving) {
    ::SetDlgItemTextW(m_hWnd, IDC_ADDRESS, info_.addressText.c_str());
    ::SetDlgItemInt(m_hWnd, IDC_PORT, info_.port, FALSE);
  } else if (direct == BST_CHECKED) {
    std::wstring address;
    DDX_Text(dx, IDC_ADDRESS, address);
    const boxdlg::AddressCheck check = boxdlg::CheckDirectAddress(U16(address));
    if (check.kind == boxdlg::AddressCheck::kEmpty) DDX_Fail(dx, GetString(L"address").c_str(), IDC_ADDRESS);
    if (check.kind == boxdlg::AddressCheck::kInvalidChar) {
      const std::wstring text = Format(GetString(L"ids.err.invalid.char"),
                                       {FormatArg(W(check.address)), FormatArg(check.position)});
      DDX_Fail(dx, text.c_str(), IDC_ADDRESS);
    }
    int port = 0;
    DDX_Text(dx, IDC_PORT, port);
    // The cast to unsigned turns a negative entry into a very large number, so it fails the upper
    // limit and needs no test of its own.
    DDV_RangeMessage(dx, static_cast<UINT>(port), boxdlg::kMinPort, boxdlg::kMaxPort, L"port.number",
                     GetSection().c_str());
    // These four are assigned together after address and port have both passed, so mode, numeric
    // address and text describe the same entry.
    info_.addressText = W(check.address);
    info_.mode = check.mode;
    info_.ipv4 = check.ipv4;
    info_.port = static_cast<uint32_t>(port);
  } else {
    // The old address and port stay in info_ and reappear the next time the page is opened. The
    // mode alone says that they are not in use.
    info_.mode = 0;
  }
  DDX_Text(dx, IDC_BOX_NAME, discoveredName_);
  DDX_Text(dx, IDC_BOX_ALIAS, info_.name);
  if (saving) {
    // Trimming comes before the test, so an alias of blanks only is refused like an empty one.
    info_.name = W(boxdlg::TrimBlanks(U16(info_.name)));
    if (info_.name.empty()) DDX_Fail(dx, GetString(L"ids.err.empty.alias").c_str(), IDC_BOX_ALIAS);
  }
  if (!saving) {
    ::SetDlgItemTextW(m_hWnd, IDC_FINDER_ID, W(info_.boxId.ToHexString()).c_str());
  } else if (!(box_ && box_->TestFlags(kBoxFound))) {
    std::wstring text;
    DDX_Text(dx, IDC_FINDER_ID, text);
    ByteBlob id;
    const char* errorKey = nullptr;
    if (!boxdlg::ParseFinderId(U16(text), direct == BST_CHECKED, &id, &errorKey)) {
      // The parser reports the key of a language text as a narrow string. Widening it character by
      // character is enough for a plain ASCII key.
      const std::wstring key(errorKey, errorKey + strlen(errorKey));
      DDX_Fail(dx, GetString(key.c_str()).c_str(), IDC_FINDER_ID);
    }
    // Every entry without a finder id is the same box: a second one would
    // overwrite the first.
    if (id.empty() && !box_ && HasAddressOnlyBox())
      DDX_Fail(dx, GetString(L"ids.err.address.entry.exists").c_str(), IDC_FINDER_ID);
    // The box would refuse the id of another box in the directory, and the
    // whole edit with it: say so while the entry can still be mended.
    if (box_ && IdOfAnotherBox(box_.Get(), id))
      DDX_Fail(dx, GetString(L"ids.err.binid.taken").c_str(), IDC_FINDER_ID);
    info_.boxId = id;
  }
  // The account: the first button of the group is the administrator.
  if (!saving) {
    // Ignores case, as IsAdmin does in the password dialog. Any other stored user selects the
    // guest button and is saved as "guest".
    const bool admin = CompareStringOrdinal(info_.user.c_str(), -1, L"admin", -1, TRUE) == CSTR_EQUAL;
    ::CheckRadioButton(m_hWnd, IDC_ACCOUNT_ADMIN, IDC_ACCOUNT_GUEST, admin ? IDC_ACCOUNT_ADMIN : IDC_ACCOUNT_GUEST);
  } else {
    info_.user = ::IsDlgButtonChecked(m_hWnd, IDC_ACCOUNT_ADMIN) == BST_CHECKED ? L"admin" : L"guest";
  }
  // Unlike in the password dialogs, the text is neither trimmed nor required here, so an entry can
  // be stored without a password.
  DDX_Text(dx, IDC_PASSWORD, info_.password);
}

// ---- Configuration page -------------------------------------------------------------------

CBoxPropPgConfig::CBoxPropPgConfig(COstrelBox* box)
    : CBasePropPage(IDD_BOX_PROPS_CONFIG, L"dlg.box.config"), box_(RetainCom(box)) {
  AddCommand(IDC_TASK_SETTINGS_BTN, [this] { RunTask(wizard::kTaskNameAndPasswords); });
  AddCommand(IDC_TASK_AVSETUP_BTN, [this] { RunTask(wizard::kTaskAvInputs); });
  AddCommand(IDC_TASK_NETWORK_BTN, [this] { RunTask(wizard::kTaskRemoteAccess); });
  AddCommand(IDC_TASK_FIRMWARE_BTN, [this] { RunTask(wizard::kTaskFirmware); });
  // Mobile access is not a wizard task: it opens the account dialog for this box instead of going
  // through RunTask.
  AddCommand(IDC_TASK_MOBILE_BTN, [this] {
    if (box_) wizard::ShowAccountDialog(wizard::kAccountModeMobile, this, box_.Get());
  });
}

CBoxPropPgConfig::~CBoxPropPgConfig() = default;

BOOL CBoxPropPgConfig::OnInitDialog() {
  CBasePropPage::OnInitDialog();
  const struct {
    int id;
    const wchar_t* key;
  } texts[] = {
      {IDC_TASK_SETTINGS, L"task.settings"},
      {IDC_TASK_SETTINGS_NOTE, L"task.settings.note"},
      {IDC_TASK_AVSETUP, L"task.avsetup"},
      {IDC_TASK_AVSETUP_NOTE, L"task.avsetup.note"},
      {IDC_TASK_NETWORK, L"task.network.settings"},
      {IDC_TASK_NETWORK_NOTE,
       IsFeatureEnabled(15) ? L"task.network.settings.note.halvern" : L"task.network.settings.note"},
      {IDC_TASK_FIRMWARE, L"task.firmware"},
      {IDC_TASK_FIRMWARE_NOTE, L"task.firmware.note"},
      {IDC_TASK_MOBILE, L"task.mobile"},
      {IDC_TASK_MOBILE_NOTE, L"task.mobile.note"},
  };
  // The texts come from the page's own language section and are set after the base call, when the
  // controls exist.
  for (const auto& t : texts) ::SetDlgItemTextW(m_hWnd, t.id, GetString(t.key).c_str());
  const BOOL mobile = MatchProductId(0);
  for (int id : {IDC_TASK_MOBILE, IDC_TASK_MOBILE_PICTURE, IDC_TASK_MOBILE_NOTE, IDC_TASK_MOBILE_BTN})
    ShowDlgItem(m_hWnd, id, mobile, FALSE);
  if (box_ && box_->IsProductType6()) ShowDlgItem(m_hWnd, IDC_TASK_NETWORK_BTN, FALSE, FALSE);
  // Remote access and firmware as far as the wizard would take them up
  // for this box (a box not found on the local network gets neither, or
  // firmware only with its feature switch).
  const uint32_t allowed = box_ ? wizard::GetAllowedWizardTasks(wizard::kTaskBits, box_->TestFlags(kBoxFound) != 0,
                                                                IsFeatureEnabled(6) != 0)
                                : 0;
  // Each button is enabled by its own bit in allowed. Without a box allowed is 0 and both are
  // disabled.
  EnableDlgItem(m_hWnd, IDC_TASK_NETWORK_BTN, (allowed & wizard::kTaskRemoteAccess) != 0, TRUE);
  EnableDlgItem(m_hWnd, IDC_TASK_FIRMWARE_BTN, (allowed & wizard::kTaskFirmware) != 0, TRUE);
  return TRUE;
}

void CBoxPropPgConfig::RunTask(uint32_t task) {
  if (!box_) return;
  // A firmware upload to a box that is not on the local network is asked
  // about first.
  if (task == wizard::kTaskFirmware && !box_->TestFlags(kBoxFound) &&
      AppMessageBox(GetString(L"msg.remote.firmware.update").c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return;
  // A local reference keeps the box alive while the wizard runs, independent of the page's own
  // member.
  ComPtr<COstrelBox> box = box_;
  wizard::RunSetupWizard(box.Get(), task, nullptr, this);
}

// ---- Information page ---------------------------------------------------------------------

CBoxPropPgInfo::CBoxPropPgInfo(COstrelBox* box)
    : CBasePropPage(IDD_BOX_PROPS_INFO, L"dlg.box.info"), box_(RetainCom(box)) {
  AddCommand(IDC_INFO_REFRESH, [this] { Refresh(); });
}

// Covers a page that is deleted with a session still attached, which would otherwise call back
// into a dead object. After OnDestroy there is no session left and this does nothing.
CBoxPropPgInfo::~CBoxPropPgInfo() { EndSession(); }

void CBoxPropPgInfo::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_INFO_LIST, list_); }

BOOL CBoxPropPgInfo::OnInitDialog() {
  CBasePropPage::OnInitDialog();
  list_.Initialize(kInfoRows, MAKEINTRESOURCEW(IDB_PROP_LIST), GetSection().c_str());
  return TRUE;
}

// Posts the button's command instead of calling Refresh, so the activation finishes before the
// reading starts. This happens each time the page is turned to; Refresh ignores it while a session
// is running.
BOOL CBoxPropPgInfo::OnSetActive() {
  ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INFO_REFRESH, BN_CLICKED), 0);
  return CBasePropPage::OnSetActive();
}

void CBoxPropPgInfo::Refresh() {
  // One session at a time: a second request during a running one is dropped.
  if (session_ || !box_) return;
  // Set after a refused login. The dialog gives the new credentials to the box before the next
  // session attaches. Cancelling leaves the flag set, so the next refresh asks again.
  if (askPassword_) {
    CPasswordDlg password(box_.Get(), this);
    if (password.DoModal() != IDOK) return;
    askPassword_ = false;
  }
  ComPtr<COstrelBoxSession> session = make_com<COstrelBoxSession>(this);
  // Stored before AttachSession, because a notification that arrives during that call is compared
  // with session_ and would be ignored if it were still empty.
  session_ = session;
  EnableDlgItem(m_hWnd, IDC_INFO_REFRESH, FALSE, FALSE);
  const HRESULT hr = box_->AttachSession(session.Get());
  if (FAILED(hr)) {
    EndSession();
    ShowStatus(FormatErrorMessage(hr), true);
  }
}

void CBoxPropPgInfo::EndSession() {
  // Moving the session out first makes a repeated call return at once, and makes the callbacks
  // ignore this session from here on. The callback is detached before Finish, so the abort does
  // not report back to the page.
  ComPtr<COstrelBoxSession> session = std::move(session_);
  if (!session) return;
  session->SetCallback(nullptr, nullptr);
  session->Finish(E_ABORT, nullptr);
  // The destructor can get here without a window, and then there is no button to enable.
  if (m_hWnd) EnableDlgItem(m_hWnd, IDC_INFO_REFRESH, TRUE, FALSE);
}

void CBoxPropPgInfo::OnSessionNotify(COstrelBoxSession* session, int bits) {
  // A late notification from a session that was already replaced or ended must not touch the
  // current one.
  if (!session || session != session_.Get()) return;
  const bool done = session->GetState() == CAsyncTask::kDone;
  EnableDlgItem(m_hWnd, IDC_INFO_REFRESH, done, FALSE);
  if (done) {
    const HRESULT hr = session->GetResult();
    if (hr == kLoginRefused) {
      // The retry is posted because session_ is still set here, and Refresh would return at once.
      // By the time the message is handled, session_ has been released below. The user sees the
      // password dialog then.
      askPassword_ = true;
      ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_INFO_REFRESH, BN_CLICKED), 0);
    }
    std::wstring text = session->GetResultText();
    // The session's own text has priority. Failing that, an error is described by its code and a
    // success by a fixed text.
    if (text.empty()) text = FAILED(hr) ? FormatErrorMessage(hr) : GetString(L"status.config.loaded");
    // Frees the slot for the next refresh, while the local reference keeps the session alive to
    // the end of this block.
    ComPtr<COstrelBoxSession> ended = std::move(session_);
    ended->SetCallback(nullptr, nullptr);
    ShowStatus(text, FAILED(hr));
    return;
  }
  // The bits are a mask, so this can arrive together with other changes. A read that cannot be
  // started finishes the session with that error instead of leaving it open.
  if (bits & kSessionConnection) {
    const HRESULT hr = session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), 1);
    if (FAILED(hr)) session->Finish(hr, nullptr);
  }
  ShowStatus(session->GetStatusText(), false);
}

void CBoxPropPgInfo::OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {
  // The type test is what makes the static_cast below valid. Other actions are ignored and do not
  // complete the session.
  if (!session || session != session_.Get() || !action || action->GetType() != kActionConfigGet) return;
  const HRESULT hr = action->GetResult();
  if (SUCCEEDED(hr)) {
    BoxConfig config = static_cast<COXActionConfigGet*>(action)->GetCollected();
    boxdlg::InfoTextSources texts;
    // BoxInfoValues gets its language texts and its narrow-to-wide conversion through these two
    // functions.
    texts.ipTypeText = [](uint32_t type) { return U16(FormatIpTypeText(type)); };
    texts.widen = [](std::string_view narrow) { return GetBoxConfigServices().AnsiToWide(narrow); };
    const std::vector<std::u16string> values = boxdlg::BoxInfoValues(config, texts);
    // The box's text is passed as an argument of L"%ls", so a percent sign in a channel name is
    // shown as it stands and not read as a format.
    for (int row = 0; row < boxdlg::kInfoRowCount; ++row)
      list_.SetItemValue(row, 1, L"%ls", W(values[static_cast<size_t>(row)]).c_str());
    // The page keeps no account data: the copy goes with its passwords wiped.
    for (BoxAccount& account : config.accounts) account = BoxAccount();
  }
  // Completes the session on failure as well as success. The status line is left to
  // OnSessionNotify, which handles the end of the session.
  session->Complete(hr, action->GetText().c_str());
}

OptResult CBoxPropPgInfo::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_INFO_LIST && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Reacts only to the row that gains the selection. Moving from row 3 to row 4 reports both,
    // and only row 4 sets the detail text.
    if ((change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED)) {
      const std::wstring name = list_.GetItemText(change.iItem, 0);
      const std::wstring value = list_.GetItemText(change.iItem, 1);
      // A row without a value, such as a plain heading, clears the detail line.
      const std::wstring detail = value.empty() ? std::wstring() : name + L": " + value;
      ::SetDlgItemTextW(m_hWnd, IDC_INFO_DETAIL, detail.c_str());
    }
  }
  return CBasePropPage::OnNotify(header);
}

OptResult CBoxPropPgInfo::OnDestroy() {
  // Done before the base call, while the window and its button still exist.
  EndSession();
  return CBasePropPage::OnDestroy();
}

void CBoxPropPgInfo::ShowStatus(const std::wstring& text, bool failed) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[16];
  // "09:05:07: " takes 10 characters and the terminator, which fits the 16 of the buffer.
  swprintf(stamp, 16, L"%02d:%02d:%02d: ", now.wHour, now.wMinute, now.wSecond);
  ::SetDlgItemTextW(m_hWnd, IDC_INFO_STATUS, (stamp + text).c_str());
  ::SendDlgItemMessageW(m_hWnd, IDC_INFO_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(::LoadIconW(nullptr, failed ? IDI_ERROR : IDI_INFORMATION)), 0);
}

std::wstring CBoxPropPgInfo::StatusText() const {
  // Holds up to 511 characters and the terminator; a longer status is cut. The text includes the
  // time stamp that ShowStatus puts in front.
  wchar_t text[512] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_INFO_STATUS, text, 512);
  return text;
}

}  // namespace ox
