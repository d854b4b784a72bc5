// The local file source and the graph helpers, on real files and Wine's
// filter graph.
#include "core/playback/filesource/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "core/playback/graph/graph_utils.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

// Repeated here because the source's own copy sits in an unnamed namespace of its .cpp file.
constexpr BYTE kAsfHeaderId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW returns the directory with a trailing backslash, so the name is appended
    // directly.
    path_ = std::wstring(dir) + L"ox_file_stream_test.asf";
  }
  void TearDown() override {
    // The streams are local to the test bodies and released by now; they open the file without
    // delete sharing, so one still open would make this fail.
    DeleteFileW(path_.c_str());
    CoUninitialize();
  }
  // A file whose header object is headerSize bytes long, then the data
  // object's head and a marker where the first packet begins.
  void WriteAsf(uint32_t headerSize, bool asfId = true) {
    // With headerSize 5000 the marker starts at byte 5050 and the file is 5061 bytes long.
    std::string bytes(headerSize + 50, '\0');
    if (asfId) bytes.replace(0, 16, reinterpret_cast<const char*>(kAsfHeaderId), 16);
    // Written even without the identifier, so that SeekToData can only fail on the identifier
    // itself.
    bytes.replace(16, 4, reinterpret_cast<const char*>(&headerSize), 4);
    bytes += "FIRSTPACKET";
    test::WriteWholeFile(path_, bytes);
  }
  ComPtr<CFileStream> Open() {
    ComPtr<CFileStream> s = make_com<CFileStream>(path_);
    // Drops the 10 ms pause after each read to keep the tests fast.
    s->SetPaceMs(0);
    return s;
  }
  std::wstring path_;
};

TEST_F(FileStreamTest, ShortTailIsTheEndAndSeekToDataStartsAtTheFirstPacket) {
  WriteAsf(5000);
  ComPtr<CFileStream> s = Open();
  char buf[6000];
  ULONG n = 0;
  ASSERT_EQ(s->Read(buf, 24, &n), S_OK);
  EXPECT_EQ(n, 24u);
  EXPECT_FALSE(s->AtEnd());
  // Only 5037 bytes remain after the first 24, so the read comes back short. Read reports 0 bytes
  // in that case, even though some reached the buffer.
  EXPECT_EQ(s->Read(buf, 6000, &n), kFileStreamEnd);
  EXPECT_TRUE(s->AtEnd());
  ASSERT_EQ(s->SeekToData(), S_OK);
  EXPECT_FALSE(s->AtEnd());
  // These 11 bytes are the last in the file, yet the read gets all it asked for, so it is S_OK and
  // not the end.
  ASSERT_EQ(s->Read(buf, 11, &n), S_OK);
  EXPECT_EQ(std::string(buf, 11), "FIRSTPACKET");  // byte 5050
}

TEST_F(FileStreamTest, ACutReadIsNoEnd) {
  WriteAsf(1000);
  ComPtr<CFileStream> s = Open();
  s->SetMaxChunk(100);
  char buf[300];
  ULONG n = 0;
  // The chunk limit cuts the request to 100 bytes, and the end is judged against those 100, not
  // the caller's 300.
  EXPECT_EQ(s->Read(buf, 300, &n), S_OK);
  EXPECT_EQ(n, 100u);
  EXPECT_FALSE(s->AtEnd());
}

TEST_F(FileStreamTest, UnopenableFileFailsEveryRead) {
  ComPtr<CFileStream> s = make_com<CFileStream>(path_ + L".missing");
  EXPECT_FALSE(s->IsOpen());
  char buf[16];
  // Starts non-zero to show that Read clears the count even when it fails.
  ULONG n = 7;
  EXPECT_EQ(s->Read(buf, 16, &n), E_FAIL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->SeekToData(), E_FAIL);
}

TEST_F(FileStreamTest, SeekToDataChecksTheHeaderObject) {
  WriteAsf(5000, /*asfId=*/false);
  // The temporary stream is released at the end of this statement. While open it shares the file
  // for reading only, which would block the rewrite that follows.
  EXPECT_EQ(Open()->SeekToData(), E_FAIL);
  test::WriteWholeFile(path_, std::string(10, 'x'));  // too short for a header
  EXPECT_EQ(Open()->SeekToData(), E_FAIL);
}

TEST_F(FileStreamTest, InterfacesOfTheSource) {
  WriteAsf(100);
  ComPtr<CFileStream> s = Open();
  ComPtr<IFileStreamSeek> seek;
  EXPECT_EQ(s.QueryTo(IID_IFileStreamSeek, &seek), S_OK);
  EXPECT_EQ(seek->Reserved(), S_OK);
  ComPtr<IStream> stream;
  EXPECT_EQ(s.QueryTo(IID_IStream, &stream), E_NOINTERFACE);
}

TEST_F(FileStreamTest, GraphHelpers) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.PutVoid()),
            S_OK);
  // On an empty graph the helpers have nothing to do and must still succeed.
  EXPECT_EQ(RemoveAllFilters(graph.Get()), S_OK);
  EXPECT_EQ(DisconnectPin(graph.Get(), nullptr), E_NOINTERFACE);
  EXPECT_EQ(DisconnectAll(graph.Get()), S_OK);
  ComPtr<IUnknown> object;
  EXPECT_EQ(CreateObjectFromDll(L"Z:\\no\\such\\filters.ax", CLSID_FilterGraph, nullptr,
                                IID_IUnknown, object.PutVoid()),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  // Two filters (Wine's Null Renderer), removed one after the other.
  const CLSID nullRenderer = {
      0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
  // Removing a filter puts a running enumeration out of step with the graph; it takes a second
  // filter to show that RemoveAllFilters carries on past the first.
  for (const wchar_t* name : {L"a", L"b"}) {
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(CoCreateInstance(nullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               f.PutVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(f.Get(), name), S_OK);
  }
  EXPECT_EQ(RemoveAllFilters(graph.Get()), S_OK);
  ComPtr<IEnumFilters> left;
  ASSERT_EQ(graph->EnumFilters(left.Put()), S_OK);
  ComPtr<IBaseFilter> any;
  EXPECT_NE(left->Next(1, any.Put(), nullptr), S_OK);
}

}  // namespace
}  // namespace ox
