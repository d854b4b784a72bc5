// The back panel of the box on the AV input page: which hardware the
// product code names, where its connectors sit in the picture, in which
// order the input list shows the inputs, and which connector a click hits.
// Portable: no Windows header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ox::wizard {

// Connectors of the picture, in the order of their bitmaps.
enum AvConnector { kConnectorSVideo, kConnectorComposite, kConnectorAntenna, kConnectorComponent,
                   kConnectorAudio, kConnectorCount };
constexpr int kHardwareKindCount = 6;
// The input connector kind of a connector (S-Video 1, Composite 2, RF 3,
// Component 4); the audio connector has none (255).
uint32_t InputKindOfConnector(int connector);

// The hardware kind (0-5) of a 3-byte product code; unknown codes are 0.
int HardwareKindOf(const uint8_t productCode[3]);
// The suffix of the kind's bitmap resource names ("MK1" ... "MK5").
const char* HardwareKindSuffix(int kind);

struct AvPlace {
  int x = -1;  // -1: no such connector
  int y = -1;
};

class AvInputLayout {
 public:
  // The kind's connector places, for the connectors whose bitmap loaded
  // (bit 1 << connector of loaded).
  void Set(int kind, unsigned loaded);
  int kind() const { return kind_; }
  const AvPlace& place(int connector) const { return places_[connector]; }

  // The input connector kinds in the order of the connectors from left to
  // right (a missing connector counts as far right, in bitmap order).
  std::array<uint32_t, kConnectorCount> Order() const;

  // The input shown by each row, for inputs of the given connector kinds:
  // the first rows follow the connector order, each the last input of
  // that kind not shown yet; a row without such an input, and every row
  // after the fifth, shows the first input not shown yet. Each input is
  // shown once.
  std::vector<int> RowInputs(const std::vector<uint32_t>& inputKinds) const;

  // The connector under a point of the picture: x from its place to a
  // third of its bitmap's width on, y over its bitmap's height; -1 for
  // none. sizes: the bitmap sizes (width, height) of the connectors.
  int HitTest(int x, int y, const std::array<std::array<int, 2>, kConnectorCount>& sizes) const;

 private:
  int kind_ = 0;
  std::array<AvPlace, kConnectorCount> places_{};
};

}  // namespace ox::wizard
