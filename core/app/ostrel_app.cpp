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
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"

namespace ox {

namespace {

const char kTag[] = "APP";
const wchar_t kMutexName[] = L"OstrelAppMutex";
const wchar_t kMissingProfile[] =
    L"Can not find configuration file (OXProfile.xml)...\n\nPress Yes if you want to create new "
    L"OXProfile.xml\nor press No to exit application";

// MSXML 3.0's DOM document {F5078F32-C551-11D3-89B9-0000F81FE221}.
const CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

std::wstring Lower(const wchar_t* text) {
  std::wstring s = text ? text : L"";
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
  return s;
}

// Replaces the "%s" of a language text in order.
std::wstring FormatTexts(std::wstring text, std::initializer_list<std::wstring> values) {
  size_t from = 0;
  for (const std::wstring& v : values) {
    size_t at = text.find(L"%s", from);
    if (at == std::wstring::npos) break;
    text.replace(at, 2, v);
    from = at + v.size();
  }
  return text;
}

class DefaultCollaborators final : public IAppCollaborators {
 public:
  bool LoadLanguage() override { return LoadLanguageDB() != FALSE; }
  std::wstring GetString(const char* key) override {
    std::string k = key ? key : "";
    std::wstring wide(k.begin(), k.end());
    return GetLanguageDB().GetText(wide.c_str(), nullptr, wide.c_str());
  }
  bool IsFeatureEnabled(int id) override { return ox::IsFeatureEnabled(id) != 0; }
  HRESULT CheckSystemRequirements() override {
    IUnknown* document = nullptr;
    HRESULT hr = CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&document));
    if (FAILED(hr)) {
      AppDefaultMessageBox(GetString("ids.require.msxml3").c_str(), MB_ICONERROR, 0);
      return hr;
    }
    document->Release();
    return S_OK;
  }
  HRESULT LoadSkinAndCommands() override { return S_OK; }
  void CloseSkinAndCommands() override {}
  std::unique_ptr<IPlayerMainWindow> CreateMainWindow() override { return nullptr; }
  HRESULT RunWizard(int, bool* startPlayer) override {
    *startPlayer = false;
    return E_NOTIMPL;
  }
  void StartUsageReporting() override {}
  void StopUsageReporting() override {}
  void StartUpdate() override {}
  void StopUpdate() override {}
};

}  // namespace

std::unique_ptr<IAppCollaborators> MakeDefaultCollaborators() {
  return std::make_unique<DefaultCollaborators>();
}

COstrelApp::COstrelApp() : collaborators_(MakeDefaultCollaborators()) {}

COstrelApp::~COstrelApp() = default;

void COstrelApp::SetCollaborators(std::unique_ptr<IAppCollaborators> collaborators) {
  collaborators_ = collaborators ? std::move(collaborators) : MakeDefaultCollaborators();
}

int COstrelApp::RunLoop(const wchar_t* commandLine, int showCommand) {
  std::wstring title = GetAppTitle();
  restart_ = false;
  int result = Run(commandLine, showCommand);
  while (result >= 0 && restart_) {
    restart_ = false;
    result = Run(commandLine, showCommand);
  }
  SetAppTitle(title);
  return result;
}

int COstrelApp::Run(const wchar_t* commandLine, int showCommand) {
  finderId_.clear();
  if (!collaborators_->LoadLanguage()) return E_FAIL;
  std::wstring line = Lower(commandLine);
  wizardFlag_ = line.find(L"/wizard") != std::wstring::npos;
  int mode = 0;
  if (line.find(L"/mfgtest") != std::wstring::npos) {
    mode = 2;
  } else if (line.find(L"/choice") != std::wstring::npos) {
    mode = 1;
  } else if (size_t at = line.find(L"/finder:"); at != std::wstring::npos) {
    size_t from = at + 8;
    size_t end = line.find(L' ', from);
    finderId_ += line.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
  }
  const char* titleKey = !wizardFlag_ ? "ids.app.name.player"
                         : mode == 2  ? "ids.app.name.mfgtest"
                                      : "ids.app.name.wizard";
  SetAppTitle(collaborators_->GetString(titleKey));

  HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (!mutex) return HRESULT_FROM_WIN32(GetLastError());
  if (GetLastError() == ERROR_ALREADY_EXISTS && !collaborators_->IsFeatureEnabled(5) &&
      GetProfileInt(L"Main", L"MultiInstance", 0) == 0) {
    std::wstring text = FormatTexts(collaborators_->GetString("error.another.instance.running"),
                                    {collaborators_->GetString("ids.app.name.wizard"),
                                     collaborators_->GetString("ids.app.name.player")});
    AppDefaultMessageBox(text.c_str(), MB_OK, 0);
    CloseHandle(mutex);
    return 1;
  }

  HRESULT result = InitCore();
  if (result == S_OK) {
    if (!wizardFlag_) {
      result = RunPlayer(commandLine, showCommand);
    } else {
      bool startPlayer = false;
      result = collaborators_->RunWizard(mode, &startPlayer);
      if (startPlayer) result = RunPlayer(commandLine, showCommand);
    }
  }
  ExitCore();
  CloseHandle(mutex);
  return result;
}

HRESULT COstrelApp::InitCore() {
  HRESULT hr = collaborators_->CheckSystemRequirements();
  if (FAILED(hr)) return hr;
  if (!GetAppThreadContext()->GetHwnd() && !GetAppThreadContext()->Create()) return E_FAIL;

  Gdiplus::GdiplusStartupInput input;
  Gdiplus::Status status = Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
  if (status != Gdiplus::Ok) {
    gdiplusToken_ = 0;
    BoxLog(1, nullptr, "Failed to initialize GDI Plus. Status=%d\n", static_cast<int>(status));
  }

  auto* manager = new COstrelBoxManager();
  if (g_pBoxManager) g_pBoxManager->Release();
  g_pBoxManager = manager;
  hr = manager->Initialize();
  if (FAILED(hr)) {
    g_pBoxManager = nullptr;
    manager->Release();
    return hr;
  }
  manager->StartSearch(0);

  ProfileStore* store = EnsureCoreLoaded().profile;
  std::wstring path = GetProgramFolder() + L"OXProfile.xml";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (AppDefaultMessageBox(kMissingProfile, MB_YESNO | MB_ICONERROR, 0) != IDYES) return E_FAIL;
    hr = ProfileStore::WriteSkeleton(path.c_str());
    if (FAILED(hr)) return hr;
  }
  hr = store->Load(path.c_str());
  if (FAILED(hr)) {
    // Never replaced silently: the file stays as it is, the user is told and
    // the run ends.
    BoxLog(1, kTag, "The device profile \"%ws\" cannot be read: %08X\n", path.c_str(), hr);
    std::wstring text = collaborators_->GetString("error.profile.damaged");
    if (text == L"error.profile.damaged")
      text = L"The device profile cannot be read. It was left as it is; repair or remove it, "
             L"then start the program again.";
    text += L"\n\n" + path;
    AppDefaultMessageBox(text.c_str(), MB_OK | MB_ICONERROR, 0);
    return S_FALSE;
  }
  return S_OK;
}

HRESULT COstrelApp::RunPlayer(const wchar_t* commandLine, int showCommand) {
  SetAppTitle(collaborators_->GetString("ids.app.name.player"));
  ProfileStore* store = EnsureCoreLoaded().profile;
  if (store->IsLoaded() && g_pBoxManager) g_pBoxManager->LoadStoredBoxes(store);
  collaborators_->StartUsageReporting();
  if (FAILED(collaborators_->LoadSkinAndCommands())) return E_FAIL;
  mainWindow_ = collaborators_->CreateMainWindow();
  if (!mainWindow_ || !mainWindow_->Create(showCommand)) {
    mainWindow_.reset();
    return E_FAIL;
  }
  SetThreadMainWindow(mainWindow_.get());
  collaborators_->StartUpdate();
  inPlayerLoop_ = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  inPlayerLoop_ = false;
  SetThreadMainWindow(nullptr);
  mainWindow_.reset();
  collaborators_->CloseSkinAndCommands();
  collaborators_->StopUsageReporting();
  collaborators_->StopUpdate();
  return S_OK;
}

void COstrelApp::ExitCore() {
  EnsureCoreLoaded().profile->Close();
  collaborators_->CloseSkinAndCommands();
  GetAppThreadContext()->Destroy();
  if (COstrelBoxManager* manager = g_pBoxManager) {
    manager->StopSearch();
    manager->ClearStoredFlags();
    manager->Shutdown();
    g_pBoxManager = nullptr;
    manager->Release();
  }
  if (gdiplusToken_) {
    Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
  }
}

void COstrelApp::Restart() {
  restart_ = true;
  if (IMainWindow* window = GetThreadMainWindow(); window && window->GetHwnd())
    PostMessageW(window->GetHwnd(), WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

}  // namespace ox
