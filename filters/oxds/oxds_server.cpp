// The OXDS in-process COM server: class objects of the three filters and the
// two media objects, the unload test and the registration of all five with
// COM, the DirectShow filter mapper and the DMO category manager.
#include <windows.h>
#include <dmoreg.h>
#include <dshow.h>
#include <uuids.h>

#include "filters/oxds/aac_decoder_dmo.h"
#include "filters/oxds/asf_reader_filter.h"
#include "filters/oxds/audio_post_processor.h"
#include "filters/oxds/h264_decoder_dmo.h"
#include "common/media/oxds_interfaces.h"
#include "filters/oxds/oxds_log.h"
#include "filters/oxds/video_post_processor.h"
#include "framework/dshow/class_factory.h"
#include "framework/dshow/dshow_base.h"

using namespace ox::oxds;
using ox::dshow::FactoryTemplate;

namespace {

// The filters carry this in their REGFILTER2 data, while the media objects get it through a
// pointer handed to RegisterComClass, so one change here moves all five classes.
constexpr DWORD kMerit = 0x200000;

const GUID kSubtypeWmv1 = ox::dshow::FourccSubtype(MAKEFOURCC('W', 'M', 'V', '1'));
const GUID kSubtypeWmv2 = ox::dshow::FourccSubtype(MAKEFOURCC('W', 'M', 'V', '2'));
const GUID kSubtypeWmv3 = ox::dshow::FourccSubtype(MAKEFOURCC('W', 'M', 'V', '3'));
const GUID kSubtypeWma2 = ox::dshow::FourccSubtype(0x161);
const GUID kSubtypeWma9 = ox::dshow::FourccSubtype(0x162);

// Each row pairs a major type with a subtype by address, so the GUIDs named here must have static
// storage.
const REGPINTYPES kReaderVideoTypes[] = {
    {&MEDIATYPE_Video, &kSubtypeWmv1},
    {&MEDIATYPE_Video, &kSubtypeWmv2},
    {&MEDIATYPE_Video, &kSubtypeWmv3},
};
const REGPINTYPES kReaderAudioTypes[] = {
    {&MEDIATYPE_Audio, &kSubtypeWma9},
    {&MEDIATYPE_Audio, &kSubtypeWma2},
    {&MEDIATYPE_Audio, &kSubtypeWma2},
};
const REGPINTYPES kVideoTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
};
const REGPINTYPES kAudioTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// REGFILTERPINS declares its pin name as a non-const string pointer, so these names are writable
// arrays and not literals.
wchar_t kVOut[] = L"VOut0";
wchar_t kAOut[] = L"AOut0";
wchar_t kInput[] = L"Input";
wchar_t kOutput[] = L"Output";

// Both pins are outputs that may have zero instances (the second TRUE), which fits a reader that
// has no pins until a file gives it some. The 3 in each row is the length of the type array and
// must follow it.
const REGFILTERPINS kReaderPins[] = {
    {kVOut, FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, 3, kReaderVideoTypes},
    {kAOut, FALSE, TRUE, TRUE, FALSE, &CLSID_NULL, nullptr, 3, kReaderAudioTypes},
};
// The input and output rows name each other as the connected pin, and both offer the same two
// types. The 2 must match the length of kVideoTypes.
const REGFILTERPINS kVppPins[] = {
    {kInput, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 2, kVideoTypes},
    {kOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 2, kVideoTypes},
};
const REGFILTERPINS kAppPins[] = {
    {kInput, FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, kAudioTypes},
    {kOutput, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, kAudioTypes},
};

// Version 1 selects the REGFILTERPINS form of the pin union, so cPins and rgPins are the members
// that get read. Only the pointer to the pins is stored, so the array has to outlive the result,
// as the static tables here do.
REGFILTER2 FilterData(const REGFILTERPINS* pins, ULONG count) {
  REGFILTER2 data{};
  data.dwVersion = 1;
  data.dwMerit = kMerit;
  data.cPins = count;
  data.rgPins = pins;
  return data;
}

const REGFILTER2 kReaderData = FilterData(kReaderPins, 2);
const REGFILTER2 kVppData = FilterData(kVppPins, 2);
const REGFILTER2 kAppData = FilterData(kAppPins, 2);

using ox::dshow::CreateFilter;
using ox::dshow::CreateMediaObject;

// The class lookup and the filter registration both read this table, and both pass its length as a
// literal 3. A new row needs that number raised in DllGetClassObject, DllRegisterServer and
// DllUnregisterServer.
const FactoryTemplate kFilters[] = {
    {L"Ostrel Media ASF Reader", &CLSID_AsfReaderFilter, &CreateFilter<CAsfReaderFilter>,
     &kReaderData},
    {L"Ostrel Media VPP", &CLSID_VideoPostProcessor, &CreateFilter<CVideoPostProcessor>,
     &kVppData},
    {L"Ostrel Media APP", &CLSID_AudioPostProcessor, &CreateFilter<CAudioPostProcessor>,
     &kAppData},
};

// Each name serves twice, for the COM class entry and for the DMO category listing, so the two
// cannot drift apart.
const wchar_t kH264Name[] = L"VX H264 Decoder DMO";
const wchar_t kAacName[] = L"VX AAC Decoder DMO";

// The media objects (threading model Both, created per request).
const FactoryTemplate kDmos[] = {
    {kH264Name, &CLSID_H264DecoderDMO, &CreateMediaObject<CH264DecoderDMO>, nullptr},
    {kAacName, &CLSID_AACDecoderDMO, &CreateMediaObject<CAACDecoderDMO>, nullptr},
};

// The COM entries of both media objects (name, server path, Both, merit).
HRESULT RegisterDmoClasses() {
  wchar_t module[MAX_PATH];
  // Without the server path no entry could be written, so a failure here returns before the
  // registry is touched.
  HRESULT hr = ox::dshow::ModulePath(module, MAX_PATH);
  if (FAILED(hr)) return hr;
  HRESULT result = S_OK;
  for (const FactoryTemplate& t : kDmos) {
    hr = ox::dshow::RegisterComClass(*t.clsid, t.name, module, &kMerit);
    // A failed class does not stop the loop. The other one is still registered, and the caller
    // gets the first error.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT UnregisterDmoClasses() {
  HRESULT result = S_OK;
  for (const FactoryTemplate& t : kDmos) {
    HRESULT hr = ox::dshow::UnregisterComClass(*t.clsid);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

// Lists one decoder in its category with a single input and a single output type, then writes the
// COM entries of both decoders. The second step runs even if the listing failed, and the listing's
// error wins when both fail.
HRESULT RegisterDmo(const wchar_t* name, const CLSID& clsid, const GUID& category,
                    const DMO_PARTIAL_MEDIATYPE& in, const DMO_PARTIAL_MEDIATYPE& out) {
  HRESULT result = DMORegister(name, clsid, category, 0, 1, &in, 1, &out);
  HRESULT hr = RegisterDmoClasses();
  return FAILED(result) ? result : hr;
}

// Removes only the category listing; the COM class entries go separately in UnregisterDmoClasses.
HRESULT UnregisterDmo(const CLSID& clsid, const GUID& category) {
  HRESULT hr = DMOUnregister(clsid, category);
  // Not registered is not a failure of unregistration.
  if (hr == S_FALSE || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;
  return hr;
}

// Keeps the first failure of several steps that all run.
void Keep(HRESULT& result, HRESULT hr) {
  if (FAILED(hr) && SUCCEEDED(result)) result = hr;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  // Nothing here reacts to threads starting or ending, so those notifications are switched off.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  // Unloaded by FreeLibrary (not at process exit): the log goes back.
  if (reason == DLL_PROCESS_DETACH && !reserved) ox::oxds::SetModuleLog(nullptr);
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The decoders live in their own table because their objects are made by a different creator.
  // Any other identifier, known or not, goes to the filter table, where an unknown one ends as
  // CLASS_E_CLASSNOTAVAILABLE.
  if (clsid == CLSID_H264DecoderDMO || clsid == CLSID_AACDecoderDMO)
    return ox::dshow::GetClassObject(kDmos, 2, clsid, iid, out);
  return ox::dshow::GetClassObject(kFilters, 3, clsid, iid, out);
}

// COM reads S_FALSE as a request to keep the module loaded, so this must hold while an object,
// class factory or server lock exists.
HRESULT STDAPICALLTYPE DllCanUnloadNow() { return ox::dshow::ModuleInUse() ? S_FALSE : S_OK; }

// Can be called alone to list just this decoder, yet through RegisterDmo it also writes the AAC
// decoder's COM entry.
HRESULT STDAPICALLTYPE H264RegisterServer() {
  DMO_PARTIAL_MEDIATYPE in{MEDIATYPE_Video, MEDIASUBTYPE_h264};
  DMO_PARTIAL_MEDIATYPE out{MEDIATYPE_Video, MEDIASUBTYPE_YV12};
  return RegisterDmo(kH264Name, CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER, in, out);
}

HRESULT STDAPICALLTYPE AACRegisterServer() {
  DMO_PARTIAL_MEDIATYPE in{MEDIATYPE_Audio, MEDIASUBTYPE_BoxAac};
  DMO_PARTIAL_MEDIATYPE out{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  return RegisterDmo(kAacName, CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER, in, out);
}

// Every step runs; the first failure is the result.
HRESULT STDAPICALLTYPE DllRegisterServer() {
  HRESULT result = S_OK;
  Keep(result, H264RegisterServer());
  Keep(result, AACRegisterServer());
  Keep(result, ox::dshow::RegisterFilterTemplates(kFilters, 3, true));
  return result;
}

// Undoes the category listings, then the decoders' COM entries, then the filters. A decoder that
// was never listed counts as success, so a partly registered server still unregisters without an
// error.
HRESULT STDAPICALLTYPE DllUnregisterServer() {
  HRESULT result = S_OK;
  Keep(result, UnregisterDmo(CLSID_H264DecoderDMO, DMOCATEGORY_VIDEO_DECODER));
  Keep(result, UnregisterDmo(CLSID_AACDecoderDMO, DMOCATEGORY_AUDIO_DECODER));
  Keep(result, UnregisterDmoClasses());
  Keep(result, ox::dshow::RegisterFilterTemplates(kFilters, 3, false));
  return result;
}

}  // extern "C"
