"""The box's stream cipher (capability 8), for the fake box's stream side.

A box with capability 8 enciphers the media objects of its ASF stream with
a key both ends derive for the stream: from the cipher key and the session
id the box handed out at login the session's key (session_stream_key),
then with the 16-byte nonce the client sent in its stream request (181,
body bytes 44..59) the stream key (mix_stream_key). Enciphered are every
audio object and every video key-frame object, each as a whole (all its
payload fragments joined): its first (size & ~15) bytes, TEA in 8-byte
blocks; headers, packet framing and other objects go as they are.

    cipher = StreamCipher(layout_of(path, data), key)
    chunk = cipher.apply(pos, data[pos:pos + n])

Standard library only; written from the stream's format, apart from the
product code.
"""
import bisect
import struct
import threading
import uuid

import oxwire

HEADER_GUID = uuid.UUID('75B22630-668E-11CF-A6D9-00AA0062CE6C').bytes_le
FILE_PROPERTIES_GUID = uuid.UUID('8CABDCA1-A947-11CF-8EE4-00C00C205365').bytes_le
STREAM_PROPERTIES_GUID = uuid.UUID('B7DC0791-A9B7-11CF-8EE6-00C00C205365').bytes_le
AUDIO_GUID = uuid.UUID('F8699E40-5B4D-11CF-A8FD-00805F5C442B').bytes_le
VIDEO_GUID = uuid.UUID('BC19EFC0-5B4D-11CF-A8FD-00805F5C442B').bytes_le
DATA_OBJECT_HEADER = 50
FIELD_BYTES = (0, 1, 2, 4)


def session_stream_key(tea_key, session_id):
    """The session's 16-byte key: "OXSK", the session id, "STRM" and its
    complement (32-bit little-endian each), enciphered with TEA under the
    cipher key."""
    block = (b'OXSK' + struct.pack('<I', session_id & 0xFFFFFFFF) + b'STRM' +
             struct.pack('<I', ~session_id & 0xFFFFFFFF))
    return oxwire.tea_encipher(block, tea_key)


def rotate_right(buf, bits):
    """buf (16 bytes, a little-endian number) rotated right by bits."""
    n = int.from_bytes(buf, 'little')
    width = 8 * len(buf)
    bits %= width
    n = ((n >> bits) | (n << (width - bits))) & ((1 << width) - 1)
    return bytearray(n.to_bytes(len(buf), 'little'))


def mix_stream_key(session_key, value, nonce):
    """The stream key from the session's key, the 16-bit session id and the
    client's nonce, in 16 rounds, one per bit of value (lowest first)."""
    a, b = bytearray(session_key), bytearray(nonce)
    out = bytearray(16)
    lo, hi = value & 0xFF, (value >> 8) & 0xFF
    for r in range(16):
        if (value >> r) & 1 == 0:
            for i in range(16):
                a[i] ^= nonce[(i + r) % 16]
            a = rotate_right(a, r % 8 + 1)
        else:
            for i in range(16):
                b[i] ^= session_key[(i + r) % 16]
            b = rotate_right(b, r % 8 + 9)
        a[0] ^= lo
        a[1] ^= hi
        b[0] ^= lo
        b[1] ^= hi
        for i in range(16):
            out[i] = (out[i] + a[i]) & 0xFF
        for i in range(16):
            out[i] ^= b[15 - i]
    return bytes(out)


def stream_key(tea_key, session_id, nonce):
    return mix_stream_key(session_stream_key(tea_key, session_id), session_id & 0xFFFF, nonce)


def _field(data, pos, kind):
    n = FIELD_BYTES[kind & 3]
    if n == 0:
        return 0, pos
    if pos + n > len(data):
        raise ValueError('truncated')
    return int.from_bytes(data[pos:pos + n], 'little'), pos + n


class _Payload:
    """One payload of a data packet as _layout reads it."""
    __slots__ = ('stream', 'key', 'offset', 'offset_at', 'offset_width', 'replicated',
                 'replicated_at', 'size', 'start', 'length', 'whole')


def _layout(p):
    """The position of a data packet's send time and its payloads in turn, as
    far as the packet parses; the last one is not whole when its data runs
    past the packet. Raises IndexError, ValueError or struct.error on a
    truncated field."""
    pos = 0
    if p[0] & 0x80:
        if (p[0] & 0x70) or (p[0] & 0x0F) != 2:
            return None, []
        pos = 3
    length_flags, property_flags = p[pos], p[pos + 1]
    pos += 2
    multiple = length_flags & 1
    packet_length = len(p)
    if (length_flags >> 5) & 3:
        packet_length, pos = _field(p, pos, (length_flags >> 5) & 3)
        if packet_length > len(p):
            return None, []
    _, pos = _field(p, pos, (length_flags >> 1) & 3)
    padding, pos = _field(p, pos, (length_flags >> 3) & 3)
    send_at = pos
    pos += 6  # send time, duration
    count, length_type = 1, 0
    if multiple:
        count, length_type = p[pos] & 0x3F, p[pos] >> 6
        pos += 1
    payloads = []
    for _ in range(count):
        x = _Payload()
        x.stream, x.key = p[pos] & 0x7F, bool(p[pos] & 0x80)
        pos += 1
        _, pos = _field(p, pos, (property_flags >> 4) & 3)
        x.offset_at, x.offset_width = pos, FIELD_BYTES[(property_flags >> 2) & 3]
        x.offset, pos = _field(p, pos, (property_flags >> 2) & 3)
        x.replicated, pos = _field(p, pos, property_flags & 3)
        x.replicated_at, x.size = pos, 0
        if x.replicated >= 8:
            x.size = struct.unpack_from('<I', p, pos)[0]
            pos += x.replicated
        elif x.replicated == 1:
            pos += 1
        elif x.replicated:
            break
        if multiple:
            length, pos = _field(p, pos, length_type)
        else:
            length = packet_length - pos - padding
        x.start, x.length = pos, length
        x.whole = length >= 0 and pos + length <= packet_length
        payloads.append(x)
        if not x.whole:
            break
        pos += length
    return send_at, payloads


def parse_packet(p):
    """The payloads of one data packet: (stream, key_frame, offset_field,
    replicated_length, object_size, data_start, data_length) each; [] for a
    packet that does not parse."""
    try:
        _, payloads = _layout(p)
    except (IndexError, ValueError, struct.error):
        return []
    return [(x.stream, x.key, x.offset, x.replicated, x.size, x.start, x.length)
            for x in payloads if x.whole]


def time_fields(p):
    """Where one data packet keeps its times: (position, width) of its send
    time and of each payload's presentation time (in the replicated data,
    or the offset field of a compressed payload), all in milliseconds; []
    for a packet that does not parse."""
    try:
        send_at, payloads = _layout(p)
    except (IndexError, ValueError, struct.error):
        return []
    if send_at is None:
        return []
    out = [(send_at, 4)]
    for x in payloads:
        if x.replicated >= 8:
            out.append((x.replicated_at + 4, 4))
        elif x.replicated == 1 and x.offset_width:
            out.append((x.offset_at, x.offset_width))
    return out


def size_fields(p):
    """Where one data packet keeps the Media Object Size of its payloads
    (the first 4 bytes of replicated data of 8 bytes or more): their
    positions; [] for a packet that does not parse. A compressed payload's
    objects have no such field."""
    try:
        _, payloads = _layout(p)
    except (IndexError, ValueError, struct.error):
        return []
    return [x.replicated_at for x in payloads if x.replicated >= 8]


def set_object_sizes(layout, pos, chunk, size, chosen=None):
    """chunk (the file's bytes from pos on) with the Media Object Size of
    every payload of the data packets in it set to size; with chosen, only
    of the packets whose number (0 the first of the data) it accepts."""
    psize = layout.packet_size
    if not psize or not chunk:
        return chunk
    data = layout.data
    end = min(pos + len(chunk), layout.data_end)
    out = bytearray(chunk)
    value = (size & 0xFFFFFFFF).to_bytes(4, 'little')
    base = layout.start + max(0, pos - layout.start) // psize * psize
    while base < end and base + psize <= layout.data_end:
        if chosen is not None and not chosen((base - layout.start) // psize):
            base += psize
            continue
        for at in size_fields(data[base:base + psize]):
            for i in range(4):
                q = base + at + i - pos
                if 0 <= q < len(out):
                    out[q] = value[i]
        base += psize
    return bytes(out)


def shift_times(packet, ms):
    """The packet with every time in it (time_fields) ms later."""
    if not ms:
        return packet
    out = bytearray(packet)
    for pos, width in time_fields(packet):
        value = int.from_bytes(out[pos:pos + width], 'little')
        out[pos:pos + width] = ((value + ms) % (1 << (8 * width))).to_bytes(width, 'little')
    return bytes(out)


class AsfLayout:
    """Where the objects to encipher lie in an ASF file, found packet by
    packet as far as asked (ensure). An object is a list of fragments
    (file position, length) whose joined bytes are the object."""

    def __init__(self, data):
        self.data = data
        self.lock = threading.Lock()
        self.kinds = {}
        self.packet_size = 0
        self.start = len(data)
        self.data_end = len(data)  # the end of the Data Object's packets
        self._header()
        self.next_packet = self.start
        self.frag_starts = []   # file position of each fragment, ascending
        self.frag_info = []     # (object index, position in the object, length)
        self.objects = []       # list of fragments (position, length)
        self.open = {}          # stream -> (fragments, assembled, size)

    def _header(self):
        d = self.data
        if len(d) < 30 or d[:16] != HEADER_GUID:
            return
        size = struct.unpack_from('<Q', d, 16)[0]
        count = struct.unpack_from('<I', d, 24)[0]
        off = 30
        for _ in range(count):
            if off + 24 > size:
                break
            guid, sub = d[off:off + 16], struct.unpack_from('<Q', d, off + 16)[0]
            if sub < 24 or off + sub > size:
                break
            if guid == FILE_PROPERTIES_GUID and sub >= 100:
                self.packet_size = struct.unpack_from('<I', d, off + 96)[0]
            elif guid == STREAM_PROPERTIES_GUID and sub >= 78:
                number = struct.unpack_from('<H', d, off + 72)[0] & 0x7F
                stream_type = d[off + 24:off + 40]
                self.kinds[number] = ('audio' if stream_type == AUDIO_GUID else
                                      'video' if stream_type == VIDEO_GUID else 'other')
            off += sub
        if self.packet_size:
            self.start = size + DATA_OBJECT_HEADER
            if size + 24 <= len(d):
                data_size = struct.unpack_from('<Q', d, size + 16)[0]
                if data_size > DATA_OBJECT_HEADER:
                    self.data_end = min(len(d), size + data_size)

    def _wanted(self, stream, key):
        kind = self.kinds.get(stream)
        return kind == 'audio' or (kind == 'video' and key)

    def _finish(self, fragments):
        index = len(self.objects)
        self.objects.append(fragments)
        at = 0
        for pos, length in fragments:
            i = bisect.bisect(self.frag_starts, pos)
            self.frag_starts.insert(i, pos)
            self.frag_info.insert(i, (index, at, length))
            at += length

    def _parse_next(self):
        base = self.next_packet
        self.next_packet += self.packet_size
        packet = self.data[base:base + self.packet_size]
        if len(packet) < self.packet_size:
            self.open.clear()  # objects the file cuts off are never delivered
            return
        for stream, key, offset, replicated, size, start, length in parse_packet(packet):
            if replicated == 1:  # compressed: each sub-payload an object
                q = 0
                while q < length:
                    sub = packet[start + q]
                    if self._wanted(stream, key):
                        self._finish([(base + start + q + 1, sub)])
                    q += 1 + sub
                continue
            if offset == 0:
                self.open[stream] = ([], 0, size, key)
            current = self.open.get(stream)
            if current is None or offset != current[1]:
                self.open.pop(stream, None)
                continue
            fragments, assembled, size, first_key = current
            fragments.append((base + start, length))
            assembled += length
            if assembled >= size:
                del self.open[stream]
                if self._wanted(stream, first_key):
                    self._finish(fragments)
            else:
                self.open[stream] = (fragments, assembled, size, first_key)

    def ensure(self, end):
        """Parses until every object with a fragment before end is known."""
        if not self.packet_size:
            return
        with self.lock:
            while self.next_packet < len(self.data) and (
                    self.next_packet < end or
                    any(f[0][0] < end for f, _, _, _ in self.open.values() if f)):
                self._parse_next()

    def fragments_in(self, a, b):
        """(position, object index, position in the object, length) of the
        fragments that overlap [a, b)."""
        with self.lock:
            i = bisect.bisect_right(self.frag_starts, a) - 1
            i = max(i, 0)
            out = []
            while i < len(self.frag_starts) and self.frag_starts[i] < b:
                pos = self.frag_starts[i]
                index, at, length = self.frag_info[i]
                if pos + length > a:
                    out.append((pos, index, at, length))
                i += 1
            return out


_LAYOUTS = {}
_LAYOUTS_LOCK = threading.Lock()


def layout_of(path, data):
    """The layout of the file at path (kept for the life of the box)."""
    with _LAYOUTS_LOCK:
        if path not in _LAYOUTS:
            _LAYOUTS[path] = AsfLayout(data)
        return _LAYOUTS[path]


class StreamCipher:
    """Enciphers the bytes of one stream connection as they go."""

    def __init__(self, layout, key):
        self.layout = layout
        self.key = key
        self.done = {}  # object index -> its enciphered bytes

    def _object(self, index):
        got = self.done.get(index)
        if got is None:
            data = self.layout.data
            plain = b''.join(data[p:p + n] for p, n in self.layout.objects[index])
            whole = len(plain) & ~15
            got = oxwire.tea_encipher(plain[:whole], self.key) + plain[whole:]
            self.done[index] = got
        return got

    def apply(self, pos, chunk):
        end = pos + len(chunk)
        self.layout.ensure(end)
        fragments = self.layout.fragments_in(pos, end)
        if not fragments:
            return chunk
        out = bytearray(chunk)
        keep = set()
        for fpos, index, at, length in fragments:
            obj = self._object(index)
            keep.add(index)
            lo, hi = max(fpos, pos), min(fpos + length, end)
            out[lo - pos:hi - pos] = obj[at + lo - fpos:at + hi - fpos]
        # Objects that lie wholly behind are not needed again.
        for index in [i for i in self.done if i not in keep]:
            del self.done[index]
        return bytes(out)
