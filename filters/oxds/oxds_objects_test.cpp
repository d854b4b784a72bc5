// The decoder objects through IMediaObject and the reader's control
// interface, without a graph.
#include <windows.h>
#include <dshow.h>
#include <dmo.h>
#include <dvdmedia.h>
#include <gtest/gtest.h>
#include <mediaerr.h>
#include <mmreg.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/log/debug_log.h"
#include "common/log/testing/text_log.h"
#include "filters/h264/bgra.h"
#include "filters/oxds/oxds_test_util.h"
#include "framework/dshow/dshow_base.h"
#include "tests/support/test_support.h"

namespace ox::oxds::test {
namespace {

std::string Media(const std::string& name) { return ox::test::DataPath("oxds/" + name); }

// An IMediaBuffer over our own bytes.
class CBuffer final : public ComObject<CBuffer, IMediaBuffer> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CBuffer, IMediaBuffer>(IID_IMediaBuffer)};
  // An output buffer: max bytes of room and a current length of 0, since only bytes_ is sized here
  // and length_ keeps its default.
  explicit CBuffer(size_t max) : bytes_(max) {}
  // An input buffer: a copy of data that starts full, so room and current length are equal.
  CBuffer(const std::string& data) : bytes_(data.begin(), data.end()), length_(data.size()) {}
  HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
    // The vector never grows through the interface, so a decoder that claims more than
    // GetMaxLength reported gets an error here instead of a length past the storage.
    if (length > bytes_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max) override {
    *max = static_cast<DWORD>(bytes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) override {
    // Either pointer may be null when the caller wants just one of the two values. The data
    // pointer always names the start of the storage, so a writer that appends has to add the
    // current length itself.
    if (data) *data = bytes_.data();
    if (length) *length = static_cast<DWORD>(length_);
    return S_OK;
  }
  // Public so that tests can preset the length, fill the storage with a pattern and inspect it.
  // Resizing the vector invalidates pointers handed out by GetBufferAndLength, so do it only once
  // the decoder is done with the buffer.
  std::vector<BYTE> bytes_;
  size_t length_ = 0;
};

// Builds a video type whose format block belongs to the caller; wrapping the result in Type frees
// it. An empty target is the default, and a negative height describes a top-down picture.
DMO_MEDIA_TYPE VideoType(const GUID& subtype, LONG width, LONG height, RECT target = {}) {
  DMO_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = FORMAT_VideoInfo;
  // DMO_MEDIA_TYPE and AM_MEDIA_TYPE have the same layout, which is what lets the DirectShow
  // helpers allocate and free the format block through this cast.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
      dshow::AllocFormat(*reinterpret_cast<AM_MEDIA_TYPE*>(&mt), sizeof(VIDEOINFOHEADER)));
  vih->rcTarget = target;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  // A subtype GUID made from a FOURCC carries that code in its first 32 bits, so the header and
  // the subtype cannot disagree.
  vih->bmiHeader.biCompression = subtype.Data1;
  return mt;
}

// Builds a 16-bit PCM-shaped WAVEFORMATEX around a compressed subtype; as with VideoType, the
// caller owns the format block.
DMO_MEDIA_TYPE AudioType(const GUID& subtype, WORD channels, DWORD rate) {
  DMO_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(
      dshow::AllocFormat(*reinterpret_cast<AM_MEDIA_TYPE*>(&mt), sizeof(WAVEFORMATEX)));
  // Wave subtypes carry the format tag in the low 16 bits of Data1, hence the narrowing cast.
  wf->wFormatTag = static_cast<WORD>(subtype.Data1);
  wf->nChannels = channels;
  wf->nSamplesPerSec = rate;
  // Two bytes per sample and channel: 2 channels give 4. A channel count of 0 passes through as 0,
  // which lets a test offer an invalid type.
  wf->nBlockAlign = channels * 2;
  wf->wBitsPerSample = 16;
  return mt;
}

void FreeDmoType(DMO_MEDIA_TYPE* mt) { dshow::FreeMediaType(*reinterpret_cast<AM_MEDIA_TYPE*>(mt)); }

// Owns the format block of the type it is given and frees it at the end of the scope, so a failing
// ASSERT that leaves the test early does not leak it.
struct Type {
  DMO_MEDIA_TYPE mt;
  explicit Type(DMO_MEDIA_TYPE m) : mt(m) {}
  ~Type() { FreeDmoType(&mt); }
  // Overloaded so that &in yields the DMO_MEDIA_TYPE pointer the interface methods expect. It does
  // not give the address of the Type object itself.
  const DMO_MEDIA_TYPE* operator&() const { return &mt; }
};

// Access units of an H.264 byte stream: parameter sets go with the slice
// that follows them.
std::vector<std::string> AccessUnits(const std::string& s) {
  std::vector<size_t> starts;
  // The bound leaves at least one byte after the three-byte start code, so the NAL header read
  // below exists. A zero just before the code makes it a four-byte one: for 00 00 00 01 67 the
  // match is at i = 1 and the recorded start is 0.
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
  std::vector<std::string> units;
  std::string pending;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    std::string nal = s.substr(starts[k], end - starts[k]);
    // The first 01 byte in the piece ends its start code, whether that has three or four bytes,
    // and the NAL header follows it. A header of 67 gives type 7, a parameter set; 65 gives type
    // 5.
    size_t header = nal.find('\x01') + 1;
    int type = nal[header] & 0x1F;
    pending += nal;
    // Types 1 and 5 are slices and close the unit. This relies on one slice per picture: a picture
    // of several slices would be cut into several units. Non-slice data after the last slice is
    // not returned.
    if (type == 1 || type == 5) {
      units.push_back(pending);
      pending.clear();
    }
  }
  return units;
}

// A decoder object with the input type set and its first output type taken.
ComPtr<IMediaObject> NegotiatedDecoder(const CLSID& clsid, const Type& in) {
  ComPtr<IMediaObject> dmo = Create<IMediaObject>(clsid, IID_IMediaObject);
  if (!dmo) return {};
  if (dmo->SetInputType(0, &in, 0) != S_OK) return {};
  DMO_MEDIA_TYPE out{};
  if (dmo->GetOutputType(0, 0, &out) != S_OK) return {};
  // The result is kept rather than returned at once, because the format block from GetOutputType
  // has to be freed whether or not the type was accepted.
  HRESULT hr = dmo->SetOutputType(0, &out, 0);
  FreeDmoType(&out);
  return hr == S_OK ? dmo : ComPtr<IMediaObject>();
}

// The defaults match the size of the pictures in video.h264. The first output type offered is
// YV12, at 3/2 bytes per pixel.
ComPtr<IMediaObject> H264Decoder(LONG width = 320, LONG height = 240) {
  Type in(VideoType(MEDIASUBTYPE_h264, width, height));
  return NegotiatedDecoder(CLSID_H264DecoderDMO, in);
}

TEST(H264ObjectTest, TypeNegotiation) {
  ComPtr<IMediaObject> dmo = Create<IMediaObject>(CLSID_H264DecoderDMO, IID_IMediaObject);
  ASSERT_TRUE(dmo);
  DMO_MEDIA_TYPE mt{};
  // Output types are derived from the input type, so none can be listed yet. On the input side the
  // object lists no types of its own and only judges those offered to SetInputType.
  EXPECT_EQ(dmo->GetOutputType(0, 0, &mt), DMO_E_TYPE_NOT_SET);
  EXPECT_EQ(dmo->GetInputType(0, 0, &mt), DMO_E_NO_MORE_ITEMS);
  EXPECT_EQ(dmo->GetInputType(1, 0, &mt), DMO_E_INVALIDSTREAMINDEX);
  DWORD flags = 0;
  EXPECT_EQ(dmo->GetOutputStreamInfo(0, &flags), S_OK);
  // 7 is whole samples (1), one sample per buffer (2) and fixed sample size (4).
  EXPECT_EQ(flags, 7u);
  // Sizes past the core's 1024x768 and top-down pictures are refused.
  struct Refused {
    // The first two rows are one past each limit. 4096x16 has a small area, so it shows that each
    // side is bounded and not just the product.
    LONG w, h;
  } refused[] = {{1025, 768}, {1024, 769}, {320, -240}, {0, 240}, {4096, 16}};
  for (const Refused& r : refused) {
    Type t(VideoType(MEDIASUBTYPE_h264, r.w, r.h));
    EXPECT_EQ(dmo->SetInputType(0, &t, 0), DMO_E_TYPE_NOT_ACCEPTED) << r.w << "x" << r.h;
  }
  Type wrong(VideoType(MEDIASUBTYPE_YV12, 352, 240));
  EXPECT_EQ(dmo->SetInputType(0, &wrong, 0), DMO_E_TYPE_NOT_ACCEPTED);
  // Exactly the largest size, so the limits themselves are inclusive. The earlier refusals left no
  // input type behind, or this one could not be set.
  Type in(VideoType(MEDIASUBTYPE_h264, 1024, 768));
  EXPECT_EQ(dmo->SetInputType(0, &in, 0), S_OK);
  Type other(VideoType(MEDIASUBTYPE_h264, 352, 240));
  EXPECT_EQ(dmo->SetInputType(0, &other, 0), DMO_E_TYPE_NOT_ACCEPTED);  // only the same type now
  EXPECT_EQ(dmo->SetInputType(0, &in, 0), S_OK);
  // Indexes 0 to 2 are YV12, YUY2 and RGB32, so 3 is the first one past the end. A null type
  // pointer in the next call merely asks whether an index exists.
  EXPECT_EQ(dmo->GetOutputType(0, 3, &mt), DMO_E_NO_MORE_ITEMS);
  EXPECT_EQ(dmo->GetOutputType(0, 1, nullptr), S_OK);
  ASSERT_EQ(dmo->GetOutputType(0, 1, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
  EXPECT_EQ(mt.lSampleSize, 1024u * 768 * 2);
  FreeDmoType(&mt);
  // RGB32 last, bottom-up, for the plain Video Renderer.
  ASSERT_EQ(dmo->GetOutputType(0, 2, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(mt.lSampleSize, 1024u * 768 * 4);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_GT(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biHeight, 0);
  FreeDmoType(&mt);

  // A second object, because the first is now bound to 1024x768 and the table below needs a
  // 352x240 input.
  ComPtr<IMediaObject> small = Create<IMediaObject>(CLSID_H264DecoderDMO, IID_IMediaObject);
  Type in240(VideoType(MEDIASUBTYPE_h264, 352, 240));
  ASSERT_EQ(small->SetInputType(0, &in240, 0), S_OK);
  struct Out {
    LONG w, h;
    RECT target;
    // Unsigned because the error codes have the top bit set and would be a narrowing conversion to
    // HRESULT inside braces; the cast happens at the comparison.
    unsigned long expected;
  } outs[] = {
      {352, 288, {}, DMO_E_TYPE_NOT_ACCEPTED},              // 352 x 288 against 352 x 240
      {352, 240, {}, S_OK},                                 // empty target, same size
      {384, 240, {0, 0, 352, 240}, S_OK},                   // a wider stride
      {240, 352, {}, DMO_E_TYPE_NOT_ACCEPTED},              // same area, other sides
      {320, 240, {0, 0, 352, 240}, DMO_E_TYPE_NOT_ACCEPTED},  // rows narrower than the picture
      {704, 120, {}, DMO_E_TYPE_NOT_ACCEPTED},              // same area again
  };
  for (const Out& o : outs) {
    // The header width acts as the row stride and the target as the picture: 384 with a target of
    // 352 passes, while 320 with that target does not. 704x120 has the same 84480 pixels as
    // 352x240, so comparing areas would wrongly accept it. Test-only calls set nothing, so the
    // rows do not affect each other.
    Type t(VideoType(MEDIASUBTYPE_YV12, o.w, o.h, o.target));
    EXPECT_EQ(small->SetOutputType(0, &t, DMO_SET_TYPEF_TEST_ONLY), static_cast<HRESULT>(o.expected)) << o.w << "x" << o.h;
  }
}

TEST(H264ObjectTest, DecodesAndGuardsTheOutputBuffer) {
  std::vector<std::string> units = AccessUnits(ReadAll(Media("video.h264")));
  ASSERT_GE(units.size(), 3u);
  ComPtr<IMediaObject> dmo = H264Decoder();
  ASSERT_TRUE(dmo);
  // YV12 holds a full luma plane and two quarter-size chroma planes: 320 * 240 * 3 / 2 = 115200
  // bytes.
  const DWORD need = 320 * 240 * 3 / 2;
  // Not a sync point after a flush: dropped.
  ComPtr<CBuffer> p1 = make_com<CBuffer>(units[1]);
  EXPECT_EQ(dmo->ProcessInput(0, p1.Get(), DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_FALSE);
  ComPtr<CBuffer> key = make_com<CBuffer>(units[0]);
  EXPECT_EQ(dmo->ProcessInput(0, key.Get(), DMO_INPUT_DATA_BUFFERF_SYNCPOINT, 0, 0), E_FAIL);  // no time
  // The same buffer is accepted once it has a time, so the failed call neither consumed the input
  // nor ended the wait for a sync point.
  EXPECT_EQ(dmo->ProcessInput(0, key.Get(),
                              DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME, 1234, 0),
            S_OK);
  // One picture is held at a time. Until ProcessOutput takes it, or Flush drops it, further input
  // is turned away.
  EXPECT_EQ(dmo->ProcessInput(0, key.Get(),
                              DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME, 0, 0),
            DMO_E_NOTACCEPTING);
  DWORD status = 0;
  // A buffer one byte short is refused and the picture stays.
  ComPtr<CBuffer> shortBuffer = make_com<CBuffer>(need - 1);
  DMO_OUTPUT_DATA_BUFFER out{shortBuffer.Get()};
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &out, &status), E_INVALIDARG);
  EXPECT_EQ(shortBuffer->length_, 0u);
  // A buffer that holds it, after some bytes already there.
  ComPtr<CBuffer> big = make_com<CBuffer>(need + 100);
  // The decoder appends after the current length, so the room that counts is capacity minus
  // length: here 115300 - 100, which is exactly enough.
  big->length_ = 100;
  out = DMO_OUTPUT_DATA_BUFFER{big.Get()};
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &out, &status), S_OK);
  EXPECT_EQ(big->length_, need + 100u);
  // The time of the key picture shows that the refused short buffer did not lose it.
  EXPECT_EQ(out.rtTimestamp, 1234);
  EXPECT_EQ(out.dwStatus, DWORD(DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT | DMO_OUTPUT_DATA_BUFFERF_TIME));
  // Without a buffer (discarding) nothing is written anywhere and the next
  // picture is accepted.
  ComPtr<CBuffer> next = make_com<CBuffer>(units[1]);
  EXPECT_EQ(dmo->ProcessInput(0, next.Get(), DMO_INPUT_DATA_BUFFERF_TIME, 5678, 0), S_OK);
  DMO_OUTPUT_DATA_BUFFER none{};
  EXPECT_EQ(dmo->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &none, &status), S_OK);
  // Nothing is pending any more, yet the answer is E_POINTER and not S_FALSE: a missing buffer
  // without the discard flag is an error either way.
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &none, &status), E_POINTER);
  ComPtr<CBuffer> third = make_com<CBuffer>(units[2]);
  EXPECT_EQ(dmo->ProcessInput(0, third.Get(), DMO_INPUT_DATA_BUFFERF_TIME, 9999, 0), S_OK);
  // Drops the third picture, which was accepted but never taken. The full buffer in out has no
  // room left, so S_FALSE also shows that having nothing to deliver is answered before the room is
  // checked.
  EXPECT_EQ(dmo->Flush(), S_OK);
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &out, &status), S_FALSE);
}

// The same picture as YV12 and as RGB32 (bottom-up): each RGB32 row is the
// plain conversion of the YV12 row it shows, from the last row back.
TEST(H264ObjectTest, Rgb32PicturesAreTheYv12PictureConverted) {
  std::vector<std::string> units = AccessUnits(ReadAll(Media("video.h264")));
  ASSERT_GE(units.size(), 3u);
  constexpr LONG kW = 320, kH = 240;
  // Pictures 0..2 in each format (a key picture and two predicted ones).
  auto decode = [&](DWORD typeIndex) {
    std::vector<std::vector<BYTE>> pictures;
    Type in(VideoType(MEDIASUBTYPE_h264, kW, kH));
    ComPtr<IMediaObject> dmo = Create<IMediaObject>(CLSID_H264DecoderDMO, IID_IMediaObject);
    DMO_MEDIA_TYPE out{};
    if (!dmo || dmo->SetInputType(0, &in, 0) != S_OK || dmo->GetOutputType(0, typeIndex, &out) != S_OK)
      return pictures;
    const HRESULT set = dmo->SetOutputType(0, &out, 0);
    FreeDmoType(&out);
    if (set != S_OK) return pictures;
    for (size_t i = 0; i < 3; ++i) {
      ComPtr<CBuffer> unit = make_com<CBuffer>(units[i]);
      // Only the first unit is a sync point. The predicted ones need the pictures before them, so
      // all three go through one decoder in order, 400000 units of 100 ns (40 ms) apart.
      const DWORD flags = DMO_INPUT_DATA_BUFFERF_TIME | (i == 0 ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0);
      if (dmo->ProcessInput(0, unit.Get(), flags, static_cast<REFERENCE_TIME>(i) * 400000, 0) != S_OK) break;
      // Sized for RGB32, the larger of the two formats, so that one size serves both runs.
      ComPtr<CBuffer> picture = make_com<CBuffer>(kW * kH * 4);
      DMO_OUTPUT_DATA_BUFFER buffer{picture.Get()};
      DWORD status = 0;
      if (dmo->ProcessOutput(0, 1, &buffer, &status) != S_OK) break;
      // Cut down to what was delivered, so the size checks below measure the decoder's output and
      // not the room offered.
      picture->bytes_.resize(picture->length_);
      pictures.push_back(picture->bytes_);
    }
    return pictures;
  };
  const auto yv12 = decode(0), bottomUp = decode(2);
  ASSERT_EQ(yv12.size(), 3u);
  ASSERT_EQ(bottomUp.size(), 3u);
  std::vector<uint8_t> row(kW * 4);
  for (size_t n = 0; n < 3; ++n) {
    ASSERT_EQ(yv12[n].size(), size_t(kW * kH * 3 / 2));
    ASSERT_EQ(bottomUp[n].size(), size_t(kW * kH * 4));
    // For 320x240 the Cr plane starts at 76800 and the Cb plane 19200 bytes later, at 96000.
    // Swapping the two would exchange red and blue differences.
    const uint8_t* cr = yv12[n].data() + kW * kH;  // YV12: Cr, then Cb
    const uint8_t* cb = cr + kW * kH / 4;
    int wrongBottom = 0;
    for (int r = 0; r < kH; ++r) {
      // Two luma rows share one chroma row, so r / 2 must be rounded down before the
      // multiplication: row 5 uses chroma row 2, at offset 320.
      h264::BgraRowReference(yv12[n].data() + r * kW, cb + (r / 2) * (kW / 2), cr + (r / 2) * (kW / 2), kW,
                             row.data());
      // Row 0 of the YV12 picture is the last RGB32 row, at offset 239 * 1280 = 305920. Mismatches
      // are counted so that a broken picture gives one failure and not up to 240.
      wrongBottom += !std::equal(row.begin(), row.end(), bottomUp[n].begin() + (kH - 1 - r) * kW * 4);
    }
    EXPECT_EQ(wrongBottom, 0) << "picture " << n;
  }
}

TEST(H264ObjectTest, AStreamLargerThanItsTypeIsRefused) {
  // The stream is 320x240; a type of 160x120 sizes buffers too small for it.
  std::vector<std::string> units = AccessUnits(ReadAll(Media("video.h264")));
  ASSERT_FALSE(units.empty());
  // The smaller type is accepted by itself; the conflict shows only when the stream's own data
  // arrives.
  ComPtr<IMediaObject> dmo = H264Decoder(160, 120);
  ASSERT_TRUE(dmo);
  ComPtr<CBuffer> key = make_com<CBuffer>(units[0]);
  // The answer is S_FALSE, as for a dropped unit, and not an error code.
  EXPECT_EQ(dmo->ProcessInput(0, key.Get(),
                              DMO_INPUT_DATA_BUFFERF_SYNCPOINT | DMO_INPUT_DATA_BUFFERF_TIME, 0, 0),
            S_FALSE);
}

// ---------------------------------------------------------------------------
std::vector<std::string> Adts(const std::string& bytes) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 7 <= bytes.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    // The 13-bit length spans three bytes and includes the header. Bytes 80 2E 7F give 0 + (46 <<
    // 3) + 3 = 371.
    size_t len = ((p[3] & 3u) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A length below the 7-byte header is invalid, and 0 would keep the loop in place forever. A
    // frame cut off by the end of the data is left out.
    if (len < 7 || at + len > bytes.size()) break;
    frames.push_back(bytes.substr(at, len));
    at += len;
  }
  return frames;
}

ComPtr<IMediaObject> AacDecoder() {
  Type in(AudioType(MEDIASUBTYPE_BoxAac, 2, 48000));
  return NegotiatedDecoder(CLSID_AACDecoderDMO, in);
}

TEST(AacObjectTest, OutputTypeAndSizes) {
  ComPtr<IMediaObject> dmo = AacDecoder();
  ASSERT_TRUE(dmo);
  DMO_MEDIA_TYPE out{};
  ASSERT_EQ(dmo->GetOutputCurrentType(0, &out), S_OK);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(out.pbFormat);
  // Two channels of 16 bits make 4 bytes per sample frame. At 48000 Hz that is 192000 bytes per
  // second, and the 1024 samples of one AAC frame fill 4096 bytes.
  EXPECT_EQ(wf->nBlockAlign, 4);
  EXPECT_EQ(wf->nAvgBytesPerSec, 192000u);
  EXPECT_EQ(out.lSampleSize, 4096u);
  FreeDmoType(&out);
  DWORD size = 0, align = 0;
  ASSERT_EQ(dmo->GetOutputSizeInfo(0, &size, &align), S_OK);
  // One output buffer carries all the frames of one input buffer.
  EXPECT_GE(size, 16384u);
  // Despite its name this type has zero channels. It goes to a fresh object, so the refusal cannot
  // come from an input type set earlier.
  Type mono(AudioType(MEDIASUBTYPE_BoxAac, 0, 48000));
  ComPtr<IMediaObject> fresh = Create<IMediaObject>(CLSID_AACDecoderDMO, IID_IMediaObject);
  EXPECT_EQ(fresh->SetInputType(0, &mono, 0), DMO_E_TYPE_NOT_ACCEPTED);
}

TEST(AacObjectTest, FramesOfOneBufferComeOutTogetherWithoutOverrun) {
  std::vector<std::string> frames = Adts(ReadAll(Media("tone.aac")));
  ASSERT_GE(frames.size(), 12u);
  ComPtr<IMediaObject> dmo = AacDecoder();
  ASSERT_TRUE(dmo);
  DWORD status = 0;
  struct Case {
    int frames;
    bool corruptLast;
    // Each decoded frame gives 4096 bytes, and one output carries at most 16384, four frames. Five
    // frames therefore need two outputs: 16384 and 4096.
    std::vector<DWORD> outputs;  // byte counts of the output buffers
  } cases[] = {
      {1, false, {4096}},
      {2, false, {8192}},
      // The last frame fails: what decoded before it is delivered.
      {3, true, {8192}},
      // More frames than one staging buffer: nothing is lost, nothing overrun.
      {5, false, {16384, 4096}},
  };
  // Shared by all cases, so the decoder sees consecutive frames from one case to the next: the
  // cases start at 10, 11, 13 and 16.
  int at = 10;  // past the encoder's first frames
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames");
    std::string data;
    for (int i = 0; i < c.frames; ++i) data += frames[at + i];
    at += c.frames;
    if (c.corruptLast) {
      // The index has already moved on, so the last frame of this case is at - 1. Its first 7
      // bytes, the ADTS header, stay intact: the frame is still found by its length and fails only
      // on its payload.
      size_t last = data.size() - frames[at - 1].size();
      for (size_t i = last + 7; i < data.size(); ++i) data[i] = static_cast<char>(0xFF);
    }
    ComPtr<CBuffer> in = make_com<CBuffer>(data);
    ASSERT_EQ(dmo->ProcessInput(0, in.Get(), DMO_INPUT_DATA_BUFFERF_TIME, 100000, 0), S_OK);
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      // The 64 extra bytes are real storage, so a write past the expected output changes the
      // pattern and is reported instead of corrupting the heap.
      ComPtr<CBuffer> out = make_com<CBuffer>(c.outputs[k] + 64);
      // Guard bytes past what is delivered stay untouched.
      std::memset(out->bytes_.data(), 0xA5, out->bytes_.size());
      DMO_OUTPUT_DATA_BUFFER b{out.Get()};
      ASSERT_EQ(dmo->ProcessOutput(0, 1, &b, &status), S_OK);
      EXPECT_EQ(out->length_, c.outputs[k]);
      for (size_t i = c.outputs[k]; i < out->bytes_.size(); ++i)
        ASSERT_EQ(out->bytes_[i], 0xA5) << "written past the output at " << i;
      // Later outputs are timed by the samples before them: 16384 / 4 = 4096 samples are 853333
      // units of 100 ns, so the second output starts at 953333.
      EXPECT_EQ(b.rtTimestamp, 100000 + static_cast<REFERENCE_TIME>(k) * 16384 / 4 * 10000000 / 48000);
      // The incomplete flag tells the caller to ask again before sending more input; it is set on
      // every output except the last.
      EXPECT_EQ((b.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0, k + 1 < c.outputs.size());
    }
    // All the expected outputs have been taken, so S_FALSE proves that no extra data is left to
    // leak into the next case.
    DMO_OUTPUT_DATA_BUFFER none{};
    EXPECT_EQ(dmo->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &none, &status),
              S_FALSE);
  }
  // An output buffer too small for what is pending is refused.
  ComPtr<CBuffer> in = make_com<CBuffer>(frames[at] + frames[at + 1]);
  ASSERT_EQ(dmo->ProcessInput(0, in.Get(), DMO_INPUT_DATA_BUFFERF_TIME, 0, 0), S_OK);
  // Room for one frame while two, 8192 bytes, are pending. The output is not split to fit: the
  // call fails and the length stays 0.
  ComPtr<CBuffer> small = make_com<CBuffer>(4096);
  DMO_OUTPUT_DATA_BUFFER b{small.Get()};
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &b, &status), E_INVALIDARG);
  EXPECT_EQ(small->length_, 0u);
  // Discarding without a buffer touches nothing.
  DMO_OUTPUT_DATA_BUFFER none{};
  // S_OK here means there was still something to discard, so the refused call kept the pending
  // output. The S_FALSE that follows shows it is now gone.
  EXPECT_EQ(dmo->ProcessOutput(DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER, 1, &none, &status), S_OK);
  EXPECT_EQ(dmo->ProcessOutput(0, 1, &b, &status), S_FALSE);
}

// ---------------------------------------------------------------------------
TEST(ReaderControlTest, KeyLengthsAndStateAnswers) {
  ComPtr<IKvAsfReader> reader = Create<IKvAsfReader>(CLSID_AsfReaderFilter, IID_IKvAsfReader);
  ASSERT_TRUE(reader);
  BYTE key[32] = {1, 2, 3};
  EXPECT_EQ(reader->SetKey(key, 16), S_OK);
  // A null key is accepted only with length 0; together with a length of 16 it is a pointer error,
  // checked below.
  EXPECT_EQ(reader->SetKey(nullptr, 0), S_OK);
  // A longer key would overrun the 16-byte field; other lengths are no key.
  EXPECT_EQ(reader->SetKey(key, 32), E_INVALIDARG);
  EXPECT_EQ(reader->SetKey(key, 8), E_INVALIDARG);
  EXPECT_EQ(reader->SetKey(nullptr, 16), E_POINTER);
  ReaderStatistics stats;
  // A known pattern, so that the check after S_FALSE can tell an untouched structure from one that
  // was cleared.
  std::memset(&stats, 0x5A, sizeof(stats));
  EXPECT_EQ(reader->GetStatistics(&stats), S_FALSE);
  EXPECT_EQ(stats.packetsDemuxed, 0x5A5A5A5Au);
  BITMAPINFOHEADER bih;
  WAVEFORMATEX wf;
  // The formats come from the stream header, so there is nothing to report before a source has
  // been opened.
  EXPECT_EQ(reader->GetVideoFormat(&bih), E_FAIL);
  EXPECT_EQ(reader->GetAudioFormat(&wf), E_FAIL);
  EXPECT_EQ(reader->SetBufferTarget(3000), E_FAIL);
  EXPECT_EQ(reader->GetPosition(nullptr), E_INVALIDARG);
  EXPECT_EQ(reader->EnableDump(1), static_cast<HRESULT>(0xD931000A));
  // No source: no header.
  BOOL v = TRUE, a = TRUE;
  EXPECT_EQ(reader->CreatePins(&v, &a), E_FAIL);
}

TEST(ReaderControlTest, CreatePinsAndReopenWithoutHeader) {
  std::string file = ReadAll(Media("av.asf"));
  ComPtr<IKvAsfReader> reader = Create<IKvAsfReader>(CLSID_AsfReaderFilter, IID_IKvAsfReader);
  ASSERT_TRUE(reader);
  ComPtr<CReaderCallback> callback = make_com<CReaderCallback>();
  ComPtr<CByteStream> source = make_com<CByteStream>(file);
  ASSERT_EQ(reader->SetSource(source.Get(), callback.Get()), S_OK);
  ASSERT_EQ(reader->Open(nullptr, nullptr), S_OK);
  // Preset to FALSE, so the TRUE values below have to come from CreatePins. The call needs a
  // header, which means SetSource and Open come first.
  BOOL v = FALSE, a = FALSE;
  ASSERT_EQ(reader->CreatePins(&v, &a), S_OK);
  EXPECT_TRUE(v);
  EXPECT_TRUE(a);
  UINT32 packet = 0;
  EXPECT_EQ(reader->GetPacketSize(&packet), S_OK);
  EXPECT_EQ(packet, 3200u);
  BITMAPINFOHEADER bih{};
  ASSERT_EQ(reader->GetVideoFormat(&bih), S_OK);
  EXPECT_EQ(bih.biWidth, 320);
  EXPECT_EQ(bih.biHeight, 240);
  EXPECT_EQ(bih.biCompression, MEDIASUBTYPE_h264.Data1);
  WAVEFORMATEX wf{};
  ASSERT_EQ(reader->GetAudioFormat(&wf), S_OK);
  EXPECT_EQ(wf.wFormatTag, 0x706D);
  EXPECT_EQ(wf.nChannels, 2);
  // Pins in order: V_Out, A_Out.
  ComPtr<IBaseFilter> filter;
  // The control interface and the filter are one object, so the pins created above are visible
  // through this interface.
  ASSERT_EQ(reader.QueryTo(IID_IBaseFilter, &filter), S_OK);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
  // Next hands over a reference for each pin, released by hand further down.
  IPin* got[2] = {};
  ULONG n = 0;
  ASSERT_EQ(pins->Next(2, got, &n), S_OK);
  PIN_INFO info{};
  got[0]->QueryPinInfo(&info);
  EXPECT_STREQ(info.achName, L"V_Out");
  // QueryPinInfo adds a reference to the filter in the structure. It has to be released before
  // info is reused, or the filter would never be destroyed.
  info.pFilter->Release();
  got[1]->QueryPinInfo(&info);
  EXPECT_STREQ(info.achName, L"A_Out");
  info.pFilter->Release();
  // Media types: position 1 repeats 0, 2 ends.
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(got[0]->EnumMediaTypes(types.Put()), S_OK);
  AM_MEDIA_TYPE* mts[3] = {};
  ULONG fetched = 0;
  // Asks for one more than exists: two types come back, and S_FALSE reports the short count.
  EXPECT_EQ(types->Next(3, mts, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_TRUE(dshow::MediaTypesEqual(*mts[0], *mts[1]));
  // 48 bytes of VIDEOINFOHEADER precede its bitmap header. biSize covers the bitmap header and the
  // parameter sets stored behind it, so the sum is the whole block.
  EXPECT_EQ(mts[0]->cbFormat, bih.biSize + 48);  // header, bitmap header, parameter sets
  for (ULONG i = 0; i < fetched; ++i) dshow::DeleteMediaType(mts[i]);
  got[0]->Release();
  got[1]->Release();

  // The data goes on without a header: the saved header objects describe it.
  ComPtr<CByteStream> rest = make_com<CByteStream>(std::string(file.begin() + file.size() / 2, file.end()));
  ASSERT_EQ(reader->SetSource(rest.Get(), callback.Get()), S_OK);
  EXPECT_EQ(reader->Open(nullptr, nullptr), S_OK);

  // A fresh reader without pins cannot do that.
  ComPtr<IKvAsfReader> fresh = Create<IKvAsfReader>(CLSID_AsfReaderFilter, IID_IKvAsfReader);
  ComPtr<CByteStream> rest2 = make_com<CByteStream>(std::string(file.begin() + file.size() / 2, file.end()));
  ASSERT_EQ(fresh->SetSource(rest2.Get(), callback.Get()), S_OK);
  EXPECT_EQ(fresh->Open(nullptr, nullptr), E_FAIL);
  EXPECT_EQ(reader->Close(), S_OK);
}

// The log is held while set and given back when replaced; the stream key
// never reaches it.
TEST(ReaderControlTest, LogSinkIsHeldAndTheKeyNeverLogged) {
  ComPtr<ox::test::TextLog> log = make_com<ox::test::TextLog>();
  ComPtr<IKvAsfReader> reader = Create<IKvAsfReader>(CLSID_AsfReaderFilter, IID_IKvAsfReader);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->SetLogSink(log.Get()), S_OK);
  // One reference is the test's and the other belongs to the module's log slot.
  EXPECT_EQ(RefCountOf(log.Get()), 2u);
  // A single repeated byte makes any logged part of the key look the same, whichever bytes it
  // starts from. The patterns below cover hex in both cases, with and without spaces, and decimal,
  // where 0xAB is 171.
  const BYTE key[16] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                        0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  ASSERT_EQ(reader->SetKey(key, 16), S_OK);
  ComPtr<CReaderCallback> callback = make_com<CReaderCallback>();
  ComPtr<CByteStream> source = make_com<CByteStream>(ReadAll(Media("av.asf")));
  ASSERT_EQ(reader->SetSource(source.Get(), callback.Get()), S_OK);
  ASSERT_EQ(reader->Open(nullptr, nullptr), S_OK);
  BOOL v, a;
  ASSERT_EQ(reader->CreatePins(&v, &a), S_OK);
  ASSERT_EQ(reader->Close(), S_OK);
  std::string text = log->Text();
  // Proves that the log was really written to; the searches for the key would also pass on an
  // empty text.
  EXPECT_NE(text.find("VXSRC: Open"), std::string::npos);
  for (const char* pattern : {"ab ab", "abab", "AB AB", "ABAB", "171"})
    EXPECT_EQ(text.find(pattern), std::string::npos) << pattern;
  // The slot is module-wide and outlives the reader, so it is emptied here; otherwise it would
  // keep this log and later tests would write to it.
  ASSERT_EQ(reader->SetLogSink(nullptr), S_OK);
  EXPECT_EQ(RefCountOf(log.Get()), 1u);
}

// The persisted name is bounded and terminated.
TEST(ReaderControlTest, PersistedNameIsBounded) {
  ComPtr<IPersistStream> persist = Create<IPersistStream>(CLSID_AsfReaderFilter, IID_IPersistStream);
  ASSERT_TRUE(persist);
  // Loads text as a raw stream of wide characters without a terminator. The layout is eleven
  // digits, a space and the name, where the digits count the bytes of the name: 10 for the five
  // characters of a.asf.
  auto load = [&](const std::wstring& text) {
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<UINT>(text.size() * sizeof(wchar_t)));
    HRESULT hr = persist->Load(stream);
    stream->Release();
    return hr;
  };
  EXPECT_EQ(load(L"00000000010 a.asf"), S_OK);
  ComPtr<IFileSourceFilter> source;
  ASSERT_EQ(persist.QueryTo(IID_IFileSourceFilter, &source), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_STREQ(name, L"a.asf");
  // GetCurFile returns a copy allocated with CoTaskMemAlloc, which the caller frees.
  CoTaskMemFree(name);
  // Longer than the largest name: refused (a literal reader allocates and
  // reads whatever length the stream claims).
  EXPECT_EQ(load(L"02000000000 x"), E_FAIL);
  // 261 characters of two bytes are 522, so the count matches the data and only the length limit
  // can refuse it. The next line has a letter among the digits.
  EXPECT_EQ(load(L"00000000522 " + std::wstring(261, L'x')), E_FAIL);
  EXPECT_EQ(load(L"0000000000x "), E_FAIL);
  // The stream ends before the name does.
  EXPECT_EQ(load(L"00000000020 abc"), E_FAIL);
  // Saved and loaded back.
  IStream* stream = SHCreateMemStream(nullptr, 0);
  ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  // Saving leaves the position behind the written data, so it goes back to the start before the
  // load.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(persist->Load(stream), S_OK);
  stream->Release();
  ULARGE_INTEGER max{};
  EXPECT_EQ(persist->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 284u);
}

}  // namespace
}  // namespace ox::oxds::test
