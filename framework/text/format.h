// Text formatting with the Microsoft C runtime's printf conventions, the
// ones every format string of this program is written in:
//   wide format:   %s and %ws are wide texts, %hs a narrow text, %c a wide
//                  character;
//   narrow format: %s and %hs are narrow texts, %ws and %S wide texts;
//   64-bit integers: %I64d, %I64u, %I64X.
// mingw's own (ISO) printf gives %s other meanings; these functions call the
// C runtime's formatter directly, whatever __USE_MINGW_ANSI_STDIO says.
//
// The buffer forms write at most count - 1 characters and always terminate
// the buffer (when count > 0). They return the number of characters written,
// or -1 when the output was cut to fit (the buffer then holds the cut text).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace ox {

int FormatV(wchar_t* buf, size_t count, const wchar_t* format, va_list args);
int Format(wchar_t* buf, size_t count, const wchar_t* format, ...);
int FormatV(char* buf, size_t count, const char* format, va_list args);
int Format(char* buf, size_t count, const char* format, ...);

// The whole formatted text, however long.
std::wstring FormatStringV(const wchar_t* format, va_list args);
std::wstring FormatString(const wchar_t* format, ...);
std::string FormatStringV(const char* format, va_list args);
std::string FormatString(const char* format, ...);

// Conversions through the system: UTF-8 and the ANSI code page to UTF-16
// and back. Invalid input is replaced, never an error.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

}  // namespace ox
