/*
 * Takes one program run from command line to shutdown and repeats it when a restart is asked for.
 * RunLoop calls Run, which claims the single-instance mutex, loads the language, reads the
 * switches, then goes through InitCore, the player or the setup wizard, and ExitCore. Work that
 * belongs to other parts passes through an IAppCollaborators object, whose default forwards to
 * process-wide functions and to the objects of EnsureCoreLoaded. Runs share the box manager, the
 * command id map and the GDI+ token, so ExitCore has to undo them before the next run. A negative
 * result ends the restart loop.
 */
#include "core/app/ostrel_app.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <cwctype>

#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "core/settings/command_ids.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/system/system.h"
#include "core/settings/app_settings.h"
#include "core/lang/resource_modules.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/toolkit/message_box.h"
#include "core/ui/main_wnd_factory.h"
#include "core/update/async_update.h"
#include "core/usage/usage_reporting.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/controls/controls.h"
#include "framework/frame/frame.h"
#include "framework/handle/handle.h"
#include "framework/window/window.h"

namespace ox {

namespace {

const char kTag[] = "APP";
const wchar_t kMutexName[] = L"OstrelAppMutex";
const wchar_t kMissingProfile[] =
    L"Can not find configuration file (OXProfile.xml)...\n\nPress Yes if you want to create new "
    L"OXProfile.xml\nor press No to exit application";

// Shown when the language file lacks the text of "error.profile.damaged".
const wchar_t kDamagedProfile[] =
    L"The device profile %s cannot be read. It was left as it is: repair or remove it, then "
    L"start the program again.";
// The feature switches the run asks: the global override and the partner
// edition.
constexpr int kFeatureOverride = 5;
constexpr int kPartnerEditionFeature = 15;

// Makes comparisons of switches and skin names case-blind; null gives an empty string.
std::wstring Lower(const wchar_t* text) {
  std::wstring s = text ? text : L"";
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
  return s;
}

// Several methods carry the name of the function they forward to. The ox:: prefix is needed there:
// an unqualified IsFeatureEnabled(id) would find the member again and recurse without end.
class DefaultCollaborators final : public IAppCollaborators {
 public:
  bool LoadLanguage() override { return LoadLanguageDB() != FALSE; }
  std::wstring GetString(const char* key) override { return LanguageText(key); }
  bool IsFeatureEnabled(int id) override { return ox::IsFeatureEnabled(id) != 0; }
  HRESULT CheckSystemRequirements() override {
    std::vector<const char*> keys;
    HRESULT hr = ox::CheckSystemRequirements(GetSystemFacts(), &keys);
    if (!keys.empty()) {
      std::wstring text;
      // The texts are joined with nothing between them, so any spacing or line break has to come
      // from the language strings.
      for (const char* key : keys) text += GetString(key);
      AppMessageBox(text.c_str(), MB_ICONERROR);
    }
    return hr;
  }
  HRESULT LoadSkinAndCommands() override {
    return OpenApplicationSkin(*EnsureCoreLoaded().skin, *this);
  }
  // ExitCore calls this after RunPlayer may already have done so, and also when no skin was
  // opened, so an implementation must accept repeated and unpaired calls.
  void CloseSkinAndCommands() override { EnsureCoreLoaded().skin->Close(); }
  std::unique_ptr<IPlayerMainWindow> CreateMainWindow() override {
    return MakePlayerMainWindow(EnsureCoreLoaded().skin);
  }
  HRESULT RunWizard(int mode, bool* startPlayer) override {
    return wizard::RunWizardFromEntry(mode, startPlayer);
  }
  void StartUsageReporting() override { CreateUsageReporting(); }
  void StopUsageReporting() override { DestroyUsageReporting(); }
  // The update task installs into the program folder.
  // (The installer lives as long as the process-wide task.)
  void StartUpdate() override {
    // Constructed at the first call and kept, so a restarted run hands over the same installer.
    static CUpdateInstaller installer(GetAppDir());
    std::wstring url = GetUrlSetting(L"URL", L"Update");
    ox::StartUpdate(&installer, url.c_str(), L"Update");
  }
  void StopUpdate() override {
    if (!ox::StopUpdate()) BoxLog(1, kTag, "The update check did not stop within its wait\n");
  }
};

}  // namespace

std::unique_ptr<IAppCollaborators> MakeDefaultCollaborators() {
  return std::make_unique<DefaultCollaborators>();
}

// Makes up to two attempts, the current skin and then the default one. hr and path follow the
// latest attempt, so the closing message names the file that failed last and gives its reason.
HRESULT OpenApplicationSkin(SkinTheme& theme, IAppCollaborators& parts) {
  CAppBase* app = GetApp();
  const std::wstring product = app ? app->GetProfileString(L"Main", L"ProductID", L"") : L"";
  auto open = [&](const std::wstring& path) {
    HRESULT hr = theme.Open(path.c_str(), nullptr, GENERIC_READ, product.c_str());
    if (hr != S_OK) {
      BoxLog(1, kTag, "The skin \"%ws\" cannot be opened: %08X\n", path.c_str(),
             static_cast<unsigned>(hr));
      // A success code other than S_OK still means no usable skin; turning it into E_FAIL keeps a
      // caller that tests with FAILED from missing it.
      if (SUCCEEDED(hr)) hr = E_FAIL;
    }
    return hr;
  };
  // The message keys of a failure: an incompatible package format or
  // product, or anything else.
  auto key = [](HRESULT hr, const char* other, const char* format, const char* productId) {
    return hr == CAB_E_FORMAT ? format : hr == CAB_E_PRODUCT ? productId : other;
  };

  std::wstring path;
  GetSkinPath(&path);
  HRESULT hr = open(path);
  if (hr == S_OK) return S_OK;
  const wchar_t* defaultSkin =
      parts.IsFeatureEnabled(kPartnerEditionFeature) ? L"GrayExplorer.tqs" : L"Redline.tqs";
  // If the failing path already holds the default's name, as "C:\X\Skin\REDLINE.tqs" does once
  // lowercased, offering the default would be pointless, and control drops to the final message.
  if (Lower(path.c_str()).find(Lower(defaultSkin)) == std::wstring::npos) {
    std::wstring text = parts.GetString(key(hr, "ids.err.current.skin.init",
                                            "ids.err.current.skin.init.format",
                                            "ids.err.current.skin.init.productid"));
    if (AppMessageBox(FormatText(text.c_str(), Lower(path.c_str()).c_str(), defaultSkin),
                      MB_YESNO | MB_ICONERROR) != IDYES)
      return E_FAIL;
    path = GetProgramFolder() + L"Skin\\" + defaultSkin;
    // The choice is recorded before the file is opened, so it stands even when the default skin
    // fails as well.
    SetCurrentSkin(path.c_str(), FALSE);
    hr = open(path);
    if (hr == S_OK) return S_OK;
  }
  std::wstring text = parts.GetString(
      key(hr, "ids.err.skin.init", "ids.err.skin.init.format", "ids.err.skin.init.productid"));
  AppMessageBox(FormatText(text.c_str(), path.c_str()), MB_ICONERROR);
  return E_FAIL;
}

// If the version query fails, version stays 0, which CheckSystemRequirements refuses as older than
// 0x0500.
SystemFacts GetSystemFacts() {
  SystemFacts facts;
  OSVERSIONINFOW info = {sizeof info};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (GetVersionExW(&info)) {
#pragma GCC diagnostic pop
    facts.ntFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    // Windows 6.1 becomes 0x0601, so versions compare as plain numbers.
    facts.version = (info.dwMajorVersion << 8) | (info.dwMinorVersion & 0xFF);
  }
  // CoCreateInstance needs COM initialised on the calling thread, which the load sequence does.
  // The document is released when the lambda returns, as just the result matters.
  facts.createXmlParser = [] {
    ComPtr<IUnknown> document;
    return CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_ALL, IID_IUnknown,
                            document.PutVoid());
  };
  facts.directXVersion = &GetDirectXVersion;
  return facts;
}

// Stops at the first requirement that fails. An empty function in facts counts as a failure
// (E_NOTIMPL), so hand-made facts must supply the ones their version reaches. The keys are string
// literals, so the pointers stay valid after the return.
HRESULT CheckSystemRequirements(const SystemFacts& facts, std::vector<const char*>* keys) {
  keys->clear();
  if (!facts.ntFamily || facts.version < 0x0500) {
    keys->push_back("ids.msg.os.min.w2k");
    return E_FAIL;
  }
  HRESULT hr = facts.createXmlParser ? facts.createXmlParser() : E_NOTIMPL;
  if (FAILED(hr)) {
    keys->push_back("ids.require.msxml3");
    return hr;
  }
  // Only Windows 2000 can lack DirectX 9.0c; later versions bring it.
  if (facts.version == 0x0500) {
    DWORD major = 0, minor = 0;
    wchar_t letter = 0;
    hr = facts.directXVersion ? facts.directXVersion(&major, &minor, &letter) : E_NOTIMPL;
    if (FAILED(hr)) {
      keys->push_back("ids.dx.ver.failed");
      keys->push_back("ids.dx.ver.min");
      return hr;
    }
    // Packs major, minor and letter so that one comparison decides: 9.0c gives 0x09000063 ('c' is
    // 0x63) and passes, 9.0b gives 0x09000062 and is refused. Without towlower a capital 'C'
    // (0x43) would fail.
    DWORD version = (major << 24) | ((minor & 0xFF) << 16) | (std::towlower(letter) & 0xFFFF);
    if (version < 0x09000063) {
      keys->push_back("ids.dx.ver.min");
      return E_FAIL;
    }
  }
  return S_OK;
}

COstrelApp::COstrelApp()
    : collaborators_(MakeDefaultCollaborators()), messageBox_(std::make_unique<CVXMessageBox>()) {}

// Defined here because the header only forward-declares CVXMessageBox, and unique_ptr needs the
// complete type to delete it.
COstrelApp::~COstrelApp() = default;

// Null brings back the defaults, so collaborators_ stays non-null; the methods below use it
// unchecked.
void COstrelApp::SetCollaborators(std::unique_ptr<IAppCollaborators> collaborators) {
  collaborators_ = collaborators ? std::move(collaborators) : MakeDefaultCollaborators();
}

int COstrelApp::RunLoop(const wchar_t* commandLine, int showCommand) {
  std::wstring title = GetAppTitle();
  restart_ = false;
  int result = Run(commandLine, showCommand);
  // The flag is cleared before the new run so that a single Restart gives a single repeat. A
  // failed run (negative HRESULT) ends the loop even if a restart was asked for. The title saved
  // above is put back because Run changes it.
  while (result >= 0 && restart_) {
    restart_ = false;
    result = Run(commandLine, showCommand);
  }
  SetAppTitle(title);
  return result;
}

int COstrelApp::Run(const wchar_t* commandLine, int showCommand) {
  // A restarted run uses the same object, and the id is appended with += below.
  finderId_.clear();
  // One copy at a time, decided before anything else: the log is opened
  // only by a copy that runs. Held (and owned) while the program runs.
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, kMutexName));
  if (!mutex) return HRESULT_FROM_WIN32(GetLastError());
  // CreateMutexW succeeds for a second copy too; the last error alone tells them apart. It is
  // tested first because the calls after it could overwrite it. The override feature or a nonzero
  // MultiInstance setting lets a second copy run.
  const bool another = GetLastError() == ERROR_ALREADY_EXISTS &&
                       !collaborators_->IsFeatureEnabled(kFeatureOverride) &&
                       GetProfileInt(L"Main", L"MultiInstance", 0) == 0;
  if (!another) {
    OpenCoreLog();
    // An exception thrown by a window's handler stops at its window
    // procedure (a creation then fails); the log says what it was.
    SetCallbackExceptionReporter(
        [](const char* what) { BoxLog(1, kTag, "A window's handler failed: %s\n", what); });
  }
  // Comes before the refusal of a second copy, whose message needs the strings. Nothing from
  // InitCore exists yet, so returning without ExitCore is right.
  if (!collaborators_->LoadLanguage()) return E_FAIL;
  std::wstring line = Lower(commandLine);
  GetLanguageDB().SetProductName(collaborators_->IsFeatureEnabled(kPartnerEditionFeature)
                                     ? L"Mirelo"
                                     : L"Ostrelbox");
  GetLanguageDB().SetSoftwareName(L"OstrelPlayer");
  wizardFlag_ = line.find(L"/wizard") != std::wstring::npos;
  int mode = 0;
  // The first match wins: with "/mfgtest" or "/choice" present, a "/finder:" id is not read. mode
  // matters to the wizard alone; without "/wizard" the player starts whatever mode says.
  if (line.find(L"/mfgtest") != std::wstring::npos) {
    mode = 2;
  } else if (line.find(L"/choice") != std::wstring::npos) {
    mode = 1;
  } else if (size_t at = line.find(L"/finder:"); at != std::wstring::npos) {
    // 8 is the length of "/finder:". In "/finder:AB12 /wizard" from is 8 and end is 12, giving
    // "ab12", lowercased with the whole line. Without a following space the id runs to the end of
    // the line.
    size_t from = at + 8;
    size_t end = line.find(L' ', from);
    finderId_ += line.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
  }
  const char* titleKey = !wizardFlag_ ? "ids.app.name.player"
                         : mode == 2  ? "ids.app.name.mfgtest"
                                      : "ids.app.name.wizard";
  // Set before the message boxes below, since DoMessageBox uses the application title as caption.
  SetAppTitle(collaborators_->GetString(titleKey));

  if (another) {
    std::wstring wizard = collaborators_->GetString("ids.app.name.wizard");
    std::wstring player = collaborators_->GetString("ids.app.name.player");
    AppMessageBox(FormatText(collaborators_->GetString("error.another.instance.running").c_str(),
                             wizard.c_str(), player.c_str()),
                  MB_OK);
    // Positive, so RunLoop does not take it for a failure; InitCore has not run, so there is
    // nothing for ExitCore to undo.
    return 1;
  }

  HRESULT result = InitCore();
  // Compared with S_OK rather than tested with SUCCEEDED, because InitCore returns S_FALSE for a
  // damaged profile and neither player nor wizard may start then.
  if (result == S_OK) {
    if (!wizardFlag_) {
      result = RunPlayer(commandLine, showCommand);
    } else {
      bool startPlayer = false;
      result = collaborators_->RunWizard(mode, &startPlayer);
      // The player's result replaces the wizard's, even if the wizard failed.
      if (startPlayer) result = RunPlayer(commandLine, showCommand);
    }
  }
  // Runs after a failed InitCore as well, so ExitCore must cope with a start that stopped at any
  // step.
  ExitCore();
  return result;
}

HRESULT COstrelApp::InitCore() {
  HRESULT hr = collaborators_->CheckSystemRequirements();
  if (FAILED(hr)) return hr;
  if (!GetAppThreadContext()->GetHwnd() && !GetAppThreadContext()->Create()) return E_FAIL;

  Gdiplus::GdiplusStartupInput input;
  Gdiplus::Status status = Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
  if (status != Gdiplus::Ok) {
    // The run goes on without GDI+; a zero token tells ExitCore that there is nothing to shut
    // down.
    gdiplusToken_ = 0;
    BoxLog(1, nullptr, "Failed to initialize GDI Plus. Status=%d\n", static_cast<int>(status));
  }

  hr = CreateProcessBoxManager();
  if (FAILED(hr)) return hr;
  g_pBoxManager->StartSearch(0);

  ProfileStore* store = EnsureCoreLoaded().profile;
  std::wstring path = GetProgramFolder() + L"OXProfile.xml";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (AppMessageBox(kMissingProfile, MB_YESNO | MB_ICONERROR) != IDYES) return E_FAIL;
    // The new skeleton is read by the same Load as an existing file, so both cases continue alike.
    hr = ProfileStore::WriteSkeleton(path.c_str());
    if (FAILED(hr)) return hr;
  }
  hr = store->Load(path.c_str());
  if (FAILED(hr)) {
    // Never replaced silently: the file stays as it is, the user is told and
    // the run ends.
    BoxLog(1, kTag, "The device profile \"%ws\" cannot be read: %08X\n", path.c_str(), hr);
    std::wstring text = collaborators_->GetString("error.profile.damaged");
    // A text equal to its own key means the language file has no entry for it, so the built-in
    // wording steps in.
    if (text == L"error.profile.damaged") text = kDamagedProfile;
    AppMessageBox(FormatText(text.c_str(), path.c_str()), MB_OK | MB_ICONERROR);
    // Ends the run without reporting a failure: Run skips player and wizard, and the value is not
    // negative.
    return S_FALSE;
  }
  return S_OK;
}

HRESULT COstrelApp::RunPlayer(const wchar_t* commandLine, int showCommand) {
  SetAppTitle(collaborators_->GetString("ids.app.name.player"));
  ProfileStore* store = EnsureCoreLoaded().profile;
  if (store->IsLoaded() && g_pBoxManager) g_pBoxManager->LoadStoredBoxes(store);
  collaborators_->StartUsageReporting();
  if (FAILED(LoadSkinAndCommands())) return E_FAIL;
  mainWindow_ = collaborators_->CreateMainWindow();
  if (mainWindow_) mainWindow_->SetStartFinderId(finderId_);
  // The window is published with SetThreadMainWindow after Create succeeds, so until then
  // DoMessageBox uses its own box instead of a half-made window.
  if (!mainWindow_ || !mainWindow_->Create(showCommand)) {
    mainWindow_.reset();
    return E_FAIL;
  }
  SetThreadMainWindow(mainWindow_.get());
  collaborators_->StartUpdate();
  inPlayerLoop_ = true;
  RunMessageLoop();
  inPlayerLoop_ = false;
  // The end's steps, each logged with its time (what a close waits for).
  BoxLog(3, kTag, "The player's message loop has ended\n");
  // Must precede the reset: DoMessageBox and OnIdle reach the window through this pointer, which
  // would otherwise dangle while the window is being destroyed.
  SetThreadMainWindow(nullptr);
  mainWindow_.reset();
  BoxLog(3, kTag, "The main window is gone\n");
  // The main window was made with the skin theme, so the skin closes after the window is gone.
  collaborators_->CloseSkinAndCommands();
  collaborators_->StopUsageReporting();
  BoxLog(3, kTag, "The skin is closed and the usage report stopped\n");
  collaborators_->StopUpdate();
  BoxLog(3, kTag, "The update task is stopped\n");
  return S_OK;
}

// Needed at each player start, because ExitCore empties the id map at the end of a run.
HRESULT COstrelApp::LoadSkinAndCommands() {
  // The built-in command names keep their ids; the skin's other names get
  // theirs as it is read.
  GetCommandIdMap().RegisterBuiltIns();
  return collaborators_->LoadSkinAndCommands();
}

void COstrelApp::ExitCore() {
  EnsureCoreLoaded().profile->Close();
  collaborators_->CloseSkinAndCommands();
  GetCommandIdMap().Clear();  // the next run's own names start again at 43000
  // InitCore creates the dispatcher's window again when it finds none, so a restarted run gets a
  // new one.
  GetAppThreadContext()->Destroy();
  // Null when InitCore stopped before creating the manager.
  if (g_pBoxManager) {
    g_pBoxManager->StopSearch();
    g_pBoxManager->ClearStoredFlags();
    DestroyProcessBoxManager();
    BoxLog(3, kTag, "The box search is stopped\n");
  }
  if (gdiplusToken_) {
    // GDI+ objects have to be gone before the shutdown, which is why the window and the skin are
    // released earlier.
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
  }
  BoxLog(3, kTag, "The run has ended\n");
}

int COstrelApp::DoMessageBox(const wchar_t* text, UINT type, UINT helpId) {
  if (IMainWindow* window = GetThreadMainWindow()) return window->ShowMessage(text, type, helpId);
  // Without a main window the box has no owner, and helpId is dropped.
  return messageBox_->Show(nullptr, text, GetAppTitle().c_str(), type);
}

bool COstrelApp::OnIdle(LONG count) {
  if (IMainWindow* window = GetThreadMainWindow()) {
    HWND hwnd = window->GetHwnd();
    if (hwnd && !IsWindowVisible(hwnd)) SendMessageW(hwnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    // The usage report's slow system queries and the common controls'
    // load wait until the main window has shown and painted (the queue is
    // idle).
    if (hwnd && IsWindowVisible(hwnd) && count == 0) {
      // This point can be reached many times in a run, so both calls have to tolerate repetition.
      EnsureCommonControls();
      if (CBusinessReporting* usage = GetUsageReporting()) usage->BeginSystemQueries();
    }
  }
  return CAppBase::OnIdle(count);
}

bool COstrelApp::IsIdleMessage(const MSG& msg) {
  if (!CAppBase::IsIdleMessage(msg)) return false;
  if (msg.message == WM_TIMER || msg.message >= WM_USER) return false;
  // Bit 30 of lParam says the key was already down: the first press still leads to idle work, its
  // auto-repeats do not.
  if (msg.message == WM_KEYDOWN && (msg.lParam & (1 << 30))) return false;
  return true;
}

HMODULE COstrelApp::FindResourceModule(const wchar_t* name, const wchar_t* type) const {
  // The language library, then the base library, then the core's module.
  const ResourceModules& modules = GetResourceModules();
  // Null modules must be skipped, since FindResourceW would search the program's own executable
  // for them. The fallback handle is returned without a lookup, so the caller's own search can
  // still fail.
  for (HMODULE module : {modules.GetLanguageLibrary(), modules.GetBaseLibrary(), GetCoreModule()})
    if (module && FindResourceW(module, name, type)) return module;
  return GetResourceHandle();
}

// Posts instead of closing directly, so the calling handler returns before the window goes. Both
// the main window lookup and PostQuitMessage work on the calling thread, so this belongs on the
// thread that runs the message loop.
void COstrelApp::Restart() {
  restart_ = true;
  if (IMainWindow* window = GetThreadMainWindow(); window && window->GetHwnd())
    PostMessageW(window->GetHwnd(), WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

}  // namespace ox
