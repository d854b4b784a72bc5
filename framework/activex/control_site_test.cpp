/*
 * Hosts the test control, and then the system's web browser, in a COleControlContainer on a real
 * window, and checks the traffic both ways: ambients from site to control, calls and properties by
 * name, and events back to handlers. The fixture's members write the registry keys and open the
 * host window before SetUp initialises OLE. Each test keeps its container in a local, so it is
 * gone before TearDown uninitialises OLE. Calls to the test control deliver their events before
 * they return, while the browser test has to pump messages.
 */
#include "framework/activex/control_site.h"

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/activex/testing/test_control_ids.h"
#include "framework/app/app.h"

namespace ox {
namespace {

// Gives the braced registry form; its 38 characters and the null fit well within the 64.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

void SetRegText(HKEY root, const std::wstring& key, const wchar_t* name,
                const std::wstring& value) {
  HKEY k;
  // A failed assertion returns from this helper only, which keeps the unset key handle from being
  // used; the caller goes on to its next value.
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
  // The size is in bytes and includes the null: "Apartment" gives (9 + 1) * 2 = 20.
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

// The test control, registered in the test prefix while the test runs.
class TestControlRegistration {
 public:
  // Looks for the library beside the test executable by cutting the path after its last backslash:
  // C:\t\a.exe gives C:\t\ox_test_control.dll.
  TestControlRegistration() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dll = exe;
    dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"ox_test_control.dll";
    // A null name writes the key's default value, where COM looks for the library path. Missing
    // parent keys are created on the way.
    SetRegText(HKEY_CLASSES_ROOT, clsidKey_ + L"\\InprocServer32", nullptr, dll);
    // Matches the apartment that OleInitialize sets up, so the control is made on the test's own
    // thread and called directly, without a proxy.
    SetRegText(HKEY_CLASSES_ROOT, clsidKey_ + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    SetRegText(HKEY_CLASSES_ROOT, progIdKey_ + L"\\CLSID", nullptr, GuidText(kClsidTestControl));
  }
  ~TestControlRegistration() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey_.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progIdKey_.c_str());
  }

 private:
  std::wstring clsidKey_ = L"CLSID\\" + GuidText(kClsidTestControl);
  std::wstring progIdKey_ = std::wstring(kTestControlProgId);
};

class HostWindow {
 public:
  // STATIC is a system class and needs no registration. The host must be visible, because
  // IsWindowVisible on the control also checks its parents. A plain popup has no frame, so its
  // client area starts at the window's corner.
  HostWindow() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 50, 50,
                            400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// A site of its own for one control id, answering the download-control
// ambient property the way the browser host's site does.
class CDownloadSite : public COleControlSite {
 public:
  using COleControlSite::COleControlSite;
  // True means the variant has been filled in. Any other id goes to the base, so the container's
  // ambients still reach this control.
  bool OnAmbientProperty(DISPID id, VARIANT* value) override {
    if (id == kDispidAmbientDownloadFlags) {
      value->vt = VT_I4;
      value->lVal = 0x40004070;
      return true;
    }
    return COleControlSite::OnAmbientProperty(id, value);
  }
};

class ControlContainerTest : public testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, which OleInitialize returns when the thread was already
  // initialised.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
  TestControlRegistration registration_;
  HostWindow host_;
};

TEST_F(ControlContainerTest, HostsTheControlInPlaceWithItsSiteAndAmbients) {
  COleControlContainer container(host_.hwnd());
  // Set before CreateControl, because the control reads the download flags once, while it is being
  // activated; a site supplied later would not be asked.
  container.SetSiteFactory(7, [](COleControlContainer* c) -> ComPtr<COleControlSite> {
    return make_com<CDownloadSite>(c);
  });
  HRESULT hr = E_FAIL;
  COleControlSite* site = container.CreateControl(kTestControlProgId, 7, RECT{10, 20, 110, 70},
                                                  WS_CHILD | WS_VISIBLE, &hr);
  ASSERT_TRUE(site) << std::hex << hr;
  // Id 8 has no factory and so gets the plain site, the counterpart for the download flags check
  // below.
  COleControlSite* plain = container.CreateControl(kClsidTestControl, 8, RECT{10, 100, 60, 130});
  ASSERT_TRUE(plain);
  EXPECT_EQ(container.FindSite(7), site);
  EXPECT_EQ(container.FindSite(8), plain);

  // In place: a visible child of the host at the rectangle, with the id.
  HWND control = site->GetControlWindow();
  ASSERT_TRUE(control);
  EXPECT_EQ(GetParent(control), host_.hwnd());
  EXPECT_EQ(GetDlgCtrlID(control), 7);
  EXPECT_TRUE(IsWindowVisible(control));
  RECT r;
  GetWindowRect(control, &r);
  // Treats the rectangle as two points and maps them from the screen to the host's client area:
  // with the host at 50,50, the control's corner at 60,70 becomes 10,20.
  MapWindowPoints(nullptr, host_.hwnd(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 70);

  // The control read its ambients: user mode from the container, the
  // download flags only through the site of its id.
  Variant v;
  ASSERT_EQ(site->GetProperty(L"UserMode", &v), S_OK);
  EXPECT_TRUE(v.ToBool());
  ASSERT_EQ(site->GetProperty(L"DownloadFlags", &v), S_OK);
  EXPECT_EQ(v.ToLong(), 0x40004070);
  ASSERT_EQ(plain->GetProperty(L"DownloadFlags", &v), S_OK);
  // -1 is the control's initial value, left in place because the plain site did not answer this
  // ambient.
  EXPECT_EQ(v.ToLong(), -1);

  site->MoveWindow(RECT{0, 0, 50, 40});
  GetClientRect(control, &r);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 40);

  // The container owns the site and the test has only a raw pointer, so the checks after this use
  // the window handle and the id instead.
  container.DestroyControl(7);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(container.FindSite(7), nullptr);
}

TEST_F(ControlContainerTest, EventsReachTheContainerAndMethodsAreCalledByName) {
  COleControlContainer container(host_.hwnd());
  HRESULT hr = E_FAIL;
  COleControlSite* site =
      container.CreateControl(kClsidTestControl, 3, RECT{0, 0, 80, 40}, WS_CHILD | WS_VISIBLE, &hr);
  ASSERT_TRUE(site) << std::hex << hr;
  std::vector<std::pair<long, long>> clicks;
  std::vector<std::wstring> captions;
  // Arguments arrive in declaration order, so args[0] is x, although COM passes them reversed.
  container.SetEventHandler(3, kEventClicked, [&](const std::vector<Variant>& args) {
    ASSERT_EQ(args.size(), 2u);
    clicks.push_back({args[0].ToLong(), args[1].ToLong()});
  });
  container.SetEventHandler(3, kEventCaptionChanged, [&](const std::vector<Variant>& args) {
    captions.push_back(args.at(0).ToString());
  });

  Variant sum;
  ASSERT_EQ(site->CallMethod(L"Add", {Variant(40), Variant(2)}, &sum), S_OK);
  EXPECT_EQ(sum.ToLong(), 42);
  ASSERT_EQ(site->CallMethod(L"Click", {Variant(3), Variant(4)}), S_OK);
  // A click on the control's own window fires the same event.
  SendMessageW(site->GetControlWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  // No messages are pumped before this check: the control calls its sinks inside Click, and
  // SendMessageW to a window of the same thread runs its procedure directly. MAKELPARAM(5, 6) puts
  // x in the low word and y in the high one.
  EXPECT_EQ(clicks, (std::vector<std::pair<long, long>>{{3, 4}, {5, 6}}));

  ASSERT_EQ(site->SetProperty(L"Caption", Variant(L"Channel 7")), S_OK);
  EXPECT_EQ(captions, std::vector<std::wstring>{L"Channel 7"});
  wchar_t text[32];
  GetWindowTextW(site->GetControlWindow(), text, 32);
  EXPECT_STREQ(text, L"Channel 7");
  Variant caption;
  ASSERT_EQ(site->GetProperty(L"Caption", &caption), S_OK);
  EXPECT_EQ(caption.ToString(), L"Channel 7");
  EXPECT_EQ(site->CallMethod(L"Missing", {}), DISP_E_UNKNOWNNAME);

  // A handler that throws does not unwind into the control.
  container.SetEventHandler(3, kEventClicked, [](const std::vector<Variant>&) {
    throw std::runtime_error("handler failed");
  });
  // The call still succeeds because the control ignores what its sinks return.
  EXPECT_EQ(site->CallMethod(L"Click", {Variant(1), Variant(1)}), S_OK);

  // Once the control is gone its events reach nobody.
  ComPtr<IDispatch> kept = site->GetDispatch();
  // The new handler would empty the list, so a late event would show as size 0 instead of 2. The
  // kept reference holds the control alive after the container lets go, so that Click can still be
  // called.
  container.SetEventHandler(3, kEventClicked, [&](const std::vector<Variant>&) { clicks.clear(); });
  container.DestroyControl(3);
  EXPECT_EQ(CallMethod(kept.Get(), L"Click", {Variant(9), Variant(9)}), S_OK);
  EXPECT_EQ(clicks.size(), 2u);
}

// The system's web browser control in the same container: it is created,
// activated in place and navigated to a local page by the Navigate method
// (dispatch id 104, flags 14) as the browser host does.
class BrowserEvents {
 public:
  // Handlers are stored by id and event, not by control, so they can be set before the control
  // exists and catch what it raises while being created.
  void Attach(COleControlContainer& container, UINT id) {
    for (DISPID event : {DISPID_BEFORENAVIGATE2, DISPID_NAVIGATECOMPLETE2, DISPID_DOCUMENTCOMPLETE,
                         DISPID_NAVIGATEERROR}) {
      container.SetEventHandler(
          id, event, [this, event](const std::vector<Variant>&) { events.push_back(event); });
    }
  }
  bool Has(DISPID event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  std::vector<DISPID> events;
};

TEST_F(ControlContainerTest, HostsTheWebBrowserAndNavigatesToALocalPage) {
  COleControlContainer container(host_.hwnd());
  BrowserEvents events;
  events.Attach(container, 1);
  HRESULT hr = E_FAIL;
  COleControlSite* site = container.CreateControl(CLSID_WebBrowser, 1, RECT{0, 0, 380, 280},
                                                  WS_CHILD | WS_VISIBLE, &hr);
  ASSERT_TRUE(site) << std::hex << hr;
  ComPtr<IWebBrowser2> browser;
  // GetControlUnknown lends its pointer without a reference, so Retain takes one for the temporary
  // to release.
  ASSERT_EQ(ComPtr<IUnknown>::Retain(site->GetControlUnknown()).QueryTo(IID_IWebBrowser2, &browser),
            S_OK);
  ASSERT_TRUE(site->GetControlWindow());
  // IsChild accepts a descendant at any depth, unlike the direct parent check made for the test
  // control.
  EXPECT_TRUE(IsChild(host_.hwnd(), site->GetControlWindow()));

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring page = std::wstring(temp) + L"ox_browser_page.html";
  HANDLE f = CreateFileW(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const char html[] = "<html><body>local page</body></html>";
  DWORD written;
  // The array's size counts the terminating null, which is left out of the page.
  WriteFile(f, html, sizeof html - 1, &written, nullptr);
  CloseHandle(f);

  wchar_t url[MAX_PATH + 16];
  DWORD urlLength = MAX_PATH + 16;
  ASSERT_EQ(UrlCreateFromPathW(page.c_str(), url, &urlLength, 0), S_OK);
  // The arguments are the URL, the flags and three empty variants for the optional target frame,
  // post data and headers.
  hr = site->InvokeHelper(104, DISPATCH_METHOD,
                          {Variant(url), Variant(14), Variant(), Variant(), Variant()});
  EXPECT_EQ(hr, S_OK);
  // Navigation continues after the call returns and needs this thread's message loop to deliver
  // its events. An error ends the wait as well as a finished document.
  PumpMessagesUntil(
      [&] { return events.Has(DISPID_DOCUMENTCOMPLETE) || events.Has(DISPID_NAVIGATEERROR); },
      5000);
  // Deleted only after the wait, since the browser reads the page while messages are pumped.
  DeleteFileW(page.c_str());
  // Checked before the possible skip, so the event connection is proved even where no document can
  // load.
  EXPECT_TRUE(events.Has(DISPID_BEFORENAVIGATE2));
  if (!events.Has(DISPID_DOCUMENTCOMPLETE)) {
    // Wine's browser finds no object for text/html: its HTML engine is not
    // registered in the test prefix (scripts/wine-run disables mshtml) and
    // Wine Gecko, which it would need, is not installed.
    GTEST_SKIP() << "the browser started the navigation (BeforeNavigate2) but loaded no document "
                    "(NavigateError: "
                 << events.Has(DISPID_NAVIGATEERROR)
                 << "): no HTML engine in this Wine (mshtml not registered, no Wine Gecko)";
  }
  Variant location;
  EXPECT_EQ(site->GetProperty(L"LocationURL", &location), S_OK);
  EXPECT_NE(location.ToString().find(L"ox_browser_page.html"), std::wstring::npos);
}

}  // namespace
}  // namespace ox
