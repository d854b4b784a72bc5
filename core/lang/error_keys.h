// Which language string names the user text of a failure code.
#pragma once

#include <cstdint>

namespace ox {

struct ErrorMessageKey {
  const char16_t* key;   // null when the code has no key of its own
  bool with_parts;       // the text is a format for the caller's argument parts
};

// The key for code; has_arguments tells whether the caller gave argument
// parts (two codes choose another key with them).
ErrorMessageKey FindErrorMessageKey(uint32_t code, bool has_arguments);

}  // namespace ox
