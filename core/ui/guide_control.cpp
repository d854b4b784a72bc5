/*
 * Hosts the guide movie in an ActiveX control and exchanges XML texts with it. OnInitDialog
 * creates the control and opens the movie; SetEpgParams stores a request and LoadEpgData sends it
 * through CallMovie. Calls from the movie arrive in OnMovieCall, which opens a page, passes a
 * channel number to onWatch or sends the stored request again. When the control cannot be created
 * there is no container, GetMovieSite returns null and calls into the movie give an empty text.
 */
#include "core/ui/guide_control.h"

#include "core/box/box_log.h"
#include "core/settings/app_settings.h"
#include "core/system/system.h"
#include "core/ui/guide_rules.h"
#include "framework/activex/control_site.h"
#include "framework/app/app.h"

namespace ox {

CEPGControl::CEPGControl() = default;

CEPGControl::~CEPGControl() {
  // Needed only when OnDestroy has not run; that one resets the container, so the controls are not
  // destroyed twice.
  if (container_) container_->DestroyAll();
}

BOOL CEPGControl::Create(CWnd* parent) {
  CAppBase* app = GetApp();
  const wchar_t* name = MAKEINTRESOURCEW(kGuideDialogId);
  // The template may live in a module other than the executable, so the application is asked which
  // one holds it. A failure at any step ends in FALSE.
  HMODULE module = app ? app->FindResourceModule(name, RT_DIALOG) : GetModuleHandleW(nullptr);
  HRSRC resource = module ? FindResourceW(module, name, RT_DIALOG) : nullptr;
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const auto* dialogTemplate = loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
  if (!dialogTemplate) return FALSE;
  return CreateIndirect(dialogTemplate, parent);
}

BOOL CEPGControl::OnInitDialog() {
  CDialog::OnInitDialog();
  // CFrameServices::ShowFrame finds the guide's window by this id.
  SetWindowLongPtrW(m_hWnd, GWLP_ID, kGuideWindowId);
  container_ = std::make_unique<COleControlContainer>(m_hWnd);
  // Registered before the control is created, so that a call made while the movie loads already
  // has a handler.
  container_->SetEventHandler(kGuideControlId, kDispidFlashCall, [this](const std::vector<Variant>& args) {
    if (!args.empty()) OnMovieCall(args[0].ToString());
  });
  HRESULT hr = S_OK;
  const RECT client = GetClientRect();
  if (!container_->CreateControl(kClsidGuidePlayer, kGuideControlId, client, WS_CHILD | WS_VISIBLE, &hr,
                                 &kDiidGuidePlayerEvents)) {
    // Not installed: the guide stays empty.
    BoxLog(2, "EPG", "The guide control cannot be created (0x%08lX)\n", static_cast<unsigned long>(hr));
    // Dropping the container makes GetMovieSite null for later callers, who need no other test.
    container_.reset();
    return TRUE;
  }
  const std::wstring path = MakeAppPath(L"EPG\\") + L"EPG.SWF";
  GetMovieSite()->InvokeHelper(kDispidOpenMovie, DISPATCH_METHOD, {Variant(0), Variant(path)});
  return TRUE;
}

COleControlSite* CEPGControl::GetMovieSite() const {
  return container_ ? container_->FindSite(kGuideControlId) : nullptr;
}

BOOL CEPGControl::HasMovie() const { return GetMovieSite() != nullptr; }

OptResult CEPGControl::OnSize(UINT, int cx, int cy) {
  if (COleControlSite* site = GetMovieSite()) site->MoveWindow({0, 0, cx, cy});
  return {};
}

OptResult CEPGControl::OnDestroy() {
  // The controls go while the dialog's window still exists to host them.
  if (container_) container_->DestroyAll();
  container_.reset();
  return {};
}

BOOL CEPGControl::PreTranslateMessage(MSG* msg) {
  if (container_ && container_->PreTranslateMessage(msg)) return TRUE;
  // CDialog's own translation is not called, so keys the movie leaves go on to the frame.
  return FALSE;
}

std::wstring CEPGControl::CallMovie(const std::wstring& request) {
  COleControlSite* site = GetMovieSite();
  if (!site) return {};
  Variant result;
  site->InvokeHelper(kDispidCallFunction, DISPATCH_METHOD, {Variant(request)}, &result);
  return result.ToString();
}

void CEPGControl::SetEpgParams(const std::wstring& lineupId, const std::wstring& dateTime,
                               const std::wstring& utcOffset, BOOL load) {
  // An empty line-up is ignored and the last request stays stored.
  if (lineupId.empty()) return;
  // Only the line-up and the date-time decide; a different UTC offset alone neither sends a
  // request nor replaces the stored one.
  if (_wcsicmp(lineupId.c_str(), lineupId_.c_str()) == 0 &&
      _wcsicmp(dateTime.c_str(), dateTime_.c_str()) == 0)
    return;
  for (std::wstring& e : extra_) e.clear();
  lineupId_ = lineupId;
  dateTime_ = dateTime;
  utcOffset_ = utcOffset;
  if (load) LoadEpgData();
}

void CEPGControl::LoadEpgData() {
  std::wstring server;
  GetEpgServerUrl(&server);
  // The server address goes first, so the movie has it when the load call arrives.
  CallMovie(guide::InvokeSetAppServerBaseUrl(server));
  CallMovie(guide::InvokeLoadEpgData(lineupId_, dateTime_, extra_[0], extra_[1], extra_[2]));
}

void CEPGControl::OnMovieCall(const std::wstring& request) {
  const guide::Call call = guide::ParseCall(request);
  switch (call.event) {
    case guide::Event::kProgramInfo: {
      std::wstring base;
      GetEpgInfoServerUrl(&base);
      // An address that ProgramInfoUrl refuses is logged and never opened.
      if (auto url = guide::ProgramInfoUrl(base, call.tmsId, call.name))
        OpenUrl(url->c_str(), FALSE, SW_SHOW);
      else
        BoxLog(2, "EPG", "The programme information address is not an http or https one\n");
      break;
    }
    case guide::Event::kWatch:
      // A watch request without a number, or with no receiver set, is dropped.
      if (!call.number.empty() && onWatch) onWatch(call.number);
      break;
    case guide::Event::kApplicationLoaded:
      // The movie came up (again): it gets what it was last asked for.
      if (!lineupId_.empty()) LoadEpgData();
      break;
    case guide::Event::kNone:
      break;
  }
}

}  // namespace ox
