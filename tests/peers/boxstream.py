"""Fake Ostrelbox, stream side (plugged into fakebox.py).

A connection whose request names no control connection (its Pragma does not
say "Ostrel-Connection-Type=Control") is a stream connection: the box
answers with an HTTP header and then the bytes of an ASF file, from the
position where the previous stream connection of the same scenario
stopped, so that a client that reconnects after a drop receives the rest,
until the file ends; then it holds the connection open and silent. Only the
newest stream connection sends: an older one, left by its client, stops
sending once a newer one has come.

Scenario key "stream" (every key optional):
  "file"          path of the ASF file (default $OX_TEST_DATA/stream/box.asf)
  "pace"          true: sent at the file's rate (its size over the seconds in
                  box.json beside it); false (default): as fast as read
  "rate_bps"      explicit pace in bits per second
  "chunk"         bytes per send (default 4096)
  "header"        "ok" (default) | "none" | "long" (over 256 bytes) | "404"
                  | any other text: the header itself (\\r\\n\\r\\n added)
  "refuse"        close at once without a byte
  "delay_ms"      wait this long before the first byte (a box slow to
                  start its stream)
  "stall_after"   send this many stream bytes, then nothing, connection open
  "close_after"   send this many stream bytes (counted from the start of
                  this connection), then close
  "end"           "hold" (default) | "close" at the end of the file
  "rewind"        true: every connection starts at the file's start (a
                  box that starts a new stream for each one)
  "live"          true: the box's live encoder, as a real box streams: every
                  connection gets the file's header first (marked as a
                  broadcast, as a live encoder's is), then the data
                  packets from where the stream is now (the newest
                  connection moves it on), and at the file's end the data
                  starts again with every time in it moved on by the clip's
                  length, so that the stream never ends and its times keep
                  rising; "stall_after" and "close_after" count the packets'
                  bytes, "end" and "rewind" do not apply
  "object_size"   a number: every media object's size in the stream sent
                  (the Media Object Size in each payload's replicated data)
                  is this number instead, as from a box that gets its
                  objects' sizes wrong (live or not)
  "object_size_after"  with "object_size": the data packets sent as they
                  are first (counted from the data's start; live: over the
                  laps), default 0
  "object_size_every"  with "object_size": only every n-th packet from
                  there gets it (a few damaged packets among good ones),
                  default 1
  "require_session" true: a Session-Id that no logged-in control
                  connection holds is answered "404" and closed
  "connections"   list of objects with the keys above, one per stream
                  connection in order (the last repeats); they override the
                  top-level keys

Capability 8 (the stream key): when the box's configuration offers it
(capabilities flags[2] & 0x10, see boxconfig.py) and the session named in
the Pragma asked for its stream with a nonce (request 181), the media
objects go enciphered under the key derived from that nonce (boxcipher.py);
otherwise the file goes as it is.

Records:
  STREAM conn=N session=<id from the Pragma, 0 without> line=<hex>
      key=<the session's 16-byte key, see boxcipher.session_stream_key>
      cipher=off|on [nonce=<hex> stream_key=<hex>]
  STREAMEND conn=N sent=<stream bytes sent> pos=<file position> how=end|closed|
      stalled|refused|client|rejected|superseded (a newer stream connection came)
      [laps=<times a live stream started the data again>]
  LAP conn=N lap=<n> shift_ms=<its times moved on by> (a live stream starts
      its data again)
"""
import json
import mmap
import os
import re
import socket
import threading
import time

import boxcipher

SESSION_RE = re.compile(rb'Session-Id=(\d+)')

HEADERS = {
    'ok': b'HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nServer: Ostrelbox\r\n'
          b'Pragma: no-cache\r\n\r\n',
    '404': b'HTTP/1.0 404 Not Found\r\nServer: Ostrelbox\r\n\r\n',
    'long': b'HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n'
            b'X-Padding: ' + b'p' * 300 + b'\r\nServer: Ostrelbox\r\n\r\n',
    'none': b'',
}


def is_stream_request(line):
    return b'Ostrel-Connection-Type=Control' not in line


class StreamSide:
    def __init__(self, box):
        self.box = box
        self.lock = threading.Lock()
        self.scenario = None
        self.pos = 0
        self.live = 0  # a live stream's data packets sent so far, all laps
        self.count = 0
        self.data = {}
        self.laps = {}  # path -> the clip's length in ms (see lap_ms)
        self.nonces = {}  # session id -> the nonce of its last stream request

    def set_nonce(self, session, nonce):
        """The nonce of the session's latest stream request (None: asked
        without one)."""
        with self.lock:
            if nonce is None:
                self.nonces.pop(session, None)
            else:
                self.nonces[session] = nonce

    def forget(self):
        with self.lock:
            self.nonces.clear()

    def stream_key(self, session):
        """The stream key of the session's stream, or None when the stream
        goes as it is."""
        caps = self.box.config_state().get('capabilities', {})
        flags = list(caps.get('flags', [])) + [0, 0, 0]
        if not flags[2] & 0x10:
            return None, None
        with self.lock:
            nonce = self.nonces.get(session)
        if nonce is None:
            return None, None
        return boxcipher.stream_key(self.box.key, session, nonce), nonce

    def state(self):
        """Position and connection count belong to one scenario."""
        with self.lock:
            if self.scenario is not self.box.scenario:
                self.scenario = self.box.scenario
                self.pos = 0
                self.live = 0
                self.count = 0
            self.count += 1
            return self.count

    def plan(self, n):
        top = dict(self.box.scenario.get('stream', {}))
        conns = top.pop('connections', None)
        if conns:
            top.update(conns[min(n, len(conns)) - 1])
        return top

    def file(self, path):
        """The file's bytes, mapped: a long clip is not read whole before its
        first bytes go out."""
        if path not in self.data:
            with open(path, 'rb') as f:
                try:
                    self.data[path] = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
                except ValueError:  # an empty file
                    self.data[path] = b''
        return self.data[path]

    def rate(self, plan, path, size):
        if plan.get('rate_bps'):
            return plan['rate_bps'] / 8
        if plan.get('pace'):
            try:
                with open(os.path.splitext(path)[0] + '.json') as f:
                    return size / json.load(f)['seconds']
            except (OSError, ValueError, KeyError):
                return 100000
        return None

    def serve(self, conn, line):
        rec = self.box.rec
        m = SESSION_RE.search(line)
        session = int(m.group(1)) if m else 0
        key, nonce = self.stream_key(session)
        cipher = {'cipher': 'off'} if key is None else {'cipher': 'on', 'nonce': nonce.hex(),
                                                         'stream_key': key.hex()}
        rec.add('STREAM', conn=conn.n, session=session, line=line.hex(),
                key=session_stream_key(self.box.key, session).hex(), **cipher)
        n = self.state()
        plan = self.plan(n)
        if plan.get('rewind'):
            with self.lock:
                self.pos = 0
        sent = 0
        how = 'end'
        try:
            if plan.get('refuse'):
                how = 'refused'
                return
            if plan.get('require_session'):
                with self.box.lock:
                    known = {c.session for c in self.box.conns if c.logged_in}
                if session == 0 or session not in known:
                    conn.sock.sendall(HEADERS['404'])
                    how = 'rejected'
                    return
            header = plan.get('header', 'ok')
            head = HEADERS.get(header)
            if head is None:
                head = header.encode() + b'\r\n\r\n'
            path = plan.get('file') or os.path.join(os.environ.get('OX_TEST_DATA', '.'), 'stream',
                                                    'box.asf')
            data = self.file(path)
            cipher = boxcipher.StreamCipher(boxcipher.layout_of(path, data), key) if key else None
            if plan.get('delay_ms'):
                time.sleep(plan['delay_ms'] / 1000)
            conn.sock.sendall(head)
            if plan.get('live'):
                progress = [0]
                try:
                    how = self.send_live(conn, n, plan, path, data, key, progress)
                finally:
                    sent = progress[0]
                if how == 'stalled' and self.hold(conn):
                    how = how + '+client'
                return
            bps = self.rate(plan, path, len(data))
            chunk = int(plan.get('chunk', 4096))
            object_size = plan.get('object_size')
            layout = boxcipher.layout_of(path, data)
            limit_close = plan.get('close_after')
            limit_stall = plan.get('stall_after')
            start = time.monotonic()
            while True:
                with self.lock:
                    pos = self.pos
                    current = self.count == n
                # A newer stream connection owns the position: this one,
                # which its client has left, sends no more.
                if not current:
                    how = 'superseded'
                    break
                if pos >= len(data):
                    how = 'end'
                    break
                size = min(chunk, len(data) - pos)
                for limit in (limit_close, limit_stall):
                    if limit is not None:
                        size = min(size, limit - sent)
                if size <= 0:
                    how = 'closed' if limit_close is not None and sent >= limit_close else 'stalled'
                    break
                piece = data[pos:pos + size]
                if cipher:
                    piece = cipher.apply(pos, piece)
                if object_size is not None:
                    piece = boxcipher.set_object_sizes(layout, pos, piece, object_size,
                                                       lambda k: sizes_changed(plan, k))
                conn.sock.sendall(piece)
                sent += size
                with self.lock:
                    if self.count == n:
                        self.pos = pos + size
                if bps:
                    wait = start + sent / bps - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
            if how == 'stalled' or (how == 'end' and plan.get('end', 'hold') == 'hold'):
                if self.hold(conn):
                    how = how + '+client'
        except OSError:
            how = 'client'
        finally:
            with self.lock:
                pos = self.pos
                live = self.live
            extra = {}
            if plan.get('live'):
                layout = boxcipher.layout_of(path, self.file(path))
                count = max(1, (len(layout.data) - layout.start) // max(1, layout.packet_size))
                pos = layout.start + live % count * layout.packet_size
                extra['laps'] = live // count
            rec.add('STREAMEND', conn=conn.n, sent=sent, pos=pos, how=how, **extra)

    def hold(self, conn):
        """Silent until the client goes (True) or the connection is closed
        here (a reset of the scenario)."""
        conn.sock.settimeout(0.2)
        while not conn.closed:
            try:
                if not conn.sock.recv(4096):
                    return True
            except socket.timeout:
                continue
        return False

    def lap_ms(self, path, layout):
        """How far a lap of the clip moves its times on: the span of the
        times in it and one picture (40 ms) more, so that the next lap's
        first picture and sound come after the last ones of this lap."""
        if path not in self.laps:
            data, size = layout.data, layout.packet_size
            count = (len(data) - layout.start) // size
            times = []
            for k in list(range(min(count, 64))) + list(range(max(64, count - 256), count)):
                packet = data[layout.start + k * size:layout.start + (k + 1) * size]
                times += [(k, int.from_bytes(packet[p:p + w], 'little'))
                          for p, w in boxcipher.time_fields(packet)[1:]]
            first = min((t for k, t in times if k < 64), default=0)
            last = max((t for k, t in times if k >= max(64, count - 256)), default=first)
            self.laps[path] = max(last - first, 0) + 40
        return self.laps[path]

    def send_live(self, conn, n, plan, path, data, key, progress):
        """A live stream: the file's header, then its data packets from the
        stream's current place, round and round. Returns how it ended;
        progress[0] counts the data bytes sent."""
        layout = boxcipher.layout_of(path, data)
        size = layout.packet_size
        count = (len(data) - layout.start) // size if size else 0
        if count <= 0:
            return 'end'
        cipher = boxcipher.StreamCipher(layout, key) if key else None
        lap = self.lap_ms(path, layout)
        conn.sock.sendall(live_header(data[:layout.start]))
        bps = self.rate(plan, path, len(data))
        limit_close = plan.get('close_after')
        limit_stall = plan.get('stall_after')
        sent = 0
        start = time.monotonic()
        while True:
            with self.lock:
                k = self.live
                current = self.count == n
            if not current:
                return 'superseded'
            for limit, how in ((limit_close, 'closed'), (limit_stall, 'stalled')):
                if limit is not None and sent + size > limit:
                    return how
            if k and k % count == 0:
                self.box.rec.add('LAP', conn=conn.n, lap=k // count, shift_ms=k // count * lap)
            at = layout.start + k % count * size
            packet = data[at:at + size]
            if cipher:
                packet = cipher.apply(at, packet)
            if plan.get('object_size') is not None and sizes_changed(plan, k):
                packet = boxcipher.set_object_sizes(layout, at, packet, plan['object_size'])
            conn.sock.sendall(boxcipher.shift_times(packet, k // count * lap))
            sent += size
            progress[0] = sent
            with self.lock:
                if self.count == n:
                    self.live = k + 1
            if bps:
                wait = start + sent / bps - time.monotonic()
                if wait > 0:
                    time.sleep(wait)


def sizes_changed(plan, k):
    """Whether the plan's "object_size" goes into data packet k."""
    after = int(plan.get('object_size_after', 0))
    every = max(1, int(plan.get('object_size_every', 1)))
    return k >= after and (k - after) % every == 0


# The File Properties Object's GUID as it is stored, and where its flags
# are: a live encoder's header says "broadcast" (bit 0), so that the
# client reads on past the data packet count a file declares.
FILE_PROPERTIES_GUID = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')
FILE_PROPERTIES_FLAGS = 88


def live_header(header):
    """The header a live stream starts with: the file's own, marked as a
    broadcast."""
    at = header.find(FILE_PROPERTIES_GUID)
    if at < 0 or at + FILE_PROPERTIES_FLAGS + 4 > len(header):
        return header
    out = bytearray(header)
    flags = int.from_bytes(out[at + FILE_PROPERTIES_FLAGS:at + FILE_PROPERTIES_FLAGS + 4], 'little')
    out[at + FILE_PROPERTIES_FLAGS:at + FILE_PROPERTIES_FLAGS + 4] = (flags | 1).to_bytes(4, 'little')
    return bytes(out)


def install(box):
    """The stream side of box; fakebox.py calls side.serve(conn, line) for
    stream requests."""
    return StreamSide(box)


session_stream_key = boxcipher.session_stream_key


# The control side of streaming -----------------------------------------------
#
# 126 (word 0: 1 start, 3 stop): a start while another connection holds the
# stream is refused with status 1 and a 176-byte body whose bytes 4.. are
# the holder's viewer record; otherwise the connection becomes the holder.
# Scenario "other_viewer": true (or the control command `viewer`) puts a
# viewer that is not one of the connections ("viewer 0", "Client 0") in
# front of the stream until a take-over sends it away.
# 106 (word 0: take-over flag 1): the holder is sent box event 6 (kind 16 at
# body offset 168, the new viewer's record at 0) and lets go. 123/181 (the
# stream request) and 166 are acknowledged; scenario "stream_request_status"
# (and "stream_request_ignore": true leaves the stream request unanswered)
# answers 123/181 with that status (e.g. 38). Records:
#   STREAMCTL conn= op= answer=   TAKEOVER conn= from=   STREAMREQ conn= code= body=<hex>

def viewer_record(conn):
    """IPv4 127.0.0.1 (host order), "Client <n>" in 16 units, "viewer <n>"
    in 64 units (UTF-16)."""
    import struct
    rec = bytearray(164)
    struct.pack_into('<I', rec, 0, 0x7F000001)
    short = f'Client {conn.n}'.encode('utf-16-le')[:30]
    long_ = f'viewer {conn.n}'.encode('utf-16-le')[:126]
    rec[4:4 + len(short)] = short
    rec[36:36 + len(long_)] = long_
    return bytes(rec)


class OtherViewer:
    """A viewer of the box that is not one of the fake box's connections."""
    n = 0
    closed = False

    def send_message(self, plan):
        pass


def register_control(box, register):
    """Registers the stream control handlers; returns the control command
    `viewer` (puts another viewer in front of the stream)."""
    import struct
    state = {'holder': None, 'scenario': None}
    lock = threading.Lock()

    def holder_now():
        """The holder, with a new scenario's other viewer (lock held)."""
        if state['scenario'] is not box.scenario:
            state['scenario'] = box.scenario
            state['holder'] = OtherViewer() if box.scenario.get('other_viewer') else None
        return state['holder']

    def reply(conn, h, status=0, body=b''):
        plan = {'code': h['code'], 'sequence': h['sequence'], 'status': status,
                'payload_hex': body.hex()}
        if body and len(body) % 8 == 0 and not box.scenario.get('config_plain'):
            plan['encrypt'] = True
        conn.send_message(plan)

    def on_126(conn, h, plain):
        op = struct.unpack_from('<I', plain.ljust(4, b'\0'))[0]
        with lock:
            holder = holder_now()
            if holder is not None and (holder.closed or holder is conn):
                holder = None
            if op == 1 and holder is None:
                state['holder'] = conn
            if op == 3 and state['holder'] is conn:
                state['holder'] = None
        if op == 1 and holder is not None:
            box.rec.add('STREAMCTL', conn=conn.n, op=op, answer='in-use')
            reply(conn, h, 1, b'\0' * 4 + viewer_record(holder) + b'\0' * 8)
            return
        box.rec.add('STREAMCTL', conn=conn.n, op=op, answer=0)
        reply(conn, h)

    def on_106(conn, h, plain):
        flag = struct.unpack_from('<I', plain.ljust(4, b'\0'))[0]
        with lock:
            holder = holder_now()
            if flag and holder is not None and holder is not conn:
                state['holder'] = None
            else:
                holder = None
        box.rec.add('TAKEOVER', conn=conn.n, flag=flag,
                    **({'from': holder.n} if holder is not None else {}))
        if holder is not None and not holder.closed:
            body = bytearray(176)
            body[0:164] = viewer_record(conn)
            struct.pack_into('<I', body, 168, 16)
            holder.send_message({'code': 101, 'sequence': 0, 'status': 6,
                                 'payload_hex': bytes(body).hex(), 'encrypt': True})
        reply(conn, h)

    def on_request(conn, h, plain):
        box.rec.add('STREAMREQ', conn=conn.n, code=h['code'], body=plain.hex())
        # 181 carries the nonce of the stream key (body bytes 44..59).
        nonce = plain[44:60] if h['code'] == 181 and len(plain) >= 60 else None
        box.stream.set_nonce(conn.session, nonce)
        if box.scenario.get('stream_request_ignore'):
            return
        reply(conn, h, box.scenario.get('stream_request_status', 0))

    def viewer(arg):
        with lock:
            holder_now()
            state['holder'] = OtherViewer()
        return []

    register(126, on_126)
    register(106, on_106)
    for code in (123, 181):  # 166 is the configuration side's (boxconfig.py)
        register(code, on_request)
    return {'viewer': viewer}
