// The device profile "OXProfile.xml": what the client remembers about each
// box between runs. ProfileStore owns the loaded document (MSXML 3 DOM) and
// finds or creates the record of a box ("Device", keyed by "dbid") and of
// one of its inputs ("Input", keyed by "ID"); CProfileRecord reads and
// writes one element's attributes as text, integers or enciphered text.
// UI thread only; no locks.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <string>

#include "framework/com/com.h"
#include "framework/com/msxml.h"
#include "common/cipher/tea.h"

namespace ox {

// ExchangeString flag: the value is a secret, kept in the "E1:" form, under
// the CipherKey setting's key (CurrentCipherKey).
constexpr uint32_t kProfileSecret = 1;

// A new GUID in registry form ("{...}", upper case); empty when none can be
// made.
std::wstring NewGuidString();

class CProfileRecord final : public ComObject<CProfileRecord, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CProfileRecord, IUnknown>(IID_IUnknown)};

  static ComPtr<CProfileRecord> Create(IXMLDOMElement* element);
  explicit CProfileRecord(IXMLDOMElement* element);

  // Answers E_FAIL for every interface: the record is not handed out as COM.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  // Reads (save false) or writes (save true) one attribute. Reading a
  // missing attribute answers S_FALSE and leaves text as it was. With
  // kProfileSecret a write stores "E1:" + the scrambled text, and a read
  // gives the plain text of an "E1:" value; without it values are read and
  // written as they stand.
  HRESULT ExchangeString(bool save, const wchar_t* name, std::wstring& text, uint32_t flags = 0);
  // Through "%d" and "%u"; reading text that does not begin with a number
  // gives E_UNEXPECTED.
  HRESULT ExchangeInt(bool save, const wchar_t* name, int& value);
  HRESULT ExchangeUInt(bool save, const wchar_t* name, unsigned& value);
  // The first child element whose name and attribute value equal the given
  // ones ignoring case; E_FAIL when none and !create, else a new child.
  HRESULT FindOrCreateChild(const wchar_t* element, const wchar_t* attribute,
                            const wchar_t* value, ComPtr<CProfileRecord>* out, bool create);
  // Removes the element from its parent; E_NOINTERFACE without a node.
  HRESULT Remove();

  IXMLDOMElement* element() const { return element_.Get(); }

 private:
  ~CProfileRecord() override = default;

  ComPtr<IXMLDOMElement> element_;
};

class ProfileStore {
 public:
  ProfileStore() = default;
  ~ProfileStore() { Close(); }
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Writes the skeleton of a new profile (declaration, root with the two
  // XML Schema namespace declarations, empty device list) to path,
  // replacing nothing: fails when the file exists.
  static HRESULT WriteSkeleton(const wchar_t* path);

  // Loads the file and finds its device list. On failure the store stays
  // closed and the file is not touched.
  HRESULT Load(const wchar_t* path);
  // Saves (a temporary file in the same folder, then one replacing move)
  // and releases the document. After a failed Load nothing is saved.
  void Close();
  // Saves without closing.
  HRESULT Save();
  bool IsLoaded() const { return document_ != nullptr; }

  HRESULT GetDeviceList(ComPtr<IXMLDOMNodeList>* out);
  // The next "Device" of the list (S_FALSE at the end). A device without a
  // "dbid" gets a new one, written into the document.
  HRESULT NextDevice(IXMLDOMNodeList* list, ComPtr<CProfileRecord>* out, std::wstring* dbid);
  // An empty dbid is replaced by a new GUID (the caller sees it). The
  // device is found by walking the list and comparing its "dbid".
  HRESULT FindDevice(std::wstring& dbid, ComPtr<CProfileRecord>* out, bool create);
  HRESULT FindDeviceInput(std::wstring& dbid, int input, ComPtr<CProfileRecord>* out,
                          bool create);

 private:
  ComPtr<IXMLDOMDocument> document_;
  ComPtr<IXMLDOMElement> deviceList_;
  std::wstring path_;
};

}  // namespace ox
