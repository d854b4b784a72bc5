// Remote-control packages in every storage form: which definition fits a
// device, key maps with parent fallback, command texts, shortcuts, the
// command menu and the simulator list; packages whose values try to change
// a lookup; and the program's own packages as the build makes them.
#include "core/ui/remote/remote_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/skin/testing/skin_test_fixture.h"
#include "core/box/box_config.h"
#include "core/box/profile_store.h"
#include "core/lang/res_db.h"
#include "core/ui/remote/remote_selection.h"
#include "tests/support/test_support.h"
#include "framework/menu/menu.h"

namespace ox {
namespace {

using skintest::PackageKind;
using skintest::SkinPackageBuilder;
using skintest::Widen;

constexpr char kGuidDefault[] = "{00000000-0000-0000-0000-0000000000D0}";

std::string RemoteXml(const std::string& remotes, const std::string& links,
                      const std::string& rest = "") {
  return "<?xml version=\"1.0\"?><RemoteDB><Remotes>" + remotes + "</Remotes><Links>" + links +
         "</Links>" + rest + "</RemoteDB>";
}
std::string Remote(const std::string& id, const std::string& guid, const std::string& name,
                   const std::string& layouts = "<L>layout.a</L>") {
  return "<Remote id=\"" + id + "\" guid=\"" + guid + "\"" +
         (name.empty() ? "" : " name=\"" + name + "\"") + ">" + layouts + "</Remote>";
}
std::string Link(const std::string& k, const std::string& remote, const std::string& keymap = "Global") {
  return "<Link k=\"" + k + "\" remote=\"" + remote + "\" keymap=\"" + keymap + "\"/>";
}

// Default.tqr of the tests: links for CABLEBOX, TV and two to VXTEST (one
// guid); a Global key map of both families with a code that does not fit a
// byte; command texts and shortcuts.
std::string DefaultXml() {
  return RemoteXml(
      Remote("DEFAULT", kGuidDefault, "id.remote.name", "<A> layout.d1 </A><B/><C>layout.d2</C>") +
          Remote("VXTEST", "{T}", "id.none"),
      Link("CABLEBOX", "DEFAULT") + Link("TV", "DEFAULT") + Link("VXTEST", "VXTEST") +
          Link("VXTEST.B", "vxtest") + Link("PVR.CABLEBOX", "DEFAULT") + Link("PVR", "MISSING"),
      "<KeyMaps><KeyMap id=\"Global.UEI\">"
      "<Map key=\"20\" cmd=\"id.default.twenty\"/><Map key=\"21\" cmd=\"id.shared\"/>"
      "<Map key=\"300\" cmd=\"id.wrapped\"/><Map key=\"-3\" cmd=\"id.wrapped\"/>"
      "<Map key=\"x\" cmd=\"id.wrapped\"/><Map key=\"22\" cmd=\"id.nostring\"/>"
      "<Map key=\"23\"/><Map key=\"24\" cmd=\"id.both\"/><Map key=\"25\" cmd=\"id.plain\"/>"
      "</KeyMap><KeyMap id=\"Global.ZILOG\"><Map key=\"30\" cmd=\"id.shared\"/></KeyMap></KeyMaps>"
      "<Strings><String cmd=\"id.remote.name\" value=\"Default remote;with category\"/>"
      "<String cmd=\"id.default.twenty\" value=\"Twenty;Numbers\"/>"
      "<String cmd=\"id.shared\" value=\" Shared ; Numbers , Extra \"/>"
      "<String cmd=\"id.wrapped\" value=\"Wrapped\"/>"
      "<String cmd=\"id.both\" value=\"Both;Extra\"/>"
      "<String cmd=\"id.plain\" value=\"Plain\"/>"
      "<String cmd=\"id.child.twenty\" value=\"Child twenty\"/></Strings>"
      "<Shortcuts><Shortcut cmd=\"id.shared\" keys=\"Ctrl + Shift + P, +, +x, meta+q\"/>"
      "<Shortcut cmd=\"id.plain\" keys=\"ctrl+p\"/></Shortcuts>");
}

struct DevicePackage {
  std::wstring file;
  std::string xml;
};

// The device packages, named so that their order by name is the order
// below (the folder is read in name order).
std::vector<DevicePackage> DevicePackages() {
  return {
      {L"a_full.tqr",
       RemoteXml(Remote("FULL", "{F}", "Full remote"), Link("CABLEBOX.B.C0123", "FULL", "fullmap"),
                 "<KeyMaps><KeyMap id=\"fullmap.UEI\"><Map key=\"20\" cmd=\"id.child.twenty\"/>"
                 "</KeyMap></KeyMaps>")},
      {L"b_type.tqr", RemoteXml(Remote("TYPE", "{T1}", ""), Link("CABLEBOX", "TYPE"),
                                "<Strings><String cmd=\"id.shared\" value=\"Common;Numbers\"/>"
                                "<String cmd=\"id.remote.name\" value=\"not exported\"/>"
                                "<String cmd=\"id.empty\" value=\"\"/></Strings>")},
      {L"c_type2.tqr", RemoteXml(Remote("TYPE2", "{T2}", ""), Link("CABLEBOX", "TYPE2"))},
      {L"d_nolayout.tqr",
       RemoteXml(Remote("NOLAYOUT", "{N}", "", "<L>  </L>"), Link("CABLEBOX.B.C0123", "NOLAYOUT"))},
      {L"e_brand.tqr", RemoteXml(Remote("BRAND", "{B}", ""), Link("CABLEBOX.B", "BRAND"))},
      {L"f_code.tqr", RemoteXml(Remote("CODE", "{C}", ""), Link("CABLEBOX.*.C0123", "CODE"))},
      // Attributes built to change a spliced query: a link whose key would
      // match every brand, a remote whose id matches every id.
      {L"g_hostile.tqr",
       RemoteXml(Remote("&quot; or &quot;1&quot;=&quot;1", "{H}", ""),
                 Link("CABLEBOX.Q", "&quot; or &quot;1&quot;=&quot;1"))},
      {L".hidden.tqr", RemoteXml(Remote("HIDDEN", "{X}", ""), Link("CABLEBOX", "HIDDEN"))},
      {L"not_a_package.txt", ""},
  };
}

class RemotePackageTest : public skintest::SkinTestFixture {
 protected:
  // The Remote folder with every package in one storage form.
  std::wstring WriteFolder(PackageKind kind) {
    const std::wstring name = std::wstring(L"Remote_") + skintest::PackageKindName(kind);
    const std::wstring folder = dir_ + L"\\" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    Write(SkinPackageBuilder().Entry("Remote.xml", DefaultXml()), kind, name + L"\\Default.tqr");
    for (const DevicePackage& p : DevicePackages()) {
      if (p.xml.empty()) {
        HANDLE f = CreateFileW((folder + L"\\" + p.file).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        CloseHandle(f);
        continue;
      }
      Write(SkinPackageBuilder().Entry("Remote.xml", p.xml), kind, name + L"\\" + p.file);
    }
    return folder;
  }
};

constexpr PackageKind kRemoteKinds[] = {PackageKind::kFolder, PackageKind::kZip,
                                        PackageKind::kStorage};

TEST_F(RemotePackageTest, TheBestLinkWinsInEveryStorageForm) {
  struct Case {
    const wchar_t *type, *brand, *code;
    const wchar_t* guid;  // asked for; null: the stored choice is absent
    const wchar_t* chosen;
    int level;
    int count;
  } cases[] = {
      {L"CABLEBOX", L"B", L"C0123", nullptr, L"{F}", 4, 6},
      {L"CABLEBOX", L"B", L"", nullptr, L"{B}", 3, 4},        // brand, then the type
      {L"CABLEBOX", L"", L"C0123", nullptr, L"{C}", 2, 4},    // type.*.code
      {L"CABLEBOX", L"Z", L"", nullptr, L"{T2}", 1, 3},       // a tie: the later name
      {L"CABLEBOX", L"B", L"C0123", L"{T1}", L"{T1}", 1, 6},  // the stored choice
      {L"CABLEBOX", L"B", L"C0123", L"{gone}", L"{F}", 4, 6}, // no longer installed
      {L"TV", L"", L"", nullptr, L"", 0, 1},                  // only the root: the root
      // Values that would rewrite a spliced query find nothing of theirs.
      {L"CABLEBOX", L"Z\" or @k=\"CABLEBOX.*.C0123", L"", nullptr, L"{T2}", 1, 3},
      {L"TV", L"X\"]|//Link[@k=\"TV", L"", nullptr, L"", 0, 1},
  };
  for (PackageKind kind : kRemoteKinds) {
    const std::wstring folder = WriteFolder(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << skintest::PackageKindName(kind) << " " << c.type << "."
                                      << c.brand << "." << c.code);
      RemoteDatabase db;
      ASSERT_TRUE(db.LoadAll(folder, L"UEI", c.type, c.brand, c.code));
      EXPECT_EQ(db.GetCount(), c.count);
      CRemoteControl* chosen = nullptr;
      ASSERT_TRUE(db.SelectBest(c.guid, &chosen));
      EXPECT_EQ(chosen->guid(), *c.chosen ? std::wstring(c.chosen) : std::wstring(Widen(kGuidDefault)));
      EXPECT_EQ(chosen->matchLevel(), c.level ? c.level : 1);
      EXPECT_EQ(chosen->isDefault(), !*c.chosen);
      CRemoteControl* first = nullptr;
      EXPECT_TRUE(db.GetAt(0, &first));
      EXPECT_EQ(first, &db.root());
      EXPECT_FALSE(db.GetAt(db.GetCount(), &first));
    }
    // A device "Default.tqr" does not link, and one without Default.tqr:
    // nothing at all.
    RemoteDatabase db;
    EXPECT_FALSE(db.LoadAll(folder, L"UEI", L"SATBOX", L"", L""));
    CRemoteControl* none = nullptr;
    EXPECT_FALSE(db.SelectBest(nullptr, &none));
    EXPECT_FALSE(db.LoadAll(dir_ + L"\\nowhere", L"UEI", L"CABLEBOX", L"", L""));
  }
}

TEST_F(RemotePackageTest, RemoteTextsAndLayouts) {
  const std::wstring folder = WriteFolder(PackageKind::kZip);
  RemoteDatabase db;
  ASSERT_TRUE(db.LoadAll(folder, L"UEI", L"CABLEBOX", L"B", L"C0123"));
  // A name with a Strings entry shows the entry's whole value; a name
  // without one as it is; none: the guid. Empty layout children are left
  // out, the others trimmed.
  EXPECT_EQ(db.root().displayName(), L"Default remote;with category");
  EXPECT_EQ(db.root().layouts(), L"layout.d1;layout.d2");
  CRemoteControl* r = nullptr;
  ASSERT_TRUE(db.SelectBest(L"{F}", &r));
  EXPECT_EQ(r->displayName(), L"Full remote");
  ASSERT_TRUE(db.SelectBest(L"{T1}", &r));
  EXPECT_EQ(r->displayName(), L"{T1}");
  EXPECT_EQ(r->packagePath(), folder + L"\\b_type.tqr");

  // A lookup of an absent attribute leaves the value as it was.
  std::wstring value = L"kept";
  EXPECT_TRUE(FAILED(db.root().FindAttribute(kRemoteLinkPath, L"k", L"TV", L"none", &value, nullptr)));
  EXPECT_EQ(value, L"kept");
  CRemoteControl empty;
  EXPECT_EQ(empty.FindAttribute(kRemoteLinkPath, L"k", L"TV", L"remote", &value, nullptr),
            E_NOINTERFACE);
  EXPECT_EQ(empty.FindLink(L"TV", L"", L"", L"remote", &value), 0);
  EXPECT_EQ(db.root().FindLink(L"", L"B", L"C", L"remote", &value), 0);
}

TEST_F(RemotePackageTest, KeyMapsCommandsAndShortcuts) {
  const std::wstring folder = WriteFolder(PackageKind::kStorage);
  RemoteDatabase db;
  ASSERT_TRUE(db.LoadAll(folder, L"UEI", L"CABLEBOX", L"B", L"C0123"));
  CRemoteControl* full = nullptr;
  ASSERT_TRUE(db.SelectBest(nullptr, &full));
  ASSERT_EQ(full->guid(), L"{F}");
  std::wstring command;
  BYTE code = 0;
  // The child's map names code 20; the default's command for 20 still has
  // its code through the parent.
  EXPECT_TRUE(full->GetCommandForCode(20, &command));
  EXPECT_EQ(command, L"id.child.twenty");
  EXPECT_TRUE(full->GetKeyCode(L"id.default.twenty", &code));
  EXPECT_EQ(code, 20);
  EXPECT_TRUE(full->GetKeyCode(L"id.shared", &code));
  EXPECT_EQ(code, 21);
  // Codes outside 0 to 254 are skipped, never taken modulo 256 (300 would
  // be 44); maps without a command or a String, and the other family's.
  EXPECT_FALSE(full->GetCommandForCode(44, &command));
  EXPECT_FALSE(full->GetKeyCode(L"id.wrapped", &code));
  EXPECT_FALSE(full->GetCommandForCode(22, &command));
  EXPECT_FALSE(full->GetCommandForCode(23, &command));
  EXPECT_FALSE(full->GetCommandForCode(30, &command));

  CRemoteControl::SCmdInfo info;
  ASSERT_TRUE(full->GetCommandInfo(L"id.shared", &info));
  EXPECT_EQ(info.name, L"Shared");
  EXPECT_EQ(info.category, L"Numbers , Extra");
  EXPECT_EQ(info.keys, L"Ctrl + Shift + P, +, +x, meta+q");
  EXPECT_EQ(full->ReadCommandInfo(L"", &info), E_INVALIDARG);
  EXPECT_TRUE(FAILED(full->ReadCommandInfo(L"id.nostring", &info)));

  // The shortcuts went to the definition being loaded; invalid items
  // ("+x", "meta+q") were left out; the lone "+" stays.
  EXPECT_TRUE(full->FindShortcut(true, L"p", kShortcutCtrl | kShortcutShift, &command));
  EXPECT_EQ(command, L"id.shared");
  EXPECT_TRUE(full->FindShortcut(true, L"p", kShortcutCtrl, &command));
  EXPECT_EQ(command, L"id.plain");
  EXPECT_TRUE(full->FindShortcut(true, L"+", 0, &command));
  EXPECT_FALSE(full->FindShortcut(true, L"x", 0, &command));
  EXPECT_FALSE(full->FindShortcut(true, L"q", kShortcutAlt, &command));
  EXPECT_FALSE(full->FindShortcut(true, L"p", kShortcutAlt | kShortcutCtrl, &command));
  EXPECT_TRUE(full->FindShortcut(false, L"p", kShortcutAlt | kShortcutCtrl, &command));
  EXPECT_EQ(command, L"id.plain");

  // The key message's name and the modifiers held.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  BYTE held[256];
  memcpy(held, keys, sizeof held);
  held[VK_CONTROL] = held[VK_SHIFT] = 0x80;
  held[VK_MENU] = 0;
  SetKeyboardState(held);
  MSG msg = {nullptr, WM_KEYDOWN, 'P', 0};
  EXPECT_TRUE(full->TranslateKey(msg, &command));
  EXPECT_EQ(command, L"id.shared");
  msg.message = WM_CHAR;  // Shift does not count for a typed character
  msg.wParam = 'p';
  EXPECT_TRUE(full->TranslateKey(msg, &command));
  EXPECT_EQ(command, L"id.plain");
  SetKeyboardState(keys);
}

class RecordingMapper : public CRemoteControl::IMapCommand {
 public:
  UINT MapCommand(const std::wstring& command) override {
    if (command == L"id.plain") return 0;  // no id: left out
    auto [it, added] = ids.emplace(command, 1000 + static_cast<UINT>(ids.size()));
    return it->second;
  }
  std::map<std::wstring, UINT> ids;
};

std::vector<std::wstring> MenuTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
    HMENU sub = GetSubMenu(menu, i);
    std::wstring item = text[0] ? text : L"-";
    if (sub)
      for (const std::wstring& t : MenuTexts(sub)) item += L" [" + t + L"]";
    texts.push_back(item);
  }
  return texts;
}

TEST_F(RemotePackageTest, TheCommandMenuByCategory) {
  const std::wstring folder = WriteFolder(PackageKind::kFolder);
  RemoteDatabase db;
  ASSERT_TRUE(db.LoadAll(folder, L"UEI", L"CABLEBOX", L"B", L"C0123"));
  CRemoteControl* full = nullptr;
  ASSERT_TRUE(db.SelectBest(nullptr, &full));
  BYTE flags[255] = {};
  for (int code : {20, 21, 24, 25}) flags[code] = 1;
  RecordingMapper mapper;
  CMenu menu;
  ASSERT_TRUE(full->BuildCommandMenu(&mapper, flags, 255, true, nullptr, &menu));
  // Sub-menus first in the order their categories were met, an item with
  // two categories in both; then, after a separator, the items without one
  // ("id.plain" has no id: left out).
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::wstring>{
                                 L"Numbers [Shared\tCtrl + Shift + P, +, +x, meta+q]",
                                 L"Extra [Shared\tCtrl + Shift + P, +, +x, meta+q] [Both]", L"-",
                                 L"Child twenty"}));
  // A code the box cannot send is left out.
  flags[21] = 0;
  CMenu second;
  ASSERT_TRUE(full->BuildCommandMenu(&mapper, flags, 255, false, nullptr, &second));
  EXPECT_EQ(MenuTexts(second), (std::vector<std::wstring>{L"Extra [Both]", L"-", L"Child twenty"}));
  // The user's language renames and refiles a command.
  const std::wstring language = dir_ + L"\\German.rdb";
  test::WriteWholeFile(language, "[Main]\r\nResDBVersion=1\r\n[remote.translate]\r\n"
                                 "id.both.name=Beide\r\nid.child.twenty.category=Zahlen\r\n");
  CResDB db2;
  ASSERT_TRUE(db2.Open(language.c_str()));
  CLanguageCommandTexts german(db2);
  CMenu translated;
  ASSERT_TRUE(full->BuildCommandMenu(&mapper, flags, 255, false, &german, &translated));
  EXPECT_EQ(MenuTexts(translated), (std::vector<std::wstring>{L"Zahlen [Child twenty]", L"Extra [Beide]"}));
  BYTE none[255] = {};
  CMenu empty;
  EXPECT_FALSE(full->BuildCommandMenu(&mapper, none, 255, true, nullptr, &empty));
  EXPECT_EQ(empty.m_hMenu, nullptr);
}

TEST_F(RemotePackageTest, TheSimulatorList) {
  const std::wstring folder = WriteFolder(PackageKind::kZip);
  std::vector<SRemoteInfo> list;
  for (const std::wstring& name : ListRemoteFolder(folder)) {
    CRemoteControl remote;
    remote.ListRemotes(JoinPath(folder, name).c_str(), &list);
  }
  std::vector<std::wstring> seen;
  for (const SRemoteInfo& i : list) seen.push_back(i.guid + L"=" + i.linkKey + L"=" + i.name);
  // Default.tqr gives only its VXTEST links, the guid once; a package
  // without layouts and a hidden one give nothing.
  EXPECT_EQ(seen, (std::vector<std::wstring>{
                      L"{F}=CABLEBOX.B.C0123=Full remote", L"{T1}=CABLEBOX={T1}",
                      L"{T2}=CABLEBOX={T2}", L"{T}=VXTEST=id.none", L"{B}=CABLEBOX.B={B}",
                      L"{C}=CABLEBOX.*.C0123={C}",
                      L"{H}=CABLEBOX.Q={H}"}));
  EXPECT_EQ(JoinPath(L"", L"x"), L"");
  EXPECT_EQ(JoinPath(L"a\\", L"x"), L"a\\x");
}

TEST_F(RemotePackageTest, TheProgramsOwnPackages) {
  // The packages the build lays out in the program folder (beside the
  // folder of the test programs).
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring bin = module;
  bin.resize(bin.find_last_of(L'\\') + 1);
  const std::wstring folder = bin + L"..\\program\\Remote";
  struct Case {
    const wchar_t *type, *brand, *family, *name;
    int layouts;
  } cases[] = {
      {L"CABLEBOX", L"Acme", L"ZILOG", L"Acme cable box", 3},
      {L"ANTENNA", L"", L"ZILOG", L"Antenna tuner", 2},
      {L"VCR", L"", L"UEI", L"Ostrelbox remote", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RemoteDatabase db;
    ASSERT_TRUE(db.LoadAll(folder, c.family, c.type, c.brand, L""));
    CRemoteControl* r = nullptr;
    ASSERT_TRUE(db.SelectBest(nullptr, &r));
    EXPECT_EQ(r->displayName(), c.name);
    EXPECT_EQ(std::count(r->layouts().begin(), r->layouts().end(), L';') + 1, c.layouts);
    // The tuner's keys and the digits are mapped in both families.
    BYTE code = 0;
    EXPECT_TRUE(r->GetKeyCode(L"id.remote.channel.up", &code));
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(r->GetKeyCode(L"id.remote.pad.7", &code));
    EXPECT_EQ(code, 16);
    std::wstring command;
    EXPECT_TRUE(r->FindShortcut(true, L"pageup", 0, &command));
    EXPECT_EQ(command, L"id.remote.channel.up");
    // Dialling goes through the parent's digits; no dash or skip key.
    EXPECT_EQ(r->DialKeys(L"12-3+", false), (std::vector<BYTE>{10, 11, 12, 19}));
    EXPECT_EQ(r->DialKeys(std::wstring(25, L'5'), true), std::vector<BYTE>(19, 14));
  }
  std::vector<SRemoteInfo> list;
  CRemoteControl remote;
  EXPECT_EQ(remote.ListRemotes(JoinPath(folder, L"Default.tqr").c_str(), &list), 1);
  EXPECT_EQ(list[0].linkKey, L"VXTEST");
}

// The main window's side: the device of an input or of the simulator, the
// choice per input in the device profile, the export of command texts.
TEST_F(RemotePackageTest, InputsSimulatorAndStoredChoices) {
  const std::wstring folder = WriteFolder(PackageKind::kZip);
  BoxConfig config;
  config.inputCount = 2;
  config.irBlasterVersion = 3;  // UEI
  config.GetInput(0).SetDevice("CABLEBOX", "B", true);
  config.GetInput(0).set_irCodeSet(123 | 1u << 16);  // C0123
  config.GetInput(1).SetDevice("CABLEBOX", nullptr, true);
  config.GetInput(1).set_deviceType(32);  // a tuner
  ASSERT_TRUE(config.GetInput(1).IsTuner());
  const uint8_t boxKeys[] = {20, 22, 0};
  config.SetIrCodes(boxKeys, sizeof boxKeys);
  RemoteDatabase db;
  ASSERT_TRUE(LoadRemotesForInput(db, config, 0, folder));
  EXPECT_EQ(config.irCodeCount, 2u);
  EXPECT_TRUE(ChooseRemote(db, config, nullptr));
  EXPECT_EQ(db.current->guid(), L"{F}");
  EXPECT_FALSE(ChooseRemote(db, config, L"{F}"));
  EXPECT_TRUE(ChooseRemote(db, config, L"{T1}"));
  EXPECT_EQ(db.current->guid(), L"{T1}");
  // The tuner sends the tuner's keys.
  ASSERT_TRUE(LoadRemotesForInput(db, config, 1, folder));
  EXPECT_EQ(db.current, nullptr);
  EXPECT_EQ(config.irCodeCount, 16u);
  EXPECT_TRUE(config.irCodes[4] && config.irCodes[37] && !config.irCodes[20] && !config.irCodes[22]);
  EXPECT_FALSE(LoadRemotesForInput(db, config, 2, folder));
  // Without keys to send nothing is chosen.
  config.ClearIrCodes();
  ASSERT_TRUE(LoadRemotesForInput(db, config, 0, folder));
  EXPECT_FALSE(ChooseRemote(db, config, nullptr));
  EXPECT_EQ(db.current, nullptr);

  // The simulator: "type.brand.code", or a brand of type PVR.
  ASSERT_TRUE(LoadRemotesForSimulator(db, config, L"CABLEBOX.B.C0123", folder));
  EXPECT_EQ(config.irCodeCount, 255u);
  EXPECT_TRUE(!config.irCodes[0] && config.irCodes[1] && config.irCodes[254]);
  EXPECT_TRUE(ChooseRemote(db, config, nullptr));
  EXPECT_EQ(db.current->guid(), L"{F}");
  ASSERT_TRUE(LoadRemotesForSimulator(db, config, L"CABLEBOX", folder));
  EXPECT_EQ(db.root().matchLevel(), 3);  // PVR.CABLEBOX
  std::vector<SRemoteInfo> list = {{L"old"}};
  EXPECT_EQ(FillSimulatorList(folder, &list), 7);

  // The choice per input: inputs 0 to 9 only, never created by reading.
  const std::wstring profile = dir_ + L"\\OXProfile.xml";
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile.c_str()), S_OK);
  ProfileStore store;
  ASSERT_EQ(store.Load(profile.c_str()), S_OK);
  const std::wstring box = L"{BOX}";
  EXPECT_EQ(GetStoredRemoteId(&store, box, 3), L"");
  ComPtr<CProfileRecord> record;
  std::wstring id = box;
  EXPECT_TRUE(FAILED(store.FindDeviceInput(id, 3, &record, false)));
  EXPECT_EQ(StoreRemoteId(&store, box, 3, L"{T1}"), S_OK);
  EXPECT_EQ(GetStoredRemoteId(&store, box, 3), L"{T1}");
  EXPECT_EQ(StoreRemoteId(&store, box, 11, L"{T1}"), E_INVALIDARG);
  EXPECT_EQ(GetStoredRemoteId(&store, box, 11), L"");
  EXPECT_TRUE(FAILED(store.FindDeviceInput(id, 11, &record, false)));
  EXPECT_EQ(StoreRemoteId(&store, box, 3, L""), E_INVALIDARG);
  store.Close();
}

TEST_F(RemotePackageTest, TheCommandTextExport) {
  const std::wstring folder = WriteFolder(PackageKind::kFolder);
  const std::wstring file = dir_ + L"\\strings.txt";
  ASSERT_EQ(WriteRemoteStrings(folder, file), S_OK);
  std::string bytes = test::ReadFileOrMissing(file);
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  // No byte-order mark; packages in name order, each command once; the
  // same command named otherwise by a later package is a conflict.
  EXPECT_EQ(text,
            L"\r\n;b_type.tqr\r\nid.shared.name=Common\r\nid.shared.category=Numbers\r\n"
            L"\r\n;Default.tqr\r\nid.default.twenty.name=Twenty\r\nid.default.twenty.category=Numbers\r\n"
            L"id.wrapped.name=Wrapped\r\nid.both.name=Both\r\nid.both.category=Extra\r\n"
            L"id.plain.name=Plain\r\nid.child.twenty.name=Child twenty\r\n"
            L"id.shared.name=\"Shared\" in:Default.tqr, different name=\"Common\" in:b_type.tqr\r\n"
            L"id.shared.category=\"Numbers , Extra\" in:Default.tqr, different "
            L"category=\"Numbers\" in:b_type.tqr\r\n");
  EXPECT_TRUE(FAILED(WriteRemoteStrings(folder, dir_ + L"\\no\\such\\folder.txt")));
}

}  // namespace
}  // namespace ox
