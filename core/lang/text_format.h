// Text formatting of the core: a ring of sixteen 4096-character texts per
// thread, "$(" name ")" macros answered by the application, and formatting
// through the checked formatter (checked_format.h), so that texts from the
// language files can be used as formats safely.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "core/lang/checked_format.h"

namespace ox {

// The size of a ring text in characters, with the terminator.
inline constexpr int kRingTextSize = 4096;

// The next text of the calling thread's ring (16 texts). A returned text
// stays valid until 16 further ring uses on the same thread.
wchar_t* NextRingText();

// The application's answer to macros: one slot, no IUnknown.
class IStrAppCallback {
 public:
  // Writes the value of name into buffer (size characters with the
  // terminator); the characters written, 0 for an unknown name.
  virtual int GetMacroValue(const wchar_t* name, wchar_t* buffer, int size) = 0;

 protected:
  ~IStrAppCallback() = default;
};

// The process-wide macro provider (registered by the application).
void SetStrAppCallback(IStrAppCallback* callback);
IStrAppCallback* GetStrAppCallback();

// The provider of the application layer: "AppName" (any letter case) is the
// application's title (CAppBase::GetAppTitle).
IStrAppCallback* GetAppNameMacros();

// Copies at most size - 1 characters and terminates dst whenever size >= 1.
// Returns the number of characters copied (0 when size < 1 or src is empty).
int CopyStringN(wchar_t* dst, const wchar_t* src, int size);

// The text with its macros expanded: the text itself when nothing was asked
// of the provider, else a ring text.
const wchar_t* ExpandMacros(const wchar_t* text);

// Formats into a ring text (at most 4095 characters) with the given
// arguments, or copies the format when args is null, then expands macros.
const wchar_t* FormatTextV(const wchar_t* format, const std::span<const FormatArg>* args);

template <class... Args>
const wchar_t* FormatText(const wchar_t* format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  std::span<const FormatArg> span(list, sizeof...(Args));
  return FormatTextV(format, &span);
}

// A string-table entry (language library, base library, own module) in a
// ring text, macros expanded; empty when there is none.
const wchar_t* LoadResString(UINT id);

template <class... Args>
const wchar_t* FormatResString(UINT id, const Args&... args) {
  std::wstring format = LoadResString(id);
  return FormatText(format.c_str(), args...);
}

// Expands the macros of the window's text (and with children, those of its
// direct child windows). TRUE.
BOOL ExpandWindowMacros(HWND window, BOOL children);

// The system's time formatting; empty on failure.
void FormatTimeString(std::wstring* out, const SYSTEMTIME* time, DWORD flags, LCID locale,
                      const wchar_t* format);

// The value of key in the version resource of file (or of a module; null:
// the program file). FALSE when the file or the value is missing.
BOOL GetFileVersionString(const wchar_t* file, const wchar_t* key, std::wstring* out);
BOOL GetModuleVersionString(HMODULE module, const wchar_t* key, std::wstring* out);

}  // namespace ox
