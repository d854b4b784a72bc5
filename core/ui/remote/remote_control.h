// Remote-control definitions: packages ("*.tqr" in the program's "Remote"
// folder, any cabinet kind) holding "Remote.xml", one loaded definition
// (CRemoteControl: which IR key code a command sends, which command a code
// or a keyboard shortcut stands for, what a command is called) and the set
// of definitions that fit a box input (RemoteDatabase), with "Default.tqr"
// as the parent of every other package.
//
// "Remote.xml" is outside input: values are compared with the file's
// attributes in code (never built into a query), key codes outside 0 to 254
// are skipped, a shortcut with an empty modifier word is invalid. The
// folder is read in name order, so equal match levels resolve the same way
// on every machine. UI thread only.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/ui/remote/remote_keys.h"
#include "framework/com/com.h"

namespace ox {

class CMenu;

// Element paths of "Remote.xml".
inline constexpr wchar_t kRemotePath[] = L"RemoteDB/Remotes/Remote";
inline constexpr wchar_t kRemoteLinkPath[] = L"RemoteDB/Links/Link";
inline constexpr wchar_t kRemoteKeyMapPath[] = L"RemoteDB/KeyMaps/KeyMap";
inline constexpr wchar_t kRemoteStringPath[] = L"RemoteDB/Strings/String";
inline constexpr wchar_t kRemoteShortcutPath[] = L"RemoteDB/Shortcuts/Shortcut";
inline constexpr wchar_t kRemoteEntryName[] = L"Remote.xml";
inline constexpr wchar_t kDefaultRemotePackage[] = L"Default.tqr";
// The remote id of the links "Default.tqr" offers to the simulator.
inline constexpr wchar_t kSimulatorRemoteId[] = L"VXTEST";

// One definition offered in remote-simulator mode.
struct SRemoteInfo {
  std::wstring guid, name, linkKey;
};

// What a command's texts are in the user's language (the application reads
// "%s.name" and "%s.category" of section "remote.translate"); false leaves
// them as the package says.
class IRemoteCommandTranslator {
 public:
  virtual bool GetRemoteCommandText(const std::wstring& command, std::wstring* name,
                                    std::wstring* category) = 0;

 protected:
  ~IRemoteCommandTranslator() = default;
};

class CRemoteControl {
 public:
  struct SCmdInfo {
    std::wstring name;      // display name
    std::wstring category;  // ',' separated categories, may be empty
    std::wstring keys;      // the shortcut list as the package gives it
  };
  // The command id of a command name (0: none); the main window's.
  class IMapCommand {
   public:
    virtual UINT MapCommand(const std::wstring& command) = 0;

   protected:
    ~IMapCommand() = default;
  };

  // parent: asked for every answer this definition lacks (not owned; null
  // for the root).
  explicit CRemoteControl(CRemoteControl* parent = nullptr) : parent_(parent) {}
  CRemoteControl(const CRemoteControl&) = delete;
  CRemoteControl& operator=(const CRemoteControl&) = delete;

  // Opens the package read-only (any storage form) and parses its
  // "Remote.xml"; everything read before is dropped first.
  HRESULT Open(const wchar_t* path);
  // Opens the package, finds the link of the device, reads the linked
  // remote and the key maps. S_OK; S_FALSE when the package has no link
  // for the device; the package's, stream's, parser's or remote's error.
  HRESULT Load(const wchar_t* path, const std::wstring& family, const std::wstring& type,
               const std::wstring& brand, const std::wstring& code);
  // The match level (0 to 4) of the best link for the device, with its
  // attribute read into out.
  int FindLink(const std::wstring& type, const std::wstring& brand, const std::wstring& code,
               const wchar_t* attribute, std::wstring* out) const;
  // The first element at path whose keyAttribute equals keyValue: its
  // resultAttribute into out. When that fails, the fallback (when given)
  // is asked the same, without a further fallback. E_NOINTERFACE without a
  // document; out is unchanged on failure.
  HRESULT FindAttribute(const wchar_t* path, const wchar_t* keyAttribute, const std::wstring& keyValue,
                        const wchar_t* resultAttribute, std::wstring* out,
                        const CRemoteControl* fallback) const;
  // Reads the remote of the current remote id: guid, layout list, name.
  HRESULT LoadRemoteInfo();
  // Appends what the package at path offers the remote simulator: each
  // linked remote that loads (in "Default.tqr" only the "VXTEST" links),
  // once per guid. The number appended.
  int ListRemotes(const wchar_t* path, std::vector<SRemoteInfo>* list);
  void Reset();

  // Lookups, asking the parent when this definition has no answer.
  BOOL GetKeyCode(const std::wstring& command, BYTE* code) const;
  BOOL GetCommandForCode(BYTE code, std::wstring* command) const;
  BOOL GetCommandInfo(const std::wstring& command, SCmdInfo* info) const;
  BOOL FindShortcut(bool exact, const std::wstring& key, int modifiers, std::wstring* command) const;

  // "value" of the command's String (this package, then the parent's).
  HRESULT GetString(const std::wstring& command, std::wstring* value) const;
  // Display name, category and shortcut list of a command. E_INVALIDARG
  // for an empty name, E_FAIL for an empty String value.
  HRESULT ReadCommandInfo(const std::wstring& command, SCmdInfo* info) const;

  // The key maps of the device (most specific first) and the global one,
  // from this package and the parent's; a code mapped once stays.
  HRESULT LoadKeyMaps();
  // One key map of this package (the source) into target: the map the
  // device key's link names, or "Global" for a null key.
  HRESULT LoadKeyMap(const wchar_t* deviceKey, CRemoteControl* target);

  void AddShortcuts(const std::wstring& command, const std::wstring& keys);
  // The key codes that dial a channel text on the device (see
  // DialKeyCodes); enterFlag: the input's IR model sends its own Enter.
  std::vector<BYTE> DialKeys(const std::wstring& text, bool enterFlag) const;
  // The command of a key message's shortcut (exact modifiers).
  BOOL TranslateKey(const MSG& msg, std::wstring* command) const;

  // A pop-up menu of the commands of the codes whose flag is set (flags
  // of count codes), by category; false (and no menu) when empty.
  BOOL BuildCommandMenu(IMapCommand* mapper, const BYTE* keyFlags, int count, bool withShortcuts,
                        IRemoteCommandTranslator* translator, CMenu* menu) const;

  IXMLDOMDocument* document() const { return document_.Get(); }
  CRemoteControl* parent() const { return parent_; }
  const std::wstring& packagePath() const { return packagePath_; }
  const std::wstring& guid() const { return guid_; }
  const std::wstring& displayName() const { return displayName_; }
  const std::wstring& layouts() const { return layouts_; }
  const std::wstring& remoteId() const { return remoteId_; }
  const std::wstring& family() const { return family_; }
  int matchLevel() const { return matchLevel_; }
  bool isDefault() const { return isDefault_; }
  const std::vector<RemoteShortcut>& shortcuts() const { return shortcuts_; }

 private:
  CRemoteControl* parent_;
  ComPtr<IVXCabinet> package_;
  ComPtr<IXMLDOMDocument> document_;
  std::wstring type_, brand_, code_, family_, remoteId_, packagePath_, guid_, displayName_,
      layouts_;
  bool isDefault_ = false;
  int matchLevel_ = 0;
  std::map<std::wstring, SCmdInfo> commands_;
  std::map<BYTE, std::wstring> codeToName_;
  std::map<std::wstring, BYTE> nameToCode_;
  std::vector<RemoteShortcut> shortcuts_;
};

// The definitions that fit one box input: the root ("Default.tqr") first,
// then every other package of the folder that links the device.
class RemoteDatabase {
 public:
  RemoteDatabase() = default;
  RemoteDatabase(const RemoteDatabase&) = delete;
  RemoteDatabase& operator=(const RemoteDatabase&) = delete;

  // FALSE when "Default.tqr" cannot be loaded (no definitions at all).
  BOOL LoadAll(const std::wstring& folder, const std::wstring& family, const std::wstring& type,
               const std::wstring& brand, const std::wstring& code);
  // The definition of guid, else the best match (a later one wins a tie),
  // else the root. FALSE when the root is not loaded.
  BOOL SelectBest(const wchar_t* guid, CRemoteControl** out) const;
  BOOL GetAt(int index, CRemoteControl** out) const;
  int GetCount() const { return static_cast<int>(list_.size()); }
  void FreeAll();

  CRemoteControl& root() { return root_; }
  // The current definition (not owned).
  CRemoteControl* current = nullptr;

 private:
  CRemoteControl root_;
  std::vector<CRemoteControl*> list_;  // root_ first
  std::vector<std::unique_ptr<CRemoteControl>> owned_;
};

// The key name and modifiers of a WM_KEYDOWN, WM_SYSKEYDOWN or WM_CHAR
// message, as held now (GetKeyState); FALSE when the key has no name.
BOOL KeyNameFromMessage(const MSG& msg, RemoteShortcut* out);
// The folder with a '\' added when it lacks one, then the name; empty for
// an empty folder.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The entries of a folder, in name order (case ignored, ties in the order
// the file system gives), without those beginning with '.'.
std::vector<std::wstring> ListRemoteFolder(const std::wstring& folder);
// The attribute as text; E_FAIL when absent (out unchanged).
HRESULT ReadAttribute(IXMLDOMNode* node, const wchar_t* name, std::wstring* out);
// The attribute as "%d" reads it; E_FAIL when absent or not a number.
HRESULT ReadIntAttribute(IXMLDOMNode* node, const wchar_t* name, int* out);

}  // namespace ox
