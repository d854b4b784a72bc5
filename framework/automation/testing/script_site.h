// Test support: the system's JScript engine with an object of ours as the
// named item "external", the way a page's script reaches window.external.
// The site may also answer the engine's service requests (as the browser's
// script host answers them with the script's document).
#pragma once

#include <windows.h>

#include <activscp.h>

#include <string>
#include <vector>

#include "framework/automation/variant.h"
#include "framework/com/com.h"

namespace ox::test {

// The 64-bit IActiveScriptParse and JScript's class (not in the import
// libraries).
inline constexpr IID kIidActiveScriptParse = {
    0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};
inline constexpr CLSID kClsidJScript = {
    0xf414c260, 0x6ac0, 0x11cf, {0xb6, 0xd1, 0x00, 0xaa, 0x00, 0xbb, 0xbb, 0x58}};

class CScriptSite : public ComObject<CScriptSite, IActiveScriptSite, IServiceProvider> {
 public:
  static constexpr QiEntry kInterfaces[] = {
      QiEntryOf<CScriptSite, IActiveScriptSite>(IID_IActiveScriptSite),
      QiEntryOf<CScriptSite, IServiceProvider>(IID_IServiceProvider)};
  // services: what answers the engine's service requests (null: none).
  CScriptSite(IDispatch* external, IServiceProvider* services = nullptr)
      : external_(RetainCom(external)), services_(RetainCom(services)) {}

  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk,
                                        ITypeInfo** info) override {
    if (info) *info = nullptr;
    if (unk) *unk = nullptr;
    if (lstrcmpW(name, L"external") != 0) return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_IUNKNOWN) && unk) {
      *unk = external_.Get();
      (*unk)->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info = {};
    error->GetExceptionInfo(&info);
    errors.push_back(info.scode);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    ++serviceQueries;
    if (out) *out = nullptr;
    return services_ ? services_->QueryService(service, iid, out) : E_NOINTERFACE;
  }

  std::vector<HRESULT> errors;
  int serviceQueries = 0;  // requests that reached the site

 private:
  ComPtr<IDispatch> external_;
  ComPtr<IServiceProvider> services_;
};

// What a script run gave.
struct ScriptRun {
  HRESULT hr = E_FAIL;  // of creating the engine and parsing the text
  Variant result;       // of an expression
  std::vector<HRESULT> errors;
  int serviceQueries = 0;
};

// Runs text on a new JScript engine with external as "external", as an
// expression (its value in result) or as statements.
inline ScriptRun RunJScript(IDispatch* external, const wchar_t* text, bool expression,
                            IServiceProvider* services = nullptr) {
  ScriptRun run;
  ComPtr<IActiveScript> engine;
  run.hr = CoCreateInstance(kClsidJScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                            engine.PutVoid());
  if (FAILED(run.hr)) return run;
  ComPtr<IActiveScriptParse> parse;
  if (FAILED(run.hr = engine.QueryTo(kIidActiveScriptParse, &parse))) return run;
  auto site = make_com<CScriptSite>(external, services);
  if (FAILED(run.hr = engine->SetScriptSite(site.Get())) || FAILED(run.hr = parse->InitNew()) ||
      FAILED(run.hr = engine->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE))) {
    engine->Close();
    return run;
  }
  if (expression) {
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    EXCEPINFO exception = {};
    run.hr = parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION,
                                    run.result.Put(), &exception);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  } else {
    run.hr = parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    if (SUCCEEDED(run.hr)) run.hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  }
  engine->Close();
  run.errors = site->errors;
  run.serviceQueries = site->serviceQueries;
  return run;
}

}  // namespace ox::test
