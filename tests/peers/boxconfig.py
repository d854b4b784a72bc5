"""The configuration side of the fake box: a box's configuration as a
scenario (a JSON-able dict), the reply body of every configuration request
and of the small requests, the bodies of the box's unsolicited events, and
the state changes that write requests make. Standard library only; written
from the message tables, apart from the product code.

A fake box hands each deciphered request to ConfigSide.handle(code, body)
and gets back a Reply (or None for a code this module does not know):
    reply.events   list of (kind, body) box events to send first (code 101)
    reply.status   the status word of the reply
    reply.body     the reply body (bytes)
    reply.delay    seconds to wait before answering (0: at once)
    reply.drop     True: send no reply at all
Offsets below are body offsets; integers little-endian; an IPv4 address is
a 32-bit number whose most significant byte is the first dotted component.

Scenario keys (all optional; each one left out comes from default_scenario()):
    general   {id (32 hex digits), name, fw [3], date, mac (12 hex), hw [3],
               ir_blaster, signature (6 hex)}
    accounts  {"admin": {text, password}, "guest": {...}}
    network   {ip_type, ip, mask, gateway, port, last_conflicted}
    server    {address, port, register, wan, remote, register_period, ping,
               ping_period}
    router    {address, port, uri}
    session_flags, input_count, current_input
    inputs    [{type, device_type, video_standard, channel, ir_code_set,
                brand, ir_digits, ir_enter, ir_delay, key, country,
                byte13, bytes14 (4 hex), video [4], audio [4],
                lineup (hex of up to 128 bytes, or absent), channels [..]}]
              a channel: {number, kind (1 or 2), value, extra, flag, name,
                          wide (name as UTF-16, default True)}
    ir_codes  [numbers]
    capabilities {flags [a, b, c], mode_mask, rate_mask, ext_flags,
                  ext_value, modes [first words of 28-byte entries]}
    status    {"<code>": status}         reply status per request code
    (an input's "scan" list is what a channel scan finds; it becomes the
    input's "channels")
    delay     {"<code>": seconds}        late replies
    drop      ["<code>", ...]            requests never answered
    register_length   data-length byte a 127 reply reports (default: the
                      request's)
"""
import copy
import ipaddress
import json
import struct
import threading

EVENT_CODE = 101


def ip_number(text):
    return int(ipaddress.IPv4Address(text))


def ip_text(number):
    return str(ipaddress.IPv4Address(number & 0xFFFFFFFF))


def utf16_field(text, units):
    raw = text.encode('utf-16-le')[:2 * (units - 1)]
    return raw + b'\0' * (2 * units - len(raw))


def char_field(text, size):
    raw = text.encode('latin-1')[:size - 1]
    return raw + b'\0' * (size - len(raw))


def read_utf16(body, off, units):
    raw = body[off:off + 2 * units]
    out = []
    for i in range(0, len(raw) - 1, 2):
        u = raw[i] | raw[i + 1] << 8
        if u == 0:
            break
        out.append(u)
    return b''.join(struct.pack('<H', u) for u in out).decode('utf-16-le')


def read_chars(body, off, size):
    raw = body[off:off + size].split(b'\0', 1)[0]
    return raw.decode('latin-1')


def default_scenario():
    """A box with three inputs: an analog antenna tuner, a cable box on
    composite and an unconfigured S-Video input."""
    return {
        'general': {'id': '00112233445566778899AABBCCDDEEFF', 'name': 'Den',
                    'fw': [1, 0, 81], 'date': '2024-05-01', 'mac': '001A2B3C4D5E',
                    'hw': [2, 1, 7], 'ir_blaster': 10, 'signature': '000002'},
        'accounts': {'admin': {'text': 'Administrator', 'password': 'adminpw'},
                     'guest': {'text': 'Visitor', 'password': 'guestpw'}},
        'network': {'ip_type': 3, 'ip': '192.168.0.20', 'mask': '255.255.255.0',
                    'gateway': '192.168.0.1', 'port': 5001, 'last_conflicted': '192.168.0.99'},
        'server': {'address': '10.20.30.40', 'port': 8080, 'register': 1, 'wan': 1,
                   'remote': 0, 'register_period': 600, 'ping': 1, 'ping_period': 30},
        'router': {'address': '192.168.0.1', 'port': 1900, 'uri': '/upnp/control/WANIP'},
        'session_flags': 0x00010002,
        'input_count': 3,
        'current_input': 0,
        'inputs': [
            {'type': 3, 'device_type': 32, 'video_standard': 1, 'channel': 4,
             'ir_code_set': 0, 'brand': '', 'key': 'ANTENNA', 'country': 1,
             'video': [50, 50, 50, 0], 'audio': [80, 1, 2, 3],
             'lineup': '01' + '00' * 24 + '3930323130' + '00' * 11 + '4C494E455550',
             'channels': [{'number': 3, 'kind': 1}, {'number': 7, 'kind': 1},
                          {'number': 12, 'kind': 2, 'value': 205.25, 'extra': 1,
                           'flag': 1, 'name': 'News'}]},
            {'type': 2, 'device_type': 2, 'video_standard': 1, 'channel': 0,
             'ir_code_set': 42, 'brand': 'Acme', 'ir_digits': 3, 'ir_enter': 1,
             'ir_delay': 250, 'key': 'CABLEBOX', 'country': 1,
             'video': [40, 60, 55, 50], 'audio': [70, 0, 0, 0], 'channels': []},
            {'type': 1, 'device_type': 255, 'video_standard': 0, 'channel': 0,
             'key': '', 'country': 0, 'video': [0, 0, 0, 0], 'audio': [0, 0, 0, 0],
             'channels': []},
        ],
        'ir_codes': [3, 9, 17],
        'capabilities': {'flags': [0x47, 0x05, 0x10], 'mode_mask': 0x3, 'rate_mask': 0,
                         'ext_flags': 0, 'ext_value': 0, 'modes': [0x1, 0x2]},
        'status': {},
        'delay': {},
        'drop': [],
    }


class Reply:
    def __init__(self, status=0, body=b'', events=None, delay=0.0, drop=False):
        self.status = status
        self.body = bytes(body)
        self.events = list(events or [])
        self.delay = delay
        self.drop = drop


# ---- bodies the box sends ----

def general_body(g):
    b = bytearray(120)
    b[4:20] = bytes.fromhex(g['id'])
    b[20:84] = utf16_field(g['name'], 32)
    struct.pack_into('<3H', b, 84, *g['fw'])
    b[90:102] = char_field(g['date'], 12)
    b[102:108] = bytes.fromhex(g['mac'])
    struct.pack_into('<3H', b, 108, *g['hw'])
    b[114] = g['ir_blaster']
    b[115:118] = bytes.fromhex(g['signature'])
    return bytes(b)


def account_body(name, account):
    b = bytearray(200)
    b[4:36] = utf16_field(name, 16)
    b[36:68] = utf16_field(account.get('password', ''), 16)
    b[68:196] = utf16_field(account.get('text', ''), 64)
    return bytes(b)


def network_body(n):
    return struct.pack('<IIIIHHI', n['ip_type'], ip_number(n['ip']), ip_number(n['mask']),
                       ip_number(n['gateway']), n['port'], 0, ip_number(n['last_conflicted']))


def server_body(s):
    b = bytearray(24)
    struct.pack_into('<IH', b, 0, ip_number(s['address']), s['port'])
    b[6], b[7], b[8] = s['register'], s['wan'], s['remote']
    struct.pack_into('<I', b, 12, s['register_period'])
    b[16] = s['ping']
    struct.pack_into('<I', b, 20, s['ping_period'])
    return bytes(b)


def router_body(r):
    b = bytearray(136)
    struct.pack_into('<IH', b, 0, ip_number(r['address']), r['port'])
    b[6:134] = char_field(r['uri'], 128)
    return bytes(b)


def selection_body(count, current):
    b = bytearray(136)
    b[128], b[129] = count, current
    return bytes(b)


def descriptor(inp):
    d = bytearray(64)
    struct.pack_into('<III', d, 0, inp.get('type', 0), inp.get('device_type', 255),
                     inp.get('video_standard', 0))
    d[12] = inp.get('channel', 0) & 0xFF
    d[13] = inp.get('byte13', 0)
    d[14:16] = bytes.fromhex(inp.get('bytes14', '0000'))
    struct.pack_into('<I', d, 16, inp.get('ir_code_set', 0))
    d[20:44] = char_field(inp.get('brand', ''), 24)
    d[44] = inp.get('ir_digits', 0)
    d[45] = inp.get('ir_enter', 0)
    struct.pack_into('<H', d, 46, inp.get('ir_delay', 0))
    d[48:64] = char_field(inp.get('key', ''), 16)
    return bytes(d)


def input_body(index, inp):
    b = bytearray(72)
    b[0:64] = descriptor(inp)
    b[64] = index
    b[65] = (inp.get('channel', 0) >> 8) & 0xFF
    struct.pack_into('<I', b, 68, inp.get('country', 0))
    return bytes(b)


def four_bytes_body(index, word, values, size):
    b = bytearray(size)
    b[0] = index
    struct.pack_into('<I', b, 4, word)
    b[8:12] = bytes(values)
    return bytes(b)


def lineup_body(index, inp):
    b = bytearray(136)
    b[0] = index
    if inp.get('lineup') is not None:
        block = bytes.fromhex(inp['lineup'])[:128]
        b[1:1 + len(block)] = block
    return bytes(b)


def channel_entry(ch, input_index):
    """A channel-entry body (events 10 and 15): 120 bytes."""
    b = bytearray(120)
    kind = ch.get('kind', 1)
    struct.pack_into('<H', b, 0, ch['number'])
    struct.pack_into('<I', b, 8, kind)
    if kind == 2:
        struct.pack_into('<f', b, 12, ch.get('value', 0.0))
        struct.pack_into('<H', b, 16, ch.get('extra', 0))
        wide = ch.get('wide', True)
        b[18] = (ch.get('flag', 0) & 1) | (2 if wide else 0)
        if wide:
            b[56:120] = utf16_field(ch.get('name', ''), 32)
        else:
            b[20:52] = char_field(ch.get('name', ''), 32)
    else:
        struct.pack_into('<f', b, 4, ch.get('value', 0.0))
    b[52] = input_index
    return bytes(b)


def channel_progress(done, total, ch=None, input_index=0):
    """Event 10: two 16-bit words, then a channel entry."""
    entry = channel_entry(ch or {'number': 0}, input_index)
    return struct.pack('<HH', done, total) + entry[4:]


def ir_codes_body(codes):
    b = bytearray(256)
    b[0] = 255
    for i, c in enumerate(codes[:254]):
        b[1 + i] = c
    return bytes(b)


def capability_body(c):
    modes = c.get('modes', [])
    b = bytearray(56 + 28 * len(modes))
    b[16], b[17], b[18] = c.get('flags', [0, 0, 0])
    struct.pack_into('<II', b, 20, c.get('mode_mask', 0), 32 if modes else 0)
    struct.pack_into('<I', b, 32, c.get('rate_mask', 0))
    struct.pack_into('<II', b, 40, c.get('ext_flags', 0), c.get('ext_value', 0))
    for i, word in enumerate(modes):
        struct.pack_into('<I', b, 56 + 28 * i, word)
        b[56 + 28 * i + 4] = 0xA0 + i
    return bytes(b)


def signal_body(detail):
    return bytes([0, detail, 0, 0, 0, 0, 0, 0])


def firmware_progress(done, total):
    return struct.pack('<HH', done, total) + b'\0' * 4


def takeover_body(viewer_ip='10.0.0.9', viewer='viewer', text='', kind=16):
    b = bytearray(176)
    struct.pack_into('<I', b, 0, ip_number(viewer_ip))
    b[4:36] = utf16_field(viewer, 16)
    b[36:164] = utf16_field(text, 64)
    struct.pack_into('<I', b, 168, kind)
    return bytes(b)


# ---- the configuration side ----

READ_CODES = {109, 111, 113, 115, 118, 129, 131, 134, 138, 143, 146, 162, 166, 172, 188}
WRITE_CODES = {110, 112, 114, 116, 117, 130, 133, 144, 145, 161, 187, 192}
SMALL_CODES = {105, 127, 128, 135, 137, 147, 157, 175, 179, 196}


class ConfigSide:
    def __init__(self, scenario=None):
        # Keys the scenario leaves out come from default_scenario().
        self.state = default_scenario()
        self.state.update(copy.deepcopy(scenario or {}))

    def codes(self):
        return READ_CODES | WRITE_CODES | SMALL_CODES

    def _overrides(self, code):
        st = self.state
        status = int(st.get('status', {}).get(str(code), 0))
        delay = float(st.get('delay', {}).get(str(code), 0))
        drop = str(code) in [str(x) for x in st.get('drop', [])]
        return status, delay, drop

    def handle(self, code, body):
        if code not in self.codes():
            return None
        status, delay, drop = self._overrides(code)
        if status:
            return Reply(status=status, delay=delay, drop=drop)
        reply = self._answer(code, bytes(body))
        reply.delay, reply.drop = delay, drop
        return reply

    def _input(self, index):
        inputs = self.state.setdefault('inputs', [])
        while len(inputs) <= index:
            inputs.append({'channels': []})
        return inputs[index]

    def _answer(self, code, body):
        st = self.state
        if code == 109:
            return Reply(body=general_body(st['general']))
        if code == 111:
            name = read_utf16(body, 0, 16)
            key = name.lower()
            account = st['accounts'].get(key, {})
            return Reply(body=account_body(name if key not in st['accounts'] else key, account))
        if code == 113:
            return Reply(body=network_body(st['network']))
        if code == 115:
            return Reply(body=server_body(st['server']))
        if code == 118:
            return Reply(body=struct.pack('<II', st['session_flags'], 0))
        if code == 143:
            return Reply(body=router_body(st['router']))
        if code == 129:
            return Reply(body=selection_body(st['input_count'], st['current_input']))
        if code == 131:
            i = body[64]
            return Reply(body=input_body(i, self._input(i)))
        if code == 146:
            i = body[0]
            return Reply(body=four_bytes_body(i, 15, self._input(i).get('video', [0] * 4), 16))
        if code == 162:
            i = body[0]
            return Reply(body=four_bytes_body(i, 3, self._input(i).get('audio', [0] * 4), 24))
        if code == 188:
            i = body[0]
            return Reply(body=lineup_body(i, self._input(i)))
        if code == 134:
            return Reply(body=ir_codes_body(st.get('ir_codes', [])))
        if code == 172:
            return Reply(body=capability_body(st.get('capabilities', {})))
        if code == 166:
            return Reply()
        if code == 138:
            return self._channels(body)
        if code == 127:
            return self._register_read(body)
        if code == 179:
            return self._tune_entry(body)
        if code in WRITE_CODES:
            self._apply_write(code, body)
            return Reply()
        return Reply()  # the small requests: status 0, no body

    def _channels(self, body):
        i, op = body[0], body[1]
        if i == 255:  # the current input
            i = self.state.get('current_input', 0)
        inp = self._input(i)
        if op == 4:
            events = [(15, channel_entry(ch, i)) for ch in inp.get('channels', [])]
            return Reply(body=body, events=events)
        if op == 2:
            numbers = [n for n in range(800) if body[2 + n // 8] >> (n % 8) & 1]
            old = {c['number']: c for c in inp.get('channels', [])}
            inp['channels'] = [old.get(n, {'number': n, 'kind': 1}) for n in numbers]
            inp['last_channel'] = struct.unpack_from('<H', body, 104)[0]
            return Reply(body=body)
        if op in (1, 9):
            found = inp.get('scan', inp.get('channels', []))
            inp['channels'] = copy.deepcopy(found)  # what a list read gives from now on
            total = max(len(found), 1)
            events = []
            for n, ch in enumerate(found):
                events.append((10, channel_progress(n + 1, total, ch, i)))
                events.append((15, channel_entry(ch, i)))
            return Reply(body=body, events=events)
        return Reply(body=body)

    def _tune_entry(self, body):
        """179: the entry field (bytes 8-9) is the channel number of the
        current input's list; flag 1 tunes down, 0 up, by 0.25 MHz. The
        reply repeats the request with the entry's new frequency (a float
        at 4); an unknown channel answers status 1."""
        flag = struct.unpack_from('<I', body, 0)[0]
        number = struct.unpack_from('<H', body, 8)[0]
        st = self.state
        inp = self._input(st.get('current_input', 0))
        for ch in inp.get('channels', []):
            if ch['number'] == number:
                ch['value'] = round(ch.get('value', 0.0) + (-0.25 if flag == 1 else 0.25), 2)
                st['last_tune'] = {'entry': number, 'flag': flag, 'value': ch['value']}
                out = bytearray(body[:40].ljust(40, b'\0'))
                struct.pack_into('<f', out, 4, ch['value'])
                return Reply(body=bytes(out))
        return Reply(status=1)

    def _register_read(self, body):
        out = bytearray(body[:40].ljust(40, b'\0'))
        length = body[13] if len(body) > 13 else 0
        reported = int(self.state.get('register_length', length))
        out[13] = reported & 0xFF
        for k in range(min(length, 24)):
            out[14 + k] = (0x30 + k) & 0xFF
        return Reply(body=bytes(out))

    def _apply_write(self, code, b):
        st = self.state
        if code == 110 and b[0] & 1:
            st['general']['name'] = read_utf16(b, 20, 32)
        elif code == 112:
            name = read_utf16(b, 4, 16).lower()
            acc = st['accounts'].setdefault(name, {})
            acc['password'] = read_utf16(b, 36, 16)
            acc['text'] = read_utf16(b, 68, 64)
        elif code in (114, 192):
            t, ip, mask, gw, port = struct.unpack_from('<IIIIH', b, 4)
            st['network'].update(ip_type=t, ip=ip_text(ip), mask=ip_text(mask),
                                 gateway=ip_text(gw), port=port)
            if code == 192:
                st['network']['mtu'] = struct.unpack_from('<H', b, 32)[0]
        elif code == 116:
            addr, port = struct.unpack_from('<IH', b, 4)
            st['server'].update(address=ip_text(addr), port=port, register=b[10], remote=b[11],
                                register_period=struct.unpack_from('<I', b, 12)[0], ping=b[16],
                                ping_period=struct.unpack_from('<I', b, 20)[0])
        elif code == 117:
            st['server']['wan'] = b[0]
        elif code == 133:
            st['current_input'] = b[0]
        elif code == 144:
            addr, port = struct.unpack_from('<IH', b, 0)
            st['router'].update(address=ip_text(addr), port=port, uri=read_chars(b, 6, 128))
        elif code == 130:
            i = b[64]
            inp = self._input(i if i != 255 else st['current_input'])
            t, dt, vs = struct.unpack_from('<III', b, 0)
            inp.update(type=t, device_type=dt, video_standard=vs, channel=b[12],
                       ir_code_set=struct.unpack_from('<I', b, 16)[0],
                       brand=read_chars(b, 20, 24), ir_digits=b[44], ir_enter=b[45],
                       ir_delay=struct.unpack_from('<H', b, 46)[0], key=read_chars(b, 48, 16),
                       country=struct.unpack_from('<I', b, 68)[0])
        elif code == 145:
            self._input(b[0])['video'] = list(b[8:12])
        elif code == 161:
            self._input(b[0])['audio'] = list(b[8:12])
        elif code == 187:
            self._input(b[0])['lineup'] = b[1:129].hex().upper()


# ---- wiring into the fake box ----

def install(box, register, scripted):
    """Registers the configuration handlers with the fake box.

    The box's scenario key "config" (a scenario as above; default_scenario()
    when absent) seeds the state; a new scenario (the control `reset`)
    starts a new state. Codes listed in the scenario's "replies" keep their
    scripted answers. Replies and events go out enciphered when their length
    allows it (scenario key "config_plain": true sends them in the clear).

    Control commands added:
      config            the current configuration state as one JSON line
      config_set <json> merges the JSON object into the state (top level)
      event <json>      sends a box event on the newest connection:
                        {"kind": k, "body_hex": ...} or one of
                        {"kind": 15, "channel": {...}, "input": i},
                        {"kind": 10, "done": d, "total": t, "channel": {...}},
                        {"kind": 8, "detail": n}, {"kind": 2, "done": d,
                        "total": t}, {"kind": 6, ...takeover_body args}
    """
    holder = {'scenario': None, 'side': None}
    lock = threading.Lock()

    def side():
        with lock:
            if holder['scenario'] is not box.scenario:
                holder['scenario'] = box.scenario
                holder['side'] = ConfigSide(box.scenario.get('config', default_scenario()))
            return holder['side']

    def message(code, sequence, status, body):
        fields = {'code': code, 'sequence': sequence, 'status': status,
                'payload_hex': bytes(body).hex()}
        if not box.scenario.get('config_plain') and len(body) % 8 == 0:
            fields['encrypt'] = True
        return fields

    def handler(conn, h, plain):
        if str(h['code']) in box.scenario.get('replies', {}):
            scripted(conn, h, plain)
            return
        reply = side().handle(h['code'], plain)
        if reply is None:
            scripted(conn, h, plain)
            return
        if reply.drop:
            return

        def answer():
            for kind, body in reply.events:
                conn.send_message(message(EVENT_CODE, 0, kind, body))
            conn.send_message(message(h['code'], h['sequence'], reply.status, reply.body))
            if h['code'] in (114, 192) and reply.status == 0 and hasattr(box, 'restart'):
                box.restart('network')  # the box takes its new address

        if reply.delay:
            threading.Timer(reply.delay, answer).start()
        else:
            answer()

    for code in sorted(ConfigSide().codes()):
        register(code, handler)
    # The stream side asks for the capabilities (the stream key).
    box.config_state = lambda: side().state

    def dump(arg):
        return [json.dumps(side().state, sort_keys=True)]

    def merge(arg):
        update = json.loads(arg) if arg.strip() else {}
        side().state.update(update)
        return []

    def event(arg):
        fields = json.loads(arg)
        kind = int(fields['kind'])
        if 'body_hex' in fields:
            body = bytes.fromhex(fields['body_hex'])
        elif kind == 15:
            body = channel_entry(fields['channel'], fields.get('input', 0))
        elif kind == 10:
            body = channel_progress(fields['done'], fields['total'], fields.get('channel'),
                                    fields.get('input', 0))
        elif kind == 8:
            body = signal_body(fields.get('detail', 0))
        elif kind == 2:
            body = firmware_progress(fields['done'], fields['total'])
        elif kind == 6:
            body = takeover_body(fields.get('ip', '10.0.0.9'), fields.get('viewer', 'viewer'),
                                 fields.get('text', ''), fields.get('takeover_kind', 16))
        else:
            body = b''
        conn = box.newest()
        if conn is None:
            raise ValueError('no connection')
        conn.send_message(message(EVENT_CODE, 0, kind, body))
        return []

    return {'config': dump, 'config_set': merge, 'event': event}
