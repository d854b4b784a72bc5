// An owned socket, closed with its wrapper (see handle.h). Apart from
// handle.h so that only code that uses sockets includes winsock2.h.
#pragma once

#include <winsock2.h>

#include "framework/handle/handle.h"

namespace ox {

namespace handle_traits {

struct Socket {
  using Handle = SOCKET;
  static Handle Empty() { return INVALID_SOCKET; }
  static bool IsValid(Handle s) { return s != INVALID_SOCKET; }
  static bool Close(Handle s) { return ::closesocket(s) == 0; }
};

}  // namespace handle_traits

using UniqueSocket = UniqueHandleT<handle_traits::Socket>;

}  // namespace ox
