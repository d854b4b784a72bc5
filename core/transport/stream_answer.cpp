/*
 * Splits an optional HTTP header from the stream bytes behind it. Feed holds bytes in pending_
 * until the first four settle whether there is a header, then until its blank line;
 * ParseHttpStatus reads the first line, and later chunks pass through uncopied. A header that is
 * too long is final: every later call returns false too.
 */
#include "core/transport/stream_answer.h"

#include <algorithm>
#include <cstring>

namespace ox {

int ParseHttpStatus(const std::string& line) {
  if (line.compare(0, 5, "HTTP/") != 0) return -1;
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return -1;
  size_t p = sp;
  while (p < line.size() && line[p] == ' ') ++p;
  int value = 0, digits = 0;
  while (p < line.size() && digits < 3 && line[p] >= '0' && line[p] <= '9') {
    value = value * 10 + (line[p] - '0');
    ++p;
    ++digits;
  }
  // Exactly three digits count: "2000" stops after 200 with another digit next and gives -1.
  if (digits != 3 || (p < line.size() && line[p] >= '0' && line[p] <= '9')) return -1;
  return value;
}

bool StreamAnswerReader::Feed(const char* data, size_t size, const char** out, size_t* outSize) {
  *out = data;
  *outSize = 0;
  if (state_ == State::kStream) {
    if (!pending_.empty()) pending_.clear();
    *outSize = size;
    return true;
  }
  if (state_ == State::kBadHeader) return false;
  if (!data) size = 0;
  // The blank line may be split between chunks, so the search backs up three bytes: a held
  // "\r\n\r" and a new "\n" still match.
  size_t searchFrom = pending_.size() >= 3 ? pending_.size() - 3 : 0;
  size_t take = std::min(size, kStreamAnswerHeaderLimit - pending_.size());
  pending_.append(data, take);
  if (state_ == State::kUndecided) {
    size_t n = std::min<size_t>(pending_.size(), 4);
    if (std::memcmp(pending_.data(), "HTTP", n) != 0) {
      // Not a header: the bytes held back and all the rest are stream.
      state_ = State::kStream;
      pending_.append(data + take, size - take);
      *out = pending_.data();
      *outSize = pending_.size();
      return true;
    }
    if (pending_.size() < 4) return true;
    state_ = State::kHeader;
  }
  size_t end = pending_.find("\r\n\r\n", searchFrom);
  if (end == std::string::npos) {
    // Checked after the search, so a blank line ending exactly on byte 8192 is still accepted.
    if (pending_.size() >= kStreamAnswerHeaderLimit) {
      state_ = State::kBadHeader;
      pending_.clear();
      return false;
    }
    return true;
  }
  statusLine_ = pending_.substr(0, pending_.find_first_of("\r\n"));
  status_ = ParseHttpStatus(statusLine_);
  state_ = State::kStream;
  // What followed the header in this chunk is stream data.
  pending_.erase(0, end + 4);
  // Bytes that take cut off at the limit were not searched; they are stream data and must follow
  // what is left in pending_.
  pending_.append(data + take, size - take);
  *out = pending_.data();
  *outSize = pending_.size();
  return true;
}

}  // namespace ox
