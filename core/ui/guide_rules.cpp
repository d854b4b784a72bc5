/*
 * Writes and reads the XML texts exchanged with the guide movie and builds the address of a
 * programme's page. The Invoke functions escape each argument on the way out. ParseCall recognises
 * an incoming call by its name and takes the arguments one after another off a copy of the text
 * through ReadArgument, which undoes the escaping. Nothing is kept between calls, and malformed
 * text yields empty values or no event rather than an error.
 */
#include "core/ui/guide_rules.h"

#include <cwctype>

namespace ox::guide {

namespace {

// Just these four characters; other Unicode spaces count as text.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// A text of blanks alone makes both ends meet and gives an empty result.
std::wstring Trim(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Writes one code point as one to four bytes: U+20AC takes the third branch and gives E2 82 AC.
// The caller must already have replaced surrogates and values above 0x10FFFF.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Percent-encodes a query value; blanks become '+' when asked.
std::wstring EncodeQueryValue(const std::wstring& text, bool blanksAsPlus) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    // Pairs occur only where wchar_t has 16 bits. The length test comes before the look at the
    // next character.
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The low half is then skipped.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone half of a pair
    } else if (cp > 0x10FFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(cp, &bytes);
  }
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  // The bytes are read as unsigned, or those from 0x80 up would give a negative index into kHex.
  for (unsigned char b : bytes) {
    // Anything outside this set is encoded, including & and =, so a value cannot begin another
    // parameter. A real plus becomes %2B and stays distinct from a blank written as '+'.
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.' || b == '~';
    if (unreserved) {
      out.push_back(static_cast<wchar_t>(b));
    } else if (b == ' ' && blanksAsPlus) {
      out.push_back(L'+');
    } else {
      out.push_back(L'%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

// Only the text is folded, so the prefix must be given in lower case. A text shorter than the
// prefix fails before it is read past its end.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || static_cast<wchar_t>(std::towlower(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// Works on the source character by character, so the ampersand of an entity just written is not
// escaped again.
std::wstring EscapeXml(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Makes a single pass and does not read its own output again: "&amp;lt;" becomes "&lt;", not "<".
// Entities it does not know are kept as they stand.
std::wstring UnescapeXml(const std::wstring& text) {
  static constexpr struct {
    const wchar_t* name;
    wchar_t c;
  } kEntities[] = {{L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}};
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out.push_back(text[i]);
      continue;
    }
    const size_t end = text.find(L';', i + 1);
    // Entities are short; a far ';' belongs to other text.
    if (end == std::wstring::npos || end - i > 10) {
      out.push_back(text[i]);
      continue;
    }
    const std::wstring name = text.substr(i + 1, end - i - 1);
    bool done = false;
    for (const auto& e : kEntities) {
      if (name == e.name) {
        out.push_back(e.c);
        done = true;
        break;
      }
    }
    // Character numbers, decimal or hexadecimal: "&#65;" and "&#x41;" both give 'A'.
    if (!done && name.size() >= 2 && name[0] == L'#') {
      const bool hex = name[1] == L'x' || name[1] == L'X';
      const std::wstring digits = name.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      // Six digits at most keep the sum far below the 32-bit limit; the largest is 0xFFFFFF.
      bool ok = !digits.empty() && digits.size() <= 6;
      for (wchar_t d : digits) {
        int v = -1;
        if (d >= L'0' && d <= L'9') v = d - L'0';
        else if (hex && d >= L'a' && d <= L'f') v = d - L'a' + 10;
        else if (hex && d >= L'A' && d <= L'F') v = d - L'A' + 10;
        if (v < 0) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      // Zero, surrogates and values beyond Unicode are refused, and the entity then stays in the
      // text.
      if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        if (cp >= 0x10000 && sizeof(wchar_t) == 2) {
          // Splits into a pair for 16-bit wchar_t: U+1F600 leaves 0xF600, whose upper bits give
          // D83D and lower ten bits DE00.
          cp -= 0x10000;
          out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
          out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          out.push_back(static_cast<wchar_t>(cp));
        }
        done = true;
      }
    }
    if (done) {
      // The loop's own step then passes the semicolon. Without a match only the ampersand is
      // copied, and what follows is read as ordinary text.
      i = end;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::wstring InvokeSetAppServerBaseUrl(const std::wstring& url) {
  return L"<invoke name=\"SetAppServerBaseUrl\" returntype=\"xml\"><arguments><string>" +
         EscapeXml(url) + L"</string></arguments></invoke>";
}

std::wstring InvokeLoadEpgData(const std::wstring& lineupId, const std::wstring& dateTime,
                               const std::wstring& extra1, const std::wstring& extra2,
                               const std::wstring& extra3) {
  std::wstring out = L"<invoke name=\"LoadEpgData\" returntype=\"xml\"><arguments>";
  // The arguments go by position, so empty extras are still written and the movie receives five
  // strings each time.
  for (const std::wstring* s : {&lineupId, &dateTime, &extra1, &extra2, &extra3})
    out += L"<string>" + EscapeXml(*s) + L"</string>";
  return out + L"</arguments></invoke>";
}

// Returns the first argument of the given type and cuts the request after its closing tag, so the
// next call finds the next one. Arguments of other types before it are lost with the cut. If a tag
// is missing, the request stays whole and the result is empty, just as for an empty argument.
std::wstring ReadArgument(std::wstring* request, const wchar_t* type) {
  const std::wstring open = std::wstring(L"<") + type + L">";
  const std::wstring close = std::wstring(L"</") + type + L">";
  const size_t start = request->find(open);
  if (start == std::wstring::npos) return {};
  const size_t textStart = start + open.size();
  const size_t end = request->find(close, textStart);
  if (end == std::wstring::npos) return {};
  std::wstring value = UnescapeXml(request->substr(textStart, end - textStart));
  request->erase(0, end + close.size());
  return value;
}

Call ParseCall(const std::wstring& request) {
  Call call;
  static const wchar_t kInvoke[] = L"<invoke name=\"";
  const size_t at = request.find(kInvoke);
  if (at == std::wstring::npos) return call;
  // sizeof counts the terminating null, hence the 1 taken off.
  const size_t nameStart = at + (sizeof kInvoke / sizeof kInvoke[0]) - 1;
  // Without a closing quote the rest of the text is taken as the name.
  const size_t nameEnd = request.find(L'"', nameStart);
  const std::wstring name =
      Upper(request.substr(nameStart, nameEnd == std::wstring::npos ? std::wstring::npos
                                                                    : nameEnd - nameStart));
  // ReadArgument consumes its text, so it works on a copy.
  std::wstring rest = request;
  // The names are searched for within the upper-cased name, so letter case and any prefix do not
  // matter.
  if (name.find(L"ONPROGRAMINFOREQUESTED") != std::wstring::npos) {
    call.event = Event::kProgramInfo;
    // The number has to be read before the strings, because reading it discards whatever stands in
    // front of it.
    if (!rest.empty()) call.number = ReadArgument(&rest, L"number");
    std::wstring strings[3];
    for (std::wstring& s : strings)
      if (!rest.empty()) s = ReadArgument(&rest, L"string");
    // The first string is read only to get past it; the second and third carry the values used.
    call.tmsId = strings[1];
    call.name = strings[2];
  } else if (name.find(L"ONPROGRAMWATCHREQUESTED") != std::wstring::npos ||
             name.find(L"ONCHANNELSELECTED") != std::wstring::npos) {
    call.event = Event::kWatch;
    if (!rest.empty()) call.number = ReadArgument(&rest, L"number");
  } else if (name.find(L"ONEPGAPPLICATIONLOADED") != std::wstring::npos) {
    call.event = Event::kApplicationLoaded;
  }
  return call;
}

std::optional<std::wstring> ProgramInfoUrl(const std::wstring& base, const std::wstring& tmsId,
                                           const std::wstring& name) {
  if (!StartsWithNoCase(base, L"http://") && !StartsWithNoCase(base, L"https://")) return std::nullopt;
  // No blanks, controls or quotes in the address itself (it goes to the shell).
  for (wchar_t c : base)
    if (c <= L' ' || c == L'"' || c == 0x7F) return std::nullopt;
  // Blanks are encoded differently in the two values: an id "EP 1" becomes "EP%201", while a name
  // " News & Talk " is trimmed and becomes "News+%26+Talk".
  return base + L"?tms_id=" + EncodeQueryValue(tmsId, false) + L"&name=" +
         EncodeQueryValue(Trim(name), true);
}

}  // namespace ox::guide
