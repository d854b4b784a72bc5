/*
 * Checks project names and builds URLs, remote paths, project files, durations and result messages
 * from strings, keeping nothing between calls. A name headed for a URL runs through ToUtf8, then
 * PercentEncode, then ReplaceNameToken, while a remote file name takes its folder from UrlPath.
 * Values are made harmless to the format around them before they are joined: FieldText for the ';'
 * separated text, EscapeXml for the XML template.
 */
#include "core/playback/clipsend/clip_text.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "core/util/text_helpers.h"

namespace ox::clipsend {

namespace {

// The sizes must match first, because std::equal reads as many characters from b as a holds.
bool IEquals(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

bool StartsWithI(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && IEquals(text.substr(0, prefix.size()), prefix);
}


}  // namespace

bool IsPlainFileName(std::wstring_view name) {
  if (name.empty() || name.size() > 100 || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    // '%' is legal in a Windows file name but is refused here as well, so "100%s" fails.
    if (std::wstring_view(L"\\/:*?\"<>|%").find(c) != std::wstring_view::npos) return false;
  }
  // front() and back() need a non-empty name, which the first test ensures. Windows drops trailing
  // dots and blanks, so "clip." would end up naming the file "clip".
  if (name.back() == L'.' || name.back() == L' ' || name.front() == L' ') return false;
  // Device names, also with an extension.
  std::wstring_view stem = name.substr(0, name.find(L'.'));
  // Without a dot the stem is the whole name, so both "CON" and "nul.txt" are caught, while
  // "console" passes because whole stems are compared.
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (IEquals(stem, device)) return false;
  // Only a stem of exactly four characters counts: "LPT9.wmv" is refused and "com10" is accepted.
  if (stem.size() == 4 && (StartsWithI(stem, L"COM") || StartsWithI(stem, L"LPT")) &&
      stem[3] >= L'0' && stem[3] <= L'9')
    return false;
  return true;
}

std::wstring ReplaceNameToken(std::wstring_view text, std::wstring_view value) {
  std::wstring out(text);
  // The search runs once, before the insertion, so a "%s" inside value is left as text.
  size_t at = out.find(L"%s");
  if (at != std::wstring::npos) out.replace(at, 2, value);
  return out;
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // Joins a surrogate pair where wchar_t has 16 bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra ++i steps over the low half.
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // Surrogates have no valid UTF-8 form, so one left without its partner becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring PercentEncode(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  // The bytes are taken as unsigned, since a negative char from 0x80 up would make b >> 4 a
  // negative index into kHex.
  for (unsigned char b : ToUtf8(text)) {
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += static_cast<wchar_t>(b);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[b >> 4]);
      out += static_cast<wchar_t>(kHex[b & 15]);
    }
  }
  return out;
}

std::wstring UrlWithProjectName(std::wstring_view setting, std::wstring_view projectName) {
  // Encoding comes before the insertion, so '&' or '/' in the name cannot add a parameter or a
  // folder to the URL.
  return ReplaceNameToken(setting, PercentEncode(projectName));
}

bool IsWebUrl(std::wstring_view url) {
  return StartsWithI(url, L"http://") || StartsWithI(url, L"https://");
}

std::wstring UrlPath(std::wstring_view url) {
  size_t scheme = url.find(L"://");
  // Skips the scheme's own slashes, so that the next '/' found is the one that begins the path.
  size_t start = scheme == std::wstring_view::npos ? 0 : scheme + 3;
  size_t path = url.find(L'/', start);
  if (path == std::wstring_view::npos) return L"";
  size_t end = url.find_first_of(L"?#", path);
  size_t query = url.find_first_of(L"?#", start);
  if (query != std::wstring_view::npos && query < path) return L"";
  return std::wstring(url.substr(path, end == std::wstring_view::npos ? std::wstring_view::npos : end - path));
}

std::wstring RemoteNameInFolder(std::wstring_view url, std::wstring_view name) {
  std::wstring path = UrlPath(url);
  size_t slash = path.rfind(L'/');
  // The last '/' is kept. A URL without a path gives an empty folder, and the result is then the
  // bare name.
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
  return folder + std::wstring(name);
}

std::wstring EscapeXml(std::wstring_view text) { return XmlEscape<wchar_t>(text); }

std::wstring FieldText(std::wstring_view value) {
  std::wstring out(value);
  std::replace(out.begin(), out.end(), L';', L',');
  return out;
}

std::wstring ProjectText(std::wstring_view title, std::wstring_view duration,
                         std::wstring_view posted, std::wstring_view sender,
                         std::wstring_view recipients) {
  // The separators are added after FieldText has run, so the result has exactly four ';' and five
  // fields, even when some are empty.
  return FieldText(title) + L";Duration: " + FieldText(duration) + L";Posted: " +
         FieldText(posted) + L";" + FieldText(sender) + L";" + FieldText(recipients);
}

std::wstring FillXmlTemplate(std::wstring_view xmlTemplate, const ClipXmlValues& v) {
  // One pass, so that a value holding "$(...)" is never replaced again.
  const std::pair<std::wstring_view, const std::wstring*> fields[] = {
      {L"$(id)", &v.id},         {L"$(title)", &v.title},       {L"$(date)", &v.date},
      {L"$(time)", &v.time},     {L"$(duration)", &v.duration}, {L"$(keywords)", &v.keywords},
      {L"$(sentfrom)", &v.sentFrom}, {L"$(emails)", &v.emails}};
  std::wstring out;
  // The loop header doesn't advance: the position moves by a whole token after a replacement, else
  // by one character. An unknown "$(...)" is therefore copied character by character.
  for (size_t at = 0; at < xmlTemplate.size();) {
    bool replaced = false;
    if (xmlTemplate[at] == L'$') {
      for (const auto& [token, value] : fields) {
        if (xmlTemplate.substr(at, token.size()) == token) {
          out += EscapeXml(*value);
          at += token.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += xmlTemplate[at++];
  }
  return out;
}

std::wstring FormatClipDuration(uint32_t ms, bool tenths) {
  // Cuts to tenths without rounding: 65432 ms gives 654 tenths, which split into 0 hours, 1
  // minute, 5 seconds and 4 tenths.
  uint32_t t = ms / 100;
  uint32_t hours = t / 36000, rest = t % 36000;
  uint32_t minutes = rest / 600;
  rest %= 600;
  uint32_t seconds = rest / 10, tenth = rest % 10;
  wchar_t buffer[48];
  if (tenths)
    swprintf(buffer, 48, L"%u:%02u:%02u.%u", hours, minutes, seconds, tenth);
  else
    swprintf(buffer, 48, L"%u:%02u:%02u", hours, minutes, seconds);
  return buffer;
}

std::wstring ComposeResultText(std::wstring_view codeText, uint32_t code, std::wstring_view extraLabel,
                               std::wstring_view extra) {
  std::wstring out(codeText);
  // System messages usually end in a line break; trimming it leaves exactly one before the error
  // code.
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
    out.pop_back();
  if (!out.empty()) out += L'\n';
  wchar_t buffer[32];
  swprintf(buffer, 32, L"Error code: %08X", code);
  out += buffer;
  if (!extra.empty()) {
    // No line break is added here, so the label has to bring its own.
    out += extraLabel;
    out += extra;
  }
  return out;
}

}  // namespace ox::clipsend
