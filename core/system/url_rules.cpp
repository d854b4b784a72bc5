/*
 * Decides which addresses may be handed to another program and builds the handler's command line,
 * using text work alone, without touching the disk or registry. Web addresses are judged by their
 * prefix. Local pages are first split into a root and resolved steps, then compared step by step
 * with the allowed folder and judged by extension. The command builder does not check the address
 * itself, so callers have to apply the rules first.
 */
#include "core/system/url_rules.h"

#include <cwctype>
#include <vector>

namespace ox {
namespace {

// Only text is lower-cased, so prefix must be given in lower case.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (wchar_t(std::towlower(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Folds A to Z only, so the result does not depend on the locale; other letters must match
// exactly.
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c + 32) : c; }

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The full path with its "." and ".." steps resolved and '\\' as the only
// separator: the root ("C:" or "\\\\server\\share") and the steps after
// it; false for a path that is not full or leaves its root.
bool NormalisePath(std::wstring_view path, std::wstring* root, std::vector<std::wstring>* steps) {
  std::wstring text(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
    if (c < 0x20 || c == 0x7F) return false;
    // Refusing '?' also rules out "\\?\" paths, and refusing quotes keeps the path whole inside a
    // quoted argument.
    if (c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' || c == L'|') return false;
  }
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(L'\\', start);
    // Empty parts are kept here because they identify a share: "\\srv\apps\x" splits into "", "",
    // "srv", "apps", "x".
    parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  size_t first;
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty()) {
    if (parts[2].empty() || parts[3].empty()) return false;
    if ((parts[2] + parts[3]).find(L':') != std::wstring::npos) return false;
    *root = L"\\\\" + parts[2] + L"\\" + parts[3];
    first = 4;
  } else if (parts[0].size() == 2 && parts[0][1] == L':' &&
             ((parts[0][0] >= L'A' && parts[0][0] <= L'Z') || (parts[0][0] >= L'a' && parts[0][0] <= L'z'))) {
    *root = parts[0];
    first = 1;
  } else {
    return false;
  }
  steps->clear();
  for (size_t i = first; i < parts.size(); ++i) {
    const std::wstring& step = parts[i];
    // Doubled and trailing separators leave empty steps; dropping them makes "C:\a\" and "C:\a"
    // equal.
    if (step.empty() || step == L".") continue;
    if (step == L"..") {
      // No step is left to go back over, so the path would climb above its root.
      if (steps->empty()) return false;
      steps->pop_back();
      continue;
    }
    // A colon inside a step names an alternate stream: "run.exe:help.htm" ends like a page but
    // belongs to run.exe.
    if (step.find(L':') != std::wstring::npos) return false;
    // Windows drops trailing dots and blanks from names, so the file opened would not be the one
    // whose extension was checked.
    if (step.back() == L'.' || step.back() == L' ') return false;
    steps->push_back(step);
  }
  return true;
}

}  // namespace

std::wstring LocalHelpPagePath(std::wstring_view path, std::wstring_view folder) {
  std::wstring root, folderRoot;
  std::vector<std::wstring> steps, folderSteps;
  if (!NormalisePath(path, &root, &steps) || !NormalisePath(folder, &folderRoot, &folderSteps))
    return {};
  // The path needs at least one step more than the folder, which also guarantees that steps.back()
  // below exists.
  if (!EqualNoCase(root, folderRoot) || steps.size() <= folderSteps.size()) return {};
  // Comparing whole steps keeps "Ostrel2" from passing as "Ostrel", as a plain prefix test would
  // let it.
  for (size_t i = 0; i < folderSteps.size(); ++i)
    if (!EqualNoCase(steps[i], folderSteps[i])) return {};
  const std::wstring& name = steps.back();
  // The last dot decides, so "help.htm.exe" counts as an exe and is refused.
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return {};
  std::wstring_view extension = std::wstring_view(name).substr(dot + 1);
  if (!EqualNoCase(extension, L"htm") && !EqualNoCase(extension, L"html") &&
      !EqualNoCase(extension, L"chm"))
    return {};
  std::wstring out = root;
  for (const std::wstring& step : steps) out += L"\\" + step;
  return out;
}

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
  // "mailto:" is 7 characters long, so something has to follow it.
  if (allowMailto && StartsWithNoCase(url, L"mailto:")) return url.size() > 7;
  return false;
}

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

std::wstring BuildHandlerCommand(std::wstring_view handlerCommand, std::wstring_view url) {
  size_t begin = 0, end = handlerCommand.size();
  while (begin < end && IsBlank(handlerCommand[begin])) ++begin;
  while (end > begin && IsBlank(handlerCommand[end - 1])) --end;
  std::wstring value(handlerCommand.substr(begin, end - begin));
  // Upper-casing first lets the search for ".EXE" match any spelling. The URL is added later and
  // keeps its letter case.
  for (wchar_t& c : value) c = wchar_t(std::towupper(c));

  std::wstring program = value;
  if (!value.empty() && value[0] == L'"') {
    size_t close = value.find(L'"', 1);
    if (close != std::wstring::npos) program = value.substr(0, close + 1);
  } else {
    size_t exe = value.find(L".EXE");
    // The 4 keeps ".EXE" itself; registered options after it, such as "-nohome", are dropped.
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
