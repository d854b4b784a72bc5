/*
 * Runs whole answers through StreamAnswerReader in several chunk sizes and checks that the stream
 * bytes, the status and the success flag do not depend on where the chunks split. Further cases
 * pin the exact header limit and the status line forms that are accepted or refused.
 */
#include "core/transport/stream_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// Feeds text in chunks of the given size; returns the stream bytes.
std::string FeedInChunks(StreamAnswerReader& r, const std::string& text, size_t chunk, bool* ok) {
  std::string got;
  *ok = true;
  for (size_t i = 0; i < text.size(); i += chunk) {
    const char* out;
    size_t n;
    std::string piece = text.substr(i, chunk);
    if (!r.Feed(piece.data(), piece.size(), &out, &n)) *ok = false;
    // Copied at once: out may point into piece, which ends with this round, or into the reader's
    // buffer, which the next Feed changes.
    got.append(out, n);
  }
  return got;
}

TEST(StreamAnswerTest, HeaderNeverReachesTheStreamInAnyChunking) {
  const std::string data = std::string("\x30\x26\xB2\x75", 4) + std::string(600, 'D');
  struct Case {
    std::string answer;
    std::string stream;
    int status;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\n\r\n" + data, data, 200},
      // Longer than the 256 bytes a first read takes.
      {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(400, 'p') + "\r\n\r\n" + data, data, 200},
      {"HTTP/1.1 404 Not Found\r\n\r\n" + data, data, 404},
      {data, data, -1},                 // no header at all
      {"HTTX" + data, "HTTX" + data, -1},  // starts like one, is not
      {"HT", "", -1},                   // undecided: nothing given out yet
  };
  for (const auto& c : cases) {
    // Size 1 splits the blank line at every byte, while 4096 exceeds each answer here and delivers
    // it in one call.
    for (size_t chunk : {1u, 3u, 5u, 256u, 4096u}) {
      StreamAnswerReader r;
      bool ok;
      EXPECT_EQ(FeedInChunks(r, c.answer, chunk, &ok), c.stream) << c.answer.substr(0, 20) << " / " << chunk;
      EXPECT_TRUE(ok);
      EXPECT_EQ(r.status(), c.status);
    }
  }
}

TEST(StreamAnswerTest, HeaderLimitIs8KiB) {
  // The 24 bytes are 20 for the status line, its line end and "X: ", plus 4 for the blank line. In
  // the ninth chunk the reader takes 192 bytes up to the limit, and "ASF" lies just past it.
  std::string exact = "HTTP/1.1 200 OK\r\nX: " + std::string(8192 - 24, 'x') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), 8192u);
  StreamAnswerReader fits;
  bool ok;
  EXPECT_EQ(FeedInChunks(fits, exact + "ASF", 1000, &ok), "ASF");
  EXPECT_TRUE(ok);

  StreamAnswerReader tooLong;
  std::string over = "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x') + "\r\n\r\nASF";
  // The ninth chunk reaches the limit without a blank line; the tenth does contain one, but the
  // reader has already given up and hands out nothing.
  EXPECT_EQ(FeedInChunks(tooLong, over, 1000, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(tooLong.state(), StreamAnswerReader::State::kBadHeader);
}

TEST(StreamAnswerTest, StatusLine) {
  EXPECT_EQ(ParseHttpStatus("HTTP/1.1 200 OK"), 200);
  EXPECT_EQ(ParseHttpStatus("HTTP/1.0 404"), 404);
  EXPECT_EQ(ParseHttpStatus("HTTP/1.0 2000 x"), -1);
  EXPECT_EQ(ParseHttpStatus("HTTP/1.0"), -1);
  EXPECT_EQ(ParseHttpStatus("ICY 200 OK"), -1);
}

}  // namespace
}  // namespace ox
