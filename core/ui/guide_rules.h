// What the programme guide's host says to the guide movie and reads from
// it: the two invocation texts it sends (their arguments XML-escaped), the
// argument elements of the movie's calls, the call's event, and the
// programme-information address it opens (values percent-encoded, http and
// https only). Portable, so the texts are tested and fuzzed natively.
#pragma once

#include <optional>
#include <string>

namespace ox::guide {

// Text as XML character data: & < > " ' become entities.
std::wstring EscapeXml(const std::wstring& text);
// The five standard entities and decimal/hex character references back;
// anything else (an unknown or unfinished entity) stays as it is.
std::wstring UnescapeXml(const std::wstring& text);

std::wstring InvokeSetAppServerBaseUrl(const std::wstring& url);
std::wstring InvokeLoadEpgData(const std::wstring& lineupId, const std::wstring& dateTime,
                               const std::wstring& extra1, const std::wstring& extra2,
                               const std::wstring& extra3);

// Reads the next argument element of type ("number" or "string") from
// *request: the text between its first opening tag and the closing tag
// after it (unescaped); *request is cut to what follows the closing tag.
// Empty, and the request unchanged, when either tag is missing.
std::wstring ReadArgument(std::wstring* request, const wchar_t* type);

enum class Event { kNone, kProgramInfo, kWatch, kApplicationLoaded };
struct Call {
  Event event = Event::kNone;
  std::wstring number;               // kProgramInfo and kWatch: the first "number"
  std::wstring tmsId, name;          // kProgramInfo: the second and third "string"
};
// The event of a call text: the invoked name (after `<invoke name="` up to
// the next quote), upper-cased, is searched for the event names in order.
Call ParseCall(const std::wstring& request);

// The programme-information address for base (profile EPG
// "url.info.server"): base?tms_id=<id>&name=<name>, the name trimmed and
// its blanks '+', every other character outside the unreserved set
// percent-encoded (UTF-8). Nothing unless base is an http or https address.
std::optional<std::wstring> ProgramInfoUrl(const std::wstring& base, const std::wstring& tmsId,
                                           const std::wstring& name);

}  // namespace ox::guide
