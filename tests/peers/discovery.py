#!/usr/bin/env python3
"""Fake discovery responders: answer the 32-byte discovery request (code 2)
with replies of the box's format.

Binds UDP to the address given by the argument addr=<a.b.c.d> (default
127.0.0.2, the address a test's seam adapter uses; loopback addresses only,
or the private test network's inside a test's own namespace: see
peerlib.bindable)
on the port of the argument port=<n> (default: one the system picks) and
announces OX_PEER_DISCOVERY_PORT, OX_PEER_DISCOVERY_ADDR and
OX_PEER_DISCOVERY_CTL_PORT. On the same port it also listens, without
answering, on the addresses of the argument listen=<a.b.c.d>+... (default
127.0.0.3+127.0.0.4), so that a test can count requests sent to other
targets.

With the argument broadcast=<a.b.c.d> (the directed broadcast address of
addr's network, inside a namespace the run made) requests sent there are
answered too, from addr: a box on a network of its own, reached by the
player's discovery over the player's real adapter.

With the argument relay=box the replies carry the fake box's port
(OX_PEER_BOX_PORT; start the fake box first) instead of 5001, and TCP
connections to addr on that port are relayed to the fake box on 127.0.0.1,
so that a box found by discovery can be reached at the replying address;
before each reply the fake box is asked (its control command `state`)
whether it is restarting, and while it is no reply goes out.

Each request is answered with the reply variants in order (argument
replies=<v1>+<v2>+..., or control command `replies <v1> <v2> ...`):
  good      124 bytes, header length 92, box id 00112233445566778899AABBCCDDEE01,
            a name that fills all 32 characters, port 5001
  good2     the same for box id ...02 with the name "Kitchen"
  fresh     box id ...01 named "Ostrelbox" whose status word has 0x10: a box
            that has never been set up
  named     the box of the arguments box_id=<32 hex digits> (default
            ...EE01) and box_name=<text> (default "Ostrelbox"), set up
  short     123 bytes        long    125 bytes
  len91     124 bytes with header length 91
Default: good short long len91 good2.
Records: REQUEST data=<hex> from=<address:port> to=<address>,
RELAY from=<address:port> to=<address:port> (relay=box).
"""
import ipaddress
import os
import select
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import bindable, pump  # noqa: E402

FULL_NAME = 'Ostrelbox in the living room 32c'
assert len(FULL_NAME) == 32


BOX_PORT = {'port': 5001}


NAMED = {'id': bytes.fromhex('00112233445566778899AABBCCDDEE01'), 'name': 'Ostrelbox'}


def reply(box_last, name, length=92, size=124, status=0x00080201, box_id=None):
    payload = bytearray(92)
    struct.pack_into('<I', payload, 0, status)  # status word with product code bits
    payload[5:8] = b'\x01\x02\x03'
    payload[8:24] = box_id or bytes.fromhex('00112233445566778899AABBCCDDEE') + bytes([box_last])
    payload[24:88] = name.encode('utf-16-le').ljust(64, b'\0')[:64]
    struct.pack_into('<H', payload, 88, BOX_PORT['port'])
    data = oxwire.pack_header(2, length=length) + bytes(payload)
    return (data + b'\0' * size)[:size]


VARIANTS = {
    'good': lambda: reply(1, FULL_NAME),
    'good2': lambda: reply(2, 'Kitchen'),
    'short': lambda: reply(3, 'Short', size=123),
    'long': lambda: reply(4, 'Long', size=125),
    'len91': lambda: reply(5, 'Len91', length=91),
    'fresh': lambda: reply(1, 'Ostrelbox', status=0x00080211),
    'named': lambda: reply(0, NAMED['name'], box_id=NAMED['id']),
}


def relay(addr, port, rec):
    """Relays TCP connections to addr:port to the fake box on 127.0.0.1."""
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((addr, port))
    srv.listen(16)

    def serve():
        while True:
            c, sender = srv.accept()
            try:
                t = socket.create_connection(('127.0.0.1', port), timeout=10)
                t.settimeout(None)
            except OSError:
                c.close()
                continue
            for x in (c, t):
                x.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            rec.add('RELAY', to=f'127.0.0.1:{port}', **{'from': f'{sender[0]}:{sender[1]}'})
            threading.Thread(target=pump, args=(c, t), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()


def main():
    args = oxwire.peer_args(sys.argv[1:])
    addr = args.get('addr') or '127.0.0.2'
    if not bindable(addr):
        raise SystemExit('discovery responder: loopback addresses only (or the test network in its namespace)')
    order = {'v': (args.get('replies') or 'good+short+long+len91+good2').split('+')}
    if args.get('box_id'):
        NAMED['id'] = bytes.fromhex(args['box_id'])
    if args.get('box_name'):
        NAMED['name'] = args['box_name']
    rec = oxwire.Recorder()

    def set_replies(arg):
        order['v'] = arg.split()
        return []
    ctl = oxwire.ControlServer(rec, {'replies': set_replies})
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, int(args.get('port') or 0)))
    port = s.getsockname()[1]
    if args.get('relay') == 'box':
        BOX_PORT['port'] = int(os.environ['OX_PEER_BOX_PORT'])
        relay(addr, BOX_PORT['port'], rec)
    box_ctl = int(os.environ.get('OX_PEER_BOX_CTL_PORT', 0)) if args.get('relay') == 'box' else 0

    def box_down():
        if not box_ctl:
            return False
        try:
            with socket.create_connection(('127.0.0.1', box_ctl), timeout=5) as c:
                c.sendall(b'state\n')
                data = b''
                while b'END' not in data:
                    chunk = c.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            return data.startswith(b'down')
        except OSError:
            return False
    listeners = {}
    broadcast = args.get('broadcast')
    if broadcast:
        if not bindable(broadcast):
            raise SystemExit('discovery responder: broadcast= must be of the test network in its namespace')
        b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        b.bind((broadcast, port))
        listeners[b] = broadcast
    for extra in (args.get('listen') or '127.0.0.3+127.0.0.4').split('+'):
        if extra and ipaddress.ip_address(extra).is_loopback:
            x = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            x.bind((extra, port))
            listeners[x] = extra
    print(f'OX_PEER_DISCOVERY_PORT={port}')
    print(f'OX_PEER_DISCOVERY_ADDR={addr}')
    print(f'OX_PEER_DISCOVERY_CTL_PORT={ctl.port}')
    print('READY', flush=True)
    while True:
        ready, _, _ = select.select([s] + list(listeners), [], [])
        for r in ready:
            data, sender = r.recvfrom(2048)
            rec.add('REQUEST', data=data.hex(), to=listeners.get(r, addr),
                    **{'from': f'{sender[0]}:{sender[1]}'})
            answered = r is s or (broadcast and listeners.get(r) == broadcast)
            if not answered or len(data) != 32 or oxwire.unpack_header(data)['code'] != 2:
                continue
            if box_down():
                continue
            for v in order['v']:
                if v in VARIANTS:
                    s.sendto(VARIANTS[v](), sender)


if __name__ == '__main__':
    main()
