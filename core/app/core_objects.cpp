// The process-wide objects of OXCore and the load sequence that builds them
// at the first call of an export (never inside DllMain).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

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
#include "core/system/keep_awake.h"
#include "core/system/system.h"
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

// What the box model asks of the application.
class AppBoxHost final : public IBoxModelHost, public BoxConfigServices {
 public:
  explicit AppBoxHost(ProfileStore* profile) : profile_(profile) {}
  void AcquireKeepAwake() override { KeepAwake::Process().Acquire(); }
  void ReleaseKeepAwake() override { KeepAwake::Process().Release(); }
  void LoadProxyConfig() override { GetProxyConfig().Exchange(FALSE); }
  bool GetProxySettings(ProxySettings* out) override {
    GetProxyConfig().GetProxySettings(out);
    return out->kind != 0;
  }
  std::wstring FormatErrorMessage(HRESULT hr) override { return ox::FormatErrorMessage(hr); }
  std::wstring GetString(const char* key) override { return LanguageText(key); }
  std::wstring FactoryPassword(bool administrator) override {
    return GetFactoryPassword(administrator ? L"admin" : L"guest");
  }
  uint32_t MtuSize() override {
    CAppBase* app = GetApp();
    return app ? app->GetProfileInt(L"Main", L"MTUSize", 0) : 0;
  }
  ProfileStore* Profile() override { return profile_; }
  std::u16string PlaceholderPassword() override {
    std::wstring w = GetBuiltInSecret(BuiltInSecret::kPlaceholderPassword);
    return std::u16string(w.begin(), w.end());
  }

 private:
  ProfileStore* profile_;
};

struct Objects {
  CoreObjects core;
  AppLogSink logSink;
  std::unique_ptr<AppBoxHost> host;
  bool oleStarted = false;
  bool comStarted = false;
};

Objects* g_objects = nullptr;
HMODULE g_coreModule = nullptr;

// Creates the application's log on "OstrelPlayerLog.txt" of the program
// folder (rewritten at every load) and hands it to the protocol library.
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
// class library starts an application.
BOOL CALLBACK Build(PINIT_ONCE, PVOID, PVOID*) {
  // The process-wide objects that live behind accessors are made here, in
  // their order, so that they are destroyed in the reverse order at unload.
  GetAsyncTaskContext();
  KeepAwake::Process();
  GetResourceModules();
  GetAppThreadContext();  // the object only; the run creates its window
  GetCommandIdMap();
  auto* o = new Objects();
  o->core.app = new COstrelApp();
  GetProxyConfig();
  o->core.profile = new ProfileStore();
  GetLanguageDB();

  o->oleStarted = SUCCEEDED(OleInitialize(nullptr));
  o->core.app->UseProgramFolderProfile(L"OXCore.ini");
  SetApp(o->core.app);
  OxilLoadIniSettings(o->core.app->GetProfilePath().c_str());
  SetStrAppCallback(GetAppNameMacros());
  o->comStarted = SUCCEEDED(CoInitialize(nullptr));
  // Calls into the program's COM objects impersonate the caller; a second
  // initialisation (a host that did it already) is harmless.
  HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  InitCommonControls();
  OpenLog();  // the start goes on without a log
  if (FAILED(security) && security != RPC_E_TOO_LATE)
    BoxLog(1, nullptr, "CoInitializeSecurity failed: %08X\n", static_cast<unsigned>(security));
  GetResourceModules().Load(nullptr, nullptr, 0);
  o->core.app->SetResourceHandle(GetResourceModules().GetHandle());

  // The core's ciphers (the profile's "E1:" values, protected settings)
  // use the CipherKey setting's key, as the protocol library does.
  uint8_t key[16];
  IniLoadCipherKey(o->core.app->GetProfilePath().c_str(), nullptr, key);
  SetCipherKey(key);
  o->host = std::make_unique<AppBoxHost>(o->core.profile);
  SetBoxModelHost(o->host.get());
  SetBoxConfigServices(o->host.get());
  SetBoxLogSink(&o->logSink);
  g_objects = o;
  return TRUE;
}

}  // namespace

CoreObjects& EnsureCoreLoaded() {
  InitOnceExecuteOnce(&g_once, &Build, nullptr, nullptr);
  return g_objects->core;
}

void SetCoreModule(HMODULE module) { g_coreModule = module; }

void DestroyCoreObjects() {
  Objects* o = g_objects;
  if (!o) return;
  OxilSetDebugLog(nullptr);
  if (IDebugLog* log = GetDebugLog()) static_cast<CLog*>(log)->Close();
  SetDebugLog(nullptr);
  SetBoxLogSink(nullptr);
  SetBoxConfigServices(nullptr);
  SetBoxModelHost(nullptr);
  o->host.reset();
  SetStrAppCallback(nullptr);
  o->core.app->SetResourceHandle(nullptr);
  GetResourceModules().Free();
  if (o->comStarted) CoUninitialize();
  if (o->oleStarted) OleUninitialize();
  // The reverse of the order they were made in.
  delete o->core.profile;
  SetApp(nullptr);
  delete o->core.app;
  delete o;
  g_objects = nullptr;
  g_once = INIT_ONCE_STATIC_INIT;
}

}  // namespace ox
