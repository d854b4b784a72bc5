// The account dialog under Wine: its window with the two real browsers, the
// page scripts answered through the browser's external object (the
// system's JScript engine calls it as a page would), the subscribers'
// events and closing. Wine's HTML engine is not installed in the test
// prefix: no page is drawn, so what the scripts see is driven here.
#include "core/wizard/account/account_dialog.h"

#include <windows.h>

#include <exdisp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/res_db.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "core/wizard/account/account_resource.h"
#include "framework/dialog/dialog.h"

namespace ox::test {

void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"Language\\en.rdb",
                L"[Main]\r\nResDBVersion=1\r\nlanguage.id=0x0409\r\n[strings]\r\n"
                L"[wz.account]\r\nid.caption=Online account\r\nmsg.close.dlg=Close?\r\n",
                TextEncoding::kUtf16Bom);
  WriteTextFile(folder + L"OstrelAccountWait.html", L"<html><body>wait</body></html>",
                TextEncoding::kAnsi);
  WriteTextFile(folder + L"OstrelAccountError.html", L"<html><body>error</body></html>",
                TextEncoding::kAnsi);
}

}  // namespace ox::test

namespace ox::wizard {

// The document a script runs in, as the script engine's caller hands it
// out: its "URL".
class AccountTestDocument
    : public ComObject<AccountTestDocument, DispatchOf<AccountTestDocument>> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<AccountTestDocument, IDispatch>(IID_IDispatch)};
  static std::span<const DispatchMember> DispatchTable() {
    static const DispatchMember table[] = {DispPropGet<&AccountTestDocument::Url>(L"URL", 1)};
    return table;
  }
  explicit AccountTestDocument(std::wstring url) : url_(std::move(url)) {}
  std::wstring Url() { return url_; }

 private:
  std::wstring url_;
};

namespace {

constexpr wchar_t kService[] = L"https://account.example.com/wizard/client";

class DocumentCaller : public ComObject<DocumentCaller, IServiceProvider> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<DocumentCaller, IServiceProvider>(IID_IServiceProvider)};
  explicit DocumentCaller(std::wstring url) : document_(make_com<AccountTestDocument>(std::move(url))) {}
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    if (out) *out = nullptr;
    if (!IsEqualGUID(service, SID_SContainerDispatch)) return E_NOINTERFACE;
    return document_->QueryInterface(iid, out);
  }

 private:
  ComPtr<AccountTestDocument> document_;
};

// What a script of document gets from calling window.external's method
// name, as the browser's script engine calls it (IDispatchEx::InvokeEx
// with the document as caller): its text, "refused" when the call was
// refused. (Wine's own JScript cannot tell the document, see
// core/skin/browser.)
std::wstring CallFromPage(CWzAccount& dialog, const wchar_t* document, const wchar_t* name,
                          std::vector<Variant> args = {}) {
  CWebBrowserControlSiteExternal* external = dialog.Explorer(0)->GetWebBrowserSite()->GetExternal();
  ComPtr<IDispatchEx> script;
  RetainCom(static_cast<IWebBrowserControlSiteExternal*>(external)).QueryTo(kIidDispatchEx, &script);
  DISPID id = GetDispatchId(script.Get(), name);
  if (id == DISPID_UNKNOWN) return L"unknown";
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it->get());
  DISPPARAMS params = {reversed.data(), nullptr, UINT(reversed.size()), 0};
  auto caller = make_com<DocumentCaller>(document);
  Variant result;
  HRESULT hr = script->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(),
                                nullptr, caller.Get());
  if (hr == E_ACCESSDENIED) return L"refused";
  return result.vt() == VT_BSTR ? result.ToString() : L"";
}

// Whether this prefix has the system's web browser control (the test
// prefix may have it disabled: then the dialog cannot be made).
bool HasWebBrowser() {
  ComPtr<IUnknown> browser;
  return SUCCEEDED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    browser.PutVoid()));
}

#define SKIP_WITHOUT_BROWSER() \
  if (!HasWebBrowser()) GTEST_SKIP() << "no web browser control in this prefix"

struct EventRecorder : IWzAccountEvents {
  void OnDialogInit(HWND) override { events.push_back(L"init"); }
  void OnWizardStarted(HWND) override { events.push_back(L"started"); }
  void OnDialogShown(HWND) override { events.push_back(L"shown"); }
  void OnDialogClosing(HWND) override { events.push_back(L"closing"); }
  std::vector<std::wstring> events;
};

class AccountDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"),
                        std::wstring(L"[URL]\r\nurl.account.wizard.client=") + kService + L"\r\n",
                        test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
    host_.CreateEx(0, CWnd::RegisterWndClass(0), L"Setup", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 420,
                   320, nullptr, nullptr);
  }
  void TearDown() override {
    host_.DestroyWindow();
    SetApp(nullptr);
    OleUninitialize();
  }

  CAppBase app_;
  CWnd host_;
};

// The dialog made without its modal loop: its posted commands wait, so the
// page's scripts are driven here.
TEST_F(AccountDialogTest, PageScriptsAreAnsweredByModeAndOnlyOnTheServicePage) {
  SKIP_WITHOUT_BROWSER();
  for (int mode : {kAccountModeAccount, kAccountModeRegister, kAccountModeMobile}) {
    SCOPED_TRACE(mode);
    EventRecorder recorder;
    CWzAccount dialog(mode, &host_);
    dialog.Subscribe(&recorder);
    ASSERT_TRUE(dialog.Create(IDD_WZ_ACCOUNT, &host_));
    ASSERT_NE(dialog.Explorer(0), nullptr);
    wchar_t title[64] = {};
    ::GetWindowTextW(dialog.m_hWnd, title, 64);
    EXPECT_STREQ(title, L"Setup");
    EXPECT_FALSE(::IsWindowVisible(dialog.m_hWnd));
    dialog.Explorer(0)->GetWebBrowserSite()->GetExternal()->SetPageUrlSource(
        [] { return std::wstring(kService); });
    const wchar_t* action = mode == 0 ? L"action=account" : mode == 1 ? L"action=register_box"
                                                                      : L"action=mobile_settings";
    std::wstring info = CallFromPage(dialog, kService, L"GetPlayerInfo");
    EXPECT_NE(info.find(action), std::wstring::npos) << info;
    // QueryFlag is the program's own (no script name).
    bool flag = false;
    dialog.QueryFlag(flag);
    EXPECT_EQ(flag, mode != 1);
    EXPECT_EQ(CallFromPage(dialog, kService, L"GetRegisteringOstrelbox"), L"");
    EXPECT_EQ(CallFromPage(dialog, kService, L"GetClientOstrelboxes").find(L"password"),
              std::wstring::npos);
    // Another page's scripts get nothing, nor can they close the dialog or
    // open an address.
    const wchar_t* ads = L"https://ads.example.net/frame.html";
    EXPECT_EQ(CallFromPage(dialog, ads, L"GetPlayerInfo"), L"refused");
    EXPECT_EQ(CallFromPage(dialog, ads, L"FinishWizard", {Variant(-1)}), L"refused");
    EXPECT_EQ(dialog.GetResult(), 0);
    // The page's close: the result by its flag's sign.
    CallFromPage(dialog, kService, L"FinishWizard", {Variant(5)});
    EXPECT_EQ(dialog.GetResult(), 1);
    EXPECT_EQ(recorder.events, std::vector<std::wstring>{L"init"});
    dialog.DestroyWindow();
  }
}

TEST_F(AccountDialogTest, CancelAndTheCloseBoxWorkOnTheErrorPageWithoutASession) {
  SKIP_WITHOUT_BROWSER();
  CWzAccount dialog(kAccountModeAccount, &host_);
  ASSERT_TRUE(dialog.Create(IDD_WZ_ACCOUNT, &host_));
  test::MessageBoxAnswers answers;
  dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
  dialog.SendMessage(WM_CLOSE);
  EXPECT_FALSE(dialog.Flow().CloseAllowed());
  EXPECT_TRUE(answers.requests().empty());
  // A page that could not be loaded: the error page.
  dialog.SendMessage(WM_COMMAND, kAccountError, 0);
  EXPECT_TRUE(dialog.Flow().ErrorPageShown());
  EXPECT_EQ(dialog.GetResult(), -2);
  EXPECT_TRUE(dialog.Flow().CloseAllowed());
  dialog.SendMessage(WM_CLOSE);
  EXPECT_EQ(answers.requests().size(), 1u);
  dialog.DestroyWindow();
}

// The question when the box refuses its password: the dialog's own, else
// the program's (asked over the dialog); with neither none is asked.
TEST_F(AccountDialogTest, ARefusedPasswordAsksTheDialogsOwnQuestionElseTheProgramsOne) {
  SKIP_WITHOUT_BROWSER();
  const struct {
    const char* name;
    bool own, program;
    std::string asked;
  } cases[] = {
      {"both", true, true, "own"},
      {"the program's only", false, true, "program"},
      {"neither", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string asked;
    CWnd* askedOver = nullptr;
    auto question = [&](const char* whose) {
      return [&, whose](COstrelBox*, CWnd* parent) {
        asked += whose;
        askedOver = parent;
        return false;
      };
    };
    CWzAccount::PasswordQuestion previous =
        SetAccountPasswordQuestion(c.program ? CWzAccount::PasswordQuestion(question("program")) : nullptr);
    CWzAccount dialog(kAccountModeAccount, &host_);
    if (c.own) dialog.SetPasswordQuestion(question("own"));
    ASSERT_TRUE(dialog.Create(IDD_WZ_ACCOUNT, &host_));
    dialog.SendMessage(WM_COMMAND, kAccountPassword, 0);
    EXPECT_EQ(asked, c.asked);
    if (!c.asked.empty()) EXPECT_EQ(askedOver, &dialog);
    dialog.DestroyWindow();
    SetAccountPasswordQuestion(std::move(previous));
  }
}

// As the program runs under Wine without its HTML engine: the wait page
// cannot be loaded, nor the error page; the second failure ends the run.
TEST_F(AccountDialogTest, WithoutAnHtmlEngineTheRunEndsOnTheErrorPage) {
  SKIP_WITHOUT_BROWSER();
  EventRecorder recorder;
  int result = 0;
  {
    ModalDriver driver({}, 60000);  // two failed loads, ~10 s each here
    result = ShowAccountDialogEx(kAccountModeRegister, &host_, nullptr, &recorder);
    EXPECT_FALSE(driver.timedOut());
  }
  EXPECT_EQ(result, -2);
  ASSERT_FALSE(recorder.events.empty());
  EXPECT_EQ(recorder.events.front(), L"init");
  EXPECT_EQ(recorder.events.back(), L"closing");
}

TEST_F(AccountDialogTest, WithoutAParentNothingRuns) {
  EventRecorder recorder;
  EXPECT_EQ(ShowAccountDialogEx(kAccountModeRegister, nullptr, nullptr, &recorder), 0);
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace ox::wizard
