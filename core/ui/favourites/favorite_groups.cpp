/*
 * Keeps the favourites of one open group in memory and in its package, and ties groups to the
 * inputs of a box through the profile. LoadGroup reads library.xml into items_ and sets cabinet_,
 * document_ and currentPath_ together; edits change items_, tell the view, and reach the package
 * when SaveLibrary rebuilds the Item elements. Opened packages stay in packageCache_ and are
 * shared by later calls for the same path. The State property separates groups in use from empty
 * ones that CreateGroup may take again. SetInput moves all this to another box and input.
 */
#include "core/ui/favourites/favorite_groups.h"

#include <gdiplus.h>
#include <shlobj.h>

#include <algorithm>

#include "common/log/debug_log.h"
#include "core/box/box_config.h"
#include "core/box/profile_store.h"
#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/theme/skin_xml.h"
#include "core/system/system.h"
#include "framework/com/bstr.h"
#include "framework/handle/handle.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

LogTarget Log(int level) { return LogTarget{GetDebugLog(), level, "FVR"}; }
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr wchar_t kLibraryEntry[] = L"library.xml";
// The root InitGroupPackage creates and RootElement demands. LoadGroup spells the same name out in
// its element path, so the two have to change together.
constexpr wchar_t kGroupRoot[] = L"VXFavorites";
// The Type a file must carry to be counted by ScanGroups.
constexpr wchar_t kPackageType[] = L"VXlibrary";
constexpr wchar_t kAuthor[] = L"Ostrelbox";
constexpr wchar_t kCopyright[] = L"Copyright (c) Ostrelbox. All rights reserved.";

std::wstring Text(const wchar_t* key) { return GetLanguageDB().GetText(key, kFavoritesSection); }

// FormatChecked works on char16_t. The cast holds because wchar_t also has 16 bits on Windows, and
// the result is copied back unit by unit.
std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  std::u16string text = FormatChecked(
      std::u16string_view(reinterpret_cast<const char16_t*>(format.data()), format.size()), args);
  return std::wstring(text.begin(), text.end());
}

std::wstring FromU16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// True for a directory as well, which matters because a package can be a folder.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A favourite's picture name is an entry of the group's own package.
bool IsSafePictureName(const std::wstring& name) { return IsContainedEntryName(AsU16(name)); }

// An "FvrName" of the profile names a file of the favourites folder.
bool IsPlainFileName(const std::wstring& name) {
  // SetInput appends the name to the favourites folder; without separators, a colon or a dot name
  // the result stays directly inside it.
  return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

HRESULT NewItemElement(IXMLDOMDocument* document, ComPtr<IXMLDOMElement>* out) {
  Bstr tag(L"Item");
  return document->createElement(tag.Get(), out->Put());
}

HRESULT RootElement(IXMLDOMDocument* document, ComPtr<IXMLDOMElement>* out) {
  HRESULT hr = document->get_documentElement(out->Put());
  if (FAILED(hr)) return hr;
  // MSXML reports success with a null element for a document without a root, so the pointer is
  // tested besides the result.
  if (!*out || ElementName(out->Get()) != kGroupRoot) return E_FAIL;
  return S_OK;
}

// The element is filled before it is linked in, so an item that cannot be saved leaves the tree
// unchanged.
HRESULT AppendItem(IXMLDOMDocument* document, IXMLDOMElement* root, const FavoriteItem& item) {
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = NewItemElement(document, &element);
  if (FAILED(hr)) return hr;
  if (!item.Save(document, element.Get())) return E_FAIL;
  ComPtr<IXMLDOMNode> added;
  return root->appendChild(element.Get(), added.Put());
}

bool BmpEncoder(CLSID* out) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // The size in bytes exceeds count structures, because the strings they point to follow in the
  // same block. The buffer must therefore outlive the reading of codecs.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && SameTextIgnoringCase(codecs[i].MimeType, L"image/bmp")) {
      *out = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

// Leaves both texts untouched when the input is out of range.
bool GetFavoriteInputNames(const BoxConfig& config, int input, std::wstring* displayName,
                           std::wstring* connector) {
  if (input < 0 || input >= config.GetInputCount()) return false;
  const InputSlot& slot = config.GetInput(input);
  *displayName = FromU16(slot.GetDisplayName());
  *connector = FromU16(slot.GetInputTypeText());
  return true;
}

// The view must stay alive as long as this object. The profile function may be empty or return
// null; FindDevice then fails and no group is tied to an input.
CFavoriteGroups::CFavoriteGroups(IFavoriteGroupsView* view, std::function<ProfileStore*()> profile)
    : view_(view),
      profile_(std::move(profile)),
      pictures_(std::make_unique<PictureBudget>(std::wstring(), 0, kMaxFavoritePicturePixels)) {}

// Saves nothing. An order made by MoveFavorite is lost unless SaveGroup or CloseGroup ran before.
CFavoriteGroups::~CFavoriteGroups() = default;

std::wstring CFavoriteGroups::FavoritesFolder() const { return MakeAppPath(kFavoritesFolder); }

// ---- Packages ----

IVXCabinet* CFavoriteGroups::GetPackage(const std::wstring& path, DWORD flags, CabinetType type) {
  if (path.empty()) return nullptr;
  // Windows file names ignore case, so Storage.tqf and storage.TQF must share one open package.
  const std::wstring key = LowerText(path);
  // A package already open is handed out as it was opened; flags and type count only for the first
  // call.
  if (auto found = packageCache_.find(key); found != packageCache_.end()) return found->second.Get();
  // A zip archive is read only: never a group.
  if (FileExists(path) && GetCabinetType(path.c_str()) == CabinetZip) {
    Log(2).Print("Favorites: %ws is a zip archive, not a group\n", path.c_str());
    return nullptr;
  }
  // The test above looks at an existing file; this one refuses the kind when the caller asks for
  // it, also for a file that does not exist yet.
  if (type == CabinetZip) return nullptr;
  ComPtr<IVXCabinet> cabinet;
  PackagePassword password;
  if (FAILED(OpenCabinet(path.c_str(), &cabinet, flags, type, password.get(), 0, 0, nullptr)) || !cabinet)
    return nullptr;
  // The cache owns the package and the caller gets a borrowed pointer, valid until the entry is
  // erased. The pointer is read before the move, which empties cabinet. A caller that keeps it
  // takes its own reference, as LoadGroup does.
  IVXCabinet* result = cabinet.Get();
  packageCache_[key] = std::move(cabinet);
  return result;
}

// Rebuilds the three lists from the disk. groupPaths_ and groupNames_ run in parallel, one index
// for one group, while empty groups get a path only. Files with unreadable properties or another
// Type are in none of them.
void CFavoriteGroups::ScanGroups() {
  groupPaths_.clear();
  groupNames_.clear();
  emptyGroupPaths_.clear();
  // Only the last part of the language's pattern is used, so the search stays in the favourites
  // folder.
  std::wstring pattern = FileNamePart(GetLanguageDB().GetText(L"id.extension", kFavoritesSection, L"*.tqf"));
  if (pattern.empty()) pattern = L"*.tqf";
  const std::wstring folder = FavoritesFolder();
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  if (UniqueFindHandle find(FindFirstFileW((folder + pattern).c_str(), &data)); find) {
    do {
      // Directories are kept, since a group may be a folder package; just the two dot entries are
      // dropped.
      if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
  }
  // The same order on every file system.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  PackagePassword password;
  for (const std::wstring& name : names) {
    const std::wstring path = folder + name;
    ComPtr<CVXProperty> properties;
    // Opened by path and not through GetPackage, so a scan does not leave every file of the folder
    // open in the cache.
    if (FAILED(OpenCabinetProperties(path.c_str(), &properties, password.get())) || !properties) continue;
    if (properties->GetValue(L"Type") != kPackageType) continue;
    // Any other State, a missing one included, counts as a group in use.
    if (SameTextIgnoringCase(properties->GetValue(L"State"), L"empty")) {
      emptyGroupPaths_.push_back(path);
    } else {
      groupPaths_.push_back(path);
      groupNames_.push_back(properties->GetValue(L"Name"));
    }
  }
}

// Works on the lists of the last ScanGroups, so callers scan first. With keepEmpty FALSE the
// answer may be an empty group to use again; TRUE asks for a name no file has. Callers treat an
// empty result as failure.
std::wstring CFavoriteGroups::MakeUniqueGroupFileName(BOOL keepEmpty) const {
  return ox::MakeUniqueGroupFileName(FavoritesFolder(), groupPaths_, emptyGroupPaths_, keepEmpty != FALSE,
                                     FileExists);
}

// Compares with the names of the last ScanGroups. exclude is the group's own stored name, which
// must not count as taken when the group is edited.
std::wstring CFavoriteGroups::MakeUniqueGroupName(const std::wstring& name, const std::wstring* exclude) const {
  return ox::MakeUniqueGroupName(name, exclude, groupNames_);
}

// Loads the stored properties and changes just State, so name and description survive. The path
// lists are not touched and follow at the next ScanGroups.
HRESULT CFavoriteGroups::SetGroupState(const std::wstring& path, BOOL empty) {
  IVXCabinet* cabinet = GetPackage(path, kReadWrite, CabinetSniff);
  if (!cabinet) return E_FAIL;
  ComPtr<CVXProperty> properties;
  HRESULT hr = LoadCabinetProperties(cabinet, &properties);
  if (FAILED(hr)) return hr;
  properties->SetValue(L"State", empty ? L"empty" : L"list");
  return properties->Save(cabinet);
}

// An empty path or unreadable properties also give FALSE, so FALSE does not prove that the group
// holds favourites.
BOOL CFavoriteGroups::IsGroupEmpty(const std::wstring& path) {
  if (path.empty()) return FALSE;
  ComPtr<CVXProperty> properties;
  // A package open here is read as it is (opening a compound file again
  // costs as much as the first time).
  if (auto open = packageCache_.find(LowerText(path)); open != packageCache_.end()) {
    if (FAILED(LoadCabinetProperties(open->second.Get(), &properties)) || !properties) return FALSE;
    return SameTextIgnoringCase(properties->GetValue(L"State"), L"empty");
  }
  PackagePassword password;
  if (FAILED(OpenCabinetProperties(path.c_str(), &properties, password.get())) || !properties) return FALSE;
  return SameTextIgnoringCase(properties->GetValue(L"State"), L"empty");
}

// Prepares a package for CreateGroup or the import of old favourites. Readable properties mean an
// empty group taken again, whose library stays; otherwise a library with a bare root is written
// first. Callers run ScanGroups before, since the unique name depends on it.
HRESULT CFavoriteGroups::InitGroupPackage(IVXCabinet* cabinet, const wchar_t* name, const wchar_t* description) {
  ComPtr<CVXProperty> properties;
  if (FAILED(LoadCabinetProperties(cabinet, &properties)) || !properties) {
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = CreateXmlDocument(&document);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> root;
    Bstr tag(kGroupRoot);
    hr = document->createElement(tag.Get(), root.Put());
    ComPtr<IXMLDOMNode> added;
    if (SUCCEEDED(hr)) hr = document->appendChild(root.Get(), added.Put());
    // Written now because LoadGroup reads this entry next and fails without it.
    if (SUCCEEDED(hr)) hr = SaveXmlToCabinet(kLibraryEntry, cabinet, document.Get());
    if (FAILED(hr)) return hr;
    properties = make_com<CVXProperty>();
  }
  std::wstring groupName = name ? name : L"", groupDescription = description ? description : L"";
  std::wstring displayName, connector;
  const bool named = view_ && view_->GetInputNames(inputIndex_, &displayName, &connector);
  if (groupName.empty() && named) groupName = displayName;
  // For a connector SCART and an input called DVD the description becomes "SCART: DVD".
  if (groupDescription.empty() && named) groupDescription = connector + L": " + displayName;
  properties->SetValue(L"Type", kPackageType);
  // A new group starts empty, so one that never gets a favourite can be taken again. AddFavorite
  // turns it into "list".
  properties->SetValue(L"State", L"empty");
  properties->SetValue(L"Preview", L"");
  properties->SetValue(L"Name", EscapeText(MakeUniqueGroupName(groupName, nullptr), true).c_str());
  properties->SetValue(L"Author", kAuthor);
  properties->SetValue(L"Copyright", kCopyright);
  properties->SetValue(L"Description", EscapeText(groupDescription, true).c_str());
  return properties->Save(cabinet);
}

// ---- Favourites ----

FavoriteItem* CFavoriteGroups::FindItem(uint32_t commandId) const {
  // Favourites past the id capacity all carry 0, so 0 must find none of them.
  if (commandId == 0) return nullptr;
  for (const auto& item : items_)
    if (item->commandId == commandId) return item.get();
  return nullptr;
}

void CFavoriteGroups::RemoveAllItems() {
  items_.clear();
  lastId_ = 0;
}

// Hands out ids in list order. Once they run out NextFavoriteId gives 0: the remaining favourites
// keep 0, and lastId_ stays at the last real id so that the next call gives 0 again.
void CFavoriteGroups::RenumberItems() {
  lastId_ = 0;
  for (const auto& item : items_) {
    const uint32_t id = NextFavoriteId(lastId_);
    item->commandId = id;
    if (id) lastId_ = id;
  }
}

bool CFavoriteGroups::AddFavorite(const FavoriteItem& item) {
  if (!cabinet_ || !document_) return false;
  uint32_t id = NextFavoriteId(lastId_);
  if (id == 0) {
    // The ids given have reached the end: close the gaps of removed ones.
    RenumberItems();
    // The favourites may have other ids now, so the view is told even if the new one is then
    // refused.
    view_->OnFavoritesChanged();
    // Renumbering helps only if removals left gaps. With as many favourites as ids there is still
    // none free, and the message below appears.
    id = items_.size() < FavoriteIdCapacity() ? NextFavoriteId(lastId_) : 0;
  }
  if (id == 0) {
    Log(2).Print("Favorites: the group holds %u favourites, no id is free\n", unsigned(items_.size()));
    view_->ShowMessage(Format(Text(L"id.msg.group.full"), {unsigned(FavoriteIdCapacity())}),
                       MB_OK | MB_ICONWARNING);
    return false;
  }
  auto copy = std::make_unique<FavoriteItem>();
  copy->CopyFrom(item);
  // The button belongs to the item copied from; the new one starts without.
  copy->button = nullptr;
  // A name that is no entry of the package is dropped, while the favourite itself is still added.
  if (!IsSafePictureName(copy->image)) copy->image.clear();
  copy->commandId = id;
  lastId_ = id;
  items_.push_back(std::move(copy));
  view_->OnFavoritesChanged();
  // Listed from its first favourite on (each write of a compound file
  // rewrites it whole: only when the state changes).
  if (IsGroupEmpty(currentPath_)) SetGroupState(currentPath_, FALSE);
  if (FAILED(SaveLibrary())) return false;
  // Runs after the state change, because an empty group is refused there. The result is ignored:
  // without a box or a profile the favourite is saved all the same.
  SaveInputAssignment(boxId_, inputIndex_);
  return true;
}

// Favourites can share a picture, so the entry goes only when no other one names it. except is the
// favourite about to be removed, which is still in items_ and would otherwise count as a user.
void CFavoriteGroups::DeletePicture(const std::wstring& image, const FavoriteItem* except) {
  if (image.empty() || !cabinet_ || !IsSafePictureName(image)) return;
  for (const auto& item : items_)
    if (item.get() != except && SameEntryName(item->image, image)) return;
  cabinet_->Delete(image.c_str());
}

bool CFavoriteGroups::RemoveFavorite(uint32_t commandId) {
  // Id 0 must match nothing, as favourites past the capacity share it.
  auto found = std::find_if(items_.begin(), items_.end(),
                            [&](const auto& item) { return commandId && item->commandId == commandId; });
  if (found == items_.end()) return false;
  // Before the erase, since the name passed on lives in the item that erase destroys.
  DeletePicture((*found)->image, found->get());
  items_.erase(found);
  view_->OnFavoritesChanged();
  SaveGroup();
  return true;
}

bool CFavoriteGroups::RemoveAll() {
  if (!cabinet_) return false;
  std::vector<std::wstring> images;
  // Names are copied before the list is cleared. With items_ empty, DeletePicture then finds no
  // remaining user and deletes each one.
  for (const auto& item : items_) images.push_back(item->image);
  RemoveAllItems();
  for (const std::wstring& image : images) DeletePicture(image, nullptr);
  view_->OnFavoritesChanged();
  SaveGroup();
  return true;
}

// index is the final position, counted after the item has been taken out: moving A to 2 in A B C D
// gives B C A D. Nothing is written here; SaveGroup, CloseGroup or opening another group does
// that.
bool CFavoriteGroups::MoveFavorite(uint32_t commandId, size_t index) {
  auto found = std::find_if(items_.begin(), items_.end(),
                            [&](const auto& item) { return commandId && item->commandId == commandId; });
  if (found == items_.end() || index >= items_.size()) return false;
  std::unique_ptr<FavoriteItem> item = std::move(*found);
  items_.erase(found);
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(index), std::move(item));
  view_->OnFavoritesChanged();
  return true;
}

// Fills one of the two results: command for a control favourite, channelNumber for the other
// types. The caller can tell which by the one that changed.
bool CFavoriteGroups::GetAction(uint32_t commandId, const std::vector<std::wstring>& supportedCommands,
                                uint32_t* command, std::wstring* channelNumber) const {
  const FavoriteItem* item = FindItem(commandId);
  if (!item || !IsFavoriteUsable(*item, supportedCommands)) return false;
  if (item->type == kFavoriteControl) {
    const uint32_t id = GetCommandIdMap().Lookup(std::u16string(item->id.begin(), item->id.end()), false);
    // The map answers 0 for a name it does not know, so there is no command to send.
    if (id == 0) return false;
    *command = id;
    return true;
  }
  *channelNumber = item->number;
  return true;
}

std::unique_ptr<Gdiplus::Bitmap> CFavoriteGroups::LoadPicture(const std::wstring& image) {
  return LoadPackagePicture(cabinet_.Get(), image, pictures_.get());
}

// Resets the budget under the path of the group that stays open.
void CFavoriteGroups::ForgetPictures() { pictures_->Reset(currentPath_); }

// Scales a picture file down and stores it in the package as a 24-bit BMP. Gives the entry's name,
// or an empty string when a step fails, which callers take as a favourite without a picture.
std::wstring CFavoriteGroups::StoreThumbnail(IVXCabinet* cabinet, const std::wstring& file) {
  if (!cabinet || file.empty()) return {};
  // Bounded by its header as every picture, before it is decoded.
  const std::unique_ptr<Gdiplus::Bitmap> decoded = LoadPictureFile(file);
  if (!decoded) return {};
  Gdiplus::Bitmap& source = *decoded;
  const std::optional<ThumbnailSize> size = GetThumbnailSize(source.GetWidth(), source.GetHeight());
  if (!size) return {};
  // The lambda tells which names are taken, so that an existing picture is not overwritten.
  const std::wstring name =
      MakePictureEntryName(FileNamePart(file), [&](const std::wstring& n) { return cabinet->Exists(n.c_str()) != FALSE; });
  if (name.empty() || !IsSafePictureName(name)) return {};
  Gdiplus::Bitmap thumbnail(static_cast<INT>(size->width), static_cast<INT>(size->height), PixelFormat24bppRGB);
  {
    // The block ends the Graphics before the bitmap is saved, since GDI+ may hold drawing back
    // until then.
    Gdiplus::Graphics graphics(&thumbnail);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    if (graphics.DrawImage(&source, 0, 0, static_cast<INT>(size->width), static_cast<INT>(size->height)) !=
        Gdiplus::Ok)
      return {};
  }
  CLSID bmp;
  if (!BmpEncoder(&bmp)) return {};
  ComPtr<IStream> entry;
  if (FAILED(cabinet->OpenStream(name.c_str(), entry.Put(), GENERIC_WRITE)) || !entry) return {};
  const bool saved = thumbnail.Save(entry.Get(), &bmp, nullptr) == Gdiplus::Ok;
  // The stream is released first, so that the entry is no longer open when it is deleted or
  // committed.
  entry.Reset();
  if (!saved) {
    cabinet->Delete(name.c_str());
    return {};
  }
  return SUCCEEDED(cabinet->Commit()) ? name : std::wstring();
}

// ---- Groups ----

HRESULT CFavoriteGroups::LoadGroup(const std::wstring& path) {
  if (path.empty()) return E_FAIL;
  IVXCabinet* cabinet = GetPackage(path, kReadWrite, CabinetSniff);
  if (!cabinet || !cabinet->IsOpen()) return E_FAIL;
  // The new library is read completely before the open group is saved or replaced, so a missing or
  // broken file leaves the open group as it is.
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = CreateXmlDocument(&document);
  if (FAILED(hr)) return hr;
  hr = LoadXmlFromCabinet(kLibraryEntry, cabinet, document.Get());
  if (FAILED(hr)) return hr;
  // The group that was open keeps what is not written yet (an order made
  // by dragging).
  if (cabinet_ && document_ && !SameTextIgnoringCase(currentPath_, path)) SaveGroup();
  // Opening the same path again skips the save above: the list is read back from the package and
  // unsaved changes are dropped.
  RemoveAllItems();
  size_t refused = 0;
  ForEachElementAtPath(document.Get(), L"VXFavorites/Item", [&](IXMLDOMElement* element) {
    auto item = std::make_unique<FavoriteItem>();
    item->Read(element);
    // Unknown types are not listed, and as SaveLibrary writes its Item elements from items_ alone,
    // the next save leaves them out of the file.
    if (item->type == kFavoriteUnknown) return;
    if (!IsSafePictureName(item->image) && !item->image.empty()) {
      ++refused;
      // The favourite stays, shown without a picture.
      item->image.clear();
      item->isImage = false;
    }
    items_.push_back(std::move(item));
  });
  RenumberItems();
  if (refused) Log(2).Print("Favorites: %u picture names outside the group refused\n", unsigned(refused));
  if (items_.size() > FavoriteIdCapacity())
    Log(2).Print("Favorites: %u favourites, the first %u get buttons\n", unsigned(items_.size()),
                       unsigned(FavoriteIdCapacity()));
  // Takes a reference of its own, because GetPackage's pointer belongs to the cache.
  cabinet_ = RetainCom(cabinet);
  document_ = std::move(document);
  currentPath_ = path;
  pictures_->Reset(path);
  view_->OnFavoritesChanged();
  view_->OnGroupOpened(true);
  return S_OK;
}

// S_FALSE when no group is open. The result is that of the input assignment, so a failure can also
// mean that the library was written but no box or profile was there to take the group's name.
HRESULT CFavoriteGroups::SaveGroup() {
  if (!cabinet_ || !document_) return S_FALSE;
  HRESULT hr = SaveLibrary();
  if (FAILED(hr)) return hr;
  return SaveInputAssignment(boxId_, inputIndex_);
}

// Replaces the Item children of the root and leaves its other elements alone, so data this class
// does not read survives a save.
HRESULT CFavoriteGroups::SaveLibrary() {
  if (!cabinet_ || !document_) return E_FAIL;
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = RootElement(document_.Get(), &root);
  if (FAILED(hr)) return E_FAIL;
  // Collected first, because removing an element during the walk would cut the walk off from its
  // next sibling.
  std::vector<ComPtr<IXMLDOMElement>> old;
  ForEachChildElement(root.Get(), [&](IXMLDOMElement* element) {
    if (ElementName(element) == L"Item") old.push_back(RetainCom(element));
    return true;
  });
  for (const auto& element : old) {
    ComPtr<IXMLDOMNode> removed;
    hr = root->removeChild(element.Get(), removed.Put());
    if (FAILED(hr)) return hr;
  }
  for (const auto& item : items_) AppendItem(document_.Get(), root.Get(), *item);
  return SaveXmlToCabinet(kLibraryEntry, cabinet_.Get(), document_.Get());
}

// Saves while the package, document and path are still set, then clears them whatever the result,
// which is returned. The package stays in packageCache_, so opening the group again does not open
// the file again.
HRESULT CFavoriteGroups::CloseGroup() {
  HRESULT hr = SaveGroup();
  document_.Reset();
  cabinet_.Reset();
  RemoveAllItems();
  currentPath_.clear();
  pictures_->Reset(std::wstring());
  view_->OnFavoritesChanged();
  view_->OnGroupOpened(false);
  return hr;
}

// Scans, picks a file, prepares the package and opens it through LoadGroup, which also saves the
// group open before. Null names let InitGroupPackage take those of the input.
HRESULT CFavoriteGroups::CreateGroup(const wchar_t* name, const wchar_t* description) {
  ScanGroups();
  const std::wstring path = MakeUniqueGroupFileName(FALSE);
  if (path.empty()) return E_FAIL;
  const std::wstring folder = FavoritesFolder();
  // Makes missing parent folders too. It returns a Win32 error code and no HRESULT, so an existing
  // folder has to be accepted by its code.
  int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return E_FAIL;
  // A reused empty group is opened as the kind it is; a new one is a
  // compound file.
  IVXCabinet* cabinet = GetPackage(path, kReadWrite, FileExists(path) ? CabinetSniff : CabinetStorage);
  if (!cabinet || !cabinet->IsOpen()) return E_FAIL;
  HRESULT hr = InitGroupPackage(cabinet, name, description);
  if (FAILED(hr)) return hr;
  return LoadGroup(path);
}

// TRUE means failure. A group that cannot be opened is replaced by a new one, so TRUE comes back
// only if that fails as well.
BOOL CFavoriteGroups::SwitchGroup(const std::wstring& path) {
  CloseGroup();
  HRESULT hr = LoadGroup(path);
  if (FAILED(hr)) hr = CreateGroup(nullptr, nullptr);
  return FAILED(hr);
}

HRESULT CFavoriteGroups::NewGroup() {
  std::wstring name, description;
  if (!view_->EditGroupProperties(true, &name, &description)) return S_FALSE;
  HRESULT hr = CreateGroup(name.c_str(), description.c_str());
  // A group the user named is in use even without favourites; left at "empty", the next
  // CreateGroup could take its file.
  if (SUCCEEDED(hr)) SetGroupState(currentPath_, FALSE);
  return hr;
}

// The file is not deleted: its favourites and pictures go and State becomes "empty", which lets
// CreateGroup take it again. S_FALSE when there is no group or the user declines.
HRESULT CFavoriteGroups::DeleteGroup() {
  if (groupPaths_.empty()) return S_FALSE;
  if (view_->ShowMessage(Text(L"id.msg.delete.favorites.group"), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return S_FALSE;
  if (!cabinet_) return S_FALSE;
  ComPtr<CVXProperty> properties;
  // Loaded before anything is removed, so a failure here leaves the group whole.
  HRESULT hr = LoadCabinetProperties(cabinet_.Get(), &properties);
  if (FAILED(hr)) return hr;
  std::vector<std::wstring> images;
  for (const auto& item : items_) images.push_back(item->image);
  RemoveAllItems();
  for (const std::wstring& image : images) DeletePicture(image, nullptr);
  view_->OnFavoritesChanged();
  // Saved while State still says the group is in use, since SaveInputAssignment refuses an empty
  // one.
  SaveGroup();
  properties->SetValue(L"State", L"empty");
  hr = properties->Save(cabinet_.Get());
  if (FAILED(hr)) return hr;
  return CreateGroup(nullptr, nullptr);
}

HRESULT CFavoriteGroups::EditGroupProperties() {
  if (!cabinet_) return S_FALSE;
  ComPtr<CVXProperty> properties;
  HRESULT hr = LoadCabinetProperties(cabinet_.Get(), &properties);
  if (FAILED(hr)) return hr;
  // Kept in its stored, escaped form, because that is how groupNames_ holds the group's own name;
  // the view gets the plain text.
  const std::wstring stored = properties->GetValue(L"Name");
  std::wstring name = EscapeText(stored, false), description = EscapeText(properties->GetValue(L"Description"), false);
  if (!view_->EditGroupProperties(false, &name, &description)) return S_FALSE;
  // Scanned after the dialog, so the new name is compared with the groups there now.
  ScanGroups();
  properties->SetValue(L"Name", EscapeText(MakeUniqueGroupName(name, &stored), true).c_str());
  properties->SetValue(L"Description", EscapeText(description, true).c_str());
  return properties->Save(cabinet_.Get());
}

// Copies the chosen file into the favourites folder and works on the copy, so the source is not
// changed. The copy becomes a group once its properties can be read.
HRESULT CFavoriteGroups::ImportGroup() {
  std::wstring source;
  if (!view_->ChooseImportFile(&source) || source.empty()) return S_FALSE;
  const std::wstring folder = FavoritesFolder();
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  ScanGroups();
  // TRUE, because an empty group's file exists and the copy below refuses to replace one.
  const std::wstring target = MakeUniqueGroupFileName(TRUE);
  if (target.empty()) return E_FAIL;
  // Never over a file that is there: the name is a free one.
  if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    view_->ShowMessage(Format(Text(L"id.msg.err.import.cannot.copy"), {source, target}), MB_OK | MB_ICONERROR);
    return E_FAIL;
  }
  IVXCabinet* cabinet = GetPackage(target, kReadWrite, CabinetSniff);
  ComPtr<CVXProperty> properties;
  if (!cabinet || !cabinet->IsOpen() || FAILED(LoadCabinetProperties(cabinet, &properties)) || !properties) {
    view_->ShowMessage(Format(Text(L"id.msg.not.valid.favorites"), {source}), MB_OK | MB_ICONWARNING);
    // The copy made here is no group: it goes (the chosen file stays).
    if (cabinet) cabinet->Close();
    // Erased before the file is deleted: a package left here would be handed out for the next
    // import that gets the same name. The cabinet pointer is not used after this.
    packageCache_.erase(LowerText(target));
    DeleteFileW(target.c_str());
    return E_FAIL;
  }
  // Written whatever the source carried, since ScanGroups skips a file with another Type.
  properties->SetValue(L"Type", kPackageType);
  properties->SetValue(L"Name",
                       EscapeText(MakeUniqueGroupName(properties->GetValue(L"Name"), nullptr), true).c_str());
  HRESULT hr = properties->Save(cabinet);
  if (FAILED(hr)) return hr;
  return LoadGroup(target);
}

HRESULT CFavoriteGroups::ExportGroup() {
  if (!cabinet_) return S_FALSE;
  ComPtr<CVXProperty> properties;
  HRESULT hr = LoadCabinetProperties(cabinet_.Get(), &properties);
  if (FAILED(hr)) return hr;
  const std::wstring extension = Text(L"id.extension");
  const std::wstring filter = Text(L"id.filter");
  // The language's text is a pattern: "*.tqf" has five characters, and its last four give ".tqf".
  const std::wstring suffix = extension.size() > 4 ? extension.substr(extension.size() - 4) : extension;
  const std::wstring packagePath = cabinet_->GetPath();
  const std::wstring fileName =
      MakeExportFileName(EscapeText(properties->GetValue(L"Name"), false), suffix, FileNamePart(packagePath));
  // The desktop serves for the first export; later ones start in the folder chosen last.
  if (exportFolder_.empty()) {
    wchar_t desktop[MAX_PATH] = {};
    exportFolder_ = SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE)
                        ? std::wstring(desktop) + L"\\"
                        : GetAppDir() + L"\\";
  }
  // The dialog takes its default extension without the dot, so ".tqf" becomes "tqf".
  const std::wstring defaultExtension = suffix.size() > 1 && suffix[0] == L'.' ? suffix.substr(1) : suffix;
  CFileDialog dialog(FALSE, defaultExtension.c_str(), (exportFolder_ + fileName).c_str(),
                     OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, filter.c_str());
  dialog.m_title = Text(L"id.export.title");
  if (dialog.DoModal() != IDOK) return S_FALSE;
  const std::wstring chosen = dialog.GetPathName();
  // Keeps the trailing backslash, as the file name is appended directly next time.
  if (size_t slash = chosen.rfind(L'\\'); slash != std::wstring::npos) exportFolder_ = chosen.substr(0, slash + 1);
  // FALSE replaces an existing file; the dialog has already asked about that.
  if (!CopyFileW(packagePath.c_str(), chosen.c_str(), FALSE)) {
    view_->ShowMessage(Format(Text(L"id.msg.err.export.cannot.copy"), {packagePath, chosen}), MB_OK | MB_ICONERROR);
    return E_FAIL;
  }
  return S_OK;
}

// ---- Boxes and inputs ----

HRESULT CFavoriteGroups::FindDevice(const std::wstring& boxId, std::wstring* dbid) {
  // Finds the profile's own id for a box by walking the device records and comparing their "id"
  // ignoring case. dbid is set on success alone.
  ProfileStore* store = profile_ ? profile_() : nullptr;
  if (!store || !store->IsLoaded() || boxId.empty()) return E_FAIL;
  ComPtr<IXMLDOMNodeList> list;
  HRESULT hr = store->GetDeviceList(&list);
  if (FAILED(hr) || !list) return E_FAIL;
  for (;;) {
    ComPtr<CProfileRecord> record;
    std::wstring id, text;
    // Any result but S_OK, the end of the list included, ends the search as not found.
    if (store->NextDevice(list.Get(), &record, &id) != S_OK || !record) return E_FAIL;
    if (record->ExchangeString(false, L"id", text) == S_OK && SameTextIgnoringCase(text, boxId)) {
      *dbid = id;
      return S_OK;
    }
  }
}

// Writes the open group's file name into the input's profile record. An empty group is refused, so
// a group made automatically is not tied to the input before its first favourite.
HRESULT CFavoriteGroups::SaveInputAssignment(const std::wstring& boxId, int input) {
  if (boxId.empty() || input < 0 || input >= kMaxFavoriteInputs || currentPath_.empty() ||
      IsGroupEmpty(currentPath_))
    return E_FAIL;
  std::wstring dbid;
  ComPtr<CProfileRecord> record;
  // FindDevice succeeds only with a loaded store, so profile_() is used without a test after it.
  if (FAILED(FindDevice(boxId, &dbid)) || FAILED(profile_()->FindDeviceInput(dbid, input, &record, true)) ||
      !record)
    return E_ACCESSDENIED;
  // Just the file name is stored; SetInput puts the favourites folder in front and refuses
  // anything with a path.
  std::wstring name = FileNamePart(currentPath_);
  return record->ExchangeString(true, L"FvrName", name);
}

// Turns the Channel elements of the device's record into a group of their own. They are removed
// afterwards, so later calls find none and return S_OK at once. S_FALSE means the box has no
// device record.
HRESULT CFavoriteGroups::ImportLegacyFavorites(const std::wstring& boxId) {
  std::wstring dbid;
  if (FAILED(FindDevice(boxId, &dbid))) return S_FALSE;
  ProfileStore* store = profile_();
  ComPtr<CProfileRecord> device;
  if (FAILED(store->FindDevice(dbid, &device, false)) || !device) return S_FALSE;
  struct Legacy {
    ComPtr<IXMLDOMElement> element;
    std::wstring text, description, command, image;
  };
  std::vector<Legacy> legacy;
  // The elements are held by reference and stay in the profile, because they are removed only
  // after the new group has been written.
  ForEachChildElement(device->element(), [&](IXMLDOMElement* element) {
    if (ElementName(element) != L"Channel") return true;
    Legacy entry{RetainCom(element), {}, {}, {}, {}};
    GetStringAttribute(element, L"Text", &entry.text);
    GetStringAttribute(element, L"Description", &entry.description);
    GetStringAttribute(element, L"Command", &entry.command);
    GetStringAttribute(element, L"FrgdImage", &entry.image);
    legacy.push_back(std::move(entry));
    return true;
  });
  if (legacy.empty()) return S_OK;
  ScanGroups();
  const std::wstring path = MakeUniqueGroupFileName(FALSE);
  if (path.empty()) return E_FAIL;
  SHCreateDirectoryExW(nullptr, FavoritesFolder().c_str(), nullptr);
  IVXCabinet* cabinet = GetPackage(path, kReadWrite, FileExists(path) ? CabinetSniff : CabinetStorage);
  if (!cabinet || !cabinet->IsOpen()) return E_FAIL;
  // Empty texts make it use the names of inputIndex_, which SetInput has set before this call.
  HRESULT hr = InitGroupPackage(cabinet, L"", L"");
  ComPtr<IXMLDOMDocument> document;
  if (SUCCEEDED(hr)) hr = CreateXmlDocument(&document);
  if (SUCCEEDED(hr)) hr = LoadXmlFromCabinet(kLibraryEntry, cabinet, document.Get());
  ComPtr<IXMLDOMElement> root;
  if (SUCCEEDED(hr)) hr = RootElement(document.Get(), &root);
  if (FAILED(hr)) return hr;
  for (const Legacy& entry : legacy) {
    FavoriteItem item;
    item.type = kFavoriteChannel;
    item.caption = entry.text;
    item.description = entry.description;
    item.number = entry.command;
    // The old record names a picture file, which is scaled into the package. If that fails, the
    // favourite is kept without a picture.
    item.image = entry.image.empty() ? std::wstring() : StoreThumbnail(cabinet, entry.image);
    item.isImage = !item.image.empty();
    AppendItem(document.Get(), root.Get(), item);
  }
  hr = SaveXmlToCabinet(kLibraryEntry, cabinet, document.Get());
  // The old records go only once their group is saved.
  if (FAILED(hr)) return hr;
  // Without this the group would still count as empty, and the next CreateGroup could take its
  // file.
  SetGroupState(path, FALSE);
  for (const Legacy& entry : legacy) {
    ComPtr<IXMLDOMNode> removed;
    device->element()->removeChild(entry.element.Get(), removed.Put());
  }
  std::wstring name = FileNamePart(path);
  // Points the first three inputs at the new group; SetInput reads these names right afterwards.
  for (int input = 0; input < 3; ++input) {
    ComPtr<CProfileRecord> record;
    if (SUCCEEDED(store->FindDeviceInput(dbid, input, &record, true)) && record)
      record->ExchangeString(true, L"FvrName", name);
  }
  Log(1).Print("Favorites: %u old favourites of the box made the group %ws\n", unsigned(legacy.size()),
                     name.c_str());
  return S_OK;
}

// Switches to the group of another box and input. CloseGroup still needs the old boxId_ and
// inputIndex_, so they change after it, and the import needs the new ones, so it comes later
// still.
HRESULT CFavoriteGroups::SetInput(const std::wstring& boxId, int input) {
  if (boxId.empty()) return E_FAIL;
  // The open group is saved for the box and input it was shown for.
  CloseGroup();
  // Cleared for all inputs, as the names may belong to another box.
  for (std::wstring& name : groupByInput_) name.clear();
  boxId_ = boxId;
  inputIndex_ = input;
  // Before the names are read below, because it may write them. Its result is ignored: whether or
  // not old favourites were there, the input still gets a group.
  ImportLegacyFavorites(boxId);
  view_->OnRemoteChanged();
  // Tested this late so that the old group is closed and the view told even for an input without
  // favourites; it also guards the index into groupByInput_.
  if (input < 0 || input >= kMaxFavoriteInputs) return E_FAIL;
  std::wstring dbid;
  if (SUCCEEDED(FindDevice(boxId, &dbid))) {
    for (int i = 0; i < kMaxFavoriteInputs; ++i) {
      ComPtr<CProfileRecord> record;
      std::wstring name;
      // An input without a record or a name keeps its empty entry.
      if (FAILED(profile_()->FindDeviceInput(dbid, i, &record, false)) || !record ||
          record->ExchangeString(false, L"FvrName", name) != S_OK)
        continue;
      if (IsPlainFileName(name)) groupByInput_[i] = name;
      else Log(2).Print("Favorites: input %d names no file of the favourites folder\n", i);
    }
  }
  if (!groupByInput_[inputIndex_].empty() &&
      SUCCEEDED(LoadGroup(FavoritesFolder() + groupByInput_[inputIndex_])))
    return S_OK;
  // Reached when the input names no group or its file does not open. The new group is empty, so
  // the profile gets its name only when AddFavorite puts the first favourite in.
  return CreateGroup(nullptr, nullptr);
}

}  // namespace ox
