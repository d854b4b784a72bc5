// Where the program's files are, temporary files, whole-file writes, file
// facts, registry texts and the DirectX version.
#pragma once

#include <windows.h>

#include <string>

namespace ox {

// Module kinds for GetModuleDir and MakeModulePath.
enum ModuleKind { kModuleProgram = 0, kModuleProgramToo = 1, kModuleLibrary = 2 };

// The folder (no trailing "\") of the program's executable (kinds 0 and 1)
// or of this library (kind 2); empty for other kinds or when unknown.
// Computed once per kind.
std::wstring GetModuleDir(int kind);
std::wstring GetAppDir();
// Empty for an empty name; a name with ':' as its second character or
// starting with "\\" as it is; otherwise the kind's folder, "\", the name.
std::wstring MakeModulePath(int kind, const wchar_t* name);
// A file of the program folder: MakeModulePath(0, name).
std::wstring MakeAppPath(const wchar_t* name);
// The full path of a loaded module (null: the program); empty on failure.
std::wstring GetModuleFilePath(HMODULE module);
// The module that holds this code.
HMODULE GetModuleBase();
// The part after the last "\" or "/".
std::wstring FileNameOf(const std::wstring& path);
// The path up to its last "." (all of it without one), then extension
// (which brings its own dot).
std::wstring ReplaceExtension(const std::wstring& path, const wchar_t* extension);
// In the system's temporary folder: a prefix containing "." names that
// fixed file (nothing is created); otherwise a new empty file with a unique
// name starting with the prefix is created. TRUE when *path was set.
BOOL MakeTempFileName(const wchar_t* prefix, std::wstring* path);

// Writes data to a file, creating it when missing: at its end with append,
// otherwise replacing what it held. TRUE when every byte was written.
BOOL WriteFileData(const wchar_t* path, const void* data, DWORD size, BOOL append);
// size[0] low and size[1] high 32 bits; FALSE when the file cannot be
// opened or its size read.
BOOL GetFileSizeByName(const wchar_t* path, DWORD size[2]);
BOOL GetFileLastWriteTime(const wchar_t* path, FILETIME* time);
// Reads a value (null name: the key's default value) as text ending at its
// first zero, whether or not the stored value has one. 0 or the registry
// error.
LONG ReadRegistryString(const wchar_t* subkey, HKEY root, const wchar_t* valueName,
                        std::wstring* text);

// The DirectX version from the DirectX diagnostic provider: major, minor
// and the letter (0 when there is none).
HRESULT GetDirectXVersion(DWORD* major, DWORD* minor, wchar_t* letter);

}  // namespace ox
