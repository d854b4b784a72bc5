// The skins page of the options sheet.
#include <shlobj.h>

#include <gdiplus.h>

#include "core/lang/app_message.h"
#include "core/lang/checked_format.h"
#include "core/settings/app_settings.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/storage/folder_cab.h"
#include "core/system/system.h"
#include "core/ui/options/options_dlg.h"
#include "core/ui/options/options_resource.h"
#include "framework/app/app.h"
#include "framework/handle/handle.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

// The list's selection reaches the rest of the page through this timer: OnNotify starts it,
// OnTimer calls ShowSelection, and that stores selectedPath_ and selectedName_ and draws the
// preview. IsSkinChanged, ApplySkin and RemoveSelectedSkin read those two strings and not the
// list, so OnImport and RemoveSelectedSkin call ShowSelection themselves right after refilling it.
constexpr UINT_PTR kSelectionTimer = 10203;
// Long enough that holding an arrow key down does not open and decode a package for each row
// passed.
constexpr UINT kSelectionDelayMs = 350;
constexpr wchar_t kSkinType[] = L"VXSKIN";
// 16 MiB, checked against the stream's size before decoding, so an oversized picture costs no
// decode and simply shows no preview.
constexpr ULONGLONG kMaxPreviewBytes = 16ull << 20;

std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  // wchar_t and char16_t are both 16 bits wide on Windows, so the text is viewed in place here and
  // copied back unit by unit below.
  const std::u16string text = FormatChecked(
      std::u16string_view(reinterpret_cast<const char16_t*>(format.c_str()), format.size()), args);
  return std::wstring(text.begin(), text.end());
}

std::wstring FileNamePart(const std::wstring& path) {
  // Both separators count. A path without one is returned whole, and one ending in a separator
  // gives an empty name.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderPart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  // The trailing separator is kept because callers append a file name directly:
  // "D:\skins\blue.cab" gives "D:\skins\". A bare file name gives an empty string.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// True for files and folders alike, which matters when a free name is sought: either kind would
// block the new package.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The properties of a skin package; null when path is none.
ComPtr<CVXProperty> SkinProperties(const std::wstring& path) {
  ComPtr<CVXProperty> properties;
  PackagePassword password;
  if (FAILED(OpenCabinetProperties(path.c_str(), &properties, password.get())) || !properties) return nullptr;
  // The match is exact, case included. A package of another type is treated like a file that is no
  // package at all.
  if (properties->GetValue(L"Type") != kSkinType) return nullptr;
  return properties;
}

// Unpacks every entry of the package at source into the new folder
// target (a folder package); false when an entry cannot be written.
bool UnpackIntoFolder(const std::wstring& source, const std::wstring& target) {
  ComPtr<IVXCabinet> from;
  PackagePassword password;
  if (FAILED(OpenCabinet(source.c_str(), &from, GENERIC_READ, CabinetSniff, password.get(), 0, 0, nullptr)) ||
      !from)
    return false;
  // Fails when target already exists, so entries are never mixed into a folder that was there
  // before.
  if (!::CreateDirectoryW(target.c_str(), nullptr)) return false;
  for (std::wstring name = from->FindFirst(); !name.empty(); name = from->FindNext()) {
    // The name is joined to target by plain concatenation, so a name leading out of the folder
    // would write elsewhere. One such name ends the whole unpacking; the caller removes what was
    // written so far.
    if (!IsContainedEntryName(AsU16(name))) return false;
    // For the entry "img/bg.png" the path becomes target\img\bg.png, and the loop below creates
    // target\img. The search starts past target and its separator, so target itself is not created
    // again. Results of CreateDirectoryW are ignored because the folder often exists from an
    // earlier entry; a real failure shows when the file cannot be created.
    std::wstring path = target + L"\\" + name;
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    // The entry's folders first.
    for (size_t at = target.size() + 1; (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
      ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    ComPtr<IStream> entry;
    if (FAILED(from->OpenStream(name.c_str(), entry.Put(), GENERIC_READ)) || !entry) return false;
    // CREATE_NEW makes two entries that end up at the same path, such as "a/b" and "a\b", fail the
    // import instead of one overwriting the other.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    BYTE buffer[64 * 1024];
    // A read shorter than the buffer marks the end of the entry. An entry of exactly 65536 bytes
    // needs a second pass, which reads 0 bytes, writes nothing and leaves the loop.
    for (;;) {
      ULONG read = 0;
      const HRESULT hr = entry->Read(buffer, sizeof buffer, &read);
      if (FAILED(hr)) return false;
      DWORD written = 0;
      if (read && (!::WriteFile(file.Get(), buffer, read, &written, nullptr) || written != read)) return false;
      if (read < sizeof buffer) break;
    }
  }
  return true;
}

// Declared ahead because UnpackAs renames the package while it is still in the staging folder.
bool RenamePackage(const std::wstring& path, const std::wstring& name);

// Removes a folder this page made and everything in it (a staging folder
// of an import that failed).
void RemoveOwnFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found = {};
  UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two entries would recurse into the same folder without end, or climb into
      // its parent and delete there.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveOwnFolder(path);
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(find.Get(), &found));
  }
  // The search handle keeps the folder open, and Windows does not finish removing a folder while a
  // handle to it remains, so it is closed first.
  find.Reset();
  ::RemoveDirectoryW(folder.c_str());
}

// A folder of the skin folder that the list never shows (its name starts
// with a dot), for a package being unpacked; empty when none can be made.
std::wstring StagingFolder(const std::wstring& skinFolder) {
  // The process id keeps two running instances apart, and n steps past folders left over or in
  // use: with process 4120 and its first name taken, the result ends in ".import-4120-1". The
  // folder is only named here; UnpackIntoFolder creates it.
  for (int n = 0; n < 100; ++n) {
    const std::wstring folder = skinFolder + L".import-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(n);
    if (!Exists(folder)) return folder;
  }
  return std::wstring();
}

// Unpacks source into target through a staging folder, named name when
// name is not empty: target appears only complete; a failure leaves
// nothing behind.
bool UnpackAs(const std::wstring& source, const std::wstring& skinFolder, const std::wstring& target,
              const std::wstring& name) {
  // Staging lies inside the skin folder, next to the usual target, so the final move is a rename
  // on one volume and not a copy that could stop halfway.
  const std::wstring staging = StagingFolder(skinFolder);
  if (staging.empty()) return false;
  bool done = UnpackIntoFolder(source, staging);
  // Renamed before the move, so a scan of the skin folder cannot find the package under its old
  // name.
  if (done && !name.empty()) done = RenamePackage(staging, name);
  // Without flags the move fails when target already exists; nothing installed is overwritten
  // here.
  if (done) done = ::MoveFileExW(staging.c_str(), target.c_str(), 0) != FALSE;
  if (!done) RemoveOwnFolder(staging);
  return done;
}

// Gives the package at path the name (its property "Name").
bool RenamePackage(const std::wstring& path, const std::wstring& name) {
  ComPtr<IVXCabinet> cabinet;
  PackagePassword password;
  // Save writes back into the same cabinet, so it needs write access as well. A package kind that
  // cannot be opened that way ends here with false, which is why ImportSkin unpacks such a source
  // first.
  if (FAILED(OpenCabinet(path.c_str(), &cabinet, GENERIC_READ | GENERIC_WRITE, CabinetSniff, password.get(), 0, 0,
                         nullptr)) ||
      !cabinet)
    return false;
  ComPtr<CVXProperty> properties;
  if (FAILED(LoadCabinetProperties(cabinet.Get(), &properties)) || !properties) return false;
  properties->SetValue(L"Name", name.c_str());
  // Other properties stay as loaded, since the whole set is saved with just the name changed. The
  // cabinet is released on return, before UnpackAs moves the folder.
  return SUCCEEDED(properties->Save(cabinet.Get()));
}

}  // namespace

CPgSkinsOptions::CPgSkinsOptions() : COptionsPage(IDD_PG_SKINS, L"pg.skins.options") {
  // A default only: OnInitDialog switches to the folder of the live skin when that is known.
  skinFolder_ = MakeAppPath(L"Skin\\");
  AddCommand(IDC_SKN_IMPORT, [this] { OnImport(); });
  AddCommand(IDC_SKN_REMOVE, [this] { RemoveSelectedSkin(); });
}

CPgSkinsOptions::~CPgSkinsOptions() = default;

BOOL CPgSkinsOptions::OnInitDialog() {
  COptionsPage::OnInitDialog();
  list_.SubclassWindow(::GetDlgItem(m_hWnd, IDC_SKN_LIST));
  // The order of the two bitmaps fixes their indices, which FillList relies on: 0 for other skins,
  // 1 for the live one.
  if (images_.Create(16, 16, ILC_COLOR24, 2, 0)) {
    for (UINT id : {IDB_SKIN_OTHER, IDB_SKIN_LIVE}) {
      CBitmap bitmap;
      if (bitmap.LoadBitmap(CDialog::ResourceModule(), id)) ImageList_Add(images_, bitmap, nullptr);
    }
    list_.SetImageList(images_, LVSIL_SMALL);
  }
  RECT client = {};
  ::GetClientRect(list_.m_hWnd, &client);
  // One column without a title, as wide as the list, so that names use the full row.
  list_.InsertColumn(0, L"", LVCFMT_LEFT, client.right - client.left);
  list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  // The preview is created in code over a placeholder from the template. GetWindowRect gives
  // screen coordinates, so both corners are mapped to the page before the area is shrunk by 2
  // pixels on each side to leave the frame visible.
  RECT area = {};
  HWND frame = ::GetDlgItem(m_hWnd, IDC_SKN_PREVIEW_AREA);
  ::GetWindowRect(frame, &area);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
  ::InflateRect(&area, -2, -2);
  preview_.Create(L"", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE, area, this, IDC_SKN_PREVIEW);
  ::SetWindowPos(preview_.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Must come before FillList, which scans skinFolder_. ImportSkin installs into the same folder,
  // so new skins land beside the live one.
  if (!m_currentSkin.empty()) skinFolder_ = FolderPart(m_currentSkin);
  wchar_t documents[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)) && documents[0] &&
      IsFolder(documents))
    importFolder_ = std::wstring(documents) + L"\\";
  else
    importFolder_ = skinFolder_;
  FillList();
  // An empty shown path makes ShowPreview load the picture even if a path is left from an earlier
  // window of this page.
  shownPath_.clear();
  ShowSelection();
  return TRUE;
}

BOOL CPgSkinsOptions::OnSetActive() {
  // Records that the user has seen the page. It stays set after the window is gone, when
  // IsSkinChanged can no longer ask the sheet which page is active.
  activated_ = true;
  return COptionsPage::OnSetActive();
}

std::vector<CPgSkinsOptions::Installed> CPgSkinsOptions::InstalledSkins() const {
  std::vector<Installed> skins;
  WIN32_FIND_DATAW found = {};
  UniqueFindHandle find(::FindFirstFileW((skinFolder_ + L"*.*").c_str(), &found));
  if (!find) return skins;
  do {
    // Skips "." and "..", and also the staging folders, whose names start with a dot for this
    // purpose.
    if (found.cFileName[0] == L'.') continue;
    const std::wstring path = skinFolder_ + found.cFileName;
    // Each entry is opened as a package, whatever its extension, and folders count too. A scan
    // therefore costs one package open per entry in the folder.
    ComPtr<CVXProperty> properties = SkinProperties(path);
    if (!properties) continue;
    std::wstring name = properties->GetValue(L"Name");
    // A package without a name is left out: the list would show an empty row, and ImportSkin finds
    // duplicates by name.
    if (!name.empty()) skins.push_back({path, std::move(name)});
  } while (::FindNextFileW(find.Get(), &found));
  return skins;
}

void CPgSkinsOptions::FillList(const std::wstring& select) {
  // Allows calls while the page has no window, for example after an import made without showing
  // it.
  if (!list_.m_hWnd) return;
  list_.DeleteAllItems();
  itemPaths_.clear();
  // Without a wish the live skin is selected, so a cancelled or failed action brings the selection
  // back to it.
  const std::wstring& wanted = select.empty() ? m_currentSkin : select;
  int chosen = -1;
  for (const Installed& skin : InstalledSkins()) {
    const bool live = options::EqualNoCase(skin.path, m_currentSkin);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = list_.GetItemCount();
    item.pszText = const_cast<wchar_t*>(skin.name.c_str());
    item.iImage = live ? 1 : 0;
    // The item carries its slot in itemPaths_ and not its row, so the path is still found if the
    // control places rows in another order. The slot is the size before the push below; when the
    // insertion fails nothing is pushed, and the next skin takes the same slot.
    item.lParam = static_cast<LPARAM>(itemPaths_.size());
    const int index = list_.InsertItem(item);
    if (index < 0) continue;
    itemPaths_.push_back(skin.path);
    if (options::EqualNoCase(skin.path, wanted)) chosen = index;
  }
  if (chosen >= 0) {
    // This raises LVN_ITEMCHANGED and so starts the selection timer. Callers that need
    // selectedPath_ at once call ShowSelection themselves; the later tick then finds the same path
    // and does not load the preview again.
    list_.SetItemState(chosen, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list_.EnsureVisible(chosen, FALSE);
  }
}

int CPgSkinsOptions::ItemCount() const { return list_.m_hWnd ? list_.GetItemCount() : 0; }
std::wstring CPgSkinsOptions::ItemName(int index) const { return list_.GetItemText(index, 0); }

void CPgSkinsOptions::ShowSelection() {
  const int index = list_.m_hWnd ? list_.GetFirstSelected() : -1;
  // Cleared first, so that with no selection both strings are empty, which the other methods read
  // as nothing chosen.
  selectedPath_.clear(), selectedName_.clear();
  if (index >= 0) {
    const size_t slot = static_cast<size_t>(list_.GetItemData(index));
    if (slot < itemPaths_.size()) selectedPath_ = itemPaths_[slot];
    selectedName_ = list_.GetItemText(index, 0);
  }
  ShowPreview(selectedPath_);
  EnableDlgItem(m_hWnd, IDC_SKN_REMOVE, index >= 0, FALSE);
  EnableDlgItem(m_hWnd, IDC_SKN_APPLY, index >= 0, FALSE);
}

void CPgSkinsOptions::ShowPreview(const std::wstring& path) {
  // The control lets go of the bitmap before it is deleted; the other way round it could paint
  // with a dead handle.
  auto clear = [this] {
    preview_.ShowWindow(SW_HIDE);
    HBITMAP old = preview_.SetBitmap(nullptr);
    (void)old;  // ours, freed below
    previewBitmap_.DeleteObject();
  };
  if (path.empty()) {
    clear();
    for (int id : {IDC_SKN_NAME, IDC_SKN_AUTHOR, IDC_SKN_COPYRIGHT}) ::SetDlgItemTextW(m_hWnd, id, L"");
    shownPath_.clear();
    return;
  }
  // Stops the late timer tick from reloading the same picture. A caller that wants a fresh load
  // clears shownPath_ first, as OnImport and RemoveSelectedSkin do.
  if (options::EqualNoCase(path, shownPath_)) return;
  HCURSOR before = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  // Another skin than the live one is something to apply.
  if (!options::EqualNoCase(path, m_currentSkin)) Changed();
  clear();
  // Set before the package is opened, so a package that fails to open is not tried again on each
  // tick.
  shownPath_ = path;
  ComPtr<IVXCabinet> cabinet;
  ComPtr<CVXProperty> properties;
  PackagePassword password;
  if (SUCCEEDED(OpenCabinet(path.c_str(), &cabinet, GENERIC_READ, CabinetSniff, password.get(), 0, 0, nullptr)) &&
      cabinet && SUCCEEDED(LoadCabinetProperties(cabinet.Get(), &properties)) && properties) {
    ::SetDlgItemTextW(m_hWnd, IDC_SKN_NAME, properties->GetValue(L"Name").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SKN_AUTHOR, properties->GetValue(L"Author").c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_SKN_COPYRIGHT, properties->GetValue(L"Copyright").c_str());
    const std::wstring picture = properties->GetValue(L"Preview");
    ComPtr<IStream> stream;
    STATSTG stat = {};
    std::unique_ptr<Gdiplus::Bitmap> image;
    // The conditions run in order and each needs the one before: the entry name is checked before
    // it is opened, and the size before decoding. If one fails, the preview stays hidden while the
    // texts above remain.
    if (!picture.empty() && IsContainedEntryName(picture.c_str()) &&
        SUCCEEDED(cabinet->OpenStream(picture.c_str(), stream.Put(), GENERIC_READ)) && stream &&
        SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0 &&
        stat.cbSize.QuadPart <= kMaxPreviewBytes && SUCCEEDED(DecodeSkinImage(stream.Get(), 0, &image, nullptr, picture.c_str())) && image &&
        image->GetWidth() > 0 && image->GetHeight() > 0) {
      // The picture fitted into the area on the colour of its top-left
      // pixel.
      RECT area = {};
      ::GetClientRect(preview_.m_hWnd, &area);
      const int width = area.right, height = area.bottom;
      Gdiplus::Color corner;
      // The corner's alpha is dropped and the background made opaque, so a transparent picture is
      // not drawn on black.
      image->GetPixel(0, 0, &corner);
      Gdiplus::Bitmap canvas(width, height, PixelFormat32bppARGB);
      Gdiplus::Graphics graphics(&canvas);
      graphics.Clear(Gdiplus::Color(255, corner.GetR(), corner.GetG(), corner.GetB()));
      // The 1.0 keeps small pictures at their own size; larger ones shrink with their proportions
      // kept. An 800x300 picture in a 200x150 area gets min(1, 0.25, 0.5) = 0.25, so 200x75, drawn
      // at x 0 and y 37.
      const double scale = std::min({1.0, double(width) / image->GetWidth(), double(height) / image->GetHeight()});
      const int w = int(image->GetWidth() * scale), h = int(image->GetHeight() * scale);
      graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      graphics.DrawImage(image.get(), (width - w) / 2, (height - h) / 2, w, h);
      HBITMAP bitmap = nullptr;
      // previewBitmap_ takes ownership of the handle before the control shows it, so clear can
      // free it later.
      if (canvas.GetHBITMAP(Gdiplus::Color(255, corner.GetR(), corner.GetG(), corner.GetB()), &bitmap) ==
              Gdiplus::Ok &&
          previewBitmap_.Attach(bitmap)) {
        preview_.SetBitmap(bitmap);
        preview_.ShowWindow(SW_SHOW);
      }
    }
  }
  ::SetCursor(before);
}

OptResult CPgSkinsOptions::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_SKN_LIST && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Only a change of the selected bit counts, not focus alone. Moving from one row to another
    // sends two notices, one for each row; setting the same timer id again restarts it, so both
    // end in one ShowSelection.
    if ((change.uChanged & LVIF_STATE) && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED))
      SetTimer(kSelectionTimer, kSelectionDelayMs);
    return 0;
  }
  if (header.idFrom == IDC_SKN_LIST && header.code == NM_DBLCLK) {
    // The pending delay is cut short, because the apply below reads selectedPath_, which must
    // already hold the row that was double-clicked.
    KillTimer(kSelectionTimer);
    ShowSelection();
    if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->m_hWnd)
      sheet->SendMessage(WM_COMMAND, MAKEWPARAM(kApplyNowButton, BN_CLICKED), 0);
    return 0;
  }
  return COptionsPage::OnNotify(header);
}

OptResult CPgSkinsOptions::OnTimer(UINT_PTR id) {
  if (id != kSelectionTimer) return {};
  // Windows timers repeat until killed, so this makes it fire once per selection change.
  KillTimer(kSelectionTimer);
  ShowSelection();
  return 0;
}

OptResult CPgSkinsOptions::OnDestroy() {
  KillTimer(kSelectionTimer);
  return COptionsPage::OnDestroy();
}

BOOL CPgSkinsOptions::IsSkinChanged() {
  if (m_hWnd) {
    CPropertySheet* sheet = GetParentSheet();
    // While the page has a window it answers only as the active page; a choice made here is not
    // applied by an Apply pressed on another page.
    if (!sheet || sheet->GetActivePage() != this) {
      if (!activated_) return FALSE;
      // Applied from another page: this page's choice waits.
      return FALSE;
    }
    activated_ = true;
  }
  std::wstring current;
  // Compared with the skin path the application reports, not with m_currentSkin, which ApplySkin
  // sets to the selection before the caller has acted on the answer.
  GetSkinPath(&current);
  return activated_ && !selectedPath_.empty() && !selectedName_.empty() &&
         !options::EqualNoCase(selectedPath_, current);
}

int CPgSkinsOptions::ApplySkin(BOOL ask, int preset) {
  // -1 differs from the message box answers, so the caller can tell an unchanged skin from a
  // refusal.
  if (!IsSkinChanged()) return -1;
  int answer = preset;
  if (ask) {
    const std::wstring text = Format(GetString(L"msg.apply.skin"), {FormatArg(selectedName_)});
    answer = AppMessageBox(text.c_str(), MB_YESNOCANCEL | MB_ICONWARNING);
  }
  // Must precede FillList, which uses m_currentSkin for the live icon and the default selection.
  // After No the list marks the chosen skin; after Cancel it goes back to the previous one.
  if (answer != IDCANCEL) m_currentSkin = selectedPath_;
  if (answer != IDYES && m_hWnd) FillList();
  return answer;
}

void CPgSkinsOptions::RemoveSelectedSkin() {
  if (selectedPath_.empty()) return;
  // Checked before the folder test, so a live folder skin gets the message about the live skin.
  if (options::EqualNoCase(selectedPath_, m_currentSkin)) {
    AppMessageBox(GetString(L"msg.cannot.remove.live.skin").c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  // A folder is never removed with its contents: the user does it.
  if (IsFolder(selectedPath_)) {
    const std::wstring text = Format(GetString(L"msg.cannot.remove.skin.folder"), {FormatArg(selectedPath_)});
    AppMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const std::wstring question = Format(GetString(L"msg.remove.skin"), {FormatArg(selectedName_)});
  if (AppMessageBox(question.c_str(), MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  if (!::DeleteFileW(selectedPath_.c_str()))
    AppMessageBox(GetString(L"msg.cannot.remove.skin").c_str(), MB_OK | MB_ICONERROR);
  // Refilled even when the deletion failed, so the list shows what is really on disk. The
  // selection then falls back to the live skin.
  FillList();
  shownPath_.clear();
  ShowSelection();
}

void CPgSkinsOptions::OnImport() {
  CFileDialog dialog(TRUE, GetString(L"import.dlg.extension").c_str(), importFolder_.c_str(),
                     OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, GetString(L"import.dlg.filter").c_str(),
                     this);
  dialog.m_title = GetString(L"import.dlg.title");
  if (dialog.DoModal() != IDOK) return;
  const std::wstring source = dialog.GetPathName();
  importFolder_ = FolderPart(source);
  std::wstring installed;
  // The result is not needed: a failed or cancelled import leaves installed empty, and FillList
  // then selects the live skin.
  ImportSkin(source, &installed);
  FillList(installed);
  shownPath_.clear();
  ShowSelection();
}

BOOL CPgSkinsOptions::ImportSkin(const std::wstring& source, std::wstring* installed) {
  if (installed) installed->clear();
  ComPtr<CVXProperty> properties = SkinProperties(source);
  const std::wstring name = properties ? properties->GetValue(L"Name") : std::wstring();
  if (name.empty()) {
    const std::wstring text = Format(GetString(L"msg.failed.not.valid.skin"), {FormatArg(source)});
    AppMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // One scan serves all name checks below, so they agree with each other during the import. Names
  // compare without case, as "Blue" and "blue" would look alike in the list.
  const std::vector<Installed> skins = InstalledSkins();
  auto taken = [&](const std::wstring& candidate) {
    for (const Installed& skin : skins)
      if (options::EqualNoCase(skin.name, candidate)) return true;
    return false;
  };
  bool replace = false;
  std::wstring replaced;  // the installed package a replace takes the place of
  std::wstring newName;
  if (taken(name)) {
    const std::wstring text = Format(GetString(L"msg.cannot.import.skin"), {FormatArg(name)});
    const int answer = AppMessageBox(text.c_str(), MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDCANCEL) return FALSE;
    if (answer == IDYES) {
      // Several installed packages may share the name. The loop goes through them all, so a live
      // one among them refuses the replacement even if another was found first; otherwise the
      // first match is replaced.
      for (const Installed& skin : skins) {
        if (!options::EqualNoCase(skin.name, name)) continue;
        if (options::EqualNoCase(skin.path, m_currentSkin)) {
          AppMessageBox(GetString(L"msg.cannot.remove.live.skin").c_str(), MB_OK | MB_ICONERROR);
          return FALSE;
        }
        if (replaced.empty()) replaced = skin.path;
      }
      // A folder package is never removed with its contents: the user does it.
      if (IsFolder(replaced)) {
        const std::wstring folderText = Format(GetString(L"msg.cannot.remove.skin.folder"), {FormatArg(replaced)});
        AppMessageBox(folderText.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
      }
      replace = true;
    } else {
      // Only the new name is chosen here; it is written into the installed copy further down.
      newName = options::KeepBothSkinName(name, taken);
    }
  }
  auto failed = [&] {
    const std::wstring text = Format(GetString(L"msg.failed.import.skin"), {FormatArg(name)});
    AppMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
    return FALSE;
  };
  // Reached when the user chose to keep both but no free name was found.
  if (taken(name) && !replace && newName.empty()) return failed();
  std::wstring fileName = FileNamePart(source);
  // A replace takes the place of the package with that name, whatever its
  // file is called: the source's file name may belong to another skin.
  std::wstring destination = replace ? replaced : skinFolder_ + fileName;
  // A skin with a new name can still come in a file whose name is in use. Only the file name
  // changes then, not the skin's own name.
  if (!replace && Exists(destination)) {
    fileName = options::FreeSkinFileName(fileName, GetString(L"id.copy"),
                                         [&](const std::wstring& candidate) { return Exists(skinFolder_ + candidate); });
    if (fileName.empty()) return failed();
    destination = skinFolder_ + fileName;
  }
  if (replace) {
    // Written beside the old file, then put in its place in one step.
    const std::wstring temporary = destination + L".import";
    ::DeleteFileW(temporary.c_str());
    // A failed copy leaves the old package untouched, since so far only the temporary file was
    // written.
    if (!::CopyFileW(source.c_str(), temporary.c_str(), TRUE)) return failed();
    if (!::MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ::DeleteFileW(temporary.c_str());
      return failed();
    }
  } else if (!newName.empty()) {
    // Keep both: the copy gets the new name; the user's file is only read.
    // A package kind that cannot be written (zip) is unpacked into a
    // folder package.
    const bool writable = GetCabinetType(source.c_str()) != CabinetZip && !IsFolder(source);
    if (!writable) {
      // The extension is cut because the result is a folder: with "C:\Skin\" (8 characters),
      // "C:\Skin\cool.zip" has its dot at 12 and becomes "C:\Skin\cool". A dot at or before
      // position 8 belongs to the folder path or starts the file name, and is left alone.
      const size_t dot = destination.rfind(L'.');
      std::wstring folder = dot != std::wstring::npos && dot > skinFolder_.size() ? destination.substr(0, dot)
                                                                                : destination;
      // The destination was free with its extension, but the shortened name may still be taken and
      // needs its own check.
      if (Exists(folder)) {
        const std::wstring free = options::FreeSkinFileName(
            FileNamePart(folder), GetString(L"id.copy"),
            [&](const std::wstring& candidate) { return Exists(skinFolder_ + candidate); });
        if (free.empty()) return failed();
        folder = skinFolder_ + free;
      }
      destination = folder;
      if (!UnpackAs(source, skinFolder_, destination, newName)) return failed();
    } else if (!::CopyFileW(source.c_str(), destination.c_str(), TRUE)) {
      return failed();
    } else if (!RenamePackage(destination, newName)) {
      // A copied file that could not be renamed goes again (it would
      // show twice under one name).
      ::DeleteFileW(destination.c_str());
      return failed();
    }
  } else if (IsFolder(source) ? !UnpackAs(source, skinFolder_, destination, std::wstring())
                              : !::CopyFileW(source.c_str(), destination.c_str(), TRUE)) {
    return failed();
  }
  // Set only on success and after all renaming, so the caller can select the package by this path.
  if (installed) *installed = destination;
  return TRUE;
}

}  // namespace ox
