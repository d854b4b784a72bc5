// The values of the IR code database that need no system: set-up codes and
// their texts, device models and their records, the device type keys with
// their flags and default codes, the blob suffixes of the IR boards, and the
// list rules the database applies to what it reads. Texts are UTF-16
// (char16_t), so the rules build and run on every platform; the Windows
// side views them as wchar_t texts (core/util/wide.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace ox {

// An infra-red set-up code: a letter naming the device kind and a number,
// written like "C0123". Copied as a whole.
struct CAVIRCode {
  static constexpr uint16_t kEmptyNumber = 9999;
  static constexpr uint16_t kEmptyKind = 0xFF;

  uint16_t number = kEmptyNumber;
  uint16_t kind = kEmptyKind;  // the numbering of IrDeviceKindName
  char16_t text[10] = {};      // filled by ToString

  // The empty code (kind 0xFF, number 9999, no text).
  CAVIRCode() = default;
  CAVIRCode(uint16_t number, uint16_t kind) : number(number), kind(kind) {}

  // Number in bits 0-15, kind in bits 16-31: 0x00FF270F for the empty code.
  uint32_t Word() const { return static_cast<uint32_t>(number) | static_cast<uint32_t>(kind) << 16; }
  void SetWord(uint32_t word) {
    number = static_cast<uint16_t>(word);
    kind = static_cast<uint16_t>(word >> 16);
  }
  bool IsEmpty() const { return number == kEmptyNumber && kind == kEmptyKind; }
  // Two codes are the same code when number and kind are equal.
  bool SameCode(const CAVIRCode& other) const { return Word() == other.Word(); }

  // Leading blanks are skipped; nothing after them gives the empty code.
  // Otherwise at least five characters: a letter of the code table (either
  // case) and a decimal number right after it (kept in 16 bits; what
  // follows the digits is not read). A failure leaves the code as it was.
  bool Parse(std::u16string_view text);
  // The letter and the number as "%04u" into the code's own text buffer
  // (empty for a kind without a letter, the empty code too); returns it.
  const char16_t* ToString();
};

// The device kind of a code letter (after upper-casing), -1 for none.
int IrCodeKindOfLetter(char16_t letter);
// The letter of a device kind, 0 for none.
char16_t IrCodeLetterOfKind(uint16_t kind);

// One device model of the database.
struct CAVModel {
  std::u16string id;
  std::u16string deviceType;
  std::u16string brand;
  std::u16string name;
  std::u16string picture;
  CAVIRCode code;
  int32_t digits = 0;
  int32_t delay = 0;
  int32_t enter = 0;
  int32_t testCommand = 0;

  // Empties the texts and sets the code word and the four numbers to 0.
  void Clear();
  // Reads a model record, "Name:value" pairs separated by ','; id is the
  // record's key. True when the record is valid: id, brand and name set,
  // a code number other than 9999 and 1 to 4 digits.
  bool Parse(std::u16string_view key, std::u16string_view value);
};

// The models a valid record stands for, appended to models: one per part
// of its name between '|' (empty parts give none), each named by the part,
// with the id "<key>.<part>" and the device type typeKey.
void AppendModelsOfRecord(const CAVModel& record, std::u16string_view typeKey,
                          std::vector<CAVModel>& models);

// The codes of a brand's comma-separated code list appended to codes:
// tokens of 1 to 9 characters that parse, without codes already in the
// array and without the empty code. True when one was added.
bool AppendCodeList(std::u16string_view list, std::vector<CAVIRCode>& codes);
// Several lists appended to codes in their order, as AppendCodeList one
// after the other would (each code once, where it first comes), in time
// linear in the codes: every brand of a device type into one list. True
// when one was added.
bool AppendCodeLists(std::span<const std::u16string_view> lists, std::vector<CAVIRCode>& codes);

// ---- Device type keys (compared ignoring case) ------------------------------

// Bit 16 + k - 1: the type may hang on an input of connector kind k (1
// S-Video, 2 Composite, 3 RF, 4 Component).
inline constexpr uint32_t kDeviceTypeOnSVideo = 1u << 16;
inline constexpr uint32_t kDeviceTypeOnComposite = 1u << 17;
inline constexpr uint32_t kDeviceTypeOnRf = 1u << 18;
inline constexpr uint32_t kDeviceTypeOnComponent = 1u << 19;
// Offered on the device type page.
inline constexpr uint32_t kDeviceTypeOffered = 1u << 0;
// A recorder.
inline constexpr uint32_t kDeviceTypeRecorder = 1u << 3;

// The flags of a device type key; 0 for an unknown key.
uint32_t GetDeviceTypeFlags(std::u16string_view typeKey);
// The flags of the key and the mask.
inline uint32_t DeviceTypeHasFlags(std::u16string_view typeKey, uint32_t mask) {
  return GetDeviceTypeFlags(typeKey) & mask;
}
// The default set-up code of a device type into out (left alone for a key
// without one, which gives false).
bool GetDefaultIrSetupCode(std::u16string_view typeKey, CAVIRCode* out);
// The same for a type key as the box stores it (narrow text): the code's
// word into code (kind in bits 16-31, number in bits 0-15).
bool LookupAvdbDevice(std::string_view typeKey, uint32_t& code);

// ---- IR blobs ---------------------------------------------------------------

// The largest IR code blob the box takes.
inline constexpr uint32_t kMaxIrBlobSize = 456;
// The two letters that name the blobs of an IR board code; null for a
// board without blobs.
const char16_t* IrBlobSuffix(int boardCode);
// "<code text>_<suffix>.bin"; empty when the board has no blobs or the code
// no text.
std::u16string IrBlobName(int boardCode, CAVIRCode code);

// ---- Section key lists ------------------------------------------------------

// Key capacities (in characters of the zero-separated list) of the
// database's sections.
inline constexpr size_t kTypeKeysCapacity = 0xFFFFF;  // "Compatible", "DeviceTypes"
inline constexpr size_t kListKeysCapacity = 0x80000;  // "%s.Codes", "Models.%s"

// How many of the keys, from the first, fit a zero-separated list of
// capacity characters that ends in an empty entry: each key takes its
// length plus one, the end one more. Only whole keys count.
size_t KeysThatFit(const std::vector<std::u16string>& keys, size_t capacity);

}  // namespace ox
