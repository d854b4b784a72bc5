/*
 * Loads the remote definitions for an input or a simulated device, picks the current one, keeps
 * the choice in a device profile and exports the packages' command texts. A loader runs before
 * ChooseRemote: it empties the database, sets up the key codes in the config where needed and
 * loads the definitions, from which ChooseRemote then sets db.current. GetStoredRemoteId and
 * StoreRemoteId accept the same range of inputs, so what one stores the other can look up.
 */
#include "core/ui/remote/remote_selection.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/box/box_config.h"
#include "core/box/profile_store.h"
#include "core/lang/res_db.h"
#include "core/skin/theme/skin_xml.h"
#include "core/util/wide.h"
#include "core/wizard/avdb/av_codes.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

// Accepts both kinds of slash; a path without one is returned whole, and one that ends in a slash
// gives an empty name.
std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CLanguageCommandTexts::GetRemoteCommandText(const std::wstring& command, std::wstring* name,
                                                 std::wstring* category) {
  bool replaced = false;
  // Name and category are looked up independently: a language file with only the name replaces
  // that and leaves the caller's category as it was.
  for (auto [suffix, out] : {std::pair{L".name", name}, std::pair{L".category", category}}) {
    std::wstring text = language_.GetText((command + suffix).c_str(), L"remote.translate", L"");
    if (text.empty()) continue;
    *out = std::move(text);
    replaced = true;
  }
  return replaced;
}

BOOL LoadRemotesForInput(RemoteDatabase& db, BoxConfig& config, int input,
                         const std::wstring& folder) {
  // Emptied before the index is checked, so a bad input leaves no definitions of the previous one
  // behind.
  db.FreeAll();
  if (input < 0 || input >= config.GetInputCount()) return FALSE;
  InputSlot& slot = config.GetInput(input);
  if (slot.IsTuner()) {
    // One byte more than the 16 codes; it stays zero and is included in the size handed to
    // SetIrCodes.
    uint8_t list[std::size(kTunerKeyCodes) + 1] = {};
    std::copy(std::begin(kTunerKeyCodes), std::end(kTunerKeyCodes), list);
    config.SetIrCodes(list, sizeof list);
  }
  CAVIRCode code;
  code.SetWord(slot.irCodeSet());
  return db.LoadAll(folder, ToWide(config.GetIrChipName()), ToWide(slot.GetDeviceTypeKey()),
                    ToWide(slot.GetBrand()), ToWide(code.ToString()));
}

BOOL LoadRemotesForSimulator(RemoteDatabase& db, BoxConfig& config, const std::wstring& simulatorId,
                             const std::wstring& folder) {
  db.FreeAll();
  config.ClearIrCodes();
  // A count other than zero is what lets ChooseRemote select a definition. The loop below leaves
  // entries 0 and 255 as ClearIrCodes set them.
  config.irCodeCount = 255;
  for (int code = 1; code <= 254; ++code) config.irCodes[code] = 1;
  SimulatedDevice device = SplitSimulatorId(AsU16(simulatorId));
  return db.LoadAll(folder, L"UEI", ToWide(device.type), ToWide(device.brand), ToWide(device.code));
}

std::wstring GetStoredRemoteId(ProfileStore* store, std::wstring profileId, int input) {
  if (!store || profileId.empty() || input < 0 || input > kMaxRemoteChoiceInput) return {};
  ComPtr<CProfileRecord> record;
  // The last argument is false here and true in StoreRemoteId, where the record may be created. A
  // lookup that succeeds without a record also counts as no choice.
  if (FAILED(store->FindDeviceInput(profileId, input, &record, false)) || !record) return {};
  std::wstring guid;
  record->ExchangeString(false, kRemoteChoiceAttribute, guid);
  return guid;
}

HRESULT StoreRemoteId(ProfileStore* store, std::wstring profileId, int input,
                      const std::wstring& guid) {
  if (!store || profileId.empty() || guid.empty() || input < 0 || input > kMaxRemoteChoiceInput)
    return E_INVALIDARG;
  ComPtr<CProfileRecord> record;
  HRESULT hr = store->FindDeviceInput(profileId, input, &record, true);
  if (FAILED(hr)) return hr;
  // ExchangeString reads or writes through the same string parameter, depending on its first
  // argument, so the const guid is copied into a modifiable string.
  std::wstring value = guid;
  return record->ExchangeString(true, kRemoteChoiceAttribute, value);
}

bool ChooseRemote(RemoteDatabase& db, const BoxConfig& config, const wchar_t* guid) {
  // The definition asked for is already current, so nothing is selected again. A null guid does
  // not stop here and goes on to SelectBest.
  if (db.current && guid && db.current->guid() == guid) return false;
  CRemoteControl* chosen = nullptr;
  // Reset on failure, so that whatever SelectBest may have left in chosen cannot become current.
  if (!config.irCodeCount || !db.SelectBest(guid, &chosen)) chosen = nullptr;
  const bool changed = chosen != db.current;
  db.current = chosen;
  return changed;
}

int FillSimulatorList(const std::wstring& folder, std::vector<SRemoteInfo>* list) {
  list->clear();
  for (const std::wstring& name : ListRemoteFolder(folder)) {
    CRemoteControl remote;
    // Each package adds to the same list, so the result counts entries rather than packages.
    remote.ListRemotes(JoinPath(folder, name).c_str(), list);
  }
  return static_cast<int>(list->size());
}

// Works in two passes: all packages are read into records first, then the agreed texts are
// written, followed by the conflicts. A package that does not open is left out without failing the
// export.
HRESULT WriteRemoteStrings(const std::wstring& folder, const std::wstring& file) {
  struct Record {
    std::wstring command, name, category, package;
    bool conflict = false;
    std::wstring otherPackage, otherName, otherCategory;
  };
  std::vector<Record> records;
  for (const std::wstring& entry : ListRemoteFolder(folder)) {
    CRemoteControl remote;
    const std::wstring path = JoinPath(folder, entry);
    if (FAILED(remote.Open(path.c_str()))) continue;
    ForEachElementAtPath(remote.document(), kRemoteStringPath, [&](IXMLDOMElement* element) {
      std::wstring command, value;
      if (FAILED(GetStringAttribute(element, L"cmd", &command)) ||
          EqualsNoCase(AsU16(command), u"id.remote.name") ||
          FAILED(GetStringAttribute(element, L"value", &value)) || value.empty())
        return;
      CommandText text = SplitCommandText(AsU16(value));
      Record record{command, ToWide(text.name), ToWide(text.category), path};
      for (const Record& known : records) {
        // Only records without a conflict are compared, and there is at most one per command. If
        // package A names a command "Play", the same text in B is dropped, while "Start" in C and
        // again in D gives two conflicts, both against A. Commands match regardless of case, names
        // and categories only exactly.
        if (known.conflict || !EqualsNoCase(AsU16(known.command), AsU16(command))) continue;
        if (known.name == record.name && known.category == record.category) return;
        record.conflict = true;
        record.otherPackage = known.package;
        record.otherName = known.name;
        record.otherCategory = known.category;
        break;
      }
      records.push_back(std::move(record));
    });
  }
  // Created only after all packages are read; an existing file of that name is emptied.
  UniqueHandle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return HRESULT_FROM_WIN32(GetLastError());
  std::wstring text;
  const std::wstring* previous = nullptr;
  for (const Record& r : records) {
    if (r.conflict) continue;
    // Records lie package by package, so a change of package marks a new group. Conflicts are
    // skipped before this test, so a package with nothing else gets no heading.
    if (!previous || *previous != r.package) text += L"\r\n;" + FileNamePart(r.package) + L"\r\n";
    previous = &r.package;
    if (!r.name.empty()) text += r.command + L".name=" + r.name + L"\r\n";
    if (!r.category.empty()) text += r.command + L".category=" + r.category + L"\r\n";
  }
  for (const Record& r : records) {
    if (!r.conflict) continue;
    text += r.command + L".name=\"" + r.name + L"\" in:" + FileNamePart(r.package) +
            L", different name=\"" + r.otherName + L"\" in:" + FileNamePart(r.otherPackage) + L"\r\n";
    // Both lines are written for each conflict, even when only the name or only the category
    // differs.
    text += r.command + L".category=\"" + r.category + L"\" in:" + FileNamePart(r.package) +
            L", different category=\"" + r.otherCategory + L"\" in:" +
            FileNamePart(r.otherPackage) + L"\r\n";
  }
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WriteFile(out, text.data(), bytes, &written, nullptr))
    return HRESULT_FROM_WIN32(GetLastError());
  // A write that succeeds but stores fewer bytes than asked counts as a failure.
  return written == bytes ? S_OK : E_FAIL;
}

}  // namespace ox
