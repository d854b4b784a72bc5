// BitReader is header-only (inline for speed); this file gives ox_codec a
// translation unit and checks that the header stands on its own.
#include "filters/codec/bit_reader.h"
