/*
 * Wraps Windows calls for module folders and paths, temporary names, file and registry access, and
 * the installed DirectX version. The path helpers build on each other: a relative name is joined
 * to a module's folder, which is looked up once and then kept for the life of the process.
 * Failures come back as empty strings, FALSE or error codes, depending on the function.
 */
#include "core/system/system.h"

// The provider's class and interface ids are defined here (no dxguid library).
#include <initguid.h>
#include <dxdiag.h>

#include <mutex>

#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {
namespace {

// The result has no trailing slash, and a path without any slash gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

HMODULE GetModuleBase() {
  HMODULE module = nullptr;
  // Looks the module up by an address inside it, which finds the library this code is linked into
  // even when the program is another file. The reference count is left alone, so the caller must
  // not free the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&GetModuleBase), &module);
  return module;
}

std::wstring GetModuleFilePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  // A return equal to the buffer size means the path was cut off, so it is treated as a failure
  // rather than returned short.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(path, n);
}

std::wstring GetModuleDir(int kind) {
  static std::once_flag once[2];
  static std::wstring dirs[2];
  int slot;
  switch (kind) {
    case kModuleProgram:
    case kModuleProgramToo:
      slot = 0;
      break;
    case kModuleLibrary:
      slot = 1;
      break;
    default:
      return {};
  }
  // Each slot is filled once even when several threads ask together, and is only read afterwards.
  // A null module stands for the program's own file.
  std::call_once(once[slot], [slot] {
    dirs[slot] = FolderOf(GetModuleFilePath(slot == 0 ? nullptr : GetModuleBase()));
  });
  return dirs[slot];
}

std::wstring GetAppDir() { return GetModuleDir(kModuleProgram); }

std::wstring MakeModulePath(int kind, const wchar_t* name) {
  if (!name || !*name) return {};
  // Names with a drive or a leading double backslash are returned as they are. Reading name[1] is
  // within bounds because an empty name has already returned. A single leading backslash still
  // counts as relative.
  if (name[1] == L':' || (name[0] == L'\\' && name[1] == L'\\')) return name;
  return GetModuleDir(kind) + L"\\" + name;
}

std::wstring MakeAppPath(const wchar_t* name) { return MakeModulePath(kModuleProgram, name); }

std::wstring FileNameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ReplaceExtension(const std::wstring& path, const wchar_t* extension) {
  size_t dot = path.rfind(L'.');
  std::wstring out = dot == std::wstring::npos ? path : path.substr(0, dot);
  if (extension) out += extension;
  return out;
}

BOOL MakeTempFileName(const wchar_t* prefix, std::wstring* path) {
  if (!path) return FALSE;
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  // When the buffer is too small the call returns the size it needs, which is above MAX_PATH, and
  // dir holds no usable path.
  if (n == 0 || n > MAX_PATH) return FALSE;
  std::wstring folder(dir, n);
  const std::wstring fixed = prefix ? prefix : L"";
  // A prefix with a dot is taken as a complete file name: the path is only composed, and the file
  // may or may not exist. Otherwise the system picks a unique name and, because the number passed
  // is 0, also creates the empty file.
  if (fixed.find(L'.') != std::wstring::npos) {
    if (folder.back() != L'\\') folder += L'\\';
    *path = folder + fixed;
    return TRUE;
  }
  wchar_t unique[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), fixed.c_str(), 0, unique)) return FALSE;
  *path = unique;
  return TRUE;
}

BOOL WriteFileData(const wchar_t* path, const void* data, DWORD size, BOOL append) {
  if (!path) return FALSE;
  // Without append the file is truncated, so no bytes of an older, longer
  // content are left behind the new data.
  UniqueHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file) return FALSE;
  BOOL ok = TRUE;
  // OPEN_ALWAYS leaves the position at the start of an existing file, so without this move the new
  // data would overwrite the old.
  if (append) ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
  DWORD written = 0;
  // A size of 0 still succeeds and leaves the file created or emptied; a partial write counts as a
  // failure.
  if (ok && size > 0) ok = WriteFile(file, data, size, &written, nullptr) && written == size;
  return ok;
}

BOOL GetFileSizeByName(const wchar_t* path, DWORD size[2]) {
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file) return FALSE;
  LARGE_INTEGER s;
  BOOL ok = GetFileSizeEx(file, &s);
  if (ok) {
    // Low half first: a file of 5 GB (0x140000000 bytes) gives size[0] = 0x40000000 and size[1] =
    // 1.
    size[0] = s.LowPart;
    size[1] = DWORD(s.HighPart);
  }
  return ok;
}

BOOL GetFileLastWriteTime(const wchar_t* path, FILETIME* time) {
  UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file) return FALSE;
  BOOL ok = GetFileTime(file, nullptr, nullptr, time);
  return ok;
}

LONG ReadRegistryString(const wchar_t* subkey, HKEY root, const wchar_t* valueName,
                        std::wstring* text) {
  UniqueRegKey key;
  LONG err = RegOpenKeyExW(root, subkey, 0, KEY_READ, key.Put());
  if (err != ERROR_SUCCESS) return err;
  DWORD size = 0;
  // The first query only learns the size in bytes; the second fetches the data.
  err = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size);
  if (err == ERROR_SUCCESS) {
    // Two extra characters of zeros: a value stored without its terminator
    // still ends inside the buffer.
    std::wstring buf(size / sizeof(wchar_t) + 2, L'\0');
    DWORD got = DWORD(buf.size() * sizeof(wchar_t));
    err = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()),
                           &got);
    // Going through c_str() ends the text at the first zero, which leaves out the padding. With a
    // null text the call only reports whether the value can be read.
    if (err == ERROR_SUCCESS && text) *text = buf.c_str();
  }
  return err;
}

HRESULT GetDirectXVersion(DWORD* major, DWORD* minor, wchar_t* letter) {
  if (!major || !minor || !letter) return E_POINTER;
  // This fails when the thread already runs in another COM mode; the work goes on in that mode,
  // and CoUninitialize is called only to balance a successful call.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT hr;
  {
    // Released before COM is left.
    ComPtr<IDxDiagProvider> provider;
    hr = CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IDxDiagProvider, provider.PutVoid());
    ComPtr<IDxDiagContainer> root;
    ComPtr<IDxDiagContainer> info;
    if (SUCCEEDED(hr)) {
      DXDIAG_INIT_PARAMS params = {};
      params.dwSize = sizeof params;
      params.dwDxDiagHeaderVersion = 111;  // DXDIAG_DX9_SDK_VERSION
      params.bAllowWHQLChecks = FALSE;
      hr = provider->Initialize(&params);
    }
    if (SUCCEEDED(hr)) hr = provider->GetRootContainer(root.Put());
    if (SUCCEEDED(hr)) hr = root->GetChildContainer(L"DxDiag_SystemInfo", info.Put());
    if (SUCCEEDED(hr)) {
      VARIANT v;
      VariantInit(&v);
      hr = info->GetProp(L"dwDirectXVersionMajor", &v);
      if (SUCCEEDED(hr)) *major = v.ulVal;
      // The variant is reused for each property, so it is cleared before the next GetProp writes
      // to it.
      VariantClear(&v);
      if (SUCCEEDED(hr)) hr = info->GetProp(L"dwDirectXVersionMinor", &v);
      if (SUCCEEDED(hr)) *minor = v.ulVal;
      VariantClear(&v);
      // The letter is optional: when it can't be read it becomes 0 and hr keeps the result of the
      // two numbers.
      if (SUCCEEDED(hr) && SUCCEEDED(info->GetProp(L"szDirectXVersionLetter", &v))) {
        *letter = (v.vt == VT_BSTR && v.bstrVal) ? v.bstrVal[0] : 0;
      } else {
        *letter = 0;
      }
      VariantClear(&v);
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

}  // namespace ox
