// The process-wide objects of OXCore and the load sequence that builds them
// at the first call of an export (never inside DllMain).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/box_config.h"
#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "core/dispatch/task_pool.h"
#include "core/dispatch/thread_context.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/resource_modules.h"
#include "core/lang/text_format.h"
#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/net/proxy_config.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/theme/skin_theme.h"
#include "core/values/box_texts.h"
#include "core/util/wide.h"
#include "framework/text/format.h"
#include "core/system/keep_awake.h"
#include "core/update/async_update.h"
#include "core/system/system.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/wizard/account/account_dialog.h"
#include "common/cipher/cipher_key.h"

namespace ox {

namespace {

// The box model's log lines go to the application's log.
class AppLogSink final : public BoxLogSink {
 public:
  void Write(int level, const char* tag, const char* text) override {
    if (IDebugLog* log = GetDebugLog()) log->Print(level, tag, "%s", text);
  }
  void Indent(int delta) override {
    if (IDebugLog* log = GetDebugLog()) log->Indent(delta);
  }
};

// What the box model asks of the application; the box record's services
// are the program's box texts.
class AppBoxHost final : public IBoxModelHost, public ProgramBoxTexts {
 public:
  explicit AppBoxHost(ProfileStore* profile) : profile_(profile) {}
  void AcquireKeepAwake() override { KeepAwake::Process().Acquire(); }
  void ReleaseKeepAwake() override { KeepAwake::Process().Release(); }
  void LoadProxyConfig() override { GetProxyConfig().Exchange(FALSE); }
  bool GetProxySettings(ProxySettings* out) override {
    GetProxyConfig().GetProxySettings(out);
    return out->kind != 0;
  }
  std::wstring FormatErrorMessage(HRESULT hr, const wchar_t* arguments) override {
    std::wstring text;
    ox::FormatErrorMessage(&text, hr, arguments);
    return text;
  }
  std::wstring GetString(const char* key) override { return ox::LanguageText(key); }
  std::wstring GetSectionString(const char* section, const char* key) override {
    return GetLanguageDB().GetText(ox::AnsiToWide(key).c_str(), ox::AnsiToWide(section).c_str(), L"");
  }
  std::wstring FactoryPassword(bool administrator) override {
    return GetFactoryPassword(administrator ? L"admin" : L"guest");
  }
  uint32_t MtuSize() override {
    CAppBase* app = GetApp();
    return app ? app->GetProfileInt(L"Main", L"MTUSize", 0) : 0;
  }
  int FirmwareUploadWindow() override {
    CAppBase* app = GetApp();
    return app ? static_cast<int>(app->GetProfileInt(L"Main", L"FirmwareUploadWindow", 1)) : 1;
  }
  ProfileStore* Profile() override { return profile_; }
  std::wstring MfgTestOutput(const char* section) override {
    std::wstring name = ox::AnsiToWide(section ? section : "");
    return GetMfgTestScript().GetText(L"Output", name.c_str(), L"");
  }

 private:
  ProfileStore* profile_;
};

struct Objects {
  CoreObjects core;
  AppLogSink logSink;
  std::unique_ptr<AppBoxHost> host;
  // What was built, in order, each with what undoes it at unload.
  struct Step {
    const char* name;
    std::function<void()> undo;
  };
  std::vector<Step> built;
  // The start's COM security call, reported once the log is open.
  HRESULT security = S_OK;
  bool logOpened = false;
  void Built(const char* name, std::function<void()> undo) { built.push_back({name, std::move(undo)}); }
};

Objects* g_objects = nullptr;
HMODULE g_coreModule = nullptr;
std::function<void(const char*)> g_unloadObserver;

// Creates the application's log on "OstrelPlayerLog.txt" of the program
// folder (rewritten at every load that runs) and hands it to the protocol
// library.
bool OpenLog() {
  ComPtr<CLog> log = make_com<CLog>();
  SetDebugLog(log.Get());
  if (FAILED(log->Open(MakeAppPath(L"OstrelPlayerLog.txt").c_str(), L"w"))) return false;
  LogModuleInfo(nullptr, 3, nullptr, log.Get());
  if (g_coreModule) LogModuleInfo(g_coreModule, 3, nullptr, log.Get());
  OxilSetDebugLog(log.Get());
  return true;
}
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

// Builds the objects in their order, then starts the library the way the
// class library starts an application. Each step records what undoes it, so
// that unloading destroys everything in the reverse order.
BOOL CALLBACK Build(PINIT_ONCE, PVOID, PVOID*) {
  auto* o = new Objects();
  // The process-wide objects that live behind accessors are made here, in
  // their order.
  GetAsyncTaskContext();
  o->Built("worker pool", [] {
    if (GetAsyncTaskContext().IsRunning()) GetAsyncTaskContext().Shutdown(1000);
  });
  o->Built("software update", [] { ReleaseUpdateTask(); });
  o->Built("global log", [] { SetDebugLog(nullptr); });  // filled by OpenLog below
  KeepAwake::Process();
  o->Built("keep-awake", [] {
    // The timer is killed and the execution state restored.
    while (KeepAwake::Process().Count()) KeepAwake::Process().Release();
  });
  GetResourceModules();
  o->Built("resource modules", [] { GetResourceModules().Free(); });
  GetAppThreadContext();  // the object only; the run creates its window
  o->Built("dispatcher", [] { GetAppThreadContext()->Destroy(); });
  GetCommandIdMap().SetExhaustedReporter([](std::u16string_view name) {
    BoxLog(1, nullptr, "No command id is left for \"%ws\" (ids %u to %u are taken)\n",
           ToWide(name).c_str(), CommandIdMap::kFirstFreeId, CommandIdMap::kLastFreeId);
  });
  o->Built("command ids", [] {
    GetCommandIdMap().Clear();
    GetCommandIdMap().SetExhaustedReporter(nullptr);
  });
  o->core.skin = new SkinTheme(&GetCommandIdMap());
  SetApplicationTheme(o->core.skin);
  o->Built("skin theme", [o] {
    SetApplicationTheme(nullptr);
    delete o->core.skin;
    o->core.skin = nullptr;
  });
  o->core.app = new COstrelApp();
  o->Built("application", [o] {
    SetApp(nullptr);
    delete o->core.app;
    o->core.app = nullptr;
  });
  GetProxyConfig();
  o->core.profile = new ProfileStore();
  o->Built("device profile", [o] {
    delete o->core.profile;
    o->core.profile = nullptr;
  });
  GetLanguageDB();
  o->Built("language strings", [] { GetLanguageDB().ClearPath(); });
  GetMfgTestScript();
  o->Built("manufacturing-test script", [] { GetMfgTestScript().ClearPath(); });

  if (SUCCEEDED(OleInitialize(nullptr))) o->Built("OLE", [] { OleUninitialize(); });
  o->core.app->UseProgramFolderProfile(L"OXCore.ini");
  SetApp(o->core.app);
  OxilLoadIniSettings(o->core.app->GetProfilePath().c_str());
  SetStrAppCallback(GetAppNameMacros());
  o->Built("text macros", [] { SetStrAppCallback(nullptr); });
  if (SUCCEEDED(CoInitialize(nullptr))) o->Built("COM", [] { CoUninitialize(); });
  // Calls into the program's COM objects impersonate the caller; a second
  // initialisation (a host that did it already) is harmless.
  HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // The common controls load at their first use (EnsureCommonControls), not
  // here: their start is no part of the first window.
  // The log is opened by the run (OpenCoreLog), once it knows that no other
  // copy is running.
  o->security = security;
  GetResourceModules().Load(nullptr, nullptr, 0);
  o->core.app->SetResourceHandle(GetResourceModules().GetHandle());
  o->Built("language resources", [o] {
    if (o->core.app) o->core.app->SetResourceHandle(nullptr);
    GetResourceModules().Free();
  });

  // The core's ciphers (the profile's "E1:" values, protected settings)
  // use the CipherKey setting's key, as the protocol library does.
  uint8_t key[16];
  IniLoadCipherKey(o->core.app->GetProfilePath().c_str(), nullptr, key);
  SetCipherKey(key);
  // What a zip package's entry may inflate to.
  SetZipEntryLimit(GetPackageEntryLimit());
  // What the pictures of one package may take decoded.
  SetPictureBudgetPixels(GetPictureBudget());
  o->host = std::make_unique<AppBoxHost>(o->core.profile);
  SetBoxModelHost(o->host.get());
  SetBoxConfigServices(o->host.get());
  SetBoxLogSink(&o->logSink);
  o->Built("box model host", [o] {
    SetBoxLogSink(nullptr);
    SetBoxConfigServices(nullptr);
    SetBoxModelHost(nullptr);
    o->host.reset();
  });
  // A box that refuses its password to the online account dialog: the
  // box password dialog asks for it (OK: log in again).
  wizard::SetAccountPasswordQuestion([](COstrelBox* box, CWnd* parent) {
    return box && ShowPasswordDialog(box, parent) == IDOK;
  });
  o->Built("account password question", [] { wizard::SetAccountPasswordQuestion(nullptr); });
  g_objects = o;
  return TRUE;
}

}  // namespace

CoreObjects& EnsureCoreLoaded() {
  InitOnceExecuteOnce(&g_once, &Build, nullptr, nullptr);
  return g_objects->core;
}

void OpenCoreLog() {
  Objects* o = g_objects;
  if (!o || o->logOpened) return;
  o->logOpened = true;
  OpenLog();  // the run goes on without a log
  if (FAILED(o->security) && o->security != RPC_E_TOO_LATE)
    BoxLog(1, nullptr, "CoInitializeSecurity failed: %08X\n", static_cast<unsigned>(o->security));
}

void SetCoreModule(HMODULE module) { g_coreModule = module; }

std::vector<std::string> BuiltCoreObjects() {
  std::vector<std::string> names;
  if (g_objects)
    for (const Objects::Step& step : g_objects->built) names.push_back(step.name);
  return names;
}

void SetCoreUnloadObserver(std::function<void(const char*)> observer) {
  g_unloadObserver = std::move(observer);
}

void DestroyCoreObjects() {
  Objects* o = g_objects;
  if (!o) return;
  // First what the application does when it exits: no more dispatching,
  // the protocol library lets go of the log, and the log is closed ("Log
  // stopped") while every object still exists.
  GetAppThreadContext()->Destroy();
  OxilSetDebugLog(nullptr);
  if (IDebugLog* log = GetDebugLog()) static_cast<CLog*>(log)->Close();
  // Then the objects, the reverse of the order they were made in.
  while (!o->built.empty()) {
    Objects::Step step = std::move(o->built.back());
    o->built.pop_back();
    step.undo();
    if (g_unloadObserver) g_unloadObserver(step.name);
  }
  delete o;
  g_objects = nullptr;
  g_once = INIT_ONCE_STATIC_INIT;
}

}  // namespace ox
