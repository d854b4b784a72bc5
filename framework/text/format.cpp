/*
 * Formats text through the msvcrt formatters and converts between UTF-16 and code pages through
 * the Windows API. The variadic functions pack their arguments into a va_list and pass it to the V
 * forms, which choose the wide or narrow runtime function and hand it to a shared template. One
 * template fills a caller's buffer and cuts what does not fit; the other measures first and then
 * allocates. The conversions likewise call the system twice, once for the length and once for the
 * text.
 */
#include "framework/text/format.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

// The C runtime's own formatters (msvcrt), declared here so that no header
// setting can route them to mingw's ISO implementation.
extern "C" {
__declspec(dllimport) int __cdecl _vsnwprintf(wchar_t*, size_t, const wchar_t*, va_list);
__declspec(dllimport) int __cdecl _vsnprintf(char*, size_t, const char*, va_list);
__declspec(dllimport) int __cdecl _vscwprintf(const wchar_t*, va_list);
__declspec(dllimport) int __cdecl _vscprintf(const char*, va_list);
}

namespace ox {
namespace {

// Keeps one element back for the terminator. With count 6, "abcde" gives n = 5 and the NUL goes to
// buf[5]; "abcdef" makes the runtime report -1, and the five characters already written are
// terminated there. A null format yields an empty text and 0, while a null buffer or zero count
// gives -1 with nothing written.
template <class Char, class Fn>
int FormatInto(Char* buf, size_t count, const Char* format, va_list args, Fn vsn) {
  if (!buf || count == 0) return -1;
  if (!format) {
    buf[0] = 0;
    return 0;
  }
  // The runtime does not terminate a text that fills the buffer exactly.
  int n = vsn(buf, count - 1, format, args);
  if (n < 0 || size_t(n) >= count) {
    buf[count - 1] = 0;
    return -1;
  }
  buf[n] = 0;
  return n;
}

// Measures and then writes, so the arguments are walked twice. Walking a va_list uses it up, hence
// a fresh copy for each pass; the caller's list stays unread and remains the caller's to end.
template <class Char, class Count, class Fn>
std::basic_string<Char> FormatWhole(const Char* format, va_list args, Count measure, Fn vsn) {
  if (!format) return {};
  va_list copy;
  va_copy(copy, args);
  int n = measure(format, copy);
  va_end(copy);
  // A negative measure (a formatting error) and an empty result both come back as an empty string.
  if (n <= 0) return {};
  // One element more than the text, so the runtime has room for its terminator; the resize below
  // takes it off again. For "key=7" n is 5, the buffer 6 and the final size 5.
  std::basic_string<Char> out(size_t(n) + 1, Char(0));
  va_copy(copy, args);
  int written = vsn(out.data(), out.size(), format, copy);
  va_end(copy);
  out.resize(written < 0 ? 0 : size_t(written));
  return out;
}

// Passes the length explicitly, so the text needs no terminator, NULs inside it are converted too,
// and n counts no closing NUL. Empty input returns early because the system call rejects a length
// of 0.
std::wstring ToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  // The last two arguments, default character and used-default flag, must be null for CP_UTF8, so
  // a lossy ANSI conversion goes unreported.
  int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

}  // namespace

int FormatV(wchar_t* buf, size_t count, const wchar_t* format, va_list args) {
  return FormatInto(buf, count, format, args, _vsnwprintf);
}

int Format(wchar_t* buf, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(buf, count, format, args);
  va_end(args);
  return n;
}

int FormatV(char* buf, size_t count, const char* format, va_list args) {
  return FormatInto(buf, count, format, args, _vsnprintf);
}

int Format(char* buf, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(buf, count, format, args);
  va_end(args);
  return n;
}

std::wstring FormatStringV(const wchar_t* format, va_list args) {
  return FormatWhole(format, args, _vscwprintf, _vsnwprintf);
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = FormatStringV(format, args);
  va_end(args);
  return s;
}

std::string FormatStringV(const char* format, va_list args) {
  return FormatWhole(format, args, _vscprintf, _vsnprintf);
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatStringV(format, args);
  va_end(args);
  return s;
}

std::wstring Utf8ToWide(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(CP_UTF8, text); }
std::wstring AnsiToWide(std::string_view text) { return ToWide(CP_ACP, text); }
std::string WideToAnsi(std::wstring_view text) { return FromWide(CP_ACP, text); }

}  // namespace ox
