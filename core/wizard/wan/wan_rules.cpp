/*
 * Pure functions over host-order IPv4 values and port text, plus the list that groups router
 * entries by manufacturer. Nothing here reports an error separately: bad port text comes back as
 * 0, which the caller's range check refuses along with other out-of-range numbers.
 */
#include "core/wizard/wan/wan_rules.h"

#include "core/util/text_helpers.h"

namespace ox::wizard {

bool HostPartValid(uint32_t address, uint32_t mask) {
  uint32_t host = address & ~mask;
  return host != 0 && host != ~mask;
}

BoxNetwork ProposeFixedAddress(const BoxNetwork& network) {
  BoxNetwork proposed = network;
  if (network.ipType == 2) {
    proposed.ipType = 3;
    proposed.address = (network.address & 0xFFFFFF00u) | 237;
    proposed.port = 5001;
  }
  return proposed;
}

bool IpSetupFlag(int setting, uint32_t boxAddress) {
  if (setting == 2) return IsPrivateIPv4(boxAddress);
  return setting != 0;
}

uint32_t ParsePortText(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  if (begin == end) return 0;
  uint32_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
    // Checked after each digit, so the next multiply starts from at most 1000000 and 10 * 1000000
    // + 9 still fits 32 bits.
    if (value > 1000000) return 0;
  }
  return value;
}

void RouterList::Add(const std::u16string* manufacturer, const std::u16string* model, const std::u16string* url) {
  if (!manufacturer) return;
  Maker* maker = nullptr;
  for (Maker& m : makers_)
    if (m.name == *manufacturer) maker = &m;
  if (!maker) {
    makers_.push_back(Maker{*manufacturer, {}, {}});
    // Taken only after push_back, which may move the elements.
    maker = &makers_.back();
  }
  if (!model) return;
  maker->models.push_back(*model);
  // Pushed even without a URL, so models[i] and urls[i] stay a pair.
  maker->urls.push_back(url ? *url : std::u16string());
}

}  // namespace ox::wizard
