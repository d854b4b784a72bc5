// What the main window does with remote definitions, apart from its
// windows: loading the definitions that fit the current input (or the
// simulated device), choosing one and remembering the choice per input in
// the device profile, the simulator's list, and the developer's export of
// every command text. The main window shows the result (the band, the
// remote frame's layout, the remote menu). UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/ui/remote/remote_control.h"

namespace ox {

struct BoxConfig;
class CResDB;
class ProfileStore;

// The key codes a tuner input can send, which replace the box's list.
inline constexpr uint8_t kTunerKeyCodes[] = {4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 36, 37};
// The attribute of a device profile's input record holding its choice.
inline constexpr wchar_t kRemoteChoiceAttribute[] = L"RemoteControlID";
// Only these inputs keep a choice.
inline constexpr int kMaxRemoteChoiceInput = 9;

// The command texts of the user's language: "<cmd>.name" and
// "<cmd>.category" of section "remote.translate" replace the package's
// when the language file has them.
class CLanguageCommandTexts : public IRemoteCommandTranslator {
 public:
  explicit CLanguageCommandTexts(const CResDB& language) : language_(language) {}
  bool GetRemoteCommandText(const std::wstring& command, std::wstring* name,
                            std::wstring* category) override;

 private:
  const CResDB& language_;
};

// The definitions for input of config (the box's IR chip family, the
// input's device type key, brand and set-up code); a tuner input's key
// list becomes the tuner's. FALSE when nothing loads (no "Default.tqr", no
// device type), the list then empty.
BOOL LoadRemotesForInput(RemoteDatabase& db, BoxConfig& config, int input,
                         const std::wstring& folder);
// The definitions of a simulated device ("type.brand.code", or a brand of
// type PVR), family "UEI"; every code but 0 and 255 can be sent.
BOOL LoadRemotesForSimulator(RemoteDatabase& db, BoxConfig& config, const std::wstring& simulatorId,
                             const std::wstring& folder);

// The stored choice of an input (0 to 9) of the device profileId; empty
// when there is none (the record is never created by reading).
std::wstring GetStoredRemoteId(ProfileStore* store, std::wstring profileId, int input);
// Stores guid for an input (0 to 9), creating its record. E_INVALIDARG for
// another input or an empty guid.
HRESULT StoreRemoteId(ProfileStore* store, std::wstring profileId, int input,
                      const std::wstring& guid);

// The choice for guid (null: nothing stored) among db when config can send
// keys: db.current is set (null when none fits). Whether current changed.
bool ChooseRemote(RemoteDatabase& db, const BoxConfig& config, const wchar_t* guid);

// Every package of the folder's offers to the simulator (the list emptied
// first); its size.
int FillSimulatorList(const std::wstring& folder, std::vector<SRemoteInfo>* list);

// The developer's export of every command text of the folder's packages
// into file (UTF-16 without byte-order mark): per package
// "\r\n;<file>\r\n" and "<cmd>.name=..." / "<cmd>.category=..." lines,
// then the conflicts (a command named or filed differently by two
// packages). A file that cannot be created is not written (its error).
HRESULT WriteRemoteStrings(const std::wstring& folder, const std::wstring& file);

}  // namespace ox
