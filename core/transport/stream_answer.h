// The start of a box's stream answer. A box may put an HTTP header before
// the stream; it is read to its end ("\r\n\r\n", at most 8 KiB) so that no
// header byte ever reaches the demultiplexer, whatever the chunks the
// bytes arrive in. An answer that does not begin with "HTTP" is stream data
// from its first byte.
#pragma once

#include <cstddef>
#include <string>

namespace ox {

inline constexpr size_t kStreamAnswerHeaderLimit = 8192;

class StreamAnswerReader {
 public:
  enum class State {
    kUndecided,  // fewer than 4 bytes seen, all of them a prefix of "HTTP"
    kHeader,     // inside an HTTP header
    kStream,     // every further byte is stream data
    kBadHeader,  // no "\r\n\r\n" within the first 8 KiB
  };

  // Takes the next received bytes. Returns the stream bytes among them in
  // *out/*outSize: a pointer into data, or into the reader's own buffer for
  // the bytes after a header (valid until the next call). False once the
  // header ran past 8 KiB; the connection should then be dropped.
  bool Feed(const char* data, size_t size, const char** out, size_t* outSize);

  State state() const { return state_; }
  // The status code of the header's first line ("HTTP/1.1 200 OK" gives
  // 200); -1 before a header ended or when it has none.
  int status() const { return status_; }
  // The first line of the header (without its line end), for the log.
  const std::string& statusLine() const { return statusLine_; }

 private:
  State state_ = State::kUndecided;
  int status_ = -1;
  std::string statusLine_;
  std::string pending_;
};

// The status code in an HTTP status line "HTTP/x.y NNN ..."; -1 when there
// is none.
int ParseHttpStatus(const std::string& line);

}  // namespace ox
