/*
 * Drives HttpResponseParser with whole answers written as strings and checks result, status, body
 * and failure. FeedInSteps plays the connection: it cuts a text into pieces, feeds them until the
 * parser stops asking for more, and reports the close if it still asks. Small pieces cut heads,
 * chunk sizes and line ends in the middle, which exercises the state kept between calls. The body
 * limit is tried at the last size that passes and at one byte more.
 */
#include "core/wizard/upnp/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace ox::upnp {
namespace {

// Feeds the whole text in pieces of `step` bytes, then the close.
ParseResult FeedInSteps(HttpResponseParser* p, const std::string& text, size_t step,
                        bool close = true) {
  ParseResult r = ParseResult::kMore;
  // Stops at the first kDone or kError, so bytes behind a complete body may not be fed at all when
  // the pieces are small.
  for (size_t at = 0; at < text.size() && r == ParseResult::kMore; at += step)
    r = p->Feed(std::string_view(text).substr(at, step));
  // With close false the caller sees what Feed answered by itself.
  if (r == ParseResult::kMore && close) r = p->Finish();
  return r;
}

TEST(HttpResponseParser, ReadsBodiesByLengthChunksOrClose) {
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::string body;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
      {"length, bytes after the body ignored",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiEXTRA", 200, "hi"},
      {"to the close", "HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nmissing", 404, "missing"},
      {"LF line ends", "HTTP/1.1 500 Internal\nContent-Length: 3\n\nabc", 500, "abc"},
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nz", 200, "z"},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=v\r\nWiki\r\n5\r\npedia"
       "\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: 1\r\n\r\n",
       200, "Wikipedia in\r\n\r\nchunks."},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       200, "abc"},
      {"interim 100 skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"empty by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, ""},
  };
  // In the chunked case the size line E announces 14 bytes: 3 for the blank and "in", 4 for two
  // line ends and 7 for "chunks.". Line ends inside the data must therefore not be taken for the
  // end of the chunk.
  for (const Case& c : cases) {
    // Step 1 parts every CR from its LF, and 4096 hands over each of these texts in one call,
    // interim and real answer together.
    for (size_t step : {size_t(1), size_t(3), size_t(4096)}) {
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(step));
      HttpResponseParser p;
      ASSERT_EQ(FeedInSteps(&p, c.text, step), ParseResult::kDone);
      EXPECT_EQ(p.status(), c.status);
      EXPECT_EQ(p.body(), c.body);
    }
  }
}

TEST(HttpResponseParser, KeepsTheFirstLocation) {
  HttpResponseParser p;
  // One Feed without Finish is enough, as a length of 0 completes the answer. The lower-case name
  // must match, and the blanks around the value must go.
  ASSERT_EQ(p.Feed("HTTP/1.1 302 Found\r\nlocation:  /next \r\nLocation: /other\r\n"
                   "Content-Length: 0\r\n\r\n"),
            ParseResult::kDone);
  EXPECT_EQ(p.status(), 302);
  EXPECT_EQ(p.location(), "/next");
}

// kTruncated is expected where the text is right as far as it goes and Finish finds the parser
// still waiting, kSyntax where the bytes themselves are refused.
TEST(HttpResponseParser, RefusesBrokenOrTruncatedAnswers) {
  struct Case {
    const char* what;
    std::string text;
    HttpResponseParser::Failure failure;
  } cases[] = {
      {"not HTTP", "SSDP/1.0 200 OK\r\n\r\n", HttpResponseParser::Failure::kSyntax},
      {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", HttpResponseParser::Failure::kSyntax},
      {"status below 100", "HTTP/1.1 020 OK\r\n\r\n", HttpResponseParser::Failure::kSyntax},
      {"status glued to reason", "HTTP/1.1 200OK\r\n\r\n", HttpResponseParser::Failure::kSyntax},
      {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       HttpResponseParser::Failure::kSyntax},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       HttpResponseParser::Failure::kSyntax},
      {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       HttpResponseParser::Failure::kTruncated},
      {"head cut short", "HTTP/1.1 200 OK\r\nContent-", HttpResponseParser::Failure::kTruncated},
      {"chunk without its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       HttpResponseParser::Failure::kSyntax},
      {"chunk data longer than its size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       HttpResponseParser::Failure::kSyntax},
      {"chunks without the last one",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       HttpResponseParser::Failure::kTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponseParser p;
    EXPECT_EQ(FeedInSteps(&p, c.text, 7), ParseResult::kError);
    EXPECT_EQ(p.failure(), c.failure);
  }
}

TEST(HttpResponseParser, BodiesEndAtTheirLimit) {
  const size_t limit = 1000;
  auto lengthAnswer = [](size_t n) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" +
           std::string(n, 'x');
  };
  auto chunkedAnswer = [](size_t n, size_t chunk) {
    std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Room for a 64-bit size: 16 hexadecimal digits, CR LF and the zero byte make 19.
    char size[32];
    for (size_t left = n; left > 0;) {
      // The last chunk takes what is left: 1000 in chunks of 300 gives sizes 12c, 12c, 12c and 64.
      const size_t k = left < chunk ? left : chunk;
      snprintf(size, sizeof size, "%zx\r\n", k);
      s += size + std::string(k, 'x') + "\r\n";
      left -= k;
    }
    return s + "0\r\n\r\n";
  };
  auto closeAnswer = [](size_t n) { return "HTTP/1.0 200 OK\r\n\r\n" + std::string(n, 'x'); };

  for (const std::string& text : {lengthAnswer(limit), chunkedAnswer(limit, 300), closeAnswer(limit)}) {
    HttpResponseParser p(limit);
    EXPECT_EQ(FeedInSteps(&p, text, 64), ParseResult::kDone);
    EXPECT_EQ(p.body().size(), limit);
  }
  // The length answer fails on its head alone. The single chunk of 1001 bytes is announced as 3e9,
  // which passes the check on the digits and fails when its data would push the body over 1000.
  for (const std::string& text : {lengthAnswer(limit + 1), chunkedAnswer(limit + 1, 300),
                                  chunkedAnswer(limit + 1, limit + 1), closeAnswer(limit + 1)}) {
    HttpResponseParser p(limit);
    EXPECT_EQ(FeedInSteps(&p, text, 64), ParseResult::kError);
    EXPECT_EQ(p.failure(), HttpResponseParser::Failure::kTooLarge);
    // Data taken before the refusal may remain in the body, but never more than the limit.
    EXPECT_LE(p.body().size(), limit);
  }
  // A length beyond the limit fails at once, before any body arrives, and
  // a huge chunk size cannot overflow.
  HttpResponseParser announced(limit);
  // No Finish here, so the error has to come from the head itself.
  EXPECT_EQ(announced.Feed("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n"),
            ParseResult::kError);
  EXPECT_EQ(announced.failure(), HttpResponseParser::Failure::kTooLarge);
  HttpResponseParser hugeChunk(limit);
  // 24 digits F are 96 bits. The third one is already refused, since 255 is above 1000 >> 4 = 62.
  EXPECT_EQ(hugeChunk.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "FFFFFFFFFFFFFFFFFFFFFFFF\r\n"),
            ParseResult::kError);
  EXPECT_EQ(hugeChunk.failure(), HttpResponseParser::Failure::kTooLarge);
}

TEST(HttpResponseParser, AHeadWithoutEndIsBounded) {
  HttpResponseParser p;
  // No empty line ends this head, and it is 20 bytes longer than kHeadLimit.
  const std::string head = "HTTP/1.1 200 OK\r\nX: " + std::string(kHeadLimit, 'a');
  // Without the close the error must come from Feed; Finish would report kTruncated for a head
  // that is still open.
  EXPECT_EQ(FeedInSteps(&p, head, 4096, false), ParseResult::kError);
  EXPECT_EQ(p.failure(), HttpResponseParser::Failure::kTooLarge);
}

}  // namespace
}  // namespace ox::upnp
