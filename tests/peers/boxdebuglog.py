"""Fake Ostrelbox, its own debug log (plugged into fakebox.py with
register()).

Request 105 (body: level, IPv4 address as a 32-bit number, port as a
16-bit number): at a level above 0 the box connects to that address and
port and sends its debug texts there as frames (a 32-byte header with code
101 at offset 4 and the payload length at offset 16, then the text); level
0 closes that connection. The request itself is answered with status 0.

Scenario key "debuglog" (every key optional):
  "texts"        texts sent right after connecting (default
                 ["boot: debug log on"])
  "status"       answer 105 with this status and do nothing
  "source"       the address the box connects from (default: any), the
                 one it is known at when a relay stands in front of it

Control command added:
  debuglog <text>   sends one more text on the open debug connection

Records:
  DEBUGLOG conn= level= address= port= result=connected|closed|refused|<error>
"""
import ipaddress
import socket
import struct
import threading

DEBUG_TEXT = 101


def frame(text):
    payload = text.encode('latin-1', errors='replace')
    header = bytearray(32)
    struct.pack_into('<I', header, 4, DEBUG_TEXT)
    struct.pack_into('<I', header, 16, len(payload))
    return bytes(header) + payload


def install(box, register):
    holder = {'sock': None}
    lock = threading.Lock()

    def close():
        with lock:
            sock, holder['sock'] = holder['sock'], None
        if sock is not None:
            try:
                sock.close()
            except OSError:
                pass

    def on_105(conn, h, plain):
        cfg = box.sc('debuglog', {})
        level, address = struct.unpack_from('<II', plain, 0) if len(plain) >= 8 else (0, 0)
        port = struct.unpack_from('<H', plain, 8)[0] if len(plain) >= 10 else 0
        text_address = str(ipaddress.IPv4Address(address & 0xFFFFFFFF))
        status = int(cfg.get('status', 0))
        result = 'closed'
        if status:
            result = 'refused'
        elif level == 0:
            close()
        else:
            close()
            try:
                source = (cfg['source'], 0) if cfg.get('source') else None
                sock = socket.create_connection((text_address, port), timeout=5,
                                                source_address=source)
                for text in cfg.get('texts', ['boot: debug log on']):
                    sock.sendall(frame(text))
                with lock:
                    holder['sock'] = sock
                result = 'connected'
            except OSError as e:
                result = type(e).__name__
        box.rec.add('DEBUGLOG', conn=conn.n, level=level, address=text_address, port=port,
                    result=result)
        conn.send_message({'code': 105, 'sequence': h['sequence'], 'status': status})

    def send_text(arg):
        with lock:
            sock = holder['sock']
        if sock is None:
            raise ValueError('no debug connection')
        sock.sendall(frame(arg))
        return []

    register(105, on_105)
    return {'debuglog': send_text}
