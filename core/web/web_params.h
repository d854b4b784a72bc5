// Query strings for the account pages of the maker's web service: a sorted
// list of name/value pairs, its URL form, and the parameters that describe
// one box.
//
// Portable: texts are UTF-16. The strings built here carry a box's
// credentials, so they are never written to the log.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ox {

class BoxConfig;
class ByteBlob;

// Names mapped to values, sorted by name in plain code-unit order.
class CParamList {
 public:
  // Inserts the pair, or replaces the value of an existing name.
  void Set(std::u16string_view name, std::u16string_view value);
  const std::map<std::u16string, std::u16string>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::map<std::u16string, std::u16string> items_;
};

template <class List>
class CBaseParamFormatter {
 public:
  virtual ~CBaseParamFormatter() = default;
  virtual std::u16string Format(const List& list) = 0;
};

// name=value pairs joined by "&", both escaped (EscapeUrlParam).
template <class List>
class CParamFormatterUrl : public CBaseParamFormatter<List> {
 public:
  std::u16string Format(const List& list) override;
};

// The text as UTF-8 with every byte other than A-Z a-z 0-9 ! ' ( ) * - . / :
// _ ~ written as "%" and two lower-case hex digits ("%" itself as "%25").
std::u16string EscapeUrlParam(std::u16string_view text);

// What the parameters of one box are made of.
struct BoxParamFacts {
  std::u16string name;
  std::u16string finderId;  // the box id, 8-4-8-4-8 hex
  std::u16string userName;
  std::u16string password;
  // The configuration (null: none); its country already resolved to the
  // three-letter code of the current input.
  const BoxConfig* config = nullptr;
  std::u16string countryIso3;
};

enum class BoxPassword { kInclude, kOmit };

// The box's query: name, finder_id, username, password (only with
// kInclude: the box being registered), and when a configuration whose mask
// has parts is given, install_country, product_signature, lan_ip, wan_ip,
// mac, hw_ver, fw_ver and wan_accessible.
std::u16string FormatBoxParams(const BoxParamFacts& facts, BoxPassword password);

// action, lang_id, product_id, sw_ver.
std::u16string FormatCommonParamsFrom(std::u16string_view action, std::u16string_view productId,
                                      std::u16string_view languageId,
                                      std::u16string_view softwareVersion);

}  // namespace ox
