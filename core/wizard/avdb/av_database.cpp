/*
 * Finds the IR code package that supports a given board and answers queries from its
 * configuration. Open walks the packages of a folder in name order and keeps the first
 * configuration that lists the board and loads; the document then serves the Get methods, and the
 * cabinet stays open for OpenIrBlob. The Get methods fetch sections as wide texts and hand them to
 * the portable rules of av_codes.h for parsing and merging. ReadIrBlob then turns an opened blob
 * stream into bytes.
 */
#include "core/wizard/avdb/av_database.h"

#include <algorithm>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/skin/storage/vx_stream.h"
#include "core/system/system.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

constexpr wchar_t kPackageType[] = L"VXOXAV";

LogTarget Log(int level) { return LogTarget{GetDebugLog(), level, "AVDB"}; }

// Adds a backslash only where one is needed. With an empty folder the bare name is used, which
// Windows resolves against the current directory.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  size_t n = wcslen(suffix);
  // The length test comes first, because a name shorter than the suffix would make the pointer
  // below start before the text.
  return text.size() >= n &&
         CompareStringOrdinal(text.c_str() + text.size() - n, static_cast<int>(n), suffix,
                              static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// Returns the CSTR_ constants, not a negative, zero or positive number: equal is CSTR_EQUAL, which
// is 2, so callers must compare with the constant.
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE);
}

// The package files of the folder, in name order ignoring case (names that
// differ only in case in the order of their characters).
std::vector<std::wstring> PackageNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(InFolder(folder, L"*.oxav").c_str(), &data));
  // A missing folder and a folder without a match both end here with an empty list.
  if (!find) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L".." && EndsWithNoCase(name, L".oxav")) names.push_back(name);
  } while (FindNextFileW(find, &data));
  // The file system decides in which order names are found. Since Open takes the first match,
  // sorting makes the choice repeatable, and the second comparison settles names that differ only
  // in case.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    int c = CompareNoCase(a, b);
    return c == CSTR_EQUAL ? a < b : c == CSTR_LESS_THAN;
  });
  return names;
}

// The configuration entries of a package, in its order: names ending in
// ".cfg" exactly.
std::vector<std::wstring> ConfigEntries(IVXCabinet* cabinet) {
  std::vector<std::wstring> entries;
  for (std::wstring name = cabinet->FindFirst(); !name.empty(); name = cabinet->FindNext()) {
    // The size test keeps size() - 4 from wrapping for short names. Unlike the package suffix,
    // this comparison respects case, so "A.CFG" is passed over.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".cfg") == 0) entries.push_back(name);
  }
  return entries;
}

// Whether the configuration's "Compatible" section names "*" or the board.
bool IsCompatible(IStream* stream, int boardCode) {
  // A document of its own, so that testing an entry does not touch the one the database holds. An
  // entry that fails to load counts as not compatible.
  CXmlConfigFile config;
  if (!config.LoadFromStream(stream)) return false;
  // Keys are compared as decimal text, so board 5 matches "5" but not "05".
  const std::wstring board = std::to_wstring(boardCode);
  for (const std::wstring& key : config.GetSectionKeys(L"Compatible", kTypeKeysCapacity))
    if (key == L"*" || key == board) return true;
  return false;
}

}  // namespace

std::wstring DefaultAvDatabaseFolder() { return MakeAppPath(L"OXAV\\"); }

bool CAVDatabase::Open(const wchar_t* folder, int boardCode) {
  // Runs before the board check, so even a refused call drops the package opened earlier.
  Close();
  if (boardCode == 0) return false;
  folder_ = folder ? folder : L"";
  PackagePassword password;
  for (const std::wstring& name : PackageNames(folder_)) {
    const std::wstring path = InFolder(folder_, name);
    ComPtr<IVXCabinet> cabinet;
    if (FAILED(OpenCabinet(path.c_str(), &cabinet, GENERIC_READ, CabinetSniff, password.get(), 0, 0,
                           nullptr)) ||
        !cabinet) {
      Log(2).Print("IR database: %ws does not open\n", name.c_str());
      continue;
    }
    ComPtr<CVXProperty> properties;
    if (FAILED(LoadCabinetProperties(cabinet.Get(), &properties)) || !properties ||
        properties->GetValue(L"Type") != kPackageType) {
      Log(2).Print("IR database: %ws is not an IR code package\n", name.c_str());
      continue;
    }
    for (const std::wstring& entry : ConfigEntries(cabinet.Get())) {
      ComPtr<IStream> stream;
      if (FAILED(cabinet->OpenStream(entry.c_str(), stream.Put(), GENERIC_READ)) || !stream) continue;
      // The order matters: the database's own document is loaded only from an entry that lists the
      // board. If that load fails, the search goes on with the next entry.
      if (!IsCompatible(stream.Get(), boardCode) || !LoadFromStream(stream.Get())) continue;
      // Hands the open cabinet to the object, where OpenIrBlob reads from it later. The local
      // pointer is empty after this, so the loop must not go on; the return below sees to that.
      archive_ = std::move(cabinet);
      archivePath_ = path;
      configEntry_ = entry;
      Log(2).Print("IR database for IR board %d: %ws, %ws\n", boardCode, name.c_str(), entry.c_str());
      return true;
    }
  }
  Log(1).Print("IR database: nothing for IR board %d in %ws\n", boardCode, folder_.c_str());
  return false;
}

// Drops the document and the cabinet but leaves folder_ set, so OpenIrBlob can still look for
// loose files there.
void CAVDatabase::Close() {
  ReleaseDocument();
  fileName_.clear();
  archive_.Reset();
  archivePath_.clear();
  configEntry_.clear();
}

bool CAVDatabase::GetDeviceTypes(std::vector<std::wstring>* out) const {
  *out = GetSectionKeys(L"DeviceTypes", kTypeKeysCapacity);
  return !out->empty();
}

// The keys of the section "<type>.Codes", for example "VCR.Codes", are the brand names; their
// values are the code lists that GetBrandCodes reads.
bool CAVDatabase::GetBrands(const wchar_t* typeKey, std::vector<std::wstring>* out) const {
  out->clear();
  if (!typeKey || !*typeKey) return false;
  *out = GetSectionKeys((std::wstring(typeKey) + L".Codes").c_str(), kListKeysCapacity);
  return !out->empty();
}

// Adds to codes without clearing it. False can therefore also mean that the brand's codes were all
// in the array already.
bool CAVDatabase::GetBrandCodes(const wchar_t* typeKey, const wchar_t* brand,
                                std::vector<CAVIRCode>& codes) const {
  if (!typeKey || !*typeKey || !brand || !*brand) return false;
  std::wstring list = GetString((std::wstring(typeKey) + L".Codes").c_str(), brand);
  return AppendCodeList(AsU16(list), codes);
}

bool CAVDatabase::GetCodes(const wchar_t* typeKey, const wchar_t* brand,
                           std::vector<CAVIRCode>& codes) const {
  // The result of GetBrandCodes is not used, because this method reports whether the array holds
  // codes at the end, including those the caller had put there.
  if (brand && *brand) {
    GetBrandCodes(typeKey, brand, codes);
  } else if (typeKey && *typeKey) {
    const std::wstring section = std::wstring(typeKey) + L".Codes";
    // The views collected below point into these texts, so values has to live until the merge is
    // done.
    const auto values = GetSectionValues(section.c_str(), kListKeysCapacity);
    std::vector<std::u16string_view> lists;
    lists.reserve(values.size());
    for (const auto& [name, list] : values) lists.push_back(AsU16(list));
    AppendCodeLists(lists, codes);
  }
  return !codes.empty();
}

bool CAVDatabase::GetModels(const wchar_t* typeKey, const wchar_t* brandFilter,
                            std::vector<CAVModel>& models) const {
  models.clear();
  if (!typeKey || !*typeKey) return false;
  const std::wstring section = std::wstring(L"Models.") + typeKey;
  const std::wstring filter = brandFilter ? brandFilter : L"";
  for (const auto& [key, value] : GetSectionValues(section.c_str(), kListKeysCapacity)) {
    CAVModel record;
    if (value.empty() || !record.Parse(AsU16(key), AsU16(value))) continue;
    // Only a null filter lets every brand through. An empty text is compared like a name and
    // matches nothing, as a valid record has a brand.
    if (brandFilter && CompareNoCase(ToWide(record.brand), filter) != CSTR_EQUAL) continue;
    AppendModelsOfRecord(record, AsU16(typeKey), models);
  }
  return !models.empty();
}

// Looks for a loose file in the folder first, so such a file takes precedence over the entry of
// the same name in the package. For board 2 and code C0123 both are called "C0123_XB.bin". The
// name is filled in even when neither exists, but not when the board or the code gives no blob
// name.
bool CAVDatabase::OpenIrBlob(int boardCode, CAVIRCode code, std::wstring* name,
                             ComPtr<IStream>* stream) const {
  stream->Reset();
  const std::u16string blobName = IrBlobName(boardCode, code);
  if (folder_.empty() || blobName.empty()) return false;
  *name = ToWide(blobName);
  ComPtr<CVXFileStream> file = make_com<CVXFileStream>();
  if (file->Open(InFolder(folder_, *name).c_str(), GENERIC_READ)) {
    *stream = std::move(file);
    return true;
  }
  ComPtr<IStream> entry;
  if (archive_ && SUCCEEDED(archive_->OpenStream(name->c_str(), entry.Put(), GENERIC_READ)) && entry) {
    *stream = std::move(entry);
    return true;
  }
  return false;
}

// Fills out only after a complete read; on failure it stays empty. A stream of size 0 succeeds
// with no bytes.
bool ReadIrBlob(IStream* stream, std::vector<uint8_t>* out) {
  out->clear();
  if (!stream) return false;
  LARGE_INTEGER zero = {};
  // The stream may have been read before, so it goes back to the start to match the full size
  // taken from Stat.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  // STATFLAG_NONAME asks for no name, but a name that a stream returns anyway belongs to the
  // caller and has to be freed here.
  if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
  // The 64-bit size is checked before it is narrowed and used for the allocation.
  if (stat.cbSize.QuadPart > kMaxIrBlobSize) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  size_t total = 0;
  while (total < bytes.size()) {
    ULONG n = 0;
    HRESULT hr = stream->Read(bytes.data() + total, static_cast<ULONG>(bytes.size() - total), &n);
    // Read may deliver less than asked for, say 400 of 456 bytes, and the loop then fetches the
    // other 56. Zero bytes means the stream ended before its stated size; without this test the
    // loop would not end.
    if (FAILED(hr) || n == 0) return false;
    total += n;
  }
  *out = std::move(bytes);
  return true;
}

}  // namespace ox
