// Packages (skins, remote-control definitions, favourites and logo libraries,
// the IR code database) are cabinets: named collections of byte streams, the
// entries, with a property bag in the entry "property.xml". A cabinet is a
// directory (CVXCabFolder), a zip archive read only (CVXZip), an OLE compound
// file (CVXStorage) or our own archive (CVXCustomCab). OpenCabinet recognises
// the kind at a path and checks the package's compatibility. UI thread only.
//
// Access flags are GENERIC_READ and GENERIC_WRITE; other bits are ignored.
// Entry names are compared without regard to case by every kind.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <objidl.h>

#include <cstdint>
#include <map>
#include <string>

#include "framework/com/com.h"

namespace ox {

enum CabinetType : int32_t {
  CabinetSniff = 0,
  CabinetZip = 1,
  CabinetStorage = 2,
  CabinetFolder = 3,
  CabinetCustom = 4,
};

// The package's format version is outside the caller's range.
inline constexpr HRESULT CAB_E_FORMAT = HRESULT(0x95500001);
// The package is not meant for the caller's product.
inline constexpr HRESULT CAB_E_PRODUCT = HRESULT(0x95500002);

inline constexpr wchar_t kCabinetPropertyEntry[] = L"property.xml";
// Log tag of the package storage.
inline constexpr char kCabinetLogTag[] = "CAB";

// What a zip package's entry may inflate to: at most the entry limit, and at
// most 200 times its stored size beyond its first MiB. The limit is the
// setting Main/MaxPackageEntryMB, applied at start-up (0 restores the
// default).
inline constexpr uint64_t kDefaultZipEntryLimit = uint64_t(64) << 20;
inline constexpr uint64_t kZipRatioFreeBytes = uint64_t(1) << 20;
inline constexpr uint64_t kZipMaxRatio = 200;
void SetZipEntryLimit(uint64_t bytes);
uint64_t ZipEntryLimit();

// The container interface of the four kinds. QueryInterface answers
// IID_IUnknown only. Note that windows.h names CopyFile as a macro; every
// file that sees this interface sees the same expansion.
struct IVXCabinet : public IUnknown {
  // TRUE when the cabinet is open (at once when it already was).
  virtual BOOL STDMETHODCALLTYPE Open(const wchar_t* path, DWORD flags, const wchar_t* password) = 0;
  virtual BOOL STDMETHODCALLTYPE Close() = 0;
  virtual BOOL STDMETHODCALLTYPE IsOpen() = 0;
  // GENERIC_READ exports the entry into the file at *path (an empty path
  // lets the cabinet choose one and return it); GENERIC_WRITE imports the
  // file at *path into the entry.
  virtual HRESULT STDMETHODCALLTYPE CopyFile(const wchar_t* name, std::wstring* path, DWORD flags) = 0;
  // GENERIC_READ: a stream at the start of the entry's content;
  // GENERIC_WRITE: a stream that creates or replaces the entry.
  virtual HRESULT STDMETHODCALLTYPE OpenStream(const wchar_t* name, IStream** out, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(const wchar_t* name) = 0;
  virtual BOOL STDMETHODCALLTYPE Exists(const wchar_t* name) = 0;
  // Entry names one by one; empty after the last.
  virtual std::wstring STDMETHODCALLTYPE FindFirst() = 0;
  virtual std::wstring STDMETHODCALLTYPE FindNext() = 0;
  virtual std::wstring STDMETHODCALLTYPE GetPath() = 0;
  // Makes written streams and deletions durable.
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  virtual void STDMETHODCALLTYPE SetUserData(uint32_t data) = 0;
  virtual uint32_t STDMETHODCALLTYPE GetUserData() = 0;
};

// What the four kinds share: the user word and the IUnknown-only table.
template <class Derived>
class CabinetBase : public ComObject<Derived, IVXCabinet> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<Derived, IVXCabinet>(IID_IUnknown)};
  void STDMETHODCALLTYPE SetUserData(uint32_t data) override { userData_ = data; }
  uint32_t STDMETHODCALLTYPE GetUserData() override { return userData_; }

 private:
  uint32_t userData_ = 0;
};

// The property bag of a package: key to value, keys compared exactly.
class CVXProperty : public ComObject<CVXProperty, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CVXProperty, IUnknown>(IID_IUnknown)};

  // A null value is stored as the empty string.
  void SetValue(const std::wstring& key, const wchar_t* value);
  // The empty string for an absent key.
  std::wstring GetValue(const std::wstring& key) const;
  // Adds the pairs of "property.xml" (a later element of a key wins).
  HRESULT Load(IVXCabinet* cabinet);
  // Writes every pair into "property.xml" and commits.
  HRESULT Save(IVXCabinet* cabinet);
  const std::map<std::wstring, std::wstring>& values() const { return values_; }

 private:
  std::map<std::wstring, std::wstring> values_;
};

// Opens the package at path. formatMin = formatMax = 0 and no product id
// (null or empty) skip the compatibility check.
HRESULT OpenCabinet(const wchar_t* path, ComPtr<IVXCabinet>* out, DWORD flags, CabinetType type,
                    const wchar_t* password, int formatMin, int formatMax, const wchar_t* productId);
CabinetType GetCabinetType(const wchar_t* path);
BOOL IsZipFile(const wchar_t* path);
BOOL IsCustomArchive(const wchar_t* path);

HRESULT OpenCabinetProperties(const wchar_t* path, ComPtr<CVXProperty>* out, const wchar_t* password);
HRESULT LoadCabinetProperties(IVXCabinet* cabinet, ComPtr<CVXProperty>* out);
HRESULT CheckCabinetCompatibility(IVXCabinet* cabinet, int formatMin, int formatMax,
                                  const wchar_t* productId);
// The rules of the check on the bag's two values (empty values pass):
// CheckPackageCompat's answer as an HRESULT.
HRESULT CheckCompatibilityValues(const std::wstring& formatCompatible,
                                 const std::wstring& productCompatible, int formatMin,
                                 int formatMax, const wchar_t* productId);

// An MSXML 3.0 DOM document, created and run.
HRESULT CreateXmlDocument(ComPtr<IXMLDOMDocument>* out);
// The same for a document from outside: loaded synchronously, without
// validation, without resolving external entities, and with DTDs
// prohibited (where the parser knows that setting).
HRESULT CreateUntrustedXmlDocument(ComPtr<IXMLDOMDocument>* out);
HRESULT LoadXmlFromCabinet(const wchar_t* name, IVXCabinet* cabinet, IXMLDOMDocument* document);
HRESULT SaveXmlToCabinet(const wchar_t* name, IVXCabinet* cabinet, IXMLDOMDocument* document);

// Entry names compared ignoring case.
bool SameEntryName(const std::wstring& a, const std::wstring& b);

}  // namespace ox
