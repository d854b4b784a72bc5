// The texts the clip-and-send wizard builds from settings and user entries,
// apart from the platform: the project name's checks, the "%s" of the URL
// settings, the project text and XML files, durations and result texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ox::clipsend {

// Whether name can be used as it is for the temporary files and the
// uploaded files: a plain file name (no folder separators, no drive or
// stream colon, no wildcard or reserved character, not "." or "..", no
// trailing dot or blank, not a device name, at most 100 characters).
bool IsPlainFileName(std::wstring_view name);

// The settings text with its first "%s" replaced by value, literally: no
// other part of the text is interpreted (a text without "%s" is returned as
// it is).
std::wstring ReplaceNameToken(std::wstring_view text, std::wstring_view value);

// The UTF-8 bytes of text, every byte but the unreserved characters of
// RFC 3986 as "%XX".
std::wstring PercentEncode(std::wstring_view text);

// A URL setting with the project name put in (percent-encoded).
std::wstring UrlWithProjectName(std::wstring_view setting, std::wstring_view projectName);

// Whether url is an http:// or https:// address (any case).
bool IsWebUrl(std::wstring_view url);

// The path of a URL (after scheme and authority, before '?' or '#'); empty
// when it has none.
std::wstring UrlPath(std::wstring_view url);
// The remote name of a file uploaded into the folder of url's path: the
// path up to its last '/' followed by name.
std::wstring RemoteNameInFolder(std::wstring_view url, std::wstring_view name);

// The text with & < > " ' as XML character references.
std::wstring EscapeXml(std::wstring_view text);

// A project text field: ';' separates the fields, so each ';' of a value
// becomes ','.
std::wstring FieldText(std::wstring_view value);

// The project text: title, "Duration: ...", "Posted: ...", sender and
// recipients joined by ';' (the values' own ';' replaced by ',').
std::wstring ProjectText(std::wstring_view title, std::wstring_view duration,
                         std::wstring_view posted, std::wstring_view sender,
                         std::wstring_view recipients);

// The values of the project XML file.
struct ClipXmlValues {
  std::wstring id, title, date, time, duration, keywords, sentFrom, emails;
};
// The XML template with each "$(name)" of the values above replaced by the
// escaped value; other text stays as it is.
std::wstring FillXmlTemplate(std::wstring_view xmlTemplate, const ClipXmlValues& values);

// UTF-8 of a wide text.
std::string ToUtf8(std::wstring_view text);

// A duration in ms as "H:MM:SS.t" (with tenths) or "H:MM:SS".
std::wstring FormatClipDuration(uint32_t ms, bool tenths);

// The result text: the code's own text (when any) and a line break, then
// "Error code: XXXXXXXX"; then, when extra is not empty, the label and the
// extra text.
std::wstring ComposeResultText(std::wstring_view codeText, uint32_t code,
                               std::wstring_view extraLabel, std::wstring_view extra);

}  // namespace ox::clipsend
