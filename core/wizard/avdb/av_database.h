// CAVDatabase: the IR code database of the AV set-up. A folder ("OXAV\" of
// the program folder) of "*.oxav" packages of type "VXOXAV"; the database
// uses the first configuration entry (".cfg", an XML document read by
// CXmlConfigFile) that declares itself compatible with the box's IR board,
// and answers which device types, brands, set-up codes and models exist.
// The IR code blobs the box learns ("<code>_<suffix>.bin") are loose files
// of the folder or entries of the open package, the loose file first.
//
// Packages are taken in the order of their names, compared ignoring case,
// so the same one wins on every file system; inside a package its entries
// are taken in the package's order. Packages are opened with the program's
// package password (a setting), which is never logged. UI thread only.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/skin/storage/cabinet.h"
#include "core/util/wide.h"
#include "core/wizard/avdb/av_codes.h"
#include "core/wizard/avdb/xml_config.h"
#include "framework/com/com.h"

namespace ox {

// The database folder: "OXAV\" of the program folder.
std::wstring DefaultAvDatabaseFolder();

class CAVDatabase : public CXmlConfigFile {
 public:
  CAVDatabase() = default;
  ~CAVDatabase() override { Close(); }

  // Closes the database, then opens the first compatible configuration of
  // the folder's packages for the IR board; false for board code 0 or when
  // none is found. The folder is kept either way (loose blobs).
  bool Open(const wchar_t* folder, int boardCode);
  // Releases the document and the package.
  void Close();
  // Open while it holds a package.
  bool IsOpen() const { return archive_ != nullptr; }
  const std::wstring& GetFolder() const { return folder_; }
  // The open package's path and configuration entry (empty when closed).
  const std::wstring& GetArchivePath() const { return archivePath_; }
  const std::wstring& GetConfigEntry() const { return configEntry_; }

  // The device type keys of "DeviceTypes", in database order; true when
  // there is one.
  bool GetDeviceTypes(std::vector<std::wstring>* out) const;
  // The brands of a device type ("<type>.Codes"); false for an empty type
  // key or when there is none.
  bool GetBrands(const wchar_t* typeKey, std::vector<std::wstring>* out) const;
  // Appends the brand's codes not yet in codes; true when one was added.
  bool GetBrandCodes(const wchar_t* typeKey, const wchar_t* brand,
                     std::vector<CAVIRCode>& codes) const;
  // The brand's codes, or with an empty brand those of every brand,
  // appended (codes is not cleared); true when codes is not empty after.
  bool GetCodes(const wchar_t* typeKey, const wchar_t* brand, std::vector<CAVIRCode>& codes) const;
  // The models of a device type ("Models.<type>"), of the brand filter
  // (ignoring case) when one is given (null: every brand; an empty filter
  // matches no model); models is cleared first. True when there is one.
  bool GetModels(const wchar_t* typeKey, const wchar_t* brandFilter,
                 std::vector<CAVModel>& models) const;
  // The blob of a code for an IR board: its name ("<code>_<suffix>.bin")
  // and a stream on it, from the folder or else from the open package.
  bool OpenIrBlob(int boardCode, CAVIRCode code, std::wstring* name, ComPtr<IStream>* stream) const;

 private:
  std::wstring folder_;
  std::wstring archivePath_;
  std::wstring configEntry_;
  ComPtr<IVXCabinet> archive_;
};

// The whole blob from the stream's start: false (and out empty) when the
// size cannot be had, is above kMaxIrBlobSize, or not all of it reads.
bool ReadIrBlob(IStream* stream, std::vector<uint8_t>* out);

// The device type functions for wide texts.
inline uint32_t GetDeviceTypeFlags(const wchar_t* typeKey) {
  return GetDeviceTypeFlags(AsU16(typeKey ? typeKey : L""));
}
inline uint32_t DeviceTypeHasFlags(const wchar_t* typeKey, uint32_t mask) {
  return GetDeviceTypeFlags(typeKey) & mask;
}
inline bool GetDefaultIrSetupCode(const wchar_t* typeKey, CAVIRCode* out) {
  return GetDefaultIrSetupCode(AsU16(typeKey ? typeKey : L""), out);
}

}  // namespace ox
