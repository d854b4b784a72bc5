/*
 * Turns facts about a box or the program into URL query strings. The two Format functions fill a
 * CParamList, whose map sorts the pairs, and CParamFormatterUrl joins them after passing names and
 * values through EscapeUrlParam. Callers give raw text: escaping it beforehand would escape it
 * twice.
 */
#include "core/web/web_params.h"

#include "core/box/box_config.h"
#include "core/util/text_helpers.h"
#include "framework/text/utf.h"

namespace ox {

namespace {

// Bytes above 0x7F match no case here, so each byte of a non-ASCII character gets escaped.
bool IsPlain(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '/': case ':':
    case '_': case '~':
      return true;
    default:
      return false;
  }
}

std::u16string DottedIPv4(uint32_t address) {
  std::u16string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += u'.';
    for (char c : std::to_string((address >> shift) & 0xFF)) out += static_cast<char16_t>(c);
  }
  return out;
}

}  // namespace

void CParamList::Set(std::u16string_view name, std::u16string_view value) {
  items_[std::u16string(name)] = std::u16string(value);
}

template <class List>
std::u16string CParamFormatterUrl<List>::Format(const List& list) {
  std::u16string out;
  for (const auto& [name, value] : list.items()) {
    // The first pair adds at least "=", so out is empty only before the first pair, even if its
    // name and value are empty.
    if (!out.empty()) out += u'&';
    out += EscapeUrlParam(name);
    out += u'=';
    out += EscapeUrlParam(value);
  }
  return out;
}
// Format is defined in this source file, so users of the header link against this instantiation.
// Another list type needs its own line here.
template class CParamFormatterUrl<CParamList>;

std::u16string EscapeUrlParam(std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::u16string out;
  // The bytes must be unsigned: 0xC3 then splits into the indexes 12 and 3 and gives "%c3", while
  // a negative char would index outside kHex.
  for (unsigned char c : Utf16ToUtf8(text)) {
    if (IsPlain(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 0xF]);
    }
  }
  return out;
}

// The order of the Set calls does not matter, since the list sorts by name. A configuration
// without parts counts as none, and countryIso3 is then ignored.
std::u16string FormatBoxParams(const BoxParamFacts& facts, BoxPassword password) {
  CParamList list;
  list.Set(u"name", facts.name);
  list.Set(u"finder_id", facts.finderId);
  list.Set(u"username", facts.userName);
  // With kOmit the name is missing too, rather than present with an empty value.
  if (password == BoxPassword::kInclude) list.Set(u"password", facts.password);
  if (const BoxConfig* c = facts.config; c && c->mask.parts != 0) {
    list.Set(u"install_country", facts.countryIso3);
    list.Set(u"product_signature",
             FormatSignatureText(c->productSignature[0], c->productSignature[1],
                                 c->productSignature[2]));
    list.Set(u"lan_ip", DottedIPv4(c->ipAddress));
    list.Set(u"wan_ip", DottedIPv4(c->serverAddress));
    list.Set(u"mac", c->mac.FormatHex(u"", u':'));
    list.Set(u"hw_ver", FormatVersionText(c->hardwareVersion[0], c->hardwareVersion[1],
                                          c->hardwareVersion[2]));
    list.Set(u"fw_ver", FormatVersionText(c->firmwareVersion[0], c->firmwareVersion[1],
                                          c->firmwareVersion[2]));
    list.Set(u"wan_accessible", FormatFlagText(c->wanAccess));
  }
  return CParamFormatterUrl<CParamList>().Format(list);
}

std::u16string FormatCommonParamsFrom(std::u16string_view action, std::u16string_view productId,
                                      std::u16string_view languageId,
                                      std::u16string_view softwareVersion) {
  CParamList list;
  list.Set(u"action", action);
  list.Set(u"product_id", productId);
  list.Set(u"lang_id", languageId);
  list.Set(u"sw_ver", softwareVersion);
  return CParamFormatterUrl<CParamList>().Format(list);
}

}  // namespace ox
