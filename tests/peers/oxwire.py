"""Box protocol pieces shared by the fake box, lookup service and discovery
responder: the 32-byte message header, TEA in its published form, and a
small line-based control server through which a test scripts a peer and
reads what it received. Standard library only; written apart from the
product code on purpose.

Control protocol (one command per TCP connection to the peer's control
port, given as OX_PEER_<NAME>_CTL_PORT):
    the test sends one line:   COMMAND [argument text]\n
    the peer answers lines, the last of which is END (or ERR <text>).
Every peer knows `log` (its records, one per line, then END) and `reset`
(clears the records); each peer adds its own commands (see its file).
"""
import json
import os
import socket
import struct
import threading
import time

HEADER = struct.Struct('<HHIIII12s')
HEADER_SIZE = 32
LENGTH_MASK = 0x0FFFFFFF
FLAG_BIT28 = 0x10000000
FLAG_ENCRYPTED = 0x20000000
DELTA = 0x9E3779B9
MASK32 = 0xFFFFFFFF

# The shipped default key ("Ostrelbox-TEA-16"); OX_TEA_KEY (32 hex digits)
# or a peer argument key=<hex> replaces it.
DEFAULT_KEY = bytes.fromhex('4F737472656C626F782D5445412D3136')


def key_from_env():
    text = os.environ.get('OX_TEA_KEY')
    return bytes.fromhex(text) if text else DEFAULT_KEY


def _words(key):
    return struct.unpack('<4I', key)


def tea_encipher_block(v0, v1, k):
    s = 0
    for _ in range(32):
        s = (s + DELTA) & MASK32
        v0 = (v0 + ((((v1 << 4) & MASK32) + k[0]) ^ (v1 + s) ^ ((v1 >> 5) + k[1]))) & MASK32
        v1 = (v1 + ((((v0 << 4) & MASK32) + k[2]) ^ (v0 + s) ^ ((v0 >> 5) + k[3]))) & MASK32
    return v0, v1


def tea_decipher_block(v0, v1, k):
    s = 0xC6EF3720
    for _ in range(32):
        v1 = (v1 - ((((v0 << 4) & MASK32) + k[2]) ^ (v0 + s) ^ ((v0 >> 5) + k[3]))) & MASK32
        v0 = (v0 - ((((v1 << 4) & MASK32) + k[0]) ^ (v1 + s) ^ ((v1 >> 5) + k[1]))) & MASK32
        s = (s - DELTA) & MASK32
    return v0, v1


def _tea(data, key, fn):
    k = _words(key)
    out = bytearray()
    for i in range(0, len(data) - len(data) % 8, 8):
        v0, v1 = struct.unpack_from('<II', data, i)
        out += struct.pack('<II', *fn(v0, v1, k))
    return bytes(out) + bytes(data[len(out):])


def tea_encipher(data, key):
    return _tea(data, key, tea_encipher_block)


def tea_decipher(data, key):
    return _tea(data, key, tea_decipher_block)


def pack_header(code, session=0, sequence=0, status=0, length=0, flags=0, marker=0x0101):
    return HEADER.pack(marker, session, code, sequence, status, (length & LENGTH_MASK) | flags,
                       b'\0' * 12)


def unpack_header(data):
    marker, session, code, sequence, status, lf, _ = HEADER.unpack_from(data)
    return {'marker': marker, 'session': session, 'code': code, 'sequence': sequence,
            'status': status, 'length': lf & LENGTH_MASK, 'flags': lf & ~LENGTH_MASK & MASK32}


def recv_exactly(sock, n):
    buf = b''
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise ConnectionError('closed')
        buf += chunk
    return buf


class Recorder:
    """Records of what a peer saw, as lines 'KIND key=value ...'."""

    def __init__(self):
        self.lock = threading.Lock()
        self.lines = []
        self.start = time.monotonic()

    def add(self, record, /, **fields):
        t = time.monotonic() - self.start
        text = record + f' t={t:.3f} ' + ' '.join(f'{k}={v}' for k, v in fields.items())
        with self.lock:
            self.lines.append(text.rstrip())

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def clear(self):
        with self.lock:
            self.lines.clear()
            self.start = time.monotonic()


class ControlServer:
    """The control port: handlers maps a command word to fn(arg) -> list of
    lines. `log` and `reset` are built in (reset calls on_reset(arg) when
    given)."""

    def __init__(self, recorder, handlers=None, on_reset=None):
        self.recorder = recorder
        self.handlers = dict(handlers or {})
        self.on_reset = on_reset
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self._one, args=(conn,), daemon=True).start()

    def _one(self, conn):
        with conn:
            conn.settimeout(30)
            data = b''
            try:
                while b'\n' not in data:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    data += chunk
            except OSError:
                return
            line = data.split(b'\n', 1)[0].decode('utf-8').strip()
            word, _, arg = line.partition(' ')
            try:
                if word == 'log':
                    out = self.recorder.snapshot()
                elif word == 'reset':
                    if self.on_reset:
                        self.on_reset(arg)
                    self.recorder.clear()
                    out = []
                elif word in self.handlers:
                    out = self.handlers[word](arg) or []
                else:
                    raise ValueError(f'unknown command {word}')
                reply = ''.join(x + '\n' for x in out) + 'END\n'
            except Exception as e:  # reported to the test, never fatal to the peer
                reply = f'ERR {type(e).__name__}: {e}\n'
            try:
                conn.sendall(reply.encode('utf-8'))
            except OSError:
                pass


def parse_json_arg(arg):
    return json.loads(arg) if arg.strip() else {}


def peer_args(argv):
    """Peer arguments 'name=value' (with_peers.py splits 'peer:a=1,b=2')."""
    out = {}
    for a in argv:
        k, _, v = a.partition('=')
        out[k.lstrip('-')] = v
    return out
