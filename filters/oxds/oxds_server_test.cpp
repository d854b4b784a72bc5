// The COM server: class objects, unloading, registration (through Wine's
// regsvr32 and the exports), and the interface sets and reference counts of
// every class.
#include <windows.h>
#include <dshow.h>
#include <dmo.h>
#include <dmoreg.h>
#include <mmreg.h>
#include <uuids.h>
#include <gtest/gtest.h>

#include "filters/oxds/oxds_test_util.h"

namespace ox::oxds::test {
namespace {

// COM must be up before a test creates objects or enumerates registered decoders. The environment
// joins the multithreaded apartment before the first test and leaves it after the last.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
// Registered during static initialisation, before the tests start. Google Test takes ownership of
// the environment, so nothing here deletes it.
const auto* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

const CLSID* const kFilterClasses[] = {&CLSID_AsfReaderFilter, &CLSID_VideoPostProcessor,
                                       &CLSID_AudioPostProcessor};
const CLSID* const kDmoClasses[] = {&CLSID_H264DecoderDMO, &CLSID_AACDecoderDMO};

// The braced text form is what registry keys use. It takes 38 characters and a terminator, so 40
// is enough.
std::wstring GuidString(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

// Default (or named) string value of HKCR\path, empty when missing.
std::wstring RegString(const std::wstring& path, const wchar_t* name) {
  wchar_t value[MAX_PATH * 2] = {};
  // The size is in bytes and not characters: 520 wide characters make 1040 bytes.
  DWORD size = sizeof(value);
  // Any nonzero result, such as a missing key, a value that is no string or one too long for the
  // buffer, reads as empty. Comparing with a non-empty expected text then fails the check.
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size))
    return L"";
  return value;
}

bool RegKeyExists(const std::wstring& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key)) return false;
  RegCloseKey(key);
  return true;
}

// Walks the whole category with no type filter and compares class identifiers. A failed
// enumeration also gives false, so a check for absence alone cannot tell the two apart.
bool DmoListed(const GUID& category, const CLSID& clsid) {
  IEnumDMO* e = nullptr;
  if (FAILED(DMOEnum(category, 0, 0, nullptr, 0, nullptr, &e)) || !e) return false;
  CLSID found;
  WCHAR* name = nullptr;
  bool listed = false;
  while (e->Next(1, &found, &name, nullptr) == S_OK) {
    // The enumerator allocates each name for the caller, so it is freed on every turn, even though
    // only the identifier matters.
    CoTaskMemFree(name);
    if (found == clsid) listed = true;
  }
  e->Release();
  return listed;
}

// Runs regsvr32 silently, since a message box would block the test, and returns its exit code. A
// process that cannot start or does not end within 60 seconds gives ~0u, which never equals the 0
// the callers assert.
DWORD RunRegsvr32(const std::wstring& args) {
  std::wstring cmd = L"regsvr32.exe /s " + args;
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return ~0u;
  DWORD code = ~0u;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(ServerTest, ExportsAreThere) {
  const Plugin& p = OXDS();
  ASSERT_NE(p.module, nullptr);
  EXPECT_TRUE(p.getClassObject && p.canUnloadNow && p.registerServer && p.unregisterServer &&
              p.h264RegisterServer && p.aacRegisterServer);
}

// Calls the module's export directly, so the class lookup is tested without any registry entry
// playing a part.
TEST(ServerTest, ClassObjectsWithoutRegistration) {
  const Plugin& p = OXDS();
  ASSERT_NE(p.module, nullptr);
  for (const CLSID* clsid : kFilterClasses) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(p.getClassObject(*clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_TRUE(factory);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(p.getClassObject(*clsid, IID_IUnknown, unknown.PutVoid()), S_OK);
    // A filter's class object answers only IUnknown and IClassFactory.
    void* other = reinterpret_cast<void*>(1);
    // The pointer starts as a non-null dummy, so the null check that follows proves that the call
    // itself cleared it on failure.
    EXPECT_EQ(p.getClassObject(*clsid, IID_IClassFactory2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    ComPtr<IUnknown> aggregated;
    // The request is for IUnknown, the one interface COM allows when aggregating, so the refusal
    // can only come from the outer object.
    EXPECT_EQ(factory->CreateInstance(filter.Get(), IID_IUnknown, aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
  }
  for (const CLSID* clsid : kDmoClasses) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(p.getClassObject(*clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_TRUE(factory);
    ComPtr<IMediaObject> dmo;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMediaObject, dmo.PutVoid()), S_OK);
  }
  ComPtr<IClassFactory> none;
  // An interface identifier stands in for a class that neither table holds.
  EXPECT_EQ(p.getClassObject(IID_IUnknown, IID_IClassFactory, none.PutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p.getClassObject(CLSID_AsfReaderFilter, IID_IClassFactory, nullptr), E_POINTER);
}

// Follows a chain of holders: each step gets the next object before dropping the previous one, so
// a single missing reference would let the module report itself unloadable too early. The first
// assertion also needs earlier tests to have released everything they made.
TEST(ServerTest, CannotUnloadWhileAnythingLives) {
  const Plugin& p = OXDS();
  ASSERT_NE(p.module, nullptr);
  ASSERT_EQ(p.canUnloadNow(), S_OK);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(p.getClassObject(CLSID_VideoPostProcessor, IID_IClassFactory, factory.PutVoid()),
              S_OK);
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    // From here only the filter can keep the module in use.
    factory = nullptr;
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
    // A pin keeps its filter; an enumerator too.
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    ComPtr<IPin> pin;
    ASSERT_EQ(pins->Next(1, pin.Put(), nullptr), S_OK);
    // The test's own reference to the filter is gone; the enumerator and the pin are what remain.
    filter = nullptr;
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
    // Now the pin alone has to hold the module, until the end of the scope releases it.
    pins = nullptr;
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(p.canUnloadNow(), S_OK);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(p.getClassObject(CLSID_AACDecoderDMO, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IMediaObject> dmo;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMediaObject, dmo.PutVoid()), S_OK);
    factory = nullptr;
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(p.canUnloadNow(), S_OK);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(p.getClassObject(CLSID_AsfReaderFilter, IID_IClassFactory, factory.PutVoid()), S_OK);
    // The lock belongs to the module and not to this factory: it survives the factory's release,
    // and a second factory obtained below can undo it. Leaving out the unlock would keep the
    // module in use for every later test.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(p.canUnloadNow(), S_FALSE);
    ASSERT_EQ(p.getClassObject(CLSID_AsfReaderFilter, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  }
  EXPECT_EQ(p.canUnloadNow(), S_OK);
}

// Registration and unregistration through Wine's regsvr32, then the
// decoder-only entry point.
TEST(ServerTest, RegistersWithRegsvr32) {
  const Plugin& p = OXDS();
  ASSERT_NE(p.module, nullptr);
  // An earlier install's entry is written over in place (the class is never
  // missing while it is registered again): its server path and a merit the
  // filter no longer has are gone.
  {
    const std::wstring key = L"CLSID\\" + GuidString(CLSID_VideoPostProcessor);
    const wchar_t old[] = L"C:\\old\\OXDS.ax";
    const DWORD oldMerit = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), nullptr, REG_SZ, old,
                              sizeof old),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"MERIT", REG_DWORD, &oldMerit, sizeof oldMerit),
              ERROR_SUCCESS);
  }
  // The path is quoted because it may contain spaces.
  ASSERT_EQ(RunRegsvr32(L"\"" + p.path + L"\""), 0u);
  // With no buffers given the call only tells whether the value exists. The filters' class entries
  // hold no merit, so the value planted above must have disappeared.
  EXPECT_NE(RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidString(CLSID_VideoPostProcessor)).c_str(), L"MERIT",
                         RRF_RT_REG_DWORD, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);

  // The names repeat those in the server's tables and have to change together with them.
  struct Class {
    const CLSID* clsid;
    const wchar_t* name;
  } classes[] = {
      {&CLSID_AsfReaderFilter, L"Ostrel Media ASF Reader"},
      {&CLSID_VideoPostProcessor, L"Ostrel Media VPP"},
      {&CLSID_AudioPostProcessor, L"Ostrel Media APP"},
      {&CLSID_H264DecoderDMO, L"VX H264 Decoder DMO"},
      {&CLSID_AACDecoderDMO, L"VX AAC Decoder DMO"},
  };
  for (const Class& c : classes) {
    std::wstring key = L"CLSID\\" + GuidString(*c.clsid);
    // Tags each failure in the loop with the first 32 bits of the class identifier, as the checks
    // themselves do not name the class.
    SCOPED_TRACE(testing::Message() << "class " << c.clsid->Data1);
    EXPECT_EQ(RegString(key, nullptr), c.name);
    std::wstring server = RegString(key + L"\\InprocServer32", nullptr);
    // Windows paths ignore case, so the comparison does too; the lengths of -1 mean
    // null-terminated strings.
    EXPECT_EQ(CompareStringOrdinal(server.c_str(), -1, p.path.c_str(), -1, TRUE), CSTR_EQUAL);
    EXPECT_EQ(RegString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  }
  DWORD merit = 0, size = sizeof(merit);
  EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidString(CLSID_AACDecoderDMO)).c_str(),
                         L"MERIT", RRF_RT_REG_DWORD, nullptr, &merit, &size),
            ERROR_SUCCESS);
  // Unlike the filters, the decoders keep a merit in their class entry, equal to the server's
  // kMerit.
  EXPECT_EQ(merit, 0x200000u);
  // The filters are in the DirectShow filter category.
  std::wstring category = L"CLSID\\" + GuidString(CLSID_LegacyAmFilterCategory) + L"\\Instance\\";
  // The filter mapper keeps one instance key per filter under its category, separate from the
  // class's own key.
  for (const CLSID* clsid : kFilterClasses) EXPECT_TRUE(RegKeyExists(category + GuidString(*clsid)));
  EXPECT_TRUE(DmoListed(DMOCATEGORY_VIDEO_DECODER, CLSID_H264DecoderDMO));
  EXPECT_TRUE(DmoListed(DMOCATEGORY_AUDIO_DECODER, CLSID_AACDecoderDMO));

  // Registered: the graph can make them by class identifier.
  ComPtr<IBaseFilter> vpp;
  // This time creation goes through COM and the registry, so it also proves that the written
  // server path loads.
  EXPECT_EQ(CoCreateInstance(CLSID_VideoPostProcessor, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IBaseFilter, vpp.PutVoid()),
            S_OK);
  vpp = nullptr;

  ASSERT_EQ(RunRegsvr32(L"/u \"" + p.path + L"\""), 0u);
  // The whole class key has to be gone, not just its values.
  for (const Class& c : classes)
    EXPECT_FALSE(RegKeyExists(L"CLSID\\" + GuidString(*c.clsid)));
  EXPECT_FALSE(DmoListed(DMOCATEGORY_VIDEO_DECODER, CLSID_H264DecoderDMO));
  EXPECT_FALSE(DmoListed(DMOCATEGORY_AUDIO_DECODER, CLSID_AACDecoderDMO));

  // The decoder-only entry point writes both decoders' COM entries but lists
  // only its own decoder.
  EXPECT_EQ(p.h264RegisterServer(), S_OK);
  EXPECT_TRUE(RegKeyExists(L"CLSID\\" + GuidString(CLSID_H264DecoderDMO)));
  EXPECT_TRUE(RegKeyExists(L"CLSID\\" + GuidString(CLSID_AACDecoderDMO)));
  EXPECT_TRUE(DmoListed(DMOCATEGORY_VIDEO_DECODER, CLSID_H264DecoderDMO));
  EXPECT_FALSE(DmoListed(DMOCATEGORY_AUDIO_DECODER, CLSID_AACDecoderDMO));
  EXPECT_FALSE(RegKeyExists(category + GuidString(CLSID_AsfReaderFilter)));
  // At this point only the H264 decoder is listed, so success also shows that removing the absent
  // AAC listing is not reported as a failure.
  EXPECT_EQ(p.unregisterServer(), S_OK);
  EXPECT_FALSE(DmoListed(DMOCATEGORY_VIDEO_DECODER, CLSID_H264DecoderDMO));
  // The graph tests need everything registered again.
  EXPECT_EQ(p.registerServer(), S_OK);
}

// ---------------------------------------------------------------------------
// Interface sets, identity and reference counts.

ULONG Refs(IUnknown* p) { return RefCountOf(p); }

// Checks the COM identity rule: whichever supported interface is asked, its IUnknown must be the
// same pointer as the object's. All references taken here are released on return, so callers can
// test the count right afterwards. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void ExpectInterfaces(IUnknown* object, const std::vector<const IID*>& supported,
                      const std::vector<const IID*>& unsupported) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  for (const IID* iid : supported) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(object->QueryInterface(*iid, p.PutVoid()), S_OK) << iid->Data1;
    // A missing interface has already been reported above; skipping it avoids a call through null.
    if (!p) continue;
    ComPtr<IUnknown> back;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.PutVoid()), S_OK);
    EXPECT_EQ(back.Get(), identity.Get()) << iid->Data1;
  }
  for (const IID* iid : unsupported) {
    // A non-null start value makes the later null check prove that QueryInterface cleared the
    // output.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(*iid, &p), E_NOINTERFACE) << iid->Data1;
    EXPECT_EQ(p, nullptr);
  }
}

TEST(InterfaceTest, Reader) {
  ComPtr<IBaseFilter> filter = Create<IBaseFilter>(CLSID_AsfReaderFilter, IID_IBaseFilter);
  ASSERT_TRUE(filter);
  ExpectInterfaces(filter.Get(),
                   {&IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter, &IID_IKvAsfReader,
                    &IID_IFileSourceFilter, &IID_IPersistStream, &IID_IAMFilterMiscFlags},
                   {&IID_IMediaSeeking, &IID_IMediaObject, &IID_IVideoPostProcess,
                    &IID_IAudioPostProcess, &IID_IPin, &IID_IReferenceClock});
  // The count is back to the single reference held by the test, so the queries above leaked
  // nothing.
  EXPECT_EQ(Refs(filter.Get()), 1u);
  ComPtr<IKvAsfReader> reader;
  ASSERT_EQ(filter.QueryTo(IID_IKvAsfReader, &reader), S_OK);
  // The reader interface counts on the same object as the filter: 1 plus 1 gives 2, and dropping
  // it returns to 1.
  EXPECT_EQ(Refs(filter.Get()), 2u);
  reader = nullptr;
  EXPECT_EQ(Refs(filter.Get()), 1u);
  ComPtr<IAMFilterMiscFlags> flags;
  ASSERT_EQ(filter.QueryTo(IID_IAMFilterMiscFlags, &flags), S_OK);
  // Marks the filter as a source for the graph.
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  flags = nullptr;
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AsfReaderFilter);
  // No pins before CreatePins.
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
  ComPtr<IPin> pin;
  // S_FALSE means fewer pins than asked for, here none out of one.
  EXPECT_EQ(pins->Next(1, pin.Put(), nullptr), S_FALSE);
  EXPECT_EQ(Refs(filter.Get()), 2u);  // the enumerator holds the filter
}

// Runs the same checks on both filters. Each must offer its own control interface and refuse the
// other's, which would catch the two classes being swapped.
TEST(InterfaceTest, PostProcessorsAndTheirPins) {
  struct Case {
    const CLSID* clsid;
    const IID* control;
    const IID* other;
  } cases[] = {{&CLSID_VideoPostProcessor, &IID_IVideoPostProcess, &IID_IAudioPostProcess},
               {&CLSID_AudioPostProcessor, &IID_IAudioPostProcess, &IID_IVideoPostProcess}};
  for (const Case& c : cases) {
    ComPtr<IBaseFilter> filter = Create<IBaseFilter>(*c.clsid, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    ExpectInterfaces(filter.Get(), {&IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter, c.control},
                     {c.other, &IID_IKvAsfReader, &IID_IMediaSeeking, &IID_IPin});
    EXPECT_EQ(Refs(filter.Get()), 1u);
    ComPtr<IPin> in, out;
    // Pins are found by the names the server also registers for them.
    ASSERT_EQ(filter->FindPin(L"Input", in.Put()), S_OK);
    ASSERT_EQ(filter->FindPin(L"Output", out.Put()), S_OK);
    EXPECT_EQ(Refs(filter.Get()), 3u);  // pins count on their filter
    ComPtr<IPin> none;
    // A name that matches neither pin must fail and not fall back to one of them.
    EXPECT_EQ(filter->FindPin(L"V_Out", none.Put()), VFW_E_NOT_FOUND);
    // The two directions differ: only the input takes samples through IMemInputPin, and only the
    // output offers seeking.
    ExpectInterfaces(in.Get(), {&IID_IPin, &IID_IMemInputPin}, {&IID_IMediaSeeking, &IID_IBaseFilter});
    ExpectInterfaces(out.Get(), {&IID_IPin, &IID_IMediaSeeking}, {&IID_IMemInputPin, &IID_IBaseFilter});
    PIN_INFO info{};
    ASSERT_EQ(out->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, filter.Get());
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_STREQ(info.achName, L"Output");
    // QueryPinInfo hands out the filter with a reference added. Without this release the final
    // count would be 2 and not 1.
    info.pFilter->Release();
    // Unconnected: no types to offer, no peer.
    ComPtr<IPin> peer;
    EXPECT_EQ(out->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(out->EnumMediaTypes(types.Put()), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_NE(types->Next(1, &mt, nullptr), S_OK);
    in = out = nullptr;
    types = nullptr;
    // Pins, pin information and type enumerator have all given back their references to the
    // filter.
    EXPECT_EQ(Refs(filter.Get()), 1u);
  }
}

// The audio post-processor takes 16-bit PCM whose block alignment holds
// whole frames; the video one any VIDEOINFOHEADER format.
TEST(InterfaceTest, PostProcessorInputTypes) {
  ComPtr<IBaseFilter> app = Create<IBaseFilter>(CLSID_AudioPostProcessor, IID_IBaseFilter);
  ASSERT_TRUE(app);
  ComPtr<IPin> in;
  ASSERT_EQ(app->FindPin(L"Input", in.Put()), S_OK);
  // Block alignment must equal channels times bits divided by 8. Two channels at 16 bits need 4
  // bytes, so 4 passes and 2, half a frame, is refused. The 24-bit and 8-bit rows have matching
  // alignments (6 and 1) and fail on sample size alone; zero channels fail although 0 matches 0.
  struct Case {
    WORD channels, blockAlign, bits;
    HRESULT expected;
  } cases[] = {{2, 4, 16, S_OK}, {1, 2, 16, S_OK}, {2, 2, 16, S_FALSE},
               {2, 6, 24, S_FALSE}, {1, 1, 8, S_FALSE}, {0, 0, 16, S_FALSE}};
  for (const Case& c : cases) {
    // The average byte rate is derived from the row, for example 48000 times 4 is 192000, so it
    // agrees with the alignment even in the rows that are to be refused.
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, c.channels, 48000, 48000u * c.blockAlign, c.blockAlign, c.bits, 0};
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wf);
    // The format block is a local variable, so this media type must not be passed to a function
    // that frees it.
    mt.pbFormat = reinterpret_cast<BYTE*>(&wf);
    EXPECT_EQ(in->QueryAccept(&mt), c.expected) << c.channels << " " << c.blockAlign << " " << c.bits;
  }
  ComPtr<IBaseFilter> vpp = Create<IBaseFilter>(CLSID_VideoPostProcessor, IID_IBaseFilter);
  ComPtr<IPin> vin;
  ASSERT_EQ(vpp->FindPin(L"Input", vin.Put()), S_OK);
  // Left zeroed on purpose of the check: width, height and bitmap header play no part in whether
  // the type is accepted.
  VIDEOINFOHEADER vih{};
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_YV12;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof(vih);
  mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
  EXPECT_EQ(vin->QueryAccept(&mt), S_OK);
  // Only the format identifier changes while subtype and block stay the same, so the refusal comes
  // from that field.
  mt.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(vin->QueryAccept(&mt), S_FALSE);
}

// Both decoders are checked as media objects and as persistent streams, with the same expectations
// for each.
TEST(InterfaceTest, MediaObjects) {
  for (const CLSID* clsid : kDmoClasses) {
    ComPtr<IMediaObject> dmo = Create<IMediaObject>(*clsid, IID_IMediaObject);
    ASSERT_TRUE(dmo);
    ExpectInterfaces(dmo.Get(), {&IID_IMediaObject, &IID_IPersistStream, &IID_IPersist},
                     {&IID_IBaseFilter, &IID_IMediaSeeking, &IID_IClassFactory});
    EXPECT_EQ(Refs(dmo.Get()), 1u);
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(dmo.QueryTo(IID_IPersistStream, &persist), S_OK);
    // The stream interface shares the decoder's reference count and has no count of its own.
    EXPECT_EQ(Refs(dmo.Get()), 2u);
    CLSID got{};
    EXPECT_EQ(persist->GetClassID(&got), S_OK);
    // The persisted class identifier must be the one the object was created with, or a saved graph
    // would restore the wrong decoder.
    EXPECT_EQ(got, *clsid);
    // S_FALSE means that nothing has changed since creation that would need saving.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // A null stream must be refused with an error before it is used, on loading and on saving
    // alike.
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr, TRUE), E_POINTER);
    ULARGE_INTEGER size{};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    // Both decoders report the same fixed upper bound for their saved state, in bytes.
    EXPECT_EQ(size.QuadPart, 24u);
    // Free-threaded: the marshaler answers IMarshal.
    ComPtr<IUnknown> marshal;
    EXPECT_EQ(dmo->QueryInterface(IID_IMarshal, marshal.PutVoid()), S_OK);
  }
}

}  // namespace
}  // namespace ox::oxds::test
