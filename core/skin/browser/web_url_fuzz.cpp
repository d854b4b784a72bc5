// Web addresses from pages and settings on any input: splitting, the
// anti-cache parameter and the account-service check. The input is two
// UTF-16 texts (the page and the service) cut at the first U+0000.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/skin/browser/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  size_t cut = text.find(u'\0');
  std::u16string page = text.substr(0, cut);
  std::u16string service = cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1);

  ox::WebUrlParts parts;
  if (ox::SplitWebUrl(page, &parts)) {
    if (parts.host.empty()) std::abort();
    for (char16_t c : parts.scheme + parts.host)
      if (c >= u'A' && c <= u'Z') std::abort();
    if (parts.path.size() + parts.query.size() + parts.fragment.size() > page.size()) std::abort();
    if (!parts.hasQuery && !parts.query.empty()) std::abort();
    if (!parts.fragment.empty() && parts.fragment.front() != u'#') std::abort();
  }
  const std::u16string withParameter = ox::AddAntiCacheParameter(page, static_cast<int>(size));
  // Either the address as given or one within the limit.
  if (withParameter != page && withParameter.size() > ox::kMaxWebUrl) std::abort();
  const bool account = ox::IsAccountServicePage(page, service);
  // The check is symmetric in scheme and host, and a page is its own service.
  if (account != ox::IsAccountServicePage(service, page)) std::abort();
  if (account && !ox::IsAccountServicePage(page, page)) std::abort();
  return 0;
}
