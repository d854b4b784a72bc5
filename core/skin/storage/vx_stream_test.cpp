/*
 * Checks the streams through their public calls: chunked copying, buffer growth and seeking, the
 * refusal of an oversized write, a round trip through a temporary file, and the interfaces each
 * stream answers. Buffer and Position are shared helpers, and CountingStream wraps another stream
 * to record how a copy reads it.
 */
#include "core/skin/storage/vx_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// With GENERIC_WRITE, Init starts empty whatever content holds, so the tests that write pass an
// empty string.
ComPtr<CVXBufferStream> Buffer(const std::string& content, DWORD mode = GENERIC_READ) {
  ComPtr<CVXBufferStream> s = make_com<CVXBufferStream>();
  EXPECT_TRUE(s->Init(content.empty() ? nullptr : content.data(), uint32_t(content.size()), mode));
  return s;
}

// A move of zero from the current place reports the position without changing it.
uint64_t Position(IStream* s) {
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER pos = {};
  s->Seek(zero, STREAM_SEEK_CUR, &pos);
  return pos.QuadPart;
}

// Counts the reads a copy makes of its source.
class CountingStream : public CVXStream {
 public:
  using CVXStream::CVXStream;
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    HRESULT hr = CVXStream::Read(pv, cb, read);
    // The zero-byte read that ends a copy is left out, so reads lists only chunks that carried
    // data.
    if (read && *read) reads.push_back(*read);
    return hr;
  }
  std::vector<ULONG> reads;
};

TEST(VxStream, CopyToCopiesTheWholeSourceInChunks) {
  std::string content(50000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
  ComPtr<CVXBufferStream> inner = Buffer(content);
  // source only borrows inner. Being declared later it is destroyed first, so the pointer stays
  // valid throughout.
  ComPtr<CountingStream> source = make_com<CountingStream>(inner.Get());
  LARGE_INTEGER mid;
  mid.QuadPart = 1234;
  inner->Seek(mid, STREAM_SEEK_SET, nullptr);  // a copy starts at the start regardless
  ComPtr<CVXBufferStream> target = Buffer("", GENERIC_WRITE);
  ULARGE_INTEGER read = {}, written = {};
  ASSERT_EQ(S_OK, source->CopyTo(target.Get(), ULARGE_INTEGER{}, &read, &written));
  // 50000 = 20480 + 20480 + 9040: two full chunks and the rest.
  EXPECT_EQ((std::vector<ULONG>{20480, 20480, 9040}), source->reads);
  EXPECT_EQ(50000u, read.QuadPart);
  EXPECT_EQ(50000u, written.QuadPart);
  EXPECT_EQ(0u, Position(inner.Get()));
  EXPECT_EQ(0u, Position(target.Get()));
  EXPECT_EQ(content, std::string(reinterpret_cast<const char*>(target->data()), target->length()));

  ComPtr<CVXBufferStream> empty = Buffer("");
  ComPtr<CVXBufferStream> target2 = Buffer("", GENERIC_WRITE);
  ASSERT_EQ(S_OK, empty->CopyTo(target2.Get(), ULARGE_INTEGER{}, &read, &written));
  EXPECT_EQ(0u, read.QuadPart);
  EXPECT_EQ(0u, written.QuadPart);
  // A missing count is refused before either stream is touched.
  EXPECT_EQ(E_FAIL, empty->CopyTo(target2.Get(), ULARGE_INTEGER{}, nullptr, &written));
}

TEST(VxStream, BufferGrowsInStepsAndSeeksWithinItsLength) {
  ComPtr<CVXBufferStream> s = Buffer("", GENERIC_WRITE);
  EXPECT_EQ(2048u, s->capacity());
  std::string bytes(3000, 'x');
  ULONG put = 0;
  ASSERT_EQ(S_OK, s->Write(bytes.data(), ULONG(bytes.size()), &put));
  EXPECT_EQ(3000u, put);
  // The write ends 952 bytes past the first 2048, so one more step is enough.
  EXPECT_EQ(4096u, s->capacity());
  // Compared for equality, so kSaved must be clear as well.
  EXPECT_EQ(CVXBufferStream::kModified, s->state());

  ComPtr<CVXBufferStream> ten = Buffer("0123456789");
  ULARGE_INTEGER pos;
  LARGE_INTEGER to;
  to.QuadPart = 4;
  ten->Seek(to, STREAM_SEEK_SET, &pos);
  // 11 lies past the length of 10, so the position stays at 4.
  to.QuadPart = 11;
  ten->Seek(to, STREAM_SEEK_SET, &pos);
  EXPECT_EQ(4u, pos.QuadPart);
  to.QuadPart = -3;
  ten->Seek(to, STREAM_SEEK_END, &pos);
  EXPECT_EQ(7u, pos.QuadPart);
  // From 7, a move of -8 would land at -1, so the position stays at 7.
  to.QuadPart = -8;
  ten->Seek(to, STREAM_SEEK_CUR, &pos);
  EXPECT_EQ(7u, pos.QuadPart);
  STATSTG stat;
  ASSERT_EQ(S_OK, ten->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(10u, stat.cbSize.QuadPart);
  EXPECT_EQ(nullptr, stat.pwcsName);
}

// A count that would carry position + n past 32 bits is refused before the
// buffer is touched.
TEST(VxStream, BufferWriteRefusesACountThatWouldWrap) {
  ComPtr<CVXBufferStream> s = Buffer("0123456789");
  LARGE_INTEGER to;
  // The end of the content, the furthest position Seek allows. From here the end of the write is
  // 10 + 0xFFFFFFFF = 0x100000009; cut to 32 bits it would be 9, below the capacity of 10, and the
  // buffer would not grow.
  to.QuadPart = 10;
  s->Seek(to, STREAM_SEEK_SET, nullptr);
  // Far smaller than the count passed, so the refusal has to come before any byte is copied from
  // it.
  char small[16] = {};
  ULONG put = 77;
  EXPECT_EQ(STG_E_MEDIUMFULL, s->Write(small, 0xFFFFFFFFu, &put));
  EXPECT_EQ(10u, s->length());
  EXPECT_EQ(10u, s->position());
}

TEST(VxStream, FileStreamReadsToItsEndAndNamesItsFile) {
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // This also creates the file, so the open for writing truncates an existing one, and the test
  // deletes it at the end.
  GetTempFileNameW(dir, L"vxs", 0, path);
  ComPtr<CVXFileStream> w = make_com<CVXFileStream>();
  ASSERT_TRUE(w->Open(path, GENERIC_WRITE));
  ULONG n = 0;
  ASSERT_EQ(S_OK, w->Write("abc", 3, &n));
  // The writer must be gone first: the open for reading does not share write access and would fail
  // beside it.
  w.Reset();

  ComPtr<CVXFileStream> r = make_com<CVXFileStream>();
  ASSERT_TRUE(r->Open(path, GENERIC_READ));
  char buf[8];
  ASSERT_EQ(S_OK, r->Read(buf, sizeof buf, &n));
  EXPECT_EQ(3u, n);
  // At the end of the file a read succeeds with zero bytes, the sign VxCopyStream stops on.
  ASSERT_EQ(S_OK, r->Read(buf, sizeof buf, &n));
  EXPECT_EQ(0u, n);
  STATSTG stat;
  ASSERT_EQ(S_OK, r->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(3u, stat.cbSize.QuadPart);
  ASSERT_NE(nullptr, stat.pwcsName);
  EXPECT_EQ(0, lstrcmpiW(path, stat.pwcsName));
  // Stat hands ownership of the name to its caller.
  CoTaskMemFree(stat.pwcsName);
  r.Reset();
  DeleteFileW(path);
}

TEST(VxStream, EveryStreamAnswersItsInterfaces) {
  ComPtr<CVXBufferStream> buffer = Buffer("x");
  ComPtr<CVXFileStream> file = make_com<CVXFileStream>();
  ComPtr<CVXStream> adapter = make_com<CVXStream>(buffer.Get());
  ComPtr<CVXStream> orphan = make_com<CVXStream>();
  for (IStream* s : {static_cast<IStream*>(buffer.Get()), static_cast<IStream*>(file.Get()),
                     static_cast<IStream*>(adapter.Get())}) {
    for (const IID* iid : {&IID_IUnknown, &IID_IStream, &IID_ISequentialStream}) {
      ComPtr<IUnknown> got;
      EXPECT_EQ(S_OK, s->QueryInterface(*iid, got.PutVoid()));
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, s->QueryInterface(IID_IStorage, none.PutVoid()));
  }
  char c;
  ULONG n;
  EXPECT_EQ(S_OK, adapter->Read(&c, 1, &n));
  EXPECT_EQ('x', c);
  EXPECT_EQ(E_FAIL, orphan->Read(&c, 1, &n));
  // This stream was never opened, so it has no handle to read from.
  EXPECT_EQ(E_FAIL, file->Read(&c, 1, &n));
  ComPtr<IStream> clone;
  EXPECT_EQ(E_NOTIMPL, buffer->Clone(clone.Put()));
}

}  // namespace
}  // namespace ox
