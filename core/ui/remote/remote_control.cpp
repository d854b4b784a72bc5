/*
 * Reads remote definitions from package files, finds the one that fits a device, and answers key,
 * command, shortcut and menu lookups from it. RemoteDatabase loads the default package first, then
 * the folder's other packages with the default one as their parent, and picks among those that
 * matched. A load opens the package, finds a link for the device, reads the remote's details and
 * then fills the key maps, each step relying on the one before. Lookups try the object's own data
 * and then the parent's, so a package can leave strings, shortcuts and key maps to the default
 * one. Pointers handed out by the database must not be used after its next LoadAll or FreeAll.
 */
#include "core/ui/remote/remote_control.h"

#include <algorithm>
#include <map>

#include "core/settings/app_settings.h"
#include "core/skin/theme/skin_xml.h"
#include "core/util/wide.h"
#include "framework/handle/handle.h"
#include "framework/menu/menu.h"

namespace ox {
namespace {

std::wstring Trim(const std::wstring& text) { return ToWide(TrimBlanks(AsU16(text))); }

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  return EqualsNoCase(AsU16(a), AsU16(b));
}

// Without a separator the whole path is the name; a path that ends in one gives an empty name.
std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Each element at path of the document, in order, until visit returns false.
void ForEachElement(IXMLDOMDocument* document, const wchar_t* path,
                    const std::function<bool(IXMLDOMElement*)>& visit) {
  // The underlying walk is not cut short: once visit returns false, the remaining elements are
  // passed over without calling it.
  bool go = true;
  ForEachElementAtPath(document, path, [&](IXMLDOMElement* element) {
    if (go) go = visit(element);
  });
}

}  // namespace

// ---- Attributes and paths ---------------------------------------------------

HRESULT ReadAttribute(IXMLDOMNode* node, const wchar_t* name, std::wstring* out) {
  if (!node || !name || !out) return E_POINTER;
  ComPtr<IXMLDOMElement> element;
  // Nodes that are not elements, such as text or comments, have no attributes and fail here with
  // the query's error.
  HRESULT hr = RetainCom(node).QueryTo(IID_IXMLDOMElement, &element);
  if (FAILED(hr)) return hr;
  return GetStringAttribute(element.Get(), name, out);
}

HRESULT ReadIntAttribute(IXMLDOMNode* node, const wchar_t* name, int* out) {
  std::wstring text;
  HRESULT hr = ReadAttribute(node, name, &text);
  if (FAILED(hr)) return hr;
  // Text that is not a decimal number is an error, not 0, and out keeps its old value.
  std::optional<int> value = ParseDecimal(AsU16(text));
  if (!value) return E_FAIL;
  *out = *value;
  return S_OK;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  // An empty folder gives an empty path rather than a bare name, which would be looked up in the
  // current directory. Open then refuses it with E_INVALIDARG.
  if (folder.empty()) return {};
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

// Names only, without the folder; a folder that cannot be searched gives an empty list. Subfolders
// are not filtered out, so a caller must expect names that do not open as packages.
std::vector<std::wstring> ListRemoteFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(JoinPath(folder, L"*.*").c_str(), &data));
  if (!find) return names;
  do {
    // Drops the "." and ".." entries, and with them every other name that starts with a dot.
    if (data.cFileName[0] != L'.') names.emplace_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  // The search returns names in an order that depends on the file system. Sorting fixes the load
  // order, which matters because SelectBest settles equal match levels by position.
  std::stable_sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return LowerAscii(AsU16(a)) < LowerAscii(AsU16(b));
  });
  return names;
}

// ---- Opening and reading a package -----------------------------------------

void CRemoteControl::Reset() {
  // parent_ is left alone: it belongs to the object's place in the database, not to the package
  // that was open.
  document_.Reset();
  package_.Reset();
  type_.clear();
  brand_.clear();
  code_.clear();
  family_.clear();
  remoteId_.clear();
  packagePath_.clear();
  guid_.clear();
  displayName_.clear();
  layouts_.clear();
  isDefault_ = false;
  matchLevel_ = 0;
  commands_.clear();
  codeToName_.clear();
  nameToCode_.clear();
  shortcuts_.clear();
}

HRESULT CRemoteControl::Open(const wchar_t* path) {
  Reset();
  if (!path || !*path) return E_INVALIDARG;
  ComPtr<IVXCabinet> package;
  const std::wstring password = GetBuiltInSecret(BuiltInSecret::kPackagePassword);
  HRESULT hr = OpenCabinet(path, &package, GENERIC_READ, CabinetSniff, password.c_str(), 0, 0, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument> document;
  hr = CreateXmlDocument(&document);
  if (FAILED(hr)) return hr;
  hr = LoadXmlFromCabinet(kRemoteEntryName, package.Get(), document.Get());
  if (FAILED(hr)) return hr;
  // The members are set only after both the package and its document have loaded, so a non-null
  // document_ means a completely opened package. The other methods test just that.
  package_ = std::move(package);
  document_ = std::move(document);
  return S_OK;
}

// S_OK means loaded, S_FALSE that the package opened but has no link for this device. S_FALSE
// passes SUCCEEDED, so callers compare with S_OK. Whatever the outcome, the previous contents are
// gone, and after anything but S_OK the object is empty. The arguments are references read after
// Open has reset the object, so they must not refer to its own fields.
HRESULT CRemoteControl::Load(const wchar_t* path, const std::wstring& family,
                             const std::wstring& type, const std::wstring& brand,
                             const std::wstring& code) {
  HRESULT hr = Open(path);
  if (FAILED(hr)) return hr;
  std::wstring remote;
  int level = FindLink(type, brand, code, L"remote", &remote);
  if (level == 0) {
    Reset();
    return S_FALSE;
  }
  // LoadRemoteInfo searches by remoteId_, so this has to be set first.
  remoteId_ = remote;
  hr = LoadRemoteInfo();
  if (FAILED(hr)) {
    Reset();
    return hr;
  }
  packagePath_ = path;
  type_ = type;
  brand_ = brand;
  family_ = family;
  code_ = code;
  matchLevel_ = level;
  isDefault_ = SameNoCase(FileNamePart(packagePath_), kDefaultRemotePackage);
  // Comes last because it builds its keys from type_, brand_, code_ and family_. Its result is not
  // checked: a remote without key maps still counts as loaded.
  LoadKeyMaps();
  return S_OK;
}

// Finds the first element at path whose keyAttribute equals keyValue, case included, and returns
// its resultAttribute. If nothing matches, or the matching element lacks that attribute, the
// fallback is asked once; it gets no fallback of its own, so the search goes at most one level up.
HRESULT CRemoteControl::FindAttribute(const wchar_t* path, const wchar_t* keyAttribute,
                                      const std::wstring& keyValue, const wchar_t* resultAttribute,
                                      std::wstring* out, const CRemoteControl* fallback) const {
  if (!document_) return E_NOINTERFACE;
  // Stays E_FAIL when no element matches.
  HRESULT hr = E_FAIL;
  ForEachElement(document_.Get(), path, [&](IXMLDOMElement* element) {
    std::wstring key;
    if (FAILED(GetStringAttribute(element, keyAttribute, &key)) || key != keyValue) return true;
    hr = GetStringAttribute(element, resultAttribute, out);
    return false;  // the first match answers
  });
  if (FAILED(hr) && fallback)
    return fallback->FindAttribute(path, keyAttribute, keyValue, resultAttribute, out, nullptr);
  return hr;
}

// Tries the device's keys in the order DeviceKeys lists them and returns the level of the first
// whose link has the attribute; 0 means no link. The parent is not asked, since a link names a
// remote within its own package.
int CRemoteControl::FindLink(const std::wstring& type, const std::wstring& brand,
                             const std::wstring& code, const wchar_t* attribute,
                             std::wstring* out) const {
  for (const DeviceKey& key : DeviceKeys(AsU16(type), AsU16(brand), AsU16(code)))
    if (SUCCEEDED(FindAttribute(kRemoteLinkPath, L"k", ToWide(key.key), attribute, out, nullptr)))
      return key.level;
  return 0;
}

HRESULT CRemoteControl::LoadRemoteInfo() {
  if (!document_) return E_NOINTERFACE;
  ComPtr<IXMLDOMElement> remote;
  ForEachElement(document_.Get(), kRemotePath, [&](IXMLDOMElement* element) {
    std::wstring id;
    if (FAILED(GetStringAttribute(element, L"id", &id)) || id != remoteId_) return true;
    remote = RetainCom(element);
    return false;
  });
  if (!remote) return E_FAIL;
  std::wstring guid;
  HRESULT hr = GetStringAttribute(remote.Get(), L"guid", &guid);
  if (FAILED(hr)) return hr;
  guid_ = guid;
  // ListRemotes calls this repeatedly on one object, so the layouts of the previous remote must go
  // first.
  layouts_.clear();
  ForEachChildElement(remote.Get(), [&](IXMLDOMElement* child) {
    std::wstring text = Trim(ElementText(child));
    // Joins the children with semicolons: two children r.1 and r.2 give "r.1;r.2". Blank children
    // are dropped, but an empty entry inside one child's text, as in "r.1 ; ; r.big", is kept.
    if (!text.empty()) layouts_ += (layouts_.empty() ? L"" : L";") + text;
    return true;
  });
  // A remote that lists no layout has nothing to show and counts as unreadable.
  if (layouts_.empty()) return E_FAIL;
  std::wstring name;
  if (SUCCEEDED(GetStringAttribute(remote.Get(), L"name", &name)) && !name.empty()) {
    std::wstring value;
    // The name may be the key of a string in this package or its parent; if no such string exists,
    // the attribute's own text is shown.
    if (SUCCEEDED(GetString(name, &value))) name = value;
    displayName_ = name;
  } else {
    displayName_ = guid_;
  }
  return S_OK;
}

// Appends the remotes this package links to and returns how many were added. The object serves as
// scratch space: its former contents are lost, and afterwards it holds details of the last remote
// tried, so use a separate instance rather than a loaded one.
int CRemoteControl::ListRemotes(const wchar_t* path, std::vector<SRemoteInfo>* list) {
  // Open also rejects a null path, which the string conversion in the next line could not take.
  if (FAILED(Open(path))) return 0;
  const bool isDefault = SameNoCase(FileNamePart(path), kDefaultRemotePackage);
  std::vector<std::pair<std::wstring, std::wstring>> links;
  ForEachElement(document_.Get(), kRemoteLinkPath, [&](IXMLDOMElement* link) {
    std::wstring k, remote;
    if (SUCCEEDED(GetStringAttribute(link, L"k", &k)) &&
        SUCCEEDED(GetStringAttribute(link, L"remote", &remote)) &&
        (!isDefault || SameNoCase(remote, kSimulatorRemoteId)))
      links.emplace_back(k, remote);
    return true;
  });
  int added = 0;
  for (const auto& [k, remote] : links) {
    remoteId_ = remote;
    if (FAILED(LoadRemoteInfo())) continue;
    // Several links can lead to the same remote, and list may already hold entries from other
    // packages. The first entry of a guid stays, with the key of its link.
    if (std::any_of(list->begin(), list->end(), [&](const SRemoteInfo& i) { return i.guid == guid_; }))
      continue;
    list->push_back({guid_, displayName_, k});
    ++added;
  }
  return added;
}

// ---- Lookups ---------------------------------------------------------------

BOOL CRemoteControl::GetKeyCode(const std::wstring& command, BYTE* code) const {
  if (auto it = nameToCode_.find(command); it != nameToCode_.end()) {
    *code = it->second;
    return TRUE;
  }
  return parent_ && parent_->GetKeyCode(command, code);
}

BOOL CRemoteControl::GetCommandForCode(BYTE code, std::wstring* command) const {
  if (auto it = codeToName_.find(code); it != codeToName_.end()) {
    *command = it->second;
    return TRUE;
  }
  return parent_ && parent_->GetCommandForCode(code, command);
}

BOOL CRemoteControl::GetCommandInfo(const std::wstring& command, SCmdInfo* info) const {
  if (auto it = commands_.find(command); it != commands_.end()) {
    *info = it->second;
    return TRUE;
  }
  return parent_ && parent_->GetCommandInfo(command, info);
}

BOOL CRemoteControl::FindShortcut(bool exact, const std::wstring& key, int modifiers,
                                  std::wstring* command) const {
  // The ox:: is needed: inside the class the plain name means this method, which hides the free
  // function.
  if (std::optional<std::u16string> found = ox::FindShortcut(shortcuts_, exact, AsU16(key), modifiers)) {
    *command = ToWide(*found);
    return TRUE;
  }
  return parent_ && parent_->FindShortcut(exact, key, modifiers, command);
}

HRESULT CRemoteControl::GetString(const std::wstring& command, std::wstring* value) const {
  return FindAttribute(kRemoteStringPath, L"cmd", command, L"value", value, parent_);
}

HRESULT CRemoteControl::ReadCommandInfo(const std::wstring& command, SCmdInfo* info) const {
  if (command.empty()) return E_INVALIDARG;
  std::wstring value;
  HRESULT hr = GetString(command, &value);
  if (FAILED(hr)) return hr;
  if (value.empty()) return E_FAIL;
  CommandText text = SplitCommandText(AsU16(value));
  info->name = ToWide(text.name);
  info->category = ToWide(text.category);
  info->keys.clear();
  // Shortcuts are optional, so the result is ignored and keys, cleared just above, is empty for a
  // command that has none.
  FindAttribute(kRemoteShortcutPath, L"cmd", command, L"keys", &info->keys, parent_);
  return S_OK;
}

// ---- Key maps and shortcuts ------------------------------------------------

HRESULT CRemoteControl::LoadKeyMaps() {
  std::vector<DeviceKey> keys = DeviceKeys(AsU16(type_), AsU16(brand_), AsU16(code_));
  auto load = [this](const wchar_t* key) {
    LoadKeyMap(key, this);
    // The parent reads its own document but fills this object's tables.
    if (parent_) parent_->LoadKeyMap(key, this);
  };
  for (const DeviceKey& key : keys) load(ToWide(key.key).c_str());
  load(nullptr);
  return S_OK;
}

// Reads the key map this package links to deviceKey, or the Global one for null, into target.
// Target can be a child of this object; names and shortcuts are still read from this package and
// its parent.
HRESULT CRemoteControl::LoadKeyMap(const wchar_t* deviceKey, CRemoteControl* target) {
  if (!document_ || !target) return E_NOINTERFACE;
  std::wstring name = L"Global";
  if (deviceKey) {
    HRESULT hr = FindAttribute(kRemoteLinkPath, L"k", deviceKey, L"keymap", &name, nullptr);
    if (FAILED(hr)) return hr;
  }
  // With family "UEI" the general map is "Global.UEI". The family is that of the package being
  // read, so a parent has to be loaded before its children.
  const std::wstring id = name + L"." + family_;
  std::vector<ComPtr<IXMLDOMElement>> maps;
  ForEachElement(document_.Get(), kRemoteKeyMapPath, [&](IXMLDOMElement* keyMap) {
    std::wstring mapId;
    if (SUCCEEDED(GetStringAttribute(keyMap, L"id", &mapId)) && mapId == id)
      ForEachChildElement(keyMap, [&](IXMLDOMElement* map) {
        if (ElementName(map) == L"Map") maps.push_back(RetainCom(map));
        return true;
      });
    return true;
  });
  for (const ComPtr<IXMLDOMElement>& map : maps) {
    std::wstring keyText, command;
    if (FAILED(GetStringAttribute(map.Get(), L"key", &keyText))) continue;
    std::optional<uint8_t> code = ParseKeyCode(AsU16(keyText));
    // Keeps the mapping an earlier, preferred map has set. The code is claimed only further down,
    // so an entry without a usable command text leaves it free for a later map.
    if (!code || target->codeToName_.count(*code)) continue;
    if (FAILED(GetStringAttribute(map.Get(), L"cmd", &command))) continue;
    SCmdInfo info;
    if (FAILED(ReadCommandInfo(command, &info))) continue;
    target->commands_[command] = info;
    target->codeToName_[*code] = command;
    nameToCode_[command] = *code;
    if (!info.keys.empty()) target->AddShortcuts(command, info.keys);
  }
  return S_OK;
}

void CRemoteControl::AddShortcuts(const std::wstring& command, const std::wstring& keys) {
  ox::AddShortcuts(shortcuts_, AsU16(command), AsU16(keys));
}

std::vector<BYTE> CRemoteControl::DialKeys(const std::wstring& text, bool enterFlag) const {
  // Captures nothing; the object reaches it through the context pointer passed as the last
  // argument of DialKeyCodes.
  auto codeOf = [](const void* self, std::u16string_view command) -> std::optional<uint8_t> {
    BYTE code = 0;
    if (!static_cast<const CRemoteControl*>(self)->GetKeyCode(ToWide(command), &code))
      return std::nullopt;
    return code;
  };
  return DialKeyCodes(AsU16(text), enterFlag, codeOf, this);
}

// FALSE for messages other than the three key messages and for keys without a name. GetKeyState
// reports the keyboard as of the last message taken from the queue, so call this while msg is
// being handled.
BOOL KeyNameFromMessage(const MSG& msg, RemoteShortcut* out) {
  KeyMessageKind kind;
  switch (msg.message) {
    case WM_KEYDOWN: kind = KeyMessageKind::kKeyDown; break;
    case WM_SYSKEYDOWN: kind = KeyMessageKind::kSysKeyDown; break;
    case WM_CHAR: kind = KeyMessageKind::kChar; break;
    default: return FALSE;
  }
  // The low bit is the toggle state; the modifier tests below use the sign, which is set while a
  // key is held down.
  const bool numLock = (GetKeyState(VK_NUMLOCK) & 1) != 0;
  std::u16string name = RemoteKeyName(static_cast<uint32_t>(msg.wParam), kind, numLock);
  if (name.empty()) return FALSE;
  int modifiers = 0;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kShortcutAlt;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kShortcutCtrl;
  // A character already reflects Shift, so reporting it again for WM_CHAR would keep the character
  // from matching its shortcut.
  if (kind != KeyMessageKind::kChar && GetKeyState(VK_SHIFT) < 0) modifiers |= kShortcutShift;
  out->key = std::move(name);
  out->modifiers = modifiers;
  return TRUE;
}

BOOL CRemoteControl::TranslateKey(const MSG& msg, std::wstring* command) const {
  RemoteShortcut pressed;
  if (!KeyNameFromMessage(msg, &pressed)) return FALSE;
  return FindShortcut(true, ToWide(pressed.key), pressed.modifiers, command);
}

// ---- The command menu ------------------------------------------------------

BOOL CRemoteControl::BuildCommandMenu(IMapCommand* mapper, const BYTE* keyFlags, int count,
                                      bool withShortcuts, IRemoteCommandTranslator* translator,
                                      CMenu* menu) const {
  if (!document_ || count <= 0 || !keyFlags || !mapper || !menu) return FALSE;
  CMenu top;
  if (!top.CreatePopupMenu()) return FALSE;
  std::map<std::wstring, HMENU> categories;
  UINT subMenus = 0;
  // Key codes are one byte, so flags past 255 could not be told apart after the cast.
  for (int i = 0; i < count && i < 256; ++i) {
    if (!keyFlags[i]) continue;
    std::wstring command;
    SCmdInfo info;
    if (!GetCommandForCode(static_cast<BYTE>(i), &command) || !GetCommandInfo(command, &info))
      continue;
    if (translator) translator->GetRemoteCommandText(command, &info.name, &info.category);
    if (info.name.empty()) continue;
    // The mapper supplies the menu id; a command it gives 0 could not be sent and is left out.
    UINT id = mapper->MapCommand(command);
    if (!id) continue;
    std::wstring text = info.name;
    if (withShortcuts && !info.keys.empty()) text += L"\t" + info.keys;
    std::vector<std::u16string> names = SplitList(AsU16(info.category), u',');
    if (names.empty()) {
      top.AppendMenu(MF_STRING, id, text.c_str());
      continue;
    }
    // A command with several categories appears in each of their submenus under the same id.
    for (const std::u16string& name : names) {
      std::wstring category = ToWide(name);
      // A reference into the map, so creating the submenu also records it. While it is null, the
      // next command of that category tries again.
      HMENU& sub = categories[category];
      if (!sub) {
        CMenu created;
        if (!created.CreatePopupMenu()) continue;
        sub = created.m_hMenu;
        // Inserting at the count of submenus so far puts each new one after the earlier ones and
        // before the plain commands, in order of first use.
        if (!top.InsertMenu(subMenus, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                            category.c_str())) {
          sub = nullptr;
          continue;  // created destroys it
        }
        created.Detach();  // the top menu owns it now
        ++subMenus;
      }
      AppendMenuW(sub, MF_STRING, id, text.c_str());
    }
  }
  const int items = top.GetMenuItemCount();
  if (items <= 0) return FALSE;
  // The separator is added only when both kinds exist: with 2 submenus and 3 plain commands, items
  // is 5 and it goes in at position 2.
  if (subMenus > 0 && items > static_cast<int>(subMenus))
    top.InsertMenu(subMenus, MF_BYPOSITION | MF_SEPARATOR);
  menu->Attach(top.Detach());
  return TRUE;
}

// ---- The definitions of an input -------------------------------------------

BOOL RemoteDatabase::LoadAll(const std::wstring& folder, const std::wstring& family,
                             const std::wstring& type, const std::wstring& brand,
                             const std::wstring& code) {
  FreeAll();
  // The default package must match the device as well: S_FALSE from Load ends here too, and the
  // other packages are not tried.
  if (root_.Load(JoinPath(folder, kDefaultRemotePackage).c_str(), family, type, brand, code) != S_OK)
    return FALSE;
  // The default remote is always entry 0; SelectBest relies on that.
  list_.push_back(&root_);
  for (const std::wstring& name : ListRemoteFolder(folder)) {
    if (SameNoCase(name, kDefaultRemotePackage)) continue;
    auto remote = std::make_unique<CRemoteControl>(&root_);
    // A file that does not open as a package, or has no link for the device, is skipped without
    // failing the whole load.
    if (remote->Load(JoinPath(folder, name).c_str(), family, type, brand, code) != S_OK) continue;
    list_.push_back(remote.get());
    owned_.push_back(std::move(remote));
  }
  return !list_.empty();
}

// A known guid decides; one that is not in the list falls through to the best match.
BOOL RemoteDatabase::SelectBest(const wchar_t* guid, CRemoteControl** out) const {
  if (!root_.document()) return FALSE;
  if (guid && *guid)
    for (CRemoteControl* remote : list_)
      if (remote->guid() == guid) {
        *out = remote;
        return TRUE;
      }
  CRemoteControl* best = nullptr;
  // Starts at 1 so that the default remote is used only when nothing else matched. With >= the
  // later of two equals wins: levels 2, 3, 3 select the last one.
  for (size_t i = 1; i < list_.size(); ++i)
    if (!best || list_[i]->matchLevel() >= best->matchLevel()) best = list_[i];
  *out = best ? best : list_.empty() ? nullptr : list_[0];
  return *out != nullptr;
}

BOOL RemoteDatabase::GetAt(int index, CRemoteControl** out) const {
  if (index < 0 || index >= GetCount()) return FALSE;
  *out = list_[static_cast<size_t>(index)];
  return TRUE;
}

void RemoteDatabase::FreeAll() {
  // The raw pointers go before the objects they point to. root_ keeps its contents until the next
  // LoadAll, but is no longer listed.
  current = nullptr;
  list_.clear();
  owned_.clear();
}

}  // namespace ox
