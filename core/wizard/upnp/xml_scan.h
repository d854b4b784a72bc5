// CVXXml: the small tag scanner that reads every UPnP document (device and
// service descriptions, SOAP answers). It is no XML parser: it finds the
// first element with a given name anywhere at or after a position and
// returns its content as written, inner markup included, entities not
// decoded, nothing trimmed. It holds no state, so whatever uses it may
// outlive whatever created it.
//
// Rules:
//  - A '<' starts a tag (a tag begun before it is forgotten); the next '>'
//    ends it. A tag whose text starts with '!' or '?' is a declaration or
//    comment and is skipped; one starting with '/' is an end tag; any other
//    is a start tag, an empty-element tag when its last character is '/'.
//  - The name runs from behind '<' (and '/', '!' or '?') to the first blank
//    (space, tab, CR or LF); the rest, without an empty-element tag's '/',
//    is the attribute text. Names match without regard to case, whole,
//    namespace prefix included.
//  - Start and empty-element tags of the name nest (an empty-element tag
//    counts as a start tag, so its content runs to a later end tag of the
//    name); the element ends at the end tag that closes the first start.
//    An end tag before any start fails the scan.
//  - An element whose content is empty counts as missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/wizard/upnp/upnp_types.h"

namespace ox::upnp {

class CVXXml {
 public:
  // The next element named tag at or after *cursor in text. S_OK: *content
  // (and *attributes when given) filled, *cursor moved behind the element's
  // end tag. E_FAIL: no complete element with content (*content emptied,
  // *cursor unchanged).
  static HResult FindElement(std::string_view tag, std::string_view text, size_t* cursor,
                             std::string* content, std::string* attributes = nullptr);
  // FindElement from the start of text.
  static HResult GetText(std::string_view tag, std::string_view text, std::string* content,
                         std::string* attributes = nullptr);
  // The same giving pieces of text instead of copies: they are valid as
  // long as text is.
  static HResult FindElement(std::string_view tag, std::string_view text, size_t* cursor,
                             std::string_view* content, std::string_view* attributes = nullptr);
  static HResult GetText(std::string_view tag, std::string_view text, std::string_view* content,
                         std::string_view* attributes = nullptr);
  // GetText read as a decimal number (ParseLeadingInt); E_FAIL with *value
  // untouched when the element is missing.
  static HResult GetInt(std::string_view tag, std::string_view text, int* value);
};

// The leading decimal number of a text, as the C library reads one: blanks
// skipped, an optional sign, digits; 0 when there is none. The digits are
// taken modulo 2^32 as a 32-bit value (so a 32-bit unsigned counter keeps
// its bits), a larger number saturating at 2^32 - 1 first.
int ParseLeadingInt(std::string_view text);

}  // namespace ox::upnp
