/*
 * Opens skin packages of four storage kinds behind one cabinet interface, checks whether a package
 * suits the caller, and moves XML documents and a key/value property bag in and out of cabinets.
 * Opening settles the kind, creates the matching class, opens it, and then reads the package's own
 * properties if the caller set limits. The property bag goes through the XML helpers, which in
 * turn go through cabinet streams. Functions that hand out a cabinet or a bag clear the output
 * first and fill it only on success.
 */
#include "core/skin/storage/cabinet.h"

#include <oleauto.h>

#include "core/skin/storage/custom_cab.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/storage/package_compat.h"
#include "core/skin/storage/storage_cab.h"
#include "core/skin/storage/zip_cab.h"
#include "core/util/wide.h"
#include "framework/com/bstr.h"
#include "framework/com/msxml.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

bool PathExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const wchar_t* path) {
  DWORD a = GetFileAttributesW(path);
  // The first test is needed because INVALID_FILE_ATTRIBUTES has every bit set, so a missing path
  // would otherwise pass as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The first n bytes of a file opened without denying others.
bool ReadFileStart(const wchar_t* path, void* buffer, DWORD n) {
  UniqueHandle f(CreateFileW(path, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD got = 0;
  // A file shorter than n counts as a failure, so a one-byte file is never compared against a
  // two-byte signature.
  return ReadFile(f, buffer, n, &got, nullptr) && got == n;
}

// A parse error's code as a failure: never S_OK for a document that did not
// load.
HRESULT ParseErrorOf(IXMLDOMDocument* document) {
  ComPtr<IXMLDOMParseError> error;
  long code = 0;
  if (SUCCEEDED(document->get_parseError(error.Put())) && error) error->get_errorCode(&code);
  // Zero and positive codes, S_FALSE among them, become E_FAIL, so callers can return this result
  // directly from an error path.
  return FAILED(HRESULT(code)) ? HRESULT(code) : E_FAIL;
}

// An attribute's text: S_OK with the value, S_FALSE when absent.
HRESULT AttributeOf(IXMLDOMElement* element, const wchar_t* name, std::wstring* out) {
  BSTR bname = SysAllocString(name);
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = element->getAttribute(bname, &v);
  SysFreeString(bname);
  // A null BSTR is a valid empty string, so it yields an empty value and not an absent one. Taking
  // the length from SysStringLen keeps any embedded null characters.
  if (hr == S_OK && v.vt == VT_BSTR) {
    *out = v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
  } else if (hr == S_FALSE || (hr == S_OK && v.vt == VT_NULL)) {
    // The parser reports a missing attribute as S_FALSE or as a VT_NULL value; both are folded
    // into S_FALSE. A value of any other type is a failure.
    hr = S_FALSE;
  } else if (SUCCEEDED(hr)) {
    hr = E_FAIL;
  }
  VariantClear(&v);
  return hr;
}

HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value) {
  BSTR bname = SysAllocString(name);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(value.data(), UINT(value.size()));
  // An empty value still gives a non-null BSTR, so a null here means that allocation failed.
  // VariantClear then frees the value string, while the name is outside the variant and is freed
  // by itself.
  HRESULT hr = (bname && v.bstrVal) ? element->setAttribute(bname, v) : E_OUTOFMEMORY;
  VariantClear(&v);
  SysFreeString(bname);
  return hr;
}

HRESULT AppendElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const wchar_t* tag,
                      ComPtr<IXMLDOMElement>* out) {
  BSTR btag = SysAllocString(tag);
  HRESULT hr = document->createElement(btag, out->Put());
  SysFreeString(btag);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> added;
  return parent->appendChild(out->Get(), added.Put());
}

}  // namespace

// Compares by character code without regard to case, independent of the user's locale: "Logo.BMP"
// equals "logo.bmp". The lengths are passed, so neither string is cut at an embedded null.
bool SameEntryName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// ---- Recognising and opening ----------------------------------------------

BOOL IsZipFile(const wchar_t* path) {
  char start[2];
  return path && ReadFileStart(path, start, 2) && start[0] == 'P' && start[1] == 'K';
}

BOOL IsCustomArchive(const wchar_t* path) {
  uint8_t start[8];
  return path && ReadFileStart(path, start, 8) && IsVxArchiveStart(start, 8);
}

// The order matters: a directory has no bytes to read, so it is ruled out before the signatures
// are tried. Storage is the fallback for any existing file that matches neither signature,
// including an empty or unreadable one; whether it really is a storage shows only when it is
// opened. CabinetSniff as a result means that nothing exists at the path.
CabinetType GetCabinetType(const wchar_t* path) {
  if (!path || !PathExists(path)) return CabinetSniff;
  if (IsDirectory(path)) return CabinetFolder;
  if (IsZipFile(path)) return CabinetZip;
  if (IsCustomArchive(path)) return CabinetCustom;
  return CabinetStorage;
}

HRESULT OpenCabinet(const wchar_t* path, ComPtr<IVXCabinet>* out, DWORD flags, CabinetType type,
                    const wchar_t* password, int formatMin, int formatMax, const wchar_t* productId) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!path || !*path) return E_FAIL;
  if (!PathExists(path) && !(flags & GENERIC_WRITE)) return E_FAIL;
  // Sniffing needs something on disk. For a missing path opened for writing the type stays
  // CabinetSniff and ends in the default case as E_FAIL, so creating a package requires an
  // explicit type.
  if (type == CabinetSniff) type = GetCabinetType(path);
  ComPtr<IVXCabinet> cabinet;
  switch (type) {
    case CabinetZip: cabinet = make_com<CVXZip>(); break;
    case CabinetStorage: cabinet = make_com<CVXStorage>(); break;
    case CabinetFolder: cabinet = make_com<CVXCabFolder>(); break;
    case CabinetCustom: cabinet = make_com<CVXCustomCab>(); break;
    default: return E_FAIL;
  }
  if (!cabinet->Open(path, flags, password)) return E_FAIL;
  HRESULT hr = CheckCabinetCompatibility(cabinet.Get(), formatMin, formatMax, productId);
  // The cabinet is still held only by the local pointer here, so a refused package is released on
  // return and the caller's pointer stays null.
  if (hr != S_OK) return hr;
  *out = std::move(cabinet);
  return S_OK;
}

// ---- Compatibility --------------------------------------------------------

HRESULT CheckCompatibilityValues(const std::wstring& formatCompatible,
                                 const std::wstring& productCompatible, int formatMin,
                                 int formatMax, const wchar_t* productId) {
  switch (CheckPackageCompat(AsU16(formatCompatible), AsU16(productCompatible), formatMin, formatMax,
                             AsU16(productId ? productId : L""))) {
    case PackageCompat::kFormatRefused: return CAB_E_FORMAT;
    case PackageCompat::kProductRefused: return CAB_E_PRODUCT;
    case PackageCompat::kCompatible: break;
  }
  return S_OK;
}

HRESULT CheckCabinetCompatibility(IVXCabinet* cabinet, int formatMin, int formatMax,
                                  const wchar_t* productId) {
  const bool hasProduct = productId && *productId;  // an empty id is no id
  // Without limits the property entry is not read at all, so a package that lacks one still opens.
  // With any limit set, a package whose properties cannot be loaded gives E_FAIL, distinct from
  // the two refusal codes.
  if (formatMin == 0 && formatMax == 0 && !hasProduct) return S_OK;
  ComPtr<CVXProperty> bag;
  if (FAILED(LoadCabinetProperties(cabinet, &bag))) return E_FAIL;
  return CheckCompatibilityValues(bag->GetValue(L"FormatCompatible"),
                                  bag->GetValue(L"ProductCompatible"), formatMin, formatMax,
                                  productId);
}

HRESULT OpenCabinetProperties(const wchar_t* path, ComPtr<CVXProperty>* out, const wchar_t* password) {
  if (!out) return E_POINTER;
  out->Reset();
  ComPtr<IVXCabinet> cabinet;
  // Zero limits and no product id skip the compatibility check, so the properties of a package
  // that would be refused can still be read.
  HRESULT hr = OpenCabinet(path, &cabinet, GENERIC_READ, CabinetSniff, password, 0, 0, nullptr);
  if (FAILED(hr)) return hr;
  return LoadCabinetProperties(cabinet.Get(), out);
}

HRESULT LoadCabinetProperties(IVXCabinet* cabinet, ComPtr<CVXProperty>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!cabinet) return E_FAIL;
  ComPtr<CVXProperty> bag = make_com<CVXProperty>();
  HRESULT hr = bag->Load(cabinet);
  if (FAILED(hr)) return hr;
  *out = std::move(bag);
  return S_OK;
}

// ---- The property bag -----------------------------------------------------

void CVXProperty::SetValue(const std::wstring& key, const wchar_t* value) {
  // Null is stored as an empty string, and an existing key is overwritten.
  values_[key] = value ? value : L"";
}

std::wstring CVXProperty::GetValue(const std::wstring& key) const {
  auto it = values_.find(key);
  // An absent key and an empty value look the same to the caller.
  return it == values_.end() ? std::wstring() : it->second;
}

// Adds to the values already in the bag and does not clear them first. Where a key occurs twice,
// the later element wins. A failure partway through leaves the values read so far in place.
HRESULT CVXProperty::Load(IVXCabinet* cabinet) {
  if (!cabinet) return E_FAIL;
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = CreateXmlDocument(&document);
  if (FAILED(hr)) return hr;
  hr = LoadXmlFromCabinet(kCabinetPropertyEntry, cabinet, document.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNodeList> nodes;
  BSTR query = SysAllocString(L"VXProperties/VXProperty");
  hr = document->selectNodes(query, nodes.Put());
  SysFreeString(query);
  if (FAILED(hr) || !nodes) return ParseErrorOf(document.Get());
  for (;;) {
    ComPtr<IXMLDOMNode> node;
    if (nodes->nextNode(node.Put()) != S_OK || !node) break;
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node.QueryTo(IID_IXMLDOMElement, &element))) continue;
    std::wstring key, value;
    HRESULT k = AttributeOf(element.Get(), L"key", &key);
    if (FAILED(k)) return E_FAIL;
    HRESULT v = AttributeOf(element.Get(), L"value", &value);
    if (FAILED(v)) return E_FAIL;
    // An element without a key or a value is skipped, while one whose attribute cannot be read
    // ends the load with E_FAIL.
    if (k == S_FALSE || v == S_FALSE) continue;
    SetValue(key, value.c_str());
  }
  return S_OK;
}

// Builds a new document from the map alone, so what is written holds nothing but the key and value
// pairs. The cabinet is not touched until the document is complete; an error in the loop returns
// before any stream is opened.
HRESULT CVXProperty::Save(IVXCabinet* cabinet) {
  if (!cabinet) return E_FAIL;
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = CreateXmlDocument(&document);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> docNode;
  // The root element is appended to the document itself, which AppendElement takes as a plain
  // node.
  hr = document.QueryTo(IID_IXMLDOMNode, &docNode);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMElement> root;
  hr = AppendElement(document.Get(), docNode.Get(), L"VXProperties", &root);
  if (FAILED(hr)) return hr;
  for (const auto& [key, value] : values_) {
    ComPtr<IXMLDOMElement> element;
    hr = AppendElement(document.Get(), root.Get(), L"VXProperty", &element);
    if (SUCCEEDED(hr)) hr = SetAttribute(element.Get(), L"key", key);
    if (SUCCEEDED(hr)) hr = SetAttribute(element.Get(), L"value", value);
    if (FAILED(hr)) return hr;
  }
  return SaveXmlToCabinet(kCabinetPropertyEntry, cabinet, document.Get());
}

// ---- XML documents in cabinets --------------------------------------------

HRESULT CreateXmlDocument(ComPtr<IXMLDOMDocument>* out) {
  HRESULT hr = CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, out->PutVoid());
  if (FAILED(hr)) return hr;
  hr = OleRun(out->Get());
  // Drops the created object, so a failure never leaves a document in the caller's pointer.
  if (FAILED(hr)) out->Reset();
  return hr;
}

HRESULT CreateUntrustedXmlDocument(ComPtr<IXMLDOMDocument>* out) {
  HRESULT hr = CreateXmlDocument(out);
  if (FAILED(hr)) return hr;
  IXMLDOMDocument* document = out->Get();
  // These settings have to be in place before a document is loaded. LoadXmlFromCabinet sets the
  // same three again but leaves ProhibitDTD alone, so a document created here keeps that property
  // when loaded through it.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  ComPtr<IXMLDOMDocument2> document2;
  if (SUCCEEDED(out->QueryTo(kIidXmlDomDocument2, &document2))) {
    VARIANT prohibit;
    VariantInit(&prohibit);
    prohibit.vt = VT_BOOL;
    prohibit.boolVal = VARIANT_TRUE;
    Bstr name(L"ProhibitDTD");
    document2->setProperty(name.Get(), prohibit);  // refused where the parser does not know it
  }
  return S_OK;
}

HRESULT LoadXmlFromCabinet(const wchar_t* name, IVXCabinet* cabinet, IXMLDOMDocument* document) {
  if (!cabinet || !document || !name || !*name) return E_FAIL;
  ComPtr<IStream> stream;
  HRESULT hr = cabinet->OpenStream(name, stream.Put(), GENERIC_READ);
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  // With async off, load returns after parsing has ended, so both the flag and the parse error
  // read below are final.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  LARGE_INTEGER zero = {};
  hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = stream.Get();  // borrowed for the call
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = document->load(source, &ok);
  // A malformed document can come back as S_FALSE, which SUCCEEDED accepts, so the flag must be
  // tested too.
  if (SUCCEEDED(hr) && ok == VARIANT_TRUE) return S_OK;
  return ParseErrorOf(document);
}

// Commits twice: first the entry's stream, then the whole cabinet. A caller that saves several
// documents therefore commits the cabinet once for each.
HRESULT SaveXmlToCabinet(const wchar_t* name, IVXCabinet* cabinet, IXMLDOMDocument* document) {
  if (!cabinet || !document || !name || !*name) return E_FAIL;
  ComPtr<IStream> stream;
  HRESULT hr = cabinet->OpenStream(name, stream.Put(), GENERIC_WRITE);
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_UNKNOWN;
  target.punkVal = stream.Get();  // borrowed for the call
  hr = document->save(target);
  if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
  if (FAILED(hr)) {
    stream->Revert();  // a stream that writes beside its entry drops what it wrote
    return hr;
  }
  // Lets go of the stream before the cabinet commits, so this function holds no open writer on the
  // entry at that point. The result of that commit is the result of the save.
  stream.Reset();
  return cabinet->Commit();
}

}  // namespace ox
