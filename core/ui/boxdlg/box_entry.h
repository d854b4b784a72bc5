// What the box dialogs check and show without a window: the finder id typed
// into the connection page, the direct address and port, the order and
// overlay of the device list, the conflict dialog's information text, tip
// texts cut to their buffer, and the information page's value texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/box/box_config.h"

namespace ox::boxdlg {

// ---- Finder id ----------------------------------------------------------------

// The finder id typed into the connection page: hexadecimal digit pairs,
// other characters skipped. An id that is not 16 bytes is refused, except
// that an empty one is accepted while the direct connection is checked.
// On refusal *errorKey names the message ("ids.err.binid.empty" with the
// direct connection, else "ids.err.binid").
bool ParseFinderId(std::u16string_view text, bool direct, ByteBlob* out, const char** errorKey);
// The text rewritten as the edit shows it: the parsed bytes grouped
// 8-4-8-4-8 (an empty text stays empty).
std::u16string GroupFinderId(std::u16string_view text);

// ---- Direct address and port -------------------------------------------------------

struct AddressCheck {
  enum Kind { kOk, kEmpty, kInvalidChar } kind = kOk;
  int position = 0;          // 1-based position of the first invalid character
  std::u16string address;    // trimmed
  uint32_t mode = 0;         // 1 dotted IPv4 address, 2 host name
  uint32_t ipv4 = 0xFFFFFFFF;  // host byte order (mode 1)
};
// Trims the address; only ASCII letters, digits, '.', '-' and '_' may
// appear; a dotted address (as inet_addr reads one) gives mode 1, anything
// else a host name (mode 2).
AddressCheck CheckDirectAddress(std::u16string_view text);
// inet_addr's reading of a dotted address (1 to 4 parts, decimal, octal
// with a leading 0 or hexadecimal with 0x; the last part fills the rest),
// host byte order; none when the text is not one.
std::optional<uint32_t> ParseDottedIPv4(std::u16string_view text);
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;
inline bool IsValidPort(long long port) { return port >= kMinPort && port <= kMaxPort; }

// ---- Device list ------------------------------------------------------------------------

struct BoxSortKey {
  bool found = false;  // found on the network
  std::u16string name;
};
// A box found on the network sorts before one that is not; among equals
// the names compare without regard to letter case.
bool SortsBefore(const BoxSortKey& a, const BoxSortKey& b);
// Where a new box goes among keys (in list order; none: an item without a
// box): before the first item it does not sort after, else at the end.
size_t InsertPosition(const std::vector<std::optional<BoxSortKey>>& items, const BoxSortKey& key);
// The overlay image of a box's flags (0x01 found, 0x02 stored): 3 found and
// stored, 1 found, 2 stored, 0 neither.
int OverlayIndex(uint32_t flags);

// ---- Texts from outside ---------------------------------------------------------------

// The conflict dialog's information: the language format filled with the
// '|'-separated parts the box sent, by "%s" only; a "%s" without a part is
// empty, parts beyond the format's are ignored, any other conversion stays
// as it is written.
std::u16string FormatConflictInfo(std::u16string_view format, std::u16string_view parts);
// Copies text into a buffer of capacity characters (terminator included),
// cut to fit; what was copied (without the terminator). Nothing for a
// capacity below 1.
size_t CopyToBuffer(std::u16string_view text, char16_t* buffer, int capacity);
// Text without leading and trailing blanks (spaces and tabs).
std::u16string TrimBlanks(std::u16string_view text);

// ---- Information page -----------------------------------------------------------------

constexpr int kInfoRowCount = 51;
// The texts the values need from the program (the language's IP-type
// text, narrow box texts as wide ones).
struct InfoTextSources {
  std::function<std::u16string(uint32_t ipType)> ipTypeText;
  std::function<std::u16string(std::string_view narrow)> widen;
};
// The value of every row of the information page (headings empty, except
// rows 47 and 49, whose heading carries a count).
std::vector<std::u16string> BoxInfoValues(const BoxConfig& config, const InfoTextSources& texts);

}  // namespace ox::boxdlg
