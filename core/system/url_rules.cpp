#include "core/system/url_rules.h"

#include <cwctype>

namespace ox {
namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (wchar_t(std::towlower(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring QuotesEscaped(std::wstring_view text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'"') {
      out += L"%22";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool IsShellOpenAllowed(std::wstring_view url, bool allowMailto) {
  for (wchar_t c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  if (url.empty() || IsBlank(url.front()) || IsBlank(url.back())) return false;
  for (std::wstring_view scheme : {std::wstring_view(L"http://"), std::wstring_view(L"https://")}) {
    if (StartsWithNoCase(url, scheme)) {
      std::wstring_view rest = url.substr(scheme.size());
      return !rest.empty() && rest.front() != L'/' && rest.front() != L'\\';
    }
  }
  if (allowMailto && StartsWithNoCase(url, L"mailto:")) return url.size() > 7;
  return false;
}

std::wstring BuildHandlerCommand(std::wstring_view handlerCommand, std::wstring_view url) {
  size_t begin = 0, end = handlerCommand.size();
  while (begin < end && IsBlank(handlerCommand[begin])) ++begin;
  while (end > begin && IsBlank(handlerCommand[end - 1])) --end;
  std::wstring value(handlerCommand.substr(begin, end - begin));
  for (wchar_t& c : value) c = wchar_t(std::towupper(c));

  std::wstring program = value;
  if (!value.empty() && value[0] == L'"') {
    size_t close = value.find(L'"', 1);
    if (close != std::wstring::npos) program = value.substr(0, close + 1);
  } else {
    size_t exe = value.find(L".EXE");
    if (exe != std::wstring::npos) program = value.substr(0, exe + 4);
  }

  std::wstring command = program + L" ";
  if (!url.empty() && url.front() == L'"') {
    const bool closed = url.size() > 1 && url.back() == L'"';
    std::wstring_view inner = url.substr(1, url.size() - 1 - (closed ? 1 : 0));
    command += L'"';
    command += QuotesEscaped(inner);
    if (closed) command += L'"';
  } else {
    command += L'"';
    command += QuotesEscaped(url);
    command += L'"';
  }
  return command;
}

}  // namespace ox
