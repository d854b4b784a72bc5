// The browser host as the program binds it: the account service's address
// from the program's settings and language file, the real web browser
// control with our site, and the external object called through COM as a
// page's script would call it. (Wine's browser loads no page here: it has
// no HTML engine without Wine Gecko, so the page address is given to the
// external object where a test needs one.)
#include "core/skin/browser/web_browser_host.h"

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <mshtml.h>
#include <dispex.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "framework/app/testing/program_folder.h"
#include "framework/automation/testing/script_site.h"

namespace ox::test {

void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"Language\\en.rdb",
                L"[Main]\r\nResDBVersion=1\r\nlanguage.id=0x0409\r\n[strings]\r\n[wz.account]\r\n",
                TextEncoding::kUtf16Bom);
  WriteTextFile(folder + L"Language\\other.rdb",
                L"[Main]\r\nResDBVersion=1\r\n[wz.account]\r\n"
                L"url.account.wizard.client=https://lang.example.org/account\r\n",
                TextEncoding::kUtf16Bom);
}

}  // namespace ox::test

namespace ox {
namespace {

constexpr wchar_t kServiceUrl[] = L"https://account.example.com/wizard/client?x=1";

class BrowserHostTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"),
                        std::wstring(L"[URL]\r\nurl.account.wizard.client=") + kServiceUrl + L"\r\n",
                        test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
    host_.CreateEx(0, CWnd::RegisterWndClass(0), L"Account", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                   0, 0, 420, 320, nullptr, nullptr);
  }
  void TearDown() override {
    host_.DestroyWindow();
    SetApp(nullptr);
  }

  CAppBase app_;
  CWnd host_;
};

// A sink that records its calls and answers with fixed texts.
class RecordingSink : public IWebBrowserControlSiteExternalEvents {
 public:
  explicit RecordingSink(std::wstring text = L"") : text_(std::move(text)) {}
  void FinishWizard(int result) override { calls.push_back(L"FinishWizard " + std::to_wstring(result)); }
  void GetClientOstrelboxes(std::wstring& out) override {
    calls.push_back(L"GetClientOstrelboxes");
    out = text_;
  }
  void GetRegisteringOstrelbox(std::wstring& out) override {
    calls.push_back(L"GetRegisteringOstrelbox");
    out = text_;
  }
  void SetContainerSize(int cx, int cy) override {
    calls.push_back(L"SetContainerSize " + std::to_wstring(cx) + L"x" + std::to_wstring(cy));
  }
  void OpenURL(const wchar_t* url) override { calls.push_back(std::wstring(L"OpenURL ") + url); }
  void QueryFlag(bool& out) override {
    calls.push_back(L"QueryFlag");
    out = flag;
  }
  void GetPlayerInfo(std::wstring& out) override {
    calls.push_back(L"GetPlayerInfo");
    if (!text_.empty()) out = text_;
  }
  std::vector<std::wstring> calls;
  bool flag = false;

 private:
  std::wstring text_;
};

}  // namespace

// A document as a script engine's caller hands it out: its "URL". (Outside
// the unnamed namespace, as the dispatch table's types must be.)
class FakeDocumentUrl : public ComObject<FakeDocumentUrl, DispatchOf<FakeDocumentUrl>> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FakeDocumentUrl, IDispatch>(IID_IDispatch)};
  static std::span<const DispatchMember> DispatchTable() {
    static const DispatchMember table[] = {DispPropGet<&FakeDocumentUrl::Url>(L"URL", 1)};
    return table;
  }
  explicit FakeDocumentUrl(std::wstring url) : url_(std::move(url)) {}
  std::wstring Url() { return url_; }

 private:
  std::wstring url_;
};

namespace {

// The service provider a script engine passes with its calls: the
// document the script runs in (SID_SContainerDispatch), as the browser's
// script host answers.
class FakeCaller : public ComObject<FakeCaller, IServiceProvider> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FakeCaller, IServiceProvider>(IID_IServiceProvider)};
  explicit FakeCaller(std::wstring url) : document_(make_com<FakeDocumentUrl>(std::move(url))) {}
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    ++queries;
    if (out) *out = nullptr;
    if (!IsEqualGUID(service, SID_SContainerDispatch)) return E_NOINTERFACE;
    return document_->QueryInterface(iid, out);
  }
  int queries = 0;

 private:
  ComPtr<FakeDocumentUrl> document_;
};

constexpr wchar_t kAccountDocument[] = L"https://account.example.com/page";

// Calls window.external's method name as a script of document does
// (IDispatchEx::InvokeEx with the caller); without a document, as a plain
// IDispatch::Invoke. The result text.
HRESULT CallScriptMethod(IDispatch* external, const wchar_t* name, std::vector<Variant> args,
                         std::wstring* text = nullptr, const wchar_t* document = kAccountDocument) {
  DISPID id = GetDispatchId(external, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  Variant result;
  HRESULT hr;
  if (!document) {
    hr = InvokeHelper(external, id, DISPATCH_METHOD, std::move(args), &result);
  } else {
    ComPtr<IDispatchEx> ex;
    if (FAILED(RetainCom(external).QueryTo(__uuidof(IDispatchEx), &ex))) return E_NOINTERFACE;
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->get());
    DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
    auto caller = make_com<FakeCaller>(document);
    hr = ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(), nullptr,
                      caller.Get());
  }
  if (text) *text = result.vt() == VT_BSTR ? result.ToString() : L"<none>";
  return hr;
}

ComPtr<IDispatch> DispatchOfExternal(CWebBrowserControlSiteExternal* external) {
  ComPtr<IDispatch> dispatch;
  RetainCom(static_cast<IWebBrowserControlSiteExternal*>(external)).QueryTo(IID_IDispatch, &dispatch);
  return dispatch;
}

TEST_F(BrowserHostTest, ScriptMethodsReachEverySinkInAddressOrder) {
  auto external = make_com<CWebBrowserControlSiteExternal>();
  external->SetPageUrlSource([] { return std::wstring(L"https://account.example.com/page"); });
  ComPtr<IDispatch> script = DispatchOfExternal(external.Get());
  ASSERT_TRUE(script);
  struct Name {
    const wchar_t* name;
    DISPID id;
  } names[] = {{L"FinishWizard", 1},  {L"GetClientOstrelboxes", 2}, {L"GetRegisteringOstrelbox", 3},
               {L"SetContainerSize", 4}, {L"OpenURL", 5},          {L"getplayerinfo", 7}};
  for (const Name& n : names) EXPECT_EQ(GetDispatchId(script.Get(), n.name), n.id) << n.name;
  // QueryFlag is for the program only.
  EXPECT_EQ(GetDispatchId(script.Get(), L"QueryFlag"), DISPID_UNKNOWN);

  std::wstring text;
  EXPECT_EQ(CallScriptMethod(script.Get(), L"GetPlayerInfo", {}, &text), S_OK);
  EXPECT_EQ(text, L"");  // no sink: an empty string

  auto* sinks = new RecordingSink[2]{RecordingSink(L"first"), RecordingSink(L"second")};
  RecordingSink* low = &sinks[0];
  RecordingSink* high = &sinks[1];
  external->AddSink(high);
  external->AddSink(low);
  EXPECT_EQ(CallScriptMethod(script.Get(), L"GetClientOstrelboxes", {}, &text), S_OK);
  EXPECT_EQ(text, L"second");  // the sink with the higher address answers last
  EXPECT_EQ(CallScriptMethod(script.Get(), L"FinishWizard", {Variant(-1)}), S_OK);
  EXPECT_EQ(CallScriptMethod(script.Get(), L"SetContainerSize", {Variant(640), Variant(480)}), S_OK);
  EXPECT_EQ(CallScriptMethod(script.Get(), L"OpenURL", {Variant(L"https://help.example.com/a")}), S_OK);
  const std::vector<std::wstring> expected = {L"GetClientOstrelboxes", L"FinishWizard -1",
                                              L"SetContainerSize 640x480",
                                              L"OpenURL https://help.example.com/a"};
  EXPECT_EQ(low->calls, expected);
  EXPECT_EQ(high->calls, expected);

  // QueryFlag through the program's interface.
  VARIANT_BOOL flag = VARIANT_TRUE;
  high->flag = true;
  EXPECT_EQ(external->QueryFlag(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  high->flag = false;
  EXPECT_EQ(external->QueryFlag(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  Bstr info;
  EXPECT_EQ(external->GetRegisteringOstrelbox(info.Put()), S_OK);
  EXPECT_EQ(info.str(), L"second");
  external->RemoveSink(high);
  EXPECT_EQ(external->GetPlayerInfo(info.Put()), S_OK);
  EXPECT_EQ(info.str(), L"first");
  external->RemoveSink(low);
  delete[] sinks;
  EXPECT_EQ(external->GetPlayerInfo(nullptr), E_POINTER);
}

// Which pages the external object answers: those with the scheme and host
// of the account service's address from the program's settings.
TEST_F(BrowserHostTest, OnlyTheAccountServicesPagesAreAnswered) {
  auto external = make_com<CWebBrowserControlSiteExternal>();
  std::wstring page;
  external->SetPageUrlSource([&] { return page; });
  ComPtr<IDispatch> script = DispatchOfExternal(external.Get());
  RecordingSink sink(L"name=box&finder_id=1");
  external->AddSink(&sink);
  struct Case {
    const wchar_t* page;
    bool answered;
  } cases[] = {
      {L"https://account.example.com/wizard/client?x=1", true},
      {L"https://Account.Example.com/other.html", true},
      {L"http://account.example.com/wizard/client", false},
      {L"https://evil.example.net/wizard/client", false},
      {L"https://account.example.com.evil.net/", false},
      {L"https://account.example.com@evil.net/", false},
      {L"file:///C:/Users/x/account.example.com.htm", false},
      {L"about:blank", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    page = c.page;
    sink.calls.clear();
    std::wstring text;
    HRESULT hr = CallScriptMethod(script.Get(), L"GetClientOstrelboxes", {}, &text, c.page);
    HRESULT finish = CallScriptMethod(script.Get(), L"FinishWizard", {Variant(1)}, nullptr, c.page);
    Bstr player;
    HRESULT viaInterface = external->GetPlayerInfo(player.Put());
    if (c.answered) {
      EXPECT_EQ(hr, S_OK) << c.page;
      EXPECT_EQ(text, L"name=box&finder_id=1") << c.page;
      EXPECT_EQ(finish, S_OK);
      EXPECT_EQ(sink.calls.size(), 3u) << c.page;
    } else {
      EXPECT_EQ(hr, E_ACCESSDENIED) << c.page;
      EXPECT_EQ(finish, E_ACCESSDENIED) << c.page;
      EXPECT_EQ(viaInterface, E_ACCESSDENIED) << c.page;
      EXPECT_EQ(player.str(), L"") << c.page;
      EXPECT_TRUE(sink.calls.empty()) << c.page;
    }
  }
  // The language file's address comes before the setting.
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\other.rdb").c_str()));
  EXPECT_EQ(GetAccountWizardUrl(), L"https://lang.example.org/account");
  page = L"https://lang.example.org/account/step2";
  EXPECT_TRUE(external->IsCallerAllowed());
  page = L"https://account.example.com/wizard/client";
  EXPECT_FALSE(external->IsCallerAllowed());
  // Without any address no page is answered.
  ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
  app_.WriteProfileString(L"URL", L"url.account.wizard.client", L"");
  EXPECT_FALSE(external->IsCallerAllowed());
  external->RemoveSink(&sink);
}

// Every frame of a page reaches the same external object: a script is
// answered by the document it runs in, not by the page shown. The account
// service's page holding a frame of another host: the frame's calls are
// refused, and so is a call whose document cannot be told.
TEST_F(BrowserHostTest, AFrameOfAnotherHostIsNotAnsweredInsideTheAccountPage) {
  CExplorer explorer;
  ASSERT_TRUE(explorer.Create(&host_, RECT{0, 0, 400, 300}, 50));
  CWebBrowserControlSiteExternal* external = explorer.GetWebBrowserSite()->GetExternal();
  // The page shown is the service's.
  external->SetPageUrlSource([] { return std::wstring(L"https://account.example.com/wizard/client"); });
  ComPtr<IDispatch> script = DispatchOfExternal(external);
  RecordingSink sink(L"name=box&finder_id=1");
  external->AddSink(&sink);
  struct Case {
    const wchar_t* document;  // null: a plain IDispatch call
    bool answered;
  } cases[] = {
      {L"https://account.example.com/wizard/client", true},
      {L"https://account.example.com/frames/inner.html", true},
      {L"https://ads.example.net/frame.html", false},
      {L"http://account.example.com/frame.html", false},
      {L"about:blank", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.document ? c.document : L"no caller"));
    sink.calls.clear();
    std::wstring text;
    HRESULT boxes = CallScriptMethod(script.Get(), L"GetClientOstrelboxes", {}, &text, c.document);
    HRESULT open = CallScriptMethod(script.Get(), L"OpenURL", {Variant(L"https://shop.example.com/")},
                                    nullptr, c.document);
    HRESULT size = CallScriptMethod(script.Get(), L"SetContainerSize", {Variant(1), Variant(2)},
                                    nullptr, c.document);
    if (c.answered) {
      EXPECT_EQ(boxes, S_OK);
      EXPECT_EQ(text, L"name=box&finder_id=1");
      EXPECT_EQ(sink.calls.size(), 3u);
    } else {
      EXPECT_EQ(boxes, E_ACCESSDENIED);
      EXPECT_EQ(open, E_ACCESSDENIED);
      EXPECT_EQ(size, E_ACCESSDENIED);
      EXPECT_EQ(text, L"");
      EXPECT_TRUE(sink.calls.empty());
    }
  }
  // The program's own calls go by the page shown.
  Bstr boxes;
  EXPECT_EQ(external->GetClientOstrelboxes(boxes.Put()), S_OK);
  EXPECT_EQ(boxes.str(), L"name=box&finder_id=1");
  external->RemoveSink(&sink);
}

// What a frame's script gets from window.external: the boxes' text, or
// "refused <code>". The system's JScript engine runs it, its site answering
// with the frame's document as the browser's script host does.
std::wstring RunFrameScript(IDispatch* external, const wchar_t* url, int* siteQueries) {
  auto document = make_com<FakeCaller>(url);
  const test::ScriptRun run = test::RunJScript(
      external,
      L"(function() { try { return external.GetClientOstrelboxes(); }"
      L" catch (e) { return 'refused ' + (e.number >>> 0).toString(16); } })()",
      true, document.Get());
  *siteQueries = run.serviceQueries;
  return run.result.vt() == VT_BSTR ? run.result.ToString() : L"<no result>";
}

// Two "frames" of the account page: its own and one of another host, each
// its own script engine with the same window.external.
TEST_F(BrowserHostTest, ScriptsOfAForeignFrameAreRefusedByTheScriptEngineToo) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    CExplorer explorer;
    ASSERT_TRUE(explorer.Create(&host_, RECT{0, 0, 400, 300}, 50));
    CWebBrowserControlSiteExternal* external = explorer.GetWebBrowserSite()->GetExternal();
    external->SetPageUrlSource([] { return std::wstring(L"https://account.example.com/wizard/client"); });
    RecordingSink sink(L"name=box");
    external->AddSink(&sink);
    ComPtr<IDispatch> window = DispatchOfExternal(external);
    int accountQueries = 0, frameQueries = 0;
    const std::wstring account =
        RunFrameScript(window.Get(), L"https://account.example.com/wizard/client", &accountQueries);
    const std::wstring frame =
        RunFrameScript(window.Get(), L"https://ads.example.net/frame.html", &frameQueries);
    // A foreign frame is refused whatever the engine passes.
    EXPECT_EQ(frame, L"refused 80070005");
    if (accountQueries == 0) {
      // Seen with Wine 8: its JScript calls InvokeEx with a caller whose
      // QueryService is a stub ("fixme:jscript:JSCaller_QueryService" for
      // SID_SContainerDispatch and SID_SHTMLWindow) and never reaches the
      // site, so no document can be told: the account page's own script is
      // refused too (fails closed). The caller that gives the document is
      // what FakeCaller stands for in the tests above.
      EXPECT_EQ(account, L"refused 80070005") << "todo: an engine that reaches its site";
    } else {
      EXPECT_EQ(account, L"name=box");
    }
    external->RemoveSink(&sink);
  }
  CoUninitialize();
}

TEST_F(BrowserHostTest, OpenUrlPassesOnlyAbsoluteWebAddresses) {
  auto external = make_com<CWebBrowserControlSiteExternal>();
  external->SetPageUrlSource([] { return std::wstring(L"https://account.example.com/"); });
  ComPtr<IDispatch> script = DispatchOfExternal(external.Get());
  RecordingSink sink;
  external->AddSink(&sink);
  struct Case {
    const wchar_t* url;
    bool passed;
  } cases[] = {
      {L"https://shop.example.com/box", true},
      {L"HTTP://help.example.com/a?b=c", true},
      {L"file:///C:/Windows/System32/calc.exe", false},
      {L"C:\\Windows\\System32\\calc.exe", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L"javascript:alert(1)", false},
      {L"mailto:someone@example.com", false},
      {L"//evil.example.net/", false},
      {L"/relative/page.html", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    sink.calls.clear();
    EXPECT_EQ(CallScriptMethod(script.Get(), L"OpenURL", {Variant(c.url)}), S_OK) << c.url;
    Bstr url(c.url);
    EXPECT_EQ(external->OpenURL(url.Get()), S_OK);
    if (c.passed) {
      EXPECT_EQ(sink.calls.size(), 2u) << c.url;
      if (!sink.calls.empty()) {
        EXPECT_EQ(sink.calls[0], std::wstring(L"OpenURL ") + c.url);
      }
    } else {
      EXPECT_TRUE(sink.calls.empty()) << c.url;
    }
  }
  external->RemoveSink(&sink);
}

std::wstring VariantText(const Variant& v) {
  const VARIANT* p = v.get();
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) return Variant(*p->pvarVal).ToString();
  return v.ToString();
}

TEST_F(BrowserHostTest, BrowserGetsOurSiteAndItsHostInterfaces) {
  CExplorer explorer;
  ASSERT_TRUE(explorer.Create(&host_, RECT{0, 0, 400, 300}, 50));
  CWebBrowserControlSite* site = explorer.GetWebBrowserSite();
  ASSERT_TRUE(site);
  // What the browser sees as its client site.
  ComPtr<IOleObject> object;
  ASSERT_EQ(RetainCom(site->GetControlUnknown()).QueryTo(IID_IOleObject, &object), S_OK);
  ComPtr<IOleClientSite> clientSite;
  ASSERT_EQ(object->GetClientSite(clientSite.Put()), S_OK);
  ComPtr<IDocHostUIHandler> ui;
  ComPtr<IDocHostShowUI> showUi;
  ComPtr<IOleCommandTarget> commands;
  ComPtr<IWebBrowserControlSiteControl> control;
  ASSERT_EQ(clientSite.QueryTo(IID_IDocHostUIHandler, &ui), S_OK);
  ASSERT_EQ(clientSite.QueryTo(kIidDocHostShowUI, &showUi), S_OK);
  ASSERT_EQ(clientSite.QueryTo(IID_IOleCommandTarget, &commands), S_OK);
  ASSERT_EQ(clientSite.QueryTo(IID_IWebBrowserControlSiteControl, &control), S_OK);
  // One object: every part answers the site's IUnknown.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(ui.QueryTo(IID_IUnknown, &a), S_OK);
  ASSERT_EQ(clientSite.QueryTo(IID_IUnknown, &b), S_OK);
  EXPECT_EQ(a.Get(), b.Get());

  DOCHOSTUIINFO info = {};
  info.cbSize = sizeof info;
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, 0x4000Eu);
  EXPECT_EQ(info.dwDoubleClick, DWORD(DOCHOSTUIDBLCLK_DEFAULT));
  EXPECT_EQ(control->SetAllowTextSelection(0), S_OK);
  EXPECT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, 0x4000Fu);
  info.cbSize = 4;  // a record too small for the flags
  EXPECT_EQ(ui->GetHostInfo(&info), E_INVALIDARG);
  EXPECT_EQ(ui->GetHostInfo(nullptr), E_POINTER);

  POINT pt = {1, 1};
  EXPECT_EQ(ui->ShowContextMenu(0, &pt, nullptr, nullptr), E_NOTIMPL);  // the browser's menu
  EXPECT_EQ(control->SetAllowContextMenu(0), S_OK);
  EXPECT_EQ(ui->ShowContextMenu(0, &pt, nullptr, nullptr), S_OK);  // no menu
  EXPECT_EQ(ui->HideUI(), E_NOTIMPL);

  // window.external, and the program's plain pointer to the same object.
  ComPtr<IDispatch> external;
  EXPECT_EQ(ui->GetExternal(nullptr), E_POINTER);
  ASSERT_EQ(ui->GetExternal(external.Put()), S_OK);
  CWebBrowserControlSiteExternal* plain = nullptr;
  ASSERT_EQ(control->GetExternalObject(&plain), S_OK);
  ASSERT_EQ(plain, site->GetExternal());
  EXPECT_EQ(control->GetExternalObject(nullptr), E_POINTER);
  EXPECT_EQ(external.Get(), static_cast<IDispatch*>(plain));
  // The browser shows no account page (nothing loads here): the object
  // answers nothing, though the service's address is set.
  RecordingSink sink(L"secret");
  plain->AddSink(&sink);
  std::wstring text;
  EXPECT_EQ(CallScriptMethod(external.Get(), L"GetClientOstrelboxes", {}, &text, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(text, L"");
  EXPECT_TRUE(sink.calls.empty());
  plain->RemoveSink(&sink);

  // Script errors: not shown, scripts keep running.
  struct ExecCase {
    const GUID* group;
    DWORD id;
    HRESULT hr;
  } execs[] = {
      {nullptr, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP},
      {&IID_IUnknown, OLECMDID_SHOWSCRIPTERROR, OLECMDERR_E_UNKNOWNGROUP},
      {&kCgidDocHostCommandHandler, 41, OLECMDERR_E_NOTSUPPORTED},
      {&kCgidDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, S_OK},
  };
  for (const ExecCase& e : execs) {
    Variant out;
    EXPECT_EQ(commands->Exec(e.group, e.id, 0, nullptr, out.get()), e.hr) << e.id;
    if (e.hr == S_OK) {
      EXPECT_EQ(out.vt(), VT_BOOL);
      EXPECT_EQ(out.get()->boolVal, VARIANT_TRUE);
    }
  }
  EXPECT_EQ(commands->QueryStatus(nullptr, 0, nullptr, nullptr), E_NOTIMPL);

  // The page's message box: through the program's message boxes, captioned
  // with the browser window's parent's text.
  explorer.SetWindowText(L"Account");
  test::MessageBoxAnswers answers({IDNO});
  LRESULT answer = 0;
  wchar_t message[] = L"Leave this page?";
  EXPECT_EQ(showUi->ShowMessage(explorer.m_hWnd, message, nullptr, MB_YESNO, nullptr, 0, &answer),
            S_OK);
  EXPECT_EQ(answer, IDNO);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, L"Leave this page?");
  EXPECT_EQ(answers.requests()[0].caption, L"Account");
  EXPECT_EQ(answers.requests()[0].type, UINT(MB_YESNO));
  POINT none = {};
  EXPECT_EQ(showUi->ShowHelp(nullptr, nullptr, 0, 0, none, nullptr), S_OK);

  // The external object outlives the site safely.
  ComPtr<CWebBrowserControlSiteExternal> kept = RetainCom(plain);
  explorer.DestroyWindow();
  EXPECT_FALSE(kept->IsCallerAllowed());
}

TEST_F(BrowserHostTest, AccountWizardOpensTheServicesPageWithAnAntiCacheParameter) {
  CExplorer explorer;
  ASSERT_TRUE(explorer.Create(&host_, RECT{0, 0, 400, 300}, 50));
  std::vector<std::wstring> navigations;
  std::vector<long> flags;
  explorer.GetControlContainer()->SetEventHandler(
      CExplorer::kBrowserId, DISPID_BEFORENAVIGATE2, [&](const std::vector<Variant>& args) {
        if (args.size() > 2) {
          navigations.push_back(VariantText(args[1]));
        }
      });
  EXPECT_TRUE(explorer.NavigateAccountWizard());
  PumpMessagesUntil([&] { return !navigations.empty(); }, 5000);
  ASSERT_EQ(navigations.size(), 1u);
  const std::wstring& url = navigations[0];
  EXPECT_EQ(url.rfind(L"https://account.example.com/wizard/client?x=1&", 0), 0u) << url;
  EXPECT_NE(url.find(L"&rnd_param="), std::wstring::npos) << url;

  // Nothing set: nothing opened.
  app_.WriteProfileString(L"URL", L"url.account.wizard.client", L"");
  navigations.clear();
  EXPECT_FALSE(explorer.NavigateAccountWizard());
  PumpMessagesFor(200);
  EXPECT_TRUE(navigations.empty());

  // No document is loaded here: no script to call.
  Variant result;
  EXPECT_FALSE(explorer.CallScript(L"anything", VT_EMPTY, &result));
}

// The browser goes on its own only to web addresses: a navigation to a
// file or another kind of address that the program did not ask for is
// cancelled (and not passed on), and so is a new window for one; what the
// program opens goes through.
TEST_F(BrowserHostTest, TheBrowserGoesOnItsOwnOnlyToWebAddresses) {
  CExplorer explorer;
  ASSERT_TRUE(explorer.Create(&host_, RECT{0, 0, 400, 300}, 50));
  std::vector<std::wstring> navigations;
  explorer.GetControlContainer()->SetEventHandler(
      CExplorer::kBrowserId, DISPID_BEFORENAVIGATE2, [&](const std::vector<Variant>& args) {
        if (args.size() > 2) navigations.push_back(VariantText(args[1]));
      });
  // What the program opens: a page of its folder (Wine's browser reports a
  // file's address as its path).
  navigations.clear();
  explorer.NavigateFile(L"OstrelAccountWait.html");
  PumpMessagesUntil([&] { return !navigations.empty(); }, 5000);
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_NE(navigations[0].find(L"OstrelAccountWait.html"), std::wstring::npos) << navigations[0];
  // The browser itself, as a link or a script of a page makes it go.
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(RetainCom(explorer.GetBrowserSite()->GetControlUnknown()).QueryTo(IID_IWebBrowser2, &browser),
            S_OK);
  struct Case {
    const wchar_t* url;
    bool goes;
  } cases[] = {
      {L"file:///C:/windows/win.ini", false},
      {L"res://ieframe.dll/navcancl.htm", false},
      {L"about:blank", false},
      // Loopback addresses where nothing listens.
      {L"https://127.0.0.1:1/box", true},
      {L"http://127.0.0.1:1/a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url);
    navigations.clear();
    Variant none;
    Bstr url(c.url);
    browser->Navigate(url.Get(), none.get(), none.get(), none.get(), none.get());
    PumpMessagesUntil([&] { return !navigations.empty(); }, c.goes ? 5000 : 500);
    EXPECT_EQ(navigations, c.goes ? std::vector<std::wstring>{c.url} : std::vector<std::wstring>{});
  }
  // New windows, as the browser announces a page's window.open.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "new window " << c.url);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelRef;
    cancelRef.vt = VT_BYREF | VT_BOOL;
    cancelRef.pboolVal = &cancel;
    const std::vector<Variant> args = {Variant(), Variant(cancelRef), Variant(0),
                                       Variant(L"https://account.example.com/"), Variant(c.url)};
    explorer.GetControlContainer()->OnControlEvent(CExplorer::kBrowserId, DISPID_NEWWINDOW3, args);
    EXPECT_EQ(cancel, c.goes ? VARIANT_FALSE : VARIANT_TRUE);
  }
}

}  // namespace

// A document with a script object, as the browser's Document gives it.
class FakeScript : public ComObject<FakeScript, DispatchOf<FakeScript>> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<FakeScript, IDispatch>(IID_IDispatch)};
  static std::span<const DispatchMember> DispatchTable() {
    static const DispatchMember table[] = {DispMethod<&FakeScript::Sum>(L"sum", 10)};
    return table;
  }
  long Sum(long a, long b) {
    ++calls;
    return a + b;
  }
  int calls = 0;
};

class FakeDocument : public ComObject<FakeDocument, NoTypeInfo<IHTMLDocument>> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<FakeDocument, IHTMLDocument>(IID_IHTMLDocument),
      QiEntryOf<FakeDocument, IDispatch>(IID_IDispatch)};
  explicit FakeDocument(ComPtr<FakeScript> script) : script_(std::move(script)) {}
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Script(IDispatch** out) override {
    return ComPtr<IDispatch>(script_).CopyTo(out);
  }

 private:
  ComPtr<FakeScript> script_;
};

namespace {

TEST_F(BrowserHostTest, CallScriptFindsThePagesFunctionByName) {
  auto script = make_com<FakeScript>();
  auto document = make_com<FakeDocument>(script);
  Variant result;
  EXPECT_TRUE(CExplorer::CallDocumentScript(document.Get(), L"Sum", VT_BSTR, &result,
                                            {Variant(2), Variant(3)}));
  EXPECT_EQ(result.vt(), VT_BSTR);
  EXPECT_EQ(result.ToString(), L"5");
  EXPECT_EQ(script->calls, 1);
  Variant untouched(L"before");
  EXPECT_FALSE(CExplorer::CallDocumentScript(document.Get(), L"missing", VT_EMPTY, &untouched, {}));
  EXPECT_EQ(untouched.ToString(), L"before");
  EXPECT_FALSE(CExplorer::CallDocumentScript(document.Get(), L"Sum", VT_EMPTY, nullptr,
                                             {Variant(1)}));  // wrong argument count
  EXPECT_EQ(script->calls, 1);
  EXPECT_FALSE(CExplorer::CallDocumentScript(nullptr, L"Sum", VT_EMPTY, nullptr, {}));
}

TEST_F(BrowserHostTest, ExplorerIsMadeByItsFactory) {
  CExplorer* explorer = CExplorer::CreateObject();
  ASSERT_TRUE(explorer);
  EXPECT_FALSE(explorer->IsWindow());
  delete explorer;
  std::wstring url = L"http://a.example.com/p?q=1";
  CExplorer::AddAntiCacheParameter(url);
  EXPECT_EQ(url.rfind(L"http://a.example.com/p?q=1&rnd_param=", 0), 0u);
}

}  // namespace
}  // namespace ox
