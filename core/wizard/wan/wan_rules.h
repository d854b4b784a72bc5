// The decisions of the remote-access pages that need no window: the checks
// of the box's fixed address, the address proposed for a box on DHCP, the
// IP-setup flag, and the router list of the port-forwarding page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ox::wizard {

// An address (host order) whose host part under the mask is neither all
// zeros nor all ones.
bool HostPartValid(uint32_t address, uint32_t mask);

// The box's network settings as the address page proposes them: a box on
// DHCP (type 2) gets a fixed address (type 3) ending in .237 and port 5001;
// others keep theirs.
struct BoxNetwork {
  uint32_t ipType = 1;
  uint32_t address = 0;
  uint32_t port = 0;
};
BoxNetwork ProposeFixedAddress(const BoxNetwork& network);

// The IP-setup flag from the "Main"/"EnableIPSetup" setting: 2 means
// "when the box's address (host order) is a private one".
bool IpSetupFlag(int setting, uint32_t boxAddress);

// A port number typed in an edit: digits only (blanks around them allowed);
// anything else, or a value too large to hold, gives 0 (out of range).
uint32_t ParsePortText(std::u16string_view text);
constexpr uint32_t kMinPort = 1, kMaxPort = 65535;

// The router list: manufacturers in order of first appearance (names
// compared exactly, letter case included), each with its models and the
// models' configuration addresses.
class RouterList {
 public:
  // One ROUTER element: without a manufacturer it is passed over; without
  // a model only the manufacturer is added; a missing URL is empty.
  void Add(const std::u16string* manufacturer, const std::u16string* model, const std::u16string* url);
  void Clear() { makers_.clear(); }
  size_t size() const { return makers_.size(); }
  bool empty() const { return makers_.empty(); }
  const std::u16string& Manufacturer(size_t i) const { return makers_[i].name; }
  const std::vector<std::u16string>& Models(size_t i) const { return makers_[i].models; }
  const std::vector<std::u16string>& Urls(size_t i) const { return makers_[i].urls; }

 private:
  struct Maker {
    std::u16string name;
    std::vector<std::u16string> models, urls;
  };
  std::vector<Maker> makers_;
};

}  // namespace ox::wizard
