/*
 * Places an A/V input's connectors on the picture of the box's back panel and derives the order of
 * the input rows from it. The product code gives a hardware kind, which indexes the place and
 * suffix tables. Set must run first, since Order, RowInputs and HitTest all read the places it
 * stores.
 */
#include "core/wizard/av/av_input_layout.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace ox::wizard {
namespace {

// Per hardware kind and connector (S-Video, Composite, Antenna, Component,
// Audio): x and y in the picture; x -1 where the panel has no such connector.
constexpr int kPlaces[kHardwareKindCount][kConnectorCount][2] = {
    {{331, 11}, {370, 12}, {268, 11}, {-1, -1}, {-1, -1}},    // MK1
    {{-1, -1}, {-1, -1}, {366, 11}, {-1, -1}, {-1, -1}},      // MK2
    {{362, 11}, {327, 11}, {-1, -1}, {-1, -1}, {-1, -1}},     // MK3
    {{192, 11}, {87, 11}, {38, 11}, {301, 11}, {-1, -1}},     // MK4
    {{173, 8}, {122, 8}, {400, 8}, {218, 8}, {49, 8}},        // QMODEM
    {{284, 11}, {190, 11}, {-1, -1}, {323, 11}, {-1, -1}},    // MK5
};

// Indexed by the same hardware kind as kPlaces, so both tables must keep the same order.
constexpr const char* kSuffixes[kHardwareKindCount] = {"MK1", "MK2", "MK3", "MK4", "QMODEM", "MK5"};

}  // namespace

uint32_t InputKindOfConnector(int connector) {
  static constexpr uint32_t kKinds[kConnectorCount] = {1, 2, 3, 4, 255};
  return connector >= 0 && connector < kConnectorCount ? kKinds[connector] : 255;
}

int HardwareKindOf(const uint8_t productCode[3]) {
  if (productCode[0] != 0 || productCode[1] != 0) return 0;
  switch (productCode[2]) {
    case 4: return 1;
    case 3: return 2;
    case 1: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;  // 00 00 00, 00 00 02 and any other
  }
}

const char* HardwareKindSuffix(int kind) {
  return kSuffixes[kind >= 0 && kind < kHardwareKindCount ? kind : 0];
}

// Bit c of loaded says whether connector c has its picture; without it, or without a place on this
// panel, the connector keeps a default place. An unknown kind falls back to 0.
void AvInputLayout::Set(int kind, unsigned loaded) {
  kind_ = kind >= 0 && kind < kHardwareKindCount ? kind : 0;
  for (int c = 0; c < kConnectorCount; ++c) {
    places_[c] = AvPlace();
    if ((loaded & (1u << c)) && kPlaces[kind_][c][0] >= 0)
      places_[c] = AvPlace{kPlaces[kind_][c][0], kPlaces[kind_][c][1]};
  }
}

std::array<uint32_t, kConnectorCount> AvInputLayout::Order() const {
  std::array<int, kConnectorCount> connectors = {0, 1, 2, 3, 4};
  // Absent connectors sort last, and the stable sort keeps them in connector order. With every MK5
  // connector loaded the result is kinds 2, 1, 4, 3, 255.
  auto x = [this](int c) { return places_[c].x < 0 ? INT_MAX : places_[c].x; };
  std::stable_sort(connectors.begin(), connectors.end(), [&](int a, int b) { return x(a) < x(b); });
  std::array<uint32_t, kConnectorCount> order{};
  for (int i = 0; i < kConnectorCount; ++i) order[i] = InputKindOfConnector(connectors[i]);
  return order;
}

// Each row takes the last unused input of its connector's kind, else the first unused input. With
// order 2, 1, 4, 3, 255 and kinds {1, 2, 3} the rows are inputs 1, 0, 2.
std::vector<int> AvInputLayout::RowInputs(const std::vector<uint32_t>& inputKinds) const {
  size_t count = std::min<size_t>(inputKinds.size(), 32);
  std::vector<int> rows;
  std::vector<bool> shown(count, false);
  std::array<uint32_t, kConnectorCount> order = Order();
  for (size_t row = 0; row < count; ++row) {
    int input = -1;
    if (row < order.size())
      for (size_t i = count; i-- > 0;)
        if (!shown[i] && inputKinds[i] == order[row]) {
          input = static_cast<int>(i);
          break;
        }
    for (size_t i = 0; input < 0 && i < count; ++i)
      if (!shown[i]) input = static_cast<int>(i);
    // The index is valid here: there are as many rows as inputs, so one is still unused.
    shown[static_cast<size_t>(input)] = true;
    rows.push_back(input);
  }
  return rows;
}

int AvInputLayout::HitTest(int x, int y,
                           const std::array<std::array<int, 2>, kConnectorCount>& sizes) const {
  for (int c = 0; c < kConnectorCount; ++c) {
    const AvPlace& p = places_[c];
    if (p.x < 0) continue;
    // Only a third of the given width counts: a 90 by 40 size at (331, 11) is hit for x 331 to 360
    // and y 11 to 50.
    if (x >= p.x && x < p.x + sizes[c][0] / 3 && y >= p.y && y < p.y + sizes[c][1]) return c;
  }
  return -1;
}

}  // namespace ox::wizard
