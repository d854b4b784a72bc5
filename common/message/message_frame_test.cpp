/*
 * Checks the message header's bit arithmetic, the frame's buffer handling and the payload cipher
 * without any network. Expected values are written out as whole length/flags words, so a change to
 * a neighbouring bit fails too. The cases go from valid sizes to lengths that disagree with the
 * buffer, and refused operations must leave the message as it was.
 */
#include "common/message/message_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ox {
namespace {

const TeaKey kKey = TeaKeyFromBytes(kDefaultTeaKeyBytes);

TEST(MessageHeader, LengthAndFlagsKeepEachOther) {
  MessageHeader h{};
  h.lengthAndFlags = 0xC0000000u;  // bits 30-31 as a peer gave them
  h.SetPayloadLength(0x1234);
  EXPECT_EQ(h.lengthAndFlags, 0xC0001234u);
  h.SetFlag(MSG_FLAG_ENCRYPTED);
  h.SetFlag(MSG_FLAG_CONTROL);
  EXPECT_EQ(h.PayloadLength(), 0x1234u);
  h.SetPayloadLength(0xFFFFFFFFu);  // only 28 bits of length
  // The two flags made the top digit F, and the cut length fills the other 28 bits.
  EXPECT_EQ(h.lengthAndFlags, 0xFFFFFFFFu);
  // The mask 0x200000FF is reduced to 0x20000000, so the top digit goes from F to D and the low
  // byte stays.
  h.ClearFlag(MSG_FLAG_ENCRYPTED | 0xFF);  // a mask with length bits clears flags only
  EXPECT_EQ(h.lengthAndFlags, 0xDFFFFFFFu);
  h.SetPayloadLength(0);
  EXPECT_EQ(h.Flags(), 0xD0000000u);
}

TEST(MessageFrame, AllocateSizes) {
  MessageFrame f;
  ASSERT_EQ(f.Allocate(32), FrameResult::kOk);
  EXPECT_EQ(f.TotalSize(), 32u);
  const uint8_t* b = f.Buffer();
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x01);
  // Zeros from byte 2 on also show that a 32-byte message has length 0 and no flags.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(static_cast<void*>(f.Header()), static_cast<void*>(f.Buffer()));

  ASSERT_EQ(f.Allocate(40), FrameResult::kOk);
  EXPECT_EQ(f.Header()->lengthAndFlags, 8u);
  // A failed Allocate still frees the old buffer.
  EXPECT_EQ(f.Allocate(31), FrameResult::kInvalidArg);
  EXPECT_EQ(f.Buffer(), nullptr);
  EXPECT_EQ(f.TotalSize(), 0u);
}

TEST(MessageFrame, CopyFromTakesTheLengthFromTheHeader) {
  // Payload 5 bytes, flag bits set, then trailing bytes that must not be taken.
  std::vector<uint8_t> raw(32 + 5 + 7, 0xEE);
  MessageHeader h{};
  h.marker = MSG_MARKER;
  h.code = 103;
  // The word is 0x10000005; masking the flag leaves 5, so the message takes 32 + 5 = 37 of the 44
  // bytes.
  h.lengthAndFlags = MSG_FLAG_CONTROL | 5;
  std::memcpy(raw.data(), &h, 32);
  EXPECT_EQ(MessageTotalSize(raw.data()), 37u);
  EXPECT_EQ(CompleteMessageSize(raw.data(), 36), 0u);
  EXPECT_EQ(CompleteMessageSize(raw.data(), 37), 37u);
  EXPECT_EQ(CompleteMessageSize(raw.data(), 31), 0u);

  MessageFrame f;
  ASSERT_EQ(f.CopyFrom(raw.data()), FrameResult::kOk);
  EXPECT_EQ(f.TotalSize(), 37u);
  EXPECT_EQ(std::memcmp(f.Buffer(), raw.data(), 37), 0);
  EXPECT_EQ(f.Header()->code, 103u);
  EXPECT_EQ(f.CopyFrom(nullptr), FrameResult::kInvalidArg);
}

// The header announces 32 + 1000 bytes in a 48-byte buffer. The size is capped, and the cipher
// refuses before it reaches the payload or sets the flag.
TEST(MessageFrame, LengthRaisedBeyondTheBufferIsNotBelieved) {
  MessageFrame f;
  ASSERT_EQ(f.Allocate(48), FrameResult::kOk);
  f.Header()->SetPayloadLength(1000);
  EXPECT_EQ(f.TotalSize(), 48u);
  EXPECT_EQ(f.Encipher(kKey), PayloadCipherResult::kBadLength);
  EXPECT_FALSE(f.Header()->HasFlag(MSG_FLAG_ENCRYPTED));
}

TEST(PayloadCipher, SixteenBytesAreTwoIndependentBlocks) {
  MessageFrame f;
  ASSERT_EQ(f.Allocate(48), FrameResult::kOk);
  // Or-ing keeps the length 16 set by Allocate: the word becomes 0x50000010, and enciphering adds
  // bit 29 to make 0x70000010.
  f.Header()->lengthAndFlags |= MSG_FLAG_CONTROL | 0x40000000u;
  uint8_t* p = f.Header()->Payload();
  const uint8_t plain[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(p, plain, 16);

  ASSERT_EQ(f.Encipher(kKey), PayloadCipherResult::kDone);
  EXPECT_EQ(f.Header()->lengthAndFlags, 0x70000010u);
  // No chaining: equal plain blocks give equal cipher blocks, each the
  // single-block cipher of the plain text.
  uint8_t block[8];
  std::memcpy(block, plain, 8);
  TeaEncipher(block, 8, kKey);
  EXPECT_EQ(std::memcmp(p, block, 8), 0);
  EXPECT_EQ(std::memcmp(p + 8, block, 8), 0);

  ASSERT_EQ(f.Decipher(kKey), PayloadCipherResult::kDone);
  EXPECT_EQ(std::memcmp(p, plain, 16), 0);
  EXPECT_EQ(f.Header()->lengthAndFlags, 0x50000010u);  // only bit 29 cleared
}

TEST(PayloadCipher, CasesThatChangeNothing) {
  struct Case {
    const char* name;
    uint32_t lengthAndFlags;
    bool encipher;
    PayloadCipherResult result;
  } cases[] = {
      {"encipher empty payload", 0, true, PayloadCipherResult::kUnchanged},
      {"encipher 12 bytes", 12, true, PayloadCipherResult::kBadLength},
      {"decipher without bit 29", 16, false, PayloadCipherResult::kUnchanged},
      {"decipher empty with bit 29", MSG_FLAG_ENCRYPTED, false, PayloadCipherResult::kUnchanged},
      {"decipher 12 bytes with bit 29", MSG_FLAG_ENCRYPTED | 12, false,
       PayloadCipherResult::kBadLength},
  };
  for (const Case& c : cases) {
    MessageFrame f;
    ASSERT_EQ(f.Allocate(48), FrameResult::kOk);
    // Replaces the length but not the buffer, which keeps room for 16 payload bytes. A length of
    // 12 therefore passes the capacity check and fails on the multiple of 8.
    f.Header()->lengthAndFlags = c.lengthAndFlags;
    for (int i = 0; i < 16; ++i) f.Header()->Payload()[i] = uint8_t(i);
    // Taken after the header is set, so the comparison covers the header as well as the payload.
    std::vector<uint8_t> before(f.Buffer(), f.Buffer() + 48);
    auto r = c.encipher ? f.Encipher(kKey) : f.Decipher(kKey);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(std::memcmp(f.Buffer(), before.data(), 48), 0) << c.name;
  }
}

}  // namespace
}  // namespace ox
