/*
 * Keeps the device profile as a DOM tree that is edited in place and written back as a whole.
 * ProfileStore::Load parses the file and keeps its DeviceDB element; the find and walk methods
 * hand out CProfileRecord objects, each a thin wrapper around one element of that tree, so a
 * change made through a record is at once part of the document. It reaches the disk only when Save
 * runs, directly or through Close, which Load and the destructor also call. Lookups walk child
 * elements and compare text, and a failed Load drops the document so that nothing is written over
 * the file.
 */
#include "core/box/profile_store.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlwapi.h>

#include <cwchar>
#include <cwctype>

#include "core/box/box_log.h"
#include "core/crypto/value_cipher.h"
#include "framework/automation/variant.h"
#include "framework/com/bstr.h"
#include "framework/handle/handle.h"
#include "common/cipher/cipher_key.h"

namespace ox {

namespace {

const char kTag[] = "PROFILE";
const wchar_t kSecretPrefix[] = L"E1:";

// Ordinal comparison without case, so the result does not depend on the user's locale. A null b
// matches nothing; the -1 means that b is null-terminated.
bool SameText(const std::wstring& a, const wchar_t* b) {
  return b && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) ==
                  CSTR_EQUAL;
}

// On Windows wchar_t and char16_t are both 16 bits wide, so the code units pass between the two
// string types unchanged.
std::u16string ToU16(const std::wstring& w) {
  return std::u16string(reinterpret_cast<const char16_t*>(w.data()), w.size());
}
std::wstring FromU16(const std::u16string& u) {
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

// The base name of a node (without prefix).
std::wstring BaseName(IXMLDOMNode* node) {
  Bstr name;
  if (FAILED(node->get_baseName(name.Put()))) return {};
  return name.str();
}

// The element children of a node in document order.
template <class Fn>
HRESULT ForEachChildElement(IXMLDOMNode* parent, Fn fn) {
  // fn answers true to end the walk. S_OK covers both an early stop and the end of the list, so
  // callers learn of a match from what fn captured, not from the result.
  ComPtr<IXMLDOMNodeList> children;
  HRESULT hr = parent->get_childNodes(children.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IXMLDOMNode> node;
    hr = children->nextNode(node.Put());
    if (hr != S_OK || !node) return S_OK;
    ComPtr<IXMLDOMElement> element;
    // Comments and text between the elements are nodes too; they do not answer for IXMLDOMElement
    // and are passed over.
    if (FAILED(node.QueryTo(IID_IXMLDOMElement, &element)) || !element) continue;
    if (fn(element.Get())) return S_OK;
  }
}

HRESULT ReadAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring* out) {
  Bstr attr(name);
  Variant value;
  HRESULT hr = element->getAttribute(attr.Get(), value.Put());
  // A missing attribute comes back as S_FALSE, which is a success code. Testing for anything but
  // S_OK hands it to the caller before out is touched.
  if (hr != S_OK) return hr;
  if (value.vt() != VT_BSTR) return S_FALSE;
  *out = value.get()->bstrVal ? std::wstring(value.get()->bstrVal) : std::wstring();
  return S_OK;
}

HRESULT WriteAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& text) {
  Bstr attr(name);
  Variant value(text.c_str());
  return element->setAttribute(attr.Get(), *value.get());
}

HRESULT NewElement(IXMLDOMNode* context, const wchar_t* name, ComPtr<IXMLDOMElement>* out) {
  // A DOM element is made by the document it will live in, hence the way through the context
  // node's owner. The new element is not part of the tree until the caller appends it.
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = context->get_ownerDocument(document.Put());
  if (FAILED(hr) || !document) return FAILED(hr) ? hr : E_UNEXPECTED;
  Bstr tag(name);
  return document->createElement(tag.Get(), out->Put());
}

}  // namespace

std::wstring NewGuidString() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return {};
  wchar_t text[64];
  // The text is 38 characters, 36 for the GUID and two braces, plus the terminator, so it fits
  // well; 0 would mean that the buffer is too small.
  if (StringFromGUID2(guid, text, 64) == 0) return {};
  return text;
}

// ---- CProfileRecord ----

CProfileRecord::CProfileRecord(IXMLDOMElement* element) : element_(RetainCom(element)) {}

ComPtr<CProfileRecord> CProfileRecord::Create(IXMLDOMElement* element) {
  return make_com<CProfileRecord>(element);
}

HRESULT STDMETHODCALLTYPE CProfileRecord::QueryInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_FAIL;
}

HRESULT CProfileRecord::ExchangeString(bool save, const wchar_t* name, std::wstring& text,
                                       uint32_t flags) {
  if (!element_) return E_NOINTERFACE;
  if (save) {
    // Worked on as a copy: text is the caller's own string and must still hold the plain text
    // after the write.
    std::wstring value = text;
    // An empty secret is stored as an empty attribute, without prefix or scrambling.
    if ((flags & kProfileSecret) && !text.empty())
      value = kSecretPrefix + FromU16(ScrambleValue(CurrentCipherKey(), ToU16(text)));
    return WriteAttribute(element_.Get(), name, value);
  }
  std::wstring value;
  HRESULT hr = ReadAttribute(element_.Get(), name, &value);
  if (hr != S_OK) return hr;
  // A value shorter than three characters simply fails the comparison. A secret without the prefix
  // is handed back as it stands, so plain text put into the file by hand can still be read.
  if ((flags & kProfileSecret) && value.compare(0, 3, kSecretPrefix) == 0) {
    std::optional<std::u16string> plain = TryUnscrambleValue(CurrentCipherKey(), ToU16(value.substr(3)));
    // When the text after the prefix cannot be unscrambled, the caller gets the stored value,
    // prefix included, and the result is still S_OK.
    if (plain) value = FromU16(*plain);
  }
  text = value;
  return S_OK;
}

namespace {

// A number kept as decimal text. Reading takes what parse(text, &end) makes
// of the text's leading digits; text that does not begin with a number is
// E_UNEXPECTED and leaves value as it was.
template <typename T, typename Parse>
HRESULT ExchangeNumber(CProfileRecord* record, bool save, const wchar_t* name, T& value,
                       Parse parse) {
  std::wstring text;
  if (save) {
    text = std::to_wstring(value);
    return record->ExchangeString(true, name, text);
  }
  // S_FALSE for a missing attribute passes straight through, so a caller can preset value with a
  // default and keep it.
  HRESULT hr = record->ExchangeString(false, name, text);
  if (hr != S_OK) return hr;
  wchar_t* end = nullptr;
  auto v = parse(text.c_str(), &end);
  // The parser leaves end at the first character it did not use. For "12abc" that is the "a", and
  // value becomes 12; for "abc" end is still at the start, so there was no number at all.
  if (end == text.c_str()) return E_UNEXPECTED;
  // long is 32 bits wide on Windows, as int is, so the cast loses nothing; numbers beyond the
  // range were already clamped by the parser.
  value = static_cast<T>(v);
  return S_OK;
}

}  // namespace

HRESULT CProfileRecord::ExchangeInt(bool save, const wchar_t* name, int& value) {
  return ExchangeNumber(this, save, name, value, [](const wchar_t* text, wchar_t** end) {
    return std::wcstol(text, end, 10);
  });
}

HRESULT CProfileRecord::ExchangeUInt(bool save, const wchar_t* name, unsigned& value) {
  return ExchangeNumber(this, save, name, value, [](const wchar_t* text, wchar_t** end) {
    return std::wcstoul(text, end, 10);
  });
}

HRESULT CProfileRecord::FindOrCreateChild(const wchar_t* element, const wchar_t* attribute,
                                          const wchar_t* value, ComPtr<CProfileRecord>* out,
                                          bool create) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!element_) return E_NOINTERFACE;
  ComPtr<IXMLDOMElement> found;
  // The element name and the attribute's value are compared without case, but the attribute's name
  // goes to the DOM as given, and XML names are case-sensitive: asking for "ID" does not find a
  // child that has only "id".
  HRESULT hr = ForEachChildElement(element_.Get(), [&](IXMLDOMElement* child) {
    if (!SameText(BaseName(child), element)) return false;
    std::wstring v;
    if (ReadAttribute(child, attribute, &v) != S_OK || !SameText(v, value)) return false;
    // child belongs to the walk, which lets go of it after this call, so found needs a reference
    // of its own.
    found = RetainCom(child);
    return true;
  });
  if (FAILED(hr)) return hr;
  if (!found) {
    if (!create) return E_FAIL;
    hr = NewElement(element_.Get(), element, &found);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> appended;
    hr = element_->appendChild(found.Get(), appended.Put());
    if (FAILED(hr)) return hr;
    hr = WriteAttribute(found.Get(), attribute, value);
    if (FAILED(hr)) return hr;
  }
  *out = Create(found.Get());
  return S_OK;
}

HRESULT CProfileRecord::Remove() {
  if (!element_) return E_NOINTERFACE;
  ComPtr<IXMLDOMNode> parent;
  HRESULT hr = element_->get_parentNode(parent.Put());
  // An element that is already out of the tree has no parent; S_FALSE says that there was nothing
  // to remove.
  if (FAILED(hr) || !parent) return FAILED(hr) ? hr : S_FALSE;
  ComPtr<IXMLDOMNode> removed;
  // The record keeps its element after this. Its attributes can still be read and written, but
  // they are no longer part of what Save writes.
  return parent->removeChild(element_.Get(), removed.Put());
}

// ---- ProfileStore ----

HRESULT ProfileStore::WriteSkeleton(const wchar_t* path) {
  static const char kSkeleton[] =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<OXProfile xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
      "  <DeviceDB />\r\n"
      "</OXProfile>\r\n";
  // CREATE_NEW makes the existence test and the creation one step, so a profile that appears in
  // between is not overwritten.
  UniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  // The size less one leaves the string's terminating zero out of the file.
  BOOL ok = WriteFile(file, kSkeleton, sizeof kSkeleton - 1, &written, nullptr);
  // Taken at once, because closing and deleting the file below can change the thread's last error.
  DWORD error = GetLastError();
  file.Reset();  // closed before a failed file is deleted
  if (!ok || written != sizeof kSkeleton - 1) {
    DeleteFileW(path);
    // A short write that reports success has no error code of its own, so ERROR_WRITE_FAULT stands
    // for it.
    return HRESULT_FROM_WIN32(ok ? ERROR_WRITE_FAULT : error);
  }
  return S_OK;
}

HRESULT ProfileStore::Load(const wchar_t* path) {
  // Loading over an open store first saves and releases the old document, even if the new load
  // then fails.
  Close();
  if (!path) return E_FAIL;
  HRESULT hr = CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, document_.PutVoid());
  if (FAILED(hr)) {
    BoxLog(1, kTag, "Failed to create XMLDocument: %08X\n", hr);
    return hr;
  }
  // With asynchronous loading off, load returns after parsing has finished, which the checks of
  // its result and of the tree below rely on.
  document_->put_async(VARIANT_FALSE);
  document_->put_validateOnParse(VARIANT_FALSE);
  // Keeps the parser from fetching external DTDs or entities that a profile might name.
  document_->put_resolveExternals(VARIANT_FALSE);
  // Read through a stream on the file: given the path, the parser would
  // bind a URL moniker to it (with the moniker's notification window),
  // several milliseconds of the start for a file of a few lines.
  ComPtr<IStream> file;
  hr = SHCreateStreamOnFileEx(path, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                              nullptr, file.Put());
  if (FAILED(hr) || !file) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    BoxLog(1, kTag, "Failed to load \"%ws\": %08X\n", path, hr);
    document_ = nullptr;
    return hr;
  }
  const Variant source(static_cast<IUnknown*>(file.Get()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  hr = document_->load(*source.get(), &ok);
  if (hr != S_OK || ok != VARIANT_TRUE) {
    ComPtr<IXMLDOMParseError> error;
    long code = 0;
    if (SUCCEEDED(document_->get_parseError(error.Put())) && error) error->get_errorCode(&code);
    // A parse failure arrives as S_FALSE, which callers testing with FAILED would take for
    // success. The parser's own code replaces it if it is a failure code (negative), else E_FAIL.
    if (SUCCEEDED(hr)) hr = code < 0 ? static_cast<HRESULT>(code) : E_FAIL;
    BoxLog(1, kTag, "Failed to load \"%ws\": %08X\n", path, hr);
    document_ = nullptr;  // closed without saving: the file stays as it is
    return hr;
  }
  ComPtr<IXMLDOMElement> root;
  hr = document_->get_documentElement(root.Put());
  // Both names are matched without case, and the first DeviceDB under the root wins. A different
  // root leaves deviceList_ null, which is treated below like a missing list.
  if (SUCCEEDED(hr) && root && SameText(BaseName(root.Get()), L"OXProfile")) {
    ForEachChildElement(root.Get(), [&](IXMLDOMElement* child) {
      if (!SameText(BaseName(child), L"DeviceDB")) return false;
      deviceList_ = RetainCom(child);
      return true;
    });
  }
  if (!deviceList_) {
    // hr is usually still a success here, since the XML was well-formed and only the expected
    // elements are absent; it must become a failure before it is returned.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    BoxLog(1, kTag, "Unable to find device list node. Error:%08X\n", hr);
    document_ = nullptr;
    return hr;
  }
  // Set last, so a path is kept only together with a loaded document.
  path_ = path;
  return S_OK;
}

HRESULT ProfileStore::Save() {
  if (!document_) return E_UNEXPECTED;
  // Write beside the profile, then replace it in one step, so a failed or
  // interrupted save never leaves a cut profile behind.
  std::wstring folder = path_;
  // "C:\data\OXProfile.xml" gives "C:\data"; a bare file name gives ".", the current folder.
  // Staying in the profile's folder also keeps the move on one volume, and MoveFileExW without the
  // copy flag cannot cross volumes.
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash);
  wchar_t temp[MAX_PATH];
  // With 0 as the unique number this call also creates the file, so a failure after it has to
  // delete the file again.
  if (!GetTempFileNameW(folder.c_str(), L"oxp", 0, temp)) return HRESULT_FROM_WIN32(GetLastError());
  Variant target(temp);
  HRESULT hr = document_->save(*target.get());
  if (SUCCEEDED(hr) &&
      !MoveFileExW(temp, path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = HRESULT_FROM_WIN32(GetLastError());
  if (FAILED(hr)) DeleteFileW(temp);
  return hr;
}

void ProfileStore::Close() {
  // A closed store skips the save, so calling Close again, or destroying the store after it, does
  // nothing more. A failed save is only logged: the document is released all the same and its
  // unsaved changes are gone.
  if (document_) {
    HRESULT hr = Save();
    if (FAILED(hr)) BoxLog(1, kTag, "Failed to save \"%ws\": %08X\n", path_.c_str(), hr);
  }
  deviceList_ = nullptr;
  document_ = nullptr;
  path_.clear();
}

HRESULT ProfileStore::GetDeviceList(ComPtr<IXMLDOMNodeList>* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!deviceList_) return E_UNEXPECTED;
  // The list holds comments and other elements too; NextDevice does the filtering.
  HRESULT hr = deviceList_->get_childNodes(out->Put());
  if (FAILED(hr)) BoxLog(1, kTag, "Unable to find device list. Error:%08X\n", hr);
  return hr;
}

HRESULT ProfileStore::NextDevice(IXMLDOMNodeList* list, ComPtr<CProfileRecord>* out,
                                 std::wstring* dbid) {
  if (!list || !out) return E_POINTER;
  *out = nullptr;
  // The position is kept inside list itself, so repeated calls with the same list go through the
  // devices in turn. Nodes that are not Device elements are skipped within one call.
  for (;;) {
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = list->nextNode(node.Put());
    if (hr == S_FALSE || (SUCCEEDED(hr) && !node)) return S_FALSE;
    if (FAILED(hr)) {
      BoxLog(1, kTag, "Unable to get the next device node. Error:%08X\n", hr);
      return hr;
    }
    ComPtr<IXMLDOMElement> element;
    if (FAILED(node.QueryTo(IID_IXMLDOMElement, &element)) || !element) continue;
    if (!SameText(BaseName(element.Get()), L"Device")) continue;
    ComPtr<CProfileRecord> record = CProfileRecord::Create(element.Get());
    std::wstring id;
    hr = record->ExchangeString(false, L"dbid", id);
    // Both a missing dbid (S_FALSE) and an empty one count as no id. The new one is written before
    // the record is handed out, so id and document agree.
    if (hr != S_OK || id.empty()) {
      BoxLog(1, kTag, "Unable to load database ID. Error:%08X. Generate new one\n", hr);
      id = NewGuidString();
      hr = record->ExchangeString(true, L"dbid", id);
      if (FAILED(hr)) {
        BoxLog(1, kTag, "Unable to save new database ID. Error:%08X\n", hr);
        return hr;
      }
    }
    if (dbid) *dbid = id;
    *out = record;
    return S_OK;
  }
}

HRESULT ProfileStore::FindDevice(std::wstring& dbid, ComPtr<CProfileRecord>* out, bool create) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!deviceList_) return E_UNEXPECTED;
  // This also happens when create is false: the caller's string is filled, although the lookup of
  // a fresh GUID then finds nothing.
  if (dbid.empty()) dbid = NewGuidString();
  ComPtr<IXMLDOMElement> found;
  // The id is compared as text rather than put into a query, so quotes or operators in it are
  // ordinary characters.
  HRESULT hr = ForEachChildElement(deviceList_.Get(), [&](IXMLDOMElement* child) {
    if (!SameText(BaseName(child), L"Device")) return false;
    std::wstring id;
    if (ReadAttribute(child, L"dbid", &id) != S_OK || !SameText(id, dbid.c_str())) return false;
    found = RetainCom(child);
    return true;
  });
  if (FAILED(hr)) return hr;
  if (found) {
    *out = CProfileRecord::Create(found.Get());
    return S_OK;
  }
  if (!create) {
    BoxLog(1, kTag, "Unable to find device list node. Error:%08X\n", E_FAIL);
    return E_FAIL;
  }
  ComPtr<CProfileRecord> list = CProfileRecord::Create(deviceList_.Get());
  // The list element is wrapped as a record to reuse the child logic. Its own search finds nothing
  // again, and it then appends a Device with this dbid.
  return list->FindOrCreateChild(L"Device", L"dbid", dbid.c_str(), out, true);
}

HRESULT ProfileStore::FindDeviceInput(std::wstring& dbid, int input, ComPtr<CProfileRecord>* out,
                                      bool create) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<CProfileRecord> device;
  // create applies to both levels: with true a missing device is made first and then its input,
  // with false either one missing is a failure.
  HRESULT hr = FindDevice(dbid, &device, create);
  if (FAILED(hr)) return hr;
  if (!device) return E_FAIL;
  // Inputs are matched by their decimal text: input 2 finds ID="2" but not ID="02".
  std::wstring id = std::to_wstring(input);
  hr = device->FindOrCreateChild(L"Input", L"ID", id.c_str(), out, create);
  if (FAILED(hr)) return hr;
  return *out ? S_OK : E_FAIL;
}

}  // namespace ox
