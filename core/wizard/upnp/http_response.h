// The reading side of the UPnP client's HTTP: an HTTP/1.x response parsed
// as its bytes arrive, with chunked bodies decoded. Everything comes from a
// device on the LAN that nothing vouches for, so every piece is bounded:
// the head by kHeadLimit, the body (after decoding) by the limit given, a
// chunk-size line by 4 KiB.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/wizard/upnp/upnp_types.h"

namespace ox::upnp {

enum class ParseResult { kMore, kDone, kError };

// Decodes a chunked body: chunk-size lines in hexadecimal (extensions after
// ';' ignored), each chunk's data followed by its line end, the last chunk
// of size 0, trailer lines up to an empty line. Lines may end in CR LF or in
// LF alone.
class ChunkedDecoder {
 public:
  // Appends the decoded data of `data` to *body, which may not grow beyond
  // limit (kError instead). *used tells how many bytes were taken: all of
  // them, except on kDone, where the rest follows the body.
  ParseResult Feed(std::string_view data, size_t* used, std::string* body, size_t limit);
  // The error came from a body that would outgrow its limit.
  bool TooLarge() const { return tooLarge_; }

 private:
  enum class Stage { kSize, kData, kDataEnd, kTrailer, kDone, kError };
  // Collects a line; true when it is complete (without its line end).
  bool TakeLine(std::string_view data, size_t* at, size_t cap);

  Stage stage_ = Stage::kSize;
  std::string line_;
  size_t remaining_ = 0;
  size_t trailerBytes_ = 0;
  bool tooLarge_ = false;
};

class HttpResponseParser {
 public:
  enum class Failure { kNone, kSyntax, kTruncated, kTooLarge };

  explicit HttpResponseParser(size_t bodyLimit = kBodyLimit) : bodyLimit_(bodyLimit) {}

  // The next bytes of the connection. kDone once the whole response is
  // there (bytes after it are ignored); interim 1xx responses are skipped.
  ParseResult Feed(std::string_view data);
  // The peer closed the connection: kDone when the body runs to the close
  // (no length, not chunked) or the response was already complete.
  ParseResult Finish();

  bool HeadComplete() const { return stage_ != Stage::kHead; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  // The first Location header, as written.
  const std::string& location() const { return location_; }
  bool chunked() const { return chunked_; }
  Failure failure() const { return failure_; }

 private:
  enum class Stage { kHead, kLength, kChunked, kToClose, kDone, kError };
  ParseResult Fail(Failure f);
  // Parses a complete head; false on a syntax error (failure_ set).
  bool ParseHead(std::string_view head);
  ParseResult FeedBody(std::string_view data);

  size_t bodyLimit_;
  Stage stage_ = Stage::kHead;
  Failure failure_ = Failure::kNone;
  std::string head_;
  int status_ = 0;
  std::string location_;
  bool chunked_ = false;
  bool hasLength_ = false;
  size_t length_ = 0;
  std::string body_;
  ChunkedDecoder chunks_;
};

}  // namespace ox::upnp
