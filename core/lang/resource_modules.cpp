/*
 * Loads the resource libraries of the interface language and answers string and image lookups from
 * them. Load sets the base library, then the language library; lookups fall back from language to
 * base to the core module, so they work before Load and after Free as well. One process-wide
 * instance holds the libraries.
 */
#include "core/lang/resource_modules.h"

#include "core/system/system.h"
#include "framework/app/app.h"

namespace ox {
namespace {

std::wstring ModuleFile(HMODULE module) {
  wchar_t path[MAX_PATH * 4];
  // A count equal to the buffer size means a cut path; it gives an empty string, as a failure
  // does.
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 4);
  return std::wstring(path, n < MAX_PATH * 4 ? n : 0);
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A drive path or a leading backslash counts as absolute; Load puts the other folders under the
// program folder.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() > 1 && path[1] == L':') || (path.size() > 1 && path[0] == L'\\');
}

HMODULE LoadAsData(const std::wstring& path) {
  return LoadLibraryExW(path.c_str(), nullptr,
                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

}  // namespace

HMODULE GetCoreModule() { return GetModuleBase(); }

ResourceModules::ResourceModules() = default;
ResourceModules::~ResourceModules() { Free(); }

void ResourceModules::Free() {
  language_.Reset();
  base_.Reset();
}

BOOL ResourceModules::Load(const wchar_t* folder, const wchar_t* baseName, LANGID language) {
  const std::wstring core_file = ModuleFile(GetCoreModule());
  if (baseName && *baseName) {
    base_name_ = baseName;
  } else {
    // The default name swaps the extension: "C:\App\OXCore.dll" has the folder "C:\App\" (7
    // characters), which leaves "OXCore.dll" and so "OXCore.lr".
    std::wstring name = core_file.substr(FolderOf(core_file).size());
    size_t dot = name.find_last_of(L'.');
    base_name_ = (dot == std::wstring::npos ? name : name.substr(0, dot)) + L".lr";
  }
  folder_ = folder && *folder ? folder : L"Res";
  if (!IsAbsolute(folder_)) folder_ = GetProgramFolder() + folder_;

  base_.Reset(LoadAsData(GetProgramFolder() + base_name_));
  if (!base_) base_.Reset(LoadAsData(FolderOf(core_file) + base_name_));

  if (!language) language = GetUserDefaultUILanguage();
  language_.Reset();
  wchar_t id[8];
  // A LANGID has 16 bits, so four digits and the terminator fit: 0x0407 gives "0407".
  wsprintfW(id, L"%04X", language);
  std::wstring path = folder_;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  language_.Reset(LoadAsData(path + id + L"\\" + base_name_));
  return language_ ? TRUE : FALSE;
}

HMODULE ResourceModules::GetHandle() const {
  if (language_) return language_;
  if (base_) return base_;
  return GetCoreModule();
}

int ResourceModules::LoadString(UINT id, wchar_t* buffer, int size) const {
  // The size check matters: with size 0, LoadStringW would store a pointer in the buffer instead
  // of text.
  if (!buffer || size < 1) return 0;
  buffer[0] = L'\0';
  for (HMODULE module : {language_.Get(), base_.Get(), GetCoreModule()}) {
    if (!module) continue;
    int n = ::LoadStringW(module, id, buffer, size);
    // An empty entry counts as missing, so the next module is asked.
    if (n > 0) return n;
  }
  buffer[0] = L'\0';
  return 0;
}

HANDLE ResourceModules::LoadImage(const wchar_t* name, UINT type, int cx, int cy,
                                  UINT flags) const {
  for (HMODULE module : {language_.Get(), base_.Get(), GetCoreModule()}) {
    if (!module) continue;
    HANDLE image = ::LoadImageW(module, name, type, cx, cy, flags);
    if (image) return image;
  }
  return nullptr;
}

HANDLE ResourceModules::LoadImage(UINT id, UINT type) const {
  // Zero sizes without LR_DEFAULTSIZE keep the image's own width and height.
  return LoadImage(MAKEINTRESOURCEW(id), type, 0, 0, LR_DEFAULTCOLOR);
}

ResourceModules& GetResourceModules() {
  static ResourceModules modules;
  return modules;
}

}  // namespace ox
