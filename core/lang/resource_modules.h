// The language resource libraries (".lr"): resource-only libraries with the
// dialogs, string tables and images of the user's interface language. They
// are loaded as data files (no code of theirs ever runs). Lookups try the
// language library, then the base library, then the core's own module.
#pragma once

#include <windows.h>

#include <string>

#include "framework/handle/handle.h"

namespace ox {

class ResourceModules {
 public:
  ResourceModules();
  ~ResourceModules();
  ResourceModules(const ResourceModules&) = delete;
  ResourceModules& operator=(const ResourceModules&) = delete;

  // folder: the resource folder (null: "Res" in the program folder);
  // baseName: the libraries' file name (null: the core module's file name
  // with the extension ".lr"); language: the language id (0: the user's
  // interface language). The base library comes from the program folder,
  // else from the core module's folder; the language library is
  // folder\XXXX\baseName (XXXX the id in 4 upper-case hex digits). Returns
  // whether the language library loaded.
  BOOL Load(const wchar_t* folder, const wchar_t* baseName, LANGID language);
  void Free();

  // The language library, else the base library, else the core module.
  HMODULE GetHandle() const;
  // Loads a string-table entry into buffer (terminated when size >= 1);
  // the characters copied, 0 when no module has it.
  int LoadString(UINT id, wchar_t* buffer, int size) const;
  HANDLE LoadImage(const wchar_t* name, UINT type, int cx, int cy, UINT flags) const;
  HANDLE LoadImage(UINT id, UINT type = IMAGE_BITMAP) const;

  HMODULE GetLanguageLibrary() const { return language_; }
  HMODULE GetBaseLibrary() const { return base_; }
  const std::wstring& GetResourceFolder() const { return folder_; }
  const std::wstring& GetBaseName() const { return base_name_; }

 private:
  UniqueModule language_;
  UniqueModule base_;
  std::wstring folder_;
  std::wstring base_name_;
};

// The module the core's own code is in (OXCore, or a program that links it).
HMODULE GetCoreModule();

// The process-wide instance.
ResourceModules& GetResourceModules();

}  // namespace ox
