#!/usr/bin/env python3
"""Fake Ostrelbox, control side.

Listens on 127.0.0.1 and announces OX_PEER_BOX_PORT (the control
connection) and OX_PEER_BOX_CTL_PORT (the test's control port, see
oxwire.py). Arguments (with_peers.py 'fakebox:a=1,b=2'):
    key=<32 hex digits>     TEA key (default OX_TEA_KEY or the shipped key)
    scenario=<file.json>    initial scenario (path relative to this folder
                            or absolute)

What it does with a connection:
 1. reads the request line up to the empty line and records it (REQ); it
    sends no HTTP answer;
 2. reads 32-byte-header messages, deciphers a payload with bit 29 set
    (length a multiple of 8), records each (MSG) and hands it to the
    handler registered for its code in HANDLERS; codes without a handler
    are answered from the scenario's "replies" (or not at all).

Scenario (JSON object; every key optional):
  "user", "password"        expected credentials; a login with other ones
                            is answered with status "bad_login_status"
                            (default 1)
  "login": {...}            how to answer logins, or "logins": [{...}, ...]
                            one per connection in order (the last repeats).
                            Keys: "action": "accept" (default) | "status"
                            (reply with "status") | "close" (close without
                            answer) | "ignore" | "other_code" (reply with
                            code "code" first); "status"; "session" (the id
                            handed out; default 0x1200 + connection number);
                            "delay_ms"; "trickle_ms" (the accepting answer
                            goes one byte at a time, n ms apart, as a reply's)
  "replies": {"<code>": {...}}  answers by request code. Keys: "action":
                            "reply" (default) | "ignore" | "close";
                            "status", "payload_hex", "encrypt" (bool),
                            "code" (reply code; default the request's),
                            "length" (announced length, default the payload's),
                            "bad_cipher" (bit 29 on a payload of a length not
                            a multiple of 8), "delay_ms", "split" (list of
                            chunk sizes sent apart) and "split_delay_ms",
                            "trickle_ms" (one byte at a time, n ms apart,
                            for as long as the connection lasts; recorded
                            as TRICKLE)
  "after_login": [msg, ...] messages sent right after a successful login
  "event_flood": msg        after a successful login, this message (code
                            default 101, a box event) is sent over and over,
                            "batch" at a time (default 100) with nothing
                            between, as fast as the connection takes them,
                            until it closes (FLOOD when it begins, FLOODEND
                            with the count when it ends). An answer waiting
                            to go out goes before the next batch, and the
                            connection's SO_SNDBUF is set to "sndbuf"
                            (default 16384; 0 leaves the buffer to the
                            system, which lets it grow to megabytes): what
                            an answer waits behind stays a few thousand
                            events, however slowly the client reads
  "drop_after_login_ms": n  closes the first connection n ms after login
  "rcvbuf": n               SO_RCVBUF of accepted connections
  "restart_ms": n           the box restarts after a firmware upload (once
                            it sent event 1) and after a network write (114
                            or 192, once it answered): every connection
                            closes, new ones are closed at once and the
                            discovery responder (relay=box) leaves requests
                            unanswered for n ms; absent: no restart
  "key": "<32 hex>"         TEA key from this reset on (default: the start key)

A message description ("after_login", the "send" command) has the keys of a reply
plus "sequence" and "session" (default: the connection's session id).

Control commands besides log/reset:
  reset <json>     drops every connection, clears the records, forgets
                   session ids and counters, takes <json> as the scenario
  scenario <json>  replaces the scenario only
  send <json>      sends one described message on the newest connection
  drop             closes every open connection at once
  pause / resume   stops / resumes reading every connection
  unread           the bytes waiting unread in the newest control connection
  viewer           another viewer holds the stream (boxstream.py)
  state            "down" while the box restarts, else "up"; asked by the
                   discovery responder before each reply (relay=box)

Records (lines of `log`):
  CONN conn=N
  REQ conn=N line=<hex of the request bytes>
  MSG conn=N code= session= seq= status= flags=0x.. len= plain=<hex payload
      after deciphering> raw=<hex of the whole message as received>
      (payloads over 1024 bytes: crc=<CRC-32 of the payload> instead)
  LOGIN conn=N flags= user=<hex UTF-8> password=<hex> client=<hex> answer=<status or action>
  TRICKLE conn=N code= bytes=<count of the answer> (its first byte goes out)
  FLOOD conn=N / FLOODEND conn=N events=<count sent>
  KEEPALIVE conn=N / LOGOUT conn=N (besides their MSG line)
  CLOSE conn=N by=client|box
  RESTART why=firmware|network down_ms=n / UP why=... (back again)
  REFUSED (a connection while restarting) / ASKED state=down (a discovery
  reply held back while restarting)

The box's debug log (request 105) is sent by boxdebuglog.py.

Stream connections (a request line that is not a control connection's)
are served by boxstream.py; firmware and infra-red database messages by
boxfirmware.py (see their notes for the scenario keys "stream" and
"firmware").

Extending: add handlers with register(code, fn); fn(conn, header, plain)
runs on the connection's thread and answers with conn.reply(...) or
conn.send_message(...).
"""
import fcntl
import json
import os
import socket
import struct
import sys
import termios
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BIG = 1024  # larger payloads are recorded by their CRC-32 only
sys.path.insert(0, HERE)

import boxconfig  # noqa: E402
import boxdebuglog  # noqa: E402
import boxfirmware  # noqa: E402
import boxstream  # noqa: E402
import oxwire  # noqa: E402
from oxwire import FLAG_ENCRYPTED, HEADER_SIZE  # noqa: E402


class Box:
    def __init__(self, key, scenario):
        self.key = self.default_key = key
        self.scenario = scenario
        self.rec = oxwire.Recorder()
        self.lock = threading.Lock()
        self.conns = []
        self.count = 0
        self.reading = threading.Event()
        self.reading.set()
        self.stream = boxstream.install(self)
        # The configuration side's state (boxconfig.install replaces it).
        self.config_state = lambda: self.scenario.get('config', boxconfig.default_scenario())
        self.down_until = 0.0
        self.generation = 0  # a reset forgets a restart under way

    def restart(self, why):
        """Restarts the box when the scenario says so (see "restart_ms")."""
        ms = self.sc('restart_ms')
        if ms is None:
            return
        with self.lock:
            generation = self.generation

        def down():
            with self.lock:
                if generation != self.generation:
                    return
                self.down_until = time.monotonic() + ms / 1000
            self.rec.add('RESTART', why=why, down_ms=ms)
            self.drop()
            threading.Timer(ms / 1000, up).start()

        def up():
            with self.lock:
                if generation != self.generation:
                    return
            self.rec.add('UP', why=why)
        # After the last answer has left.
        threading.Timer(0.2, down).start()

    def is_down(self):
        with self.lock:
            return time.monotonic() < self.down_until

    def sc(self, name, default=None):
        return self.scenario.get(name, default)

    def login_plan(self, n):
        logins = self.sc('logins')
        if logins:
            return logins[min(n, len(logins)) - 1]
        return self.sc('login', {})

    def reset(self, arg):
        self.drop()
        with self.lock:
            self.count = 0
            self.generation += 1
            self.down_until = 0.0
        self.scenario = oxwire.parse_json_arg(arg)
        self.key = bytes.fromhex(self.scenario['key']) if self.scenario.get('key') else self.default_key
        self.stream.forget()
        self.reading.set()

    def drop(self, arg=''):
        with self.lock:
            conns = list(self.conns)
        for c in conns:
            c.close(by='box')

    def newest(self):
        """The newest control connection: messages and events never go to a
        stream connection (a player's preview opens one beside the control
        connection at any moment)."""
        with self.lock:
            control = [c for c in self.conns if c.kind == 'control']
            return control[-1] if control else None


class Conn:
    def __init__(self, box, sock, n):
        self.box = box
        self.sock = sock
        self.n = n
        self.session = 0
        self.logged_in = False
        self.kind = None  # 'control' or 'stream' once its request line came
        self.closed = False
        self.send_lock = threading.Lock()
        # Senders waiting for send_lock besides the flood, which lets them
        # go first: the lock itself is not fair, and a flood that takes it
        # again at once would keep an answer out for as long as it likes.
        self.turn = threading.Condition()
        self.waiting = 0

    # Sending ---------------------------------------------------------------
    def build(self, plan, default_code=0, default_seq=0):
        payload = bytes.fromhex(plan.get('payload_hex', ''))
        flags = 0
        if plan.get('bad_cipher'):
            flags |= FLAG_ENCRYPTED
            if len(payload) % 8 == 0:
                payload += b'\0'
        elif plan.get('encrypt') and payload:
            payload = oxwire.tea_encipher(payload, self.box.key)
            flags |= FLAG_ENCRYPTED
        length = plan.get('length', len(payload))
        header = oxwire.pack_header(plan.get('code', default_code), plan.get('session', self.session),
                                    plan.get('sequence', default_seq), plan.get('status', 0), length,
                                    flags | plan.get('flags', 0))
        return header + payload

    def send_bytes(self, data, split=None, split_delay_ms=0):
        with self.turn:
            self.waiting += 1
        with self.send_lock:
            with self.turn:
                self.waiting -= 1
                self.turn.notify_all()
            try:
                if not split:
                    self.sock.sendall(data)
                    return
                pos = 0
                for size in split:
                    self.sock.sendall(data[pos:pos + size])
                    pos += size
                    time.sleep(split_delay_ms / 1000)
                if pos < len(data):
                    self.sock.sendall(data[pos:])
            except OSError:
                pass

    def send_message(self, plan, default_code=0, default_seq=0):
        if plan.get('delay_ms'):
            time.sleep(plan['delay_ms'] / 1000)
        data = self.build(plan, default_code, default_seq)
        if plan.get('trickle_ms'):
            self.box.rec.add('TRICKLE', conn=self.n, code=plan.get('code', default_code), bytes=len(data))
            self.send_bytes(data, [1] * len(data), plan['trickle_ms'])
            return
        self.send_bytes(data, plan.get('split'), plan.get('split_delay_ms', 0))

    def reply(self, header, plan):
        action = plan.get('action', 'reply')
        if action == 'ignore':
            return
        if action == 'close':
            self.close(by='box')
            return
        self.send_message(plan, header['code'], header['sequence'])

    def flood(self, plan):
        event = self.build(plan, plan.get('code', 101))
        batch = event * int(plan.get('batch', 100))
        sent = 0
        self.box.rec.add('FLOOD', conn=self.n)
        try:
            sndbuf = int(plan.get('sndbuf', 16384))
            if sndbuf:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, sndbuf)
            while not self.closed:
                with self.turn:
                    self.turn.wait_for(lambda: self.waiting == 0 or self.closed)
                with self.send_lock:
                    self.sock.sendall(batch)
                sent += len(batch) // len(event)
        except OSError:
            pass
        self.box.rec.add('FLOODEND', conn=self.n, events=sent)

    def close(self, by):
        with self.box.lock:
            if self.closed:
                return
            self.closed = True
            if self in self.box.conns:
                self.box.conns.remove(self)
        self.box.rec.add('CLOSE', conn=self.n, by=by)
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    # Receiving -------------------------------------------------------------
    def recv(self, n):
        buf = bytearray()
        while len(buf) < n:
            self.box.reading.wait()
            chunk = self.sock.recv(min(n - len(buf), 4096))
            if not chunk:
                raise ConnectionError('closed')
            buf += chunk
        return bytes(buf)

    def unread(self):
        count = fcntl.ioctl(self.sock.fileno(), termios.FIONREAD, b'\0' * 4)
        return struct.unpack('i', count)[0]

    def run(self):
        try:
            line = b''
            while not line.endswith(b'\r\n\r\n'):
                line += self.recv(1)
                if len(line) > 4096:
                    raise ConnectionError('request line too long')
            self.kind = 'stream' if boxstream.is_stream_request(line) else 'control'
            if self.kind == 'stream':
                # The stream side (boxstream.py) on the same port.
                self.box.stream.serve(self, line)
                raise ConnectionError('stream ended')
            self.box.rec.add('REQ', conn=self.n, line=line.hex())
            while True:
                raw = self.recv(HEADER_SIZE)
                h = oxwire.unpack_header(raw)
                payload = self.recv(h['length']) if h['length'] else b''
                raw += payload
                plain = payload
                if h['flags'] & FLAG_ENCRYPTED and len(payload) % 8 == 0:
                    plain = oxwire.tea_decipher(payload, self.box.key)
                if len(payload) > BIG:
                    content = {'crc': f'{zlib.crc32(plain):08x}'}
                else:
                    content = {'plain': plain.hex(), 'raw': raw.hex()}
                self.box.rec.add('MSG', conn=self.n, code=h['code'], session=h['session'],
                                 seq=h['sequence'], status=h['status'], flags=f"0x{h['flags']:08X}",
                                 len=h['length'], **content)
                handler = HANDLERS.get(h['code'], handle_scripted)
                handler(self, h, plain)
        except (ConnectionError, OSError):
            pass
        except Exception as e:  # a handler's fault: recorded, the connection closed
            self.box.rec.add('ERROR', conn=self.n, what=repr(e).replace(' ', '_'))
        if not self.closed:
            self.close(by='client')


def utf16_field(data):
    text = data.decode('utf-16-le', errors='replace')
    return text.split('\0', 1)[0]


def handle_login(conn, h, plain):
    box = conn.box
    plan = box.login_plan(conn.n)
    flags = int.from_bytes(plain[0:4], 'little') if len(plain) >= 4 else 0
    user = utf16_field(plain[4:36])
    password = utf16_field(plain[36:68])
    client = utf16_field(plain[68:196])
    action = plan.get('action', 'accept')
    status = plan.get('status', 0)
    if action == 'accept':
        expected_user = box.sc('user')
        expected_password = box.sc('password')
        if (expected_user is not None and user != expected_user) or \
           (expected_password is not None and password != expected_password):
            action = 'status'
            status = box.sc('bad_login_status', 1)
    box.rec.add('LOGIN', conn=conn.n, flags=flags, user=user.encode().hex(),
                password=password.encode().hex(), client=client.encode().hex(),
                answer=(status if action in ('accept', 'status') else action))
    if plan.get('delay_ms'):
        time.sleep(plan['delay_ms'] / 1000)
    if action == 'close':
        conn.close(by='box')
        return
    if action == 'ignore':
        return
    if action == 'other_code':
        conn.send_message({'code': plan.get('code', 9), 'session': 0})
        return
    if action == 'accept' and status == 0:
        conn.session = plan.get('session', 0x1200 + conn.n) & 0xFFFF
        answer = {'code': 103, 'session': conn.session, 'status': 0}
        if plan.get('trickle_ms'):
            answer['trickle_ms'] = plan['trickle_ms']
        conn.send_message(answer, 103, h['sequence'])
        conn.logged_in = True
        for m in box.sc('after_login', []):
            conn.send_message(m)
        flood = box.sc('event_flood')
        if flood is not None:
            threading.Thread(target=conn.flood, args=(flood,), daemon=True).start()
        drop_ms = box.sc('drop_after_login_ms')
        if drop_ms is not None and conn.n == 1:
            threading.Timer(drop_ms / 1000, conn.close, kwargs={'by': 'box'}).start()
        return
    conn.send_message({'code': 103, 'session': 0, 'status': status}, 103, h['sequence'])


def handle_keepalive(conn, h, plain):
    conn.box.rec.add('KEEPALIVE', conn=conn.n)


def handle_logout(conn, h, plain):
    conn.box.rec.add('LOGOUT', conn=conn.n)


def handle_scripted(conn, h, plain):
    plan = conn.box.sc('replies', {}).get(str(h['code']))
    if plan is not None:
        conn.reply(h, plan)


# Message handlers by code; others extend this with register().
HANDLERS = {103: handle_login, 102: handle_keepalive, 104: handle_logout}


def register(code, fn):
    HANDLERS[code] = fn


def main():
    args = oxwire.peer_args(sys.argv[1:])
    key = bytes.fromhex(args['key']) if args.get('key') else oxwire.key_from_env()
    scenario = {}
    if args.get('scenario'):
        path = args['scenario']
        if not os.path.isabs(path):
            path = os.path.join(HERE, path)
        with open(path) as f:
            scenario = json.load(f)
    box = Box(key, scenario)

    def send(arg):
        c = box.newest()
        if c is None:
            raise ValueError('no connection')
        c.send_message(oxwire.parse_json_arg(arg))
        return []

    def set_scenario(arg):
        box.scenario = oxwire.parse_json_arg(arg)
        return []

    def pause(arg):
        box.reading.clear()
        return []

    def resume(arg):
        box.reading.set()
        return []

    def unread(arg):
        c = box.newest()
        if c is None:
            raise ValueError('no connection')
        return [str(c.unread())]

    def state(arg):
        if box.is_down():
            box.rec.add('ASKED', state='down')
            return ['down']
        return ['up']

    commands = {'send': send, 'drop': lambda a: box.drop() or [], 'scenario': set_scenario,
                'pause': pause, 'resume': resume, 'unread': unread, 'state': state}
    # The configuration side of the box (boxconfig.py): handlers by code.
    commands.update(boxconfig.install(box, register, handle_scripted))
    # Firmware upload and infra-red database (boxfirmware.py), stream
    # control (boxstream.py).
    commands.update(boxfirmware.install(box, register))
    # The box's own debug log (request 105).
    commands.update(boxdebuglog.install(box, register))
    commands.update(boxstream.register_control(box, register))
    ctl = oxwire.ControlServer(box.rec, commands, on_reset=box.reset)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    rcvbuf = box.sc('rcvbuf')
    if rcvbuf:
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(rcvbuf))
    srv.bind(('127.0.0.1', 0))
    srv.listen(16)
    print(f'OX_PEER_BOX_PORT={srv.getsockname()[1]}')
    print(f'OX_PEER_BOX_CTL_PORT={ctl.port}')
    print('READY', flush=True)
    while True:
        sock, _ = srv.accept()
        if box.is_down():
            box.rec.add('REFUSED')
            sock.close()
            continue
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rcvbuf = box.sc('rcvbuf')
        if rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(rcvbuf))
        with box.lock:
            box.count += 1
            conn = Conn(box, sock, box.count)
            box.conns.append(conn)
        box.rec.add('CONN', conn=conn.n)
        threading.Thread(target=conn.run, daemon=True).start()


if __name__ == '__main__':
    main()
