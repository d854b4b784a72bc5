/*
 * Maps a failure code to the name of its language string with one switch and keeps no state.
 * Several codes share a key, and two codes choose between two keys by whether the caller has
 * argument parts. Only the variants chosen with parts set with_parts, so the other texts are not
 * to be filled with the caller's parts.
 */
#include "core/lang/error_keys.h"

namespace ox {

ErrorMessageKey FindErrorMessageKey(uint32_t code, bool has_arguments) {
  switch (code) {
    case 0x80040154: return {u"format.error.class.not.reg", false};
    case 0x80040217: return {u"format.error.wm.init", false};
    case 0x80040256: return {u"format.error.no.audio.hw", false};
    case 0x80040295: return {u"format.error.wm.init", false};
    case 0x8007274C: return {u"format.error.wsaetimedout", false};
    case 0x8007274D: return {u"format.error.wsaeconnrefused", false};
    case 0x80072AF9: return {u"format.error.wsahostnotfound", false};
    case 0x92340068: return {u"format.error.incorrect.password", false};
    case 0x92340069: return {u"format.error.unable.connect", false};
    case 0x9234006A: return {u"format.error.unexpected.response", false};
    case 0x9234006E: return {u"format.error.unable.locate", false};
    case 0x9234006F: return {u"format.error.unable.connect.server", false};
    case 0x93200005: return {u"format.error.unable.connect", false};
    case 0x93250002: return {u"format.error.player.graph", false};
    case 0x93250004:
    case 0x93250005: return {u"format.error.wm.init", false};
    case 0x93260002: return {u"format.error.incorrect.password", false};
    case 0x9326000F: return {u"format.error.fw.old", false};
    // With parts, 0x93260013 gives format.error.unable.watch and true; without them it gives
    // format.error.stream.not.avail and false, so no text that needs parts is chosen when there
    // are none.
    case 0x93260013:
      return has_arguments ? ErrorMessageKey{u"format.error.unable.watch", true}
                           : ErrorMessageKey{u"format.error.stream.not.avail", false};
    case 0x93260018: return {u"format.error.updating.fw", false};
    case 0x93260400:
      return has_arguments ? ErrorMessageKey{u"format.stream.transfer.ext", true}
                           : ErrorMessageKey{u"format.stream.transfer", true};
    case 0x93300006: return {u"format.error.stream.unplayable", false};
    case 0x93300007: return {u"format.error.stream.unreadable", false};
    // The null key marks an unlisted code, which differs from a listed key whose text is empty in
    // the language file. Test it before a lookup.
    default: return {nullptr, false};
  }
}

}  // namespace ox
