// The slot of every operation of the shared filter interfaces: OXDS and
// OXCore are built apart, so the table order is the contract between them.
// A pointer to a virtual member function holds 1 + the slot's byte offset
// in the table (the Itanium C++ ABI that mingw-w64's g++ follows).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "common/media/oxds_interfaces.h"

namespace ox::oxds {
namespace {

// Reads the table slot out of a member pointer by copying its bytes. With 4-byte pointers, a
// method in slot 3 holds 1 + 3 * 4 = 13: the remainder by 4 is 1, and (13 - 1) / 4 gives 3 again.
// With 8-byte pointers the same slot holds 25.
template <class M>
int Slot(M member) {
  // The pointer is a pair of words under this ABI, the function word and an adjustment of the
  // object pointer. A compiler that stores one word stops here instead of giving wrong slots.
  static_assert(sizeof(M) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  EXPECT_EQ(raw[0] % static_cast<ptrdiff_t>(sizeof(void*)), 1) << "not a virtual slot";
  return static_cast<int>((raw[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(OxdsSlotsTest, ReaderControlInterface) {
  // The cast names one signature, so the address stays unambiguous if the platform header also
  // declares a template overload.
  EXPECT_EQ(Slot(static_cast<HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface)), 0);
  // Slots 0 to 2 belong to IUnknown, so an interface's own methods start at 3.
  EXPECT_EQ(Slot(&IKvAsfReader::Open), 3);
  EXPECT_EQ(Slot(&IKvAsfReader::Close), 4);
  EXPECT_EQ(Slot(&IKvAsfReader::CreatePins), 5);
  EXPECT_EQ(Slot(&IKvAsfReader::SetSource), 6);
  EXPECT_EQ(Slot(&IKvAsfReader::GetPacketSize), 7);
  EXPECT_EQ(Slot(&IKvAsfReader::GetMaxBitrate), 8);
  EXPECT_EQ(Slot(&IKvAsfReader::SetFlushOnRun), 9);
  EXPECT_EQ(Slot(&IKvAsfReader::Flush), 10);
  EXPECT_EQ(Slot(&IKvAsfReader::GetStatistics), 11);
  EXPECT_EQ(Slot(&IKvAsfReader::SetBufferTarget), 12);
  EXPECT_EQ(Slot(&IKvAsfReader::SetFillReporting), 13);
  EXPECT_EQ(Slot(&IKvAsfReader::SetLogSink), 14);
  EXPECT_EQ(Slot(&IKvAsfReader::SetRateParameters), 15);
  EXPECT_EQ(Slot(&IKvAsfReader::SetBufferingBypass), 16);
  // The placeholder holds its place in the table; dropping it would move every later method down
  // by one.
  EXPECT_EQ(Slot(&IKvAsfReader::Reserved17), 17);
  EXPECT_EQ(Slot(&IKvAsfReader::QueuePositionRequest), 18);
  EXPECT_EQ(Slot(&IKvAsfReader::GetPosition), 19);
  EXPECT_EQ(Slot(&IKvAsfReader::SetDumpFileName), 20);
  EXPECT_EQ(Slot(&IKvAsfReader::EnableDump), 21);
  EXPECT_EQ(Slot(&IKvAsfReader::GetVideoFormat), 22);
  EXPECT_EQ(Slot(&IKvAsfReader::GetAudioFormat), 23);
  EXPECT_EQ(Slot(&IKvAsfReader::SetKey), 24);
}

TEST(OxdsSlotsTest, CallbacksAndPositionRequest) {
  EXPECT_EQ(Slot(&IKvAsfReaderCallback::OnReaderStatus), 3);
  EXPECT_EQ(Slot(&IKvAsfReaderCallback::OnReaderSignal), 4);
  EXPECT_EQ(Slot(&IKvAsfReaderCallback::OnReaderRequest), 5);
  EXPECT_EQ(Slot(&IAudioPostProcessCallback::OnAudioTime), 3);
  EXPECT_EQ(Slot(&IPositionRequest::GetTime), 3);
  EXPECT_EQ(Slot(&IPositionRequest::Complete), 4);
}

// Both interfaces have a SetRate, but in slots 6 and 3: equal names do not mean equal places.
TEST(OxdsSlotsTest, PostProcessorInterfaces) {
  EXPECT_EQ(Slot(&IVideoPostProcess::SetValue), 3);
  EXPECT_EQ(Slot(&IVideoPostProcess::GetFrameRate), 4);
  EXPECT_EQ(Slot(&IVideoPostProcess::EndFlush), 5);
  EXPECT_EQ(Slot(&IVideoPostProcess::SetRate), 6);
  EXPECT_EQ(Slot(&IVideoPostProcess::SetClockTime), 7);
  EXPECT_EQ(Slot(&IVideoPostProcess::SetSyncEvent), 8);
  EXPECT_EQ(Slot(&IVideoPostProcess::Reserved9), 9);
  EXPECT_EQ(Slot(&IAudioPostProcess::SetRate), 3);
  EXPECT_EQ(Slot(&IAudioPostProcess::SetCallback), 4);
  EXPECT_EQ(Slot(&IAudioPostProcess::SetClockTime), 5);
  EXPECT_EQ(Slot(&IAudioPostProcess::SetSyncEvent), 6);
  EXPECT_EQ(Slot(&IAudioPostProcess::SetGain), 7);
}

// The size alone would not notice fields changing places. With 4-byte fields, the fifth starts at
// 16 and the ninth at 32.
TEST(OxdsSlotsTest, RecordLayouts) {
  EXPECT_EQ(offsetof(ReaderStatistics, keyFrameIntervalMs), 0u);
  EXPECT_EQ(offsetof(ReaderStatistics, maxBitrate), 8u);
  EXPECT_EQ(offsetof(ReaderStatistics, bufferedMs), 16u);
  EXPECT_EQ(offsetof(ReaderStatistics, positionMsLow), 32u);
  EXPECT_EQ(sizeof(ReaderStatistics), 40u);
}

}  // namespace
}  // namespace ox::oxds
