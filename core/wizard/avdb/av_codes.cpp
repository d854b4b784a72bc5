/*
 * Turns text from an IR code database into setup codes and device models, and turns codes back
 * into text and blob file names. A code is a kind, written as one letter, plus a number; the
 * parser and the printer share one letter table, so what one writes the other can read. Model
 * records and brand lists both go through the code parser, while the device type functions answer
 * from a second fixed table. Nothing here keeps state between calls: results go into the caller's
 * objects and vectors.
 */
#include "core/wizard/avdb/av_codes.h"

#include <type_traits>
#include <unordered_set>

#include "core/config/config_value.h"
#include "core/util/text_helpers.h"

namespace ox {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

template <class Char>
char16_t UpperAscii(Char c) {
  // The step through the unsigned type stops a negative char from being sign-extended: byte 0xE9
  // becomes 0x00E9, not 0xFFE9.
  char16_t u = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(c));
  return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 32) : u;
}

// Only key is folded to upper case, so known must already be upper case or it can never match.
template <class Char>
bool SameKey(std::basic_string_view<Char> key, std::u16string_view known) {
  if (key.size() != known.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (UpperAscii(key[i]) != known[i]) return false;
  return true;
}

struct CodeLetter {
  char16_t letter;
  uint16_t kind;
};
// Searched in both directions, so each letter and each kind may appear only once; a duplicate
// would break the round trip from text to code and back.
constexpr CodeLetter kCodeLetters[] = {
    {u'C', 1}, {u'R', 11}, {u'S', 3}, {u'V', 4}, {u'Y', 6},
    {u'D', 9}, {u'#', 32}, {u'@', 33}, {u'*', 2},
};

constexpr uint32_t kAllConnectors =
    kDeviceTypeOnSVideo | kDeviceTypeOnComposite | kDeviceTypeOnRf | kDeviceTypeOnComponent;

struct DeviceType {
  std::u16string_view key;  // upper case
  uint32_t flags;
  uint16_t defaultKind;     // 0xFF: no default code
  uint16_t defaultNumber;
};
// The defaults print through the letter table: VCR gives V9999 and ANTENNA gives #0000.
constexpr DeviceType kDeviceTypes[] = {
    {u"ANTENNA", kDeviceTypeOnRf, 32, 0},
    {u"CABLEANT", kDeviceTypeOnRf, 33, 0},
    {u"CABLEBOX", kAllConnectors | kDeviceTypeOffered, 1, 9999},
    {u"SATELLITE", kAllConnectors | kDeviceTypeOffered, 3, 9999},
    {u"VCR", kAllConnectors | kDeviceTypeOffered, 4, 9999},
    {u"PVR", kAllConnectors | kDeviceTypeOffered | kDeviceTypeRecorder, 4, 9999},
    {u"DVDP", kDeviceTypeOnSVideo | kDeviceTypeOnComposite | kDeviceTypeOnComponent | kDeviceTypeOffered,
     6, 9999},
    {u"DVDR", kDeviceTypeOnSVideo | kDeviceTypeOnComposite | kDeviceTypeOnComponent | kDeviceTypeOffered,
     6, 9999},
    {u"CD", kDeviceTypeOnSVideo | kDeviceTypeOnComposite | kDeviceTypeOffered, 9, 9999},
    {u"OTHER", kAllConnectors | kDeviceTypeOffered, 2, 0},
};

template <class Char>
const DeviceType* FindDeviceType(std::basic_string_view<Char> key) {
  for (const DeviceType& t : kDeviceTypes)
    if (SameKey(key, t.key)) return &t;
  return nullptr;
}

}  // namespace

// ---- CAVIRCode --------------------------------------------------------------

int IrCodeKindOfLetter(char16_t letter) {
  char16_t upper = UpperAscii(letter);
  for (const CodeLetter& l : kCodeLetters)
    if (l.letter == upper) return l.kind;
  return -1;
}

char16_t IrCodeLetterOfKind(uint16_t kind) {
  for (const CodeLetter& l : kCodeLetters)
    if (l.kind == kind) return l.letter;
  return 0;
}

// Leading blanks are skipped and blank text yields the empty code with a true result. On false,
// number and kind keep their earlier values.
bool CAVIRCode::Parse(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  if (s.empty()) {
    number = kEmptyNumber;
    kind = kEmptyKind;
    return true;
  }
  // A letter and at least four more characters are required, but only the first of those must be a
  // digit, so "C12ab" reads as number 12.
  if (s.size() < 5 || s[1] < u'0' || s[1] > u'9') return false;
  int letterKind = IrCodeKindOfLetter(s[0]);
  if (letterKind < 0) return false;
  uint16_t value = 0;
  // Reading stops at the first non-digit. The value is cut to 16 bits at each step, so 65536
  // becomes 0.
  for (size_t i = 1; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
    value = static_cast<uint16_t>(value * 10u + (s[i] - u'0'));
  number = value;
  kind = static_cast<uint16_t>(letterKind);
  return true;
}

// The result points into this object's own buffer, so it lasts only as long as the object and is
// overwritten by the next call. A kind without a letter gives an empty string.
const char16_t* CAVIRCode::ToString() {
  for (char16_t& c : text) c = 0;
  char16_t letter = IrCodeLetterOfKind(kind);
  if (!letter) return text;
  // The letter, then at least four digits (at most five for 16 bits).
  char16_t digits[5];
  int n = 0;
  // Digits come out lowest first and are padded with zeros to four: 42 is stored as 2, 4, 0, 0 and
  // reversed below to 0042.
  for (unsigned v = number; v || n < 4; v /= 10) digits[n++] = static_cast<char16_t>(u'0' + v % 10);
  text[0] = letter;
  for (int i = 0; i < n; ++i) text[1 + i] = digits[n - 1 - i];
  return text;
}

// ---- CAVModel ---------------------------------------------------------------

void CAVModel::Clear() {
  id.clear();
  deviceType.clear();
  brand.clear();
  name.clear();
  picture.clear();
  code.SetWord(0);
  digits = delay = enter = testCommand = 0;
}

// Reads "Name:value" pairs separated by commas; unknown names are ignored and a repeated name
// overwrites the earlier value. Since Clear runs first, key and value must not view this model's
// own strings. When the result is false, the fields read so far stay filled.
bool CAVModel::Parse(std::u16string_view key, std::u16string_view value) {
  Clear();
  id = key;
  auto number = [](std::u16string_view text) {
    int v = 0;
    // Unreadable numbers count as 0, which for Digits fails the range check at the end.
    return ParseConfigInt(text, &v) ? v : 0;
  };
  size_t pos = 0;
  for (;;) {
    size_t colon = value.find(u':', pos);
    if (colon == std::u16string_view::npos) break;
    // The comma is sought only after the colon, so a value may contain colons but no commas, and a
    // piece without a colon becomes part of the next pair's name.
    size_t comma = value.find(u',', colon + 1);
    size_t end = comma == std::u16string_view::npos ? value.size() : comma;
    std::u16string_view pairName = value.substr(pos, colon - pos);
    std::u16string_view pairValue = value.substr(colon + 1, end - colon - 1);
    // An empty name or value ends the whole parse, not just this pair, so later pairs are not
    // read.
    if (pairName.empty() || pairValue.empty()) break;
    pairName = Trim(pairName);
    pairValue = Trim(pairValue);
    if (pairName.empty() || pairValue.empty()) break;
    if (EqualsIgnoringAsciiCase(pairName, u"Brand")) {
      brand = pairValue;
    } else if (EqualsIgnoringAsciiCase(pairName, u"Name")) {
      name = pairValue;
    } else if (EqualsIgnoringAsciiCase(pairName, u"Picture")) {
      picture = pairValue;
    } else if (EqualsIgnoringAsciiCase(pairName, u"Code")) {
      code.Parse(pairValue);
    } else if (EqualsIgnoringAsciiCase(pairName, u"Digits")) {
      digits = number(pairValue);
    } else if (EqualsIgnoringAsciiCase(pairName, u"Delay")) {
      delay = number(pairValue);
    } else if (EqualsIgnoringAsciiCase(pairName, u"Enter")) {
      enter = number(pairValue);
    } else if (EqualsIgnoringAsciiCase(pairName, u"TestCmd")) {
      testCommand = number(pairValue);
    }
    if (comma == std::u16string_view::npos) break;
    pos = comma + 1;
  }
  return !id.empty() && !brand.empty() && !name.empty() && code.number != CAVIRCode::kEmptyNumber &&
         digits >= 1 && digits <= 4;
}

// Makes one model for each name between bars: id "7" with name "A|B" gives "7.A" and "7.B", and
// empty pieces are skipped. The record must not be an element of models, because push_back may
// move the elements while names still views the record's string.
void AppendModelsOfRecord(const CAVModel& record, std::u16string_view typeKey,
                          std::vector<CAVModel>& models) {
  CAVModel model = record;
  model.deviceType = typeKey;
  std::u16string_view names = record.name;
  size_t pos = 0;
  while (pos < names.size()) {
    size_t bar = names.find(u'|', pos);
    size_t end = bar == std::u16string_view::npos ? names.size() : bar;
    if (end > pos) {
      model.name = names.substr(pos, end - pos);
      model.id = record.id + u"." + model.name;
      models.push_back(model);
    }
    if (bar == std::u16string_view::npos) break;
    pos = bar + 1;
  }
}

bool AppendCodeLists(std::span<const std::u16string_view> lists, std::vector<CAVIRCode>& codes) {
  // The codes seen so far by their words: a look-up per token instead of a
  // pass over the array.
  std::unordered_set<uint32_t> seen;
  seen.reserve(codes.size() * 2 + 64);
  // Seeding with the codes already present is what makes a second pass over the same list add
  // nothing.
  for (const CAVIRCode& c : codes) seen.insert(c.Word());
  bool added = false;
  for (std::u16string_view list : lists) {
    size_t pos = 0;
    for (;;) {
      size_t comma = list.find(u',', pos);
      size_t end = comma == std::u16string_view::npos ? list.size() : comma;
      std::u16string_view token = list.substr(pos, end - pos);
      // A fresh code for each token, so a failed parse cannot leave an earlier token's values
      // behind. The insert comes last in the condition, so only tokens that passed the other
      // checks are recorded as seen. The limit of nine characters includes blanks.
      CAVIRCode code;
      // A token of blanks parses to the empty code, which is no code to try.
      if (!token.empty() && token.size() <= 9 && code.Parse(token) && !code.IsEmpty() &&
          seen.insert(code.Word()).second) {
        codes.push_back(code);
        added = true;
      }
      if (comma == std::u16string_view::npos) break;
      pos = comma + 1;
    }
  }
  return added;
}

bool AppendCodeList(std::u16string_view list, std::vector<CAVIRCode>& codes) {
  return AppendCodeLists(std::span<const std::u16string_view>(&list, 1), codes);
}

// ---- Device types -----------------------------------------------------------

uint32_t GetDeviceTypeFlags(std::u16string_view typeKey) {
  const DeviceType* t = FindDeviceType(typeKey);
  return t ? t->flags : 0;
}

// On false, out is left untouched.
bool GetDefaultIrSetupCode(std::u16string_view typeKey, CAVIRCode* out) {
  const DeviceType* t = FindDeviceType(typeKey);
  if (!t || !out) return false;
  out->number = t->defaultNumber;
  out->kind = t->defaultKind;
  return true;
}

// Takes a narrow key but searches the same table, handing back the default code packed into one
// word; code is unchanged when the key is unknown.
bool LookupAvdbDevice(std::string_view typeKey, uint32_t& code) {
  const DeviceType* t = FindDeviceType(typeKey);
  if (!t) return false;
  code = CAVIRCode(t->defaultNumber, t->defaultKind).Word();
  return true;
}

// ---- IR blobs ---------------------------------------------------------------

const char16_t* IrBlobSuffix(int boardCode) {
  switch (boardCode) {
    case 1: return u"XA";
    case 2:
    case 5: return u"XB";
    case 3: return u"XC";
    case 4: return u"XD";
    case 10: return u"XE";
    default: return nullptr;
  }
}

// Board code 2 with kind 1 and number 42 gives "C0042_XB.bin". An unknown board code or a kind
// without a letter gives an empty name.
std::u16string IrBlobName(int boardCode, CAVIRCode code) {
  const char16_t* suffix = IrBlobSuffix(boardCode);
  std::u16string text = code.ToString();
  if (!suffix || text.empty()) return {};
  return text + u"_" + suffix + u".bin";
}

// ---- Lists ------------------------------------------------------------------

size_t KeysThatFit(const std::vector<std::u16string>& keys, size_t capacity) {
  if (capacity == 0) return 0;
  size_t used = 1;  // the empty entry at the end
  size_t n = 0;
  for (const std::u16string& key : keys) {
    // Each key costs its length plus one terminator. Keys of 3 and 4 characters bring used from 1
    // to 5 to 10, so a capacity of 10 holds both and 9 only the first. Stopping at the first key
    // that does not fit keeps the result a count of leading keys.
    if (used + key.size() + 1 > capacity) break;
    used += key.size() + 1;
    ++n;
  }
  return n;
}

}  // namespace ox
