#!/usr/bin/env python3
"""Fake proxies that relay to loopback targets: HTTP CONNECT, SOCKS5 (no
authentication and RFC 1929 user/password) and SOCKS4.

Announces OX_PEER_HTTPPROXY_PORT, OX_PEER_SOCKS5_PORT, OX_PEER_SOCKS4_PORT
and OX_PEER_PROXY_CTL_PORT (control, see oxwire.py). Targets outside
127.0.0.0/8 are refused; host names are resolved here and must be loopback
too.

Script (control command `script <json>`, also `reset <json>`; keys optional):
  "http": {"status_line": "HTTP/1.0 200 Connection established",
           "headers": ["Proxy-agent: fake"], "eol": "\\r\\n" (or "\\n"),
           "tunnel_hex": ""    -- bytes sent right after the answer,
           "user": null, "password": null  -- required Basic credentials,
           "stall": false      -- read the request, never answer,
           "endless_header_ms": null  -- answer the status line, then header
                                 lines without end, one every n ms (0: as
                                 fast as the client reads)}
  "socks5": {"method": 0 | 2 | 255 (default: 2 when credentials are required,
             else 0), "user": null, "password": null, "auth_status": 0,
             "reply": 0, "atype": 1}
  "socks4": {"reply": 90}
A refusal (status line other than 200, SOCKS reply other than success) is
answered and the connection closed without relaying.

Records: HTTPPROXY request=<hex>, SOCKS5 greeting= auth= connect=,
SOCKS4 request=<hex>, RELAY via= target=host:port, REFUSED via= why=.
"""
import ipaddress
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import listen_tcp, pump  # noqa: E402

state = {'script': {}}
rec = oxwire.Recorder()


def script(kind):
    return state['script'].get(kind, {})


def resolve_loopback(host):
    try:
        addr = socket.gethostbyname(host)
    except OSError:
        return None
    return addr if ipaddress.ip_address(addr).is_loopback else None


def connect_target(kind, host, port):
    addr = resolve_loopback(host)
    if addr is None:
        rec.add('REFUSED', via=kind, why='not-loopback:' + host)
        return None
    try:
        t = socket.create_connection((addr, port), timeout=10)
        t.settimeout(None)
    except OSError:
        rec.add('REFUSED', via=kind, why=f'unreachable:{host}:{port}')
        return None
    rec.add('RELAY', via=kind, target=f'{host}:{port}')
    return t


def http_proxy(c):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = c.recv(4096)
        if not chunk:
            return
        data += chunk
    head, _, rest = data.partition(b'\r\n\r\n')
    rec.add('HTTPPROXY', request=(head + b'\r\n\r\n').hex())
    sc = script('http')
    if sc.get('stall'):
        c.recv(1)  # never answers; returns when the client gives up
        return
    eol = sc.get('eol', '\r\n').encode()
    lines = head.decode('latin-1').split('\r\n')
    parts = lines[0].split(' ')
    if sc.get('user') is not None:
        import base64
        want = 'Basic ' + base64.b64encode(f"{sc['user']}:{sc.get('password', '')}".encode()).decode()
        got = [ln.split(':', 1)[1].strip() for ln in lines[1:] if ln.lower().startswith('proxy-authorization:')]
        if got != [want]:
            rec.add('REFUSED', via='http', why='auth')
            c.sendall(b'HTTP/1.0 407 Proxy Authentication Required' + eol + eol)
            return
    status_line = sc.get('status_line', 'HTTP/1.0 200 Connection established')
    if sc.get('endless_header_ms') is not None:
        c.sendall(status_line.encode() + eol)
        n = 0
        while True:  # ends when the client closes
            c.sendall(f'X-Pad-{n}: {"a" * 40}'.encode() + eol)
            n += 1
            if sc['endless_header_ms']:
                time.sleep(sc['endless_header_ms'] / 1000)
    answer = status_line.encode() + eol
    for h in sc.get('headers', ['Proxy-agent: fake']):
        answer += h.encode() + eol
    answer += eol + bytes.fromhex(sc.get('tunnel_hex', ''))
    if len(parts) < 3 or parts[0] != 'CONNECT' or ' 200 ' not in status_line + ' ':
        rec.add('REFUSED', via='http', why='scripted')
        c.sendall(answer)
        return
    host, _, port = parts[1].rpartition(':')
    t = connect_target('http', host, int(port))
    if t is None:
        c.sendall(b'HTTP/1.0 502 Bad Gateway' + eol + eol)
        return
    if rest:
        t.sendall(rest)
    c.sendall(answer)
    pump(c, t)


def socks5(c):
    sc = script('socks5')
    greeting = oxwire.recv_exactly(c, 2)
    greeting += oxwire.recv_exactly(c, greeting[1])
    need_auth = sc.get('user') is not None
    method = sc.get('method', 2 if need_auth else 0)
    c.sendall(bytes([5, method]))
    auth = b''
    if method == 255:
        rec.add('SOCKS5', greeting=greeting.hex(), auth='', connect='')
        return
    if method == 2:
        auth = oxwire.recv_exactly(c, 2)
        auth += oxwire.recv_exactly(c, auth[1])
        plen = oxwire.recv_exactly(c, 1)
        auth += plen + oxwire.recv_exactly(c, plen[0])
        user = auth[2:2 + auth[1]].decode('latin-1')
        password = auth[3 + auth[1]:].decode('latin-1')
        ok = sc.get('auth_status', 0) == 0 and (
            not need_auth or (user == sc['user'] and password == sc.get('password', '')))
        c.sendall(bytes([1, 0 if ok else 1]))
        if not ok:
            rec.add('SOCKS5', greeting=greeting.hex(), auth=auth.hex(), connect='')
            return
    req = oxwire.recv_exactly(c, 4)
    if req[3] == 3:
        n = oxwire.recv_exactly(c, 1)
        req += n + oxwire.recv_exactly(c, n[0] + 2)
        host = req[5:5 + n[0]].decode('latin-1')
    else:
        req += oxwire.recv_exactly(c, 6)
        host = socket.inet_ntoa(req[4:8])
    port = int.from_bytes(req[-2:], 'big')
    rec.add('SOCKS5', greeting=greeting.hex(), auth=auth.hex(), connect=req.hex())
    reply = sc.get('reply', 0)
    atype = sc.get('atype', 1)
    t = connect_target('socks5', host, port) if reply == 0 else None
    if t is None and reply == 0:
        reply = 5
    c.sendall(bytes([5, reply, 0, atype]) + bytes(6))
    if t is not None and reply == 0:
        if atype != 1:
            t.close()
            return
        pump(c, t)


def socks4(c):
    req = oxwire.recv_exactly(c, 8)
    while not req[8:].endswith(b'\0'):
        req += oxwire.recv_exactly(c, 1)
        if len(req) > 600:
            return
    rec.add('SOCKS4', request=req.hex())
    sc = script('socks4')
    reply = sc.get('reply', 90)
    port = int.from_bytes(req[2:4], 'big')
    host = socket.inet_ntoa(req[4:8])
    t = connect_target('socks4', host, port) if reply == 90 else None
    if t is None:
        reply = 91
    c.sendall(bytes([0, reply]) + req[2:8])
    if t is not None:
        pump(c, t)


def serve(srv, fn):
    while True:
        c, _ = srv.accept()

        def run(c=c):
            try:
                c.settimeout(30)
                fn(c)
            except (OSError, ConnectionError, ValueError, IndexError):
                pass
            finally:
                try:
                    c.close()
                except OSError:
                    pass
        threading.Thread(target=run, daemon=True).start()


def main():
    def set_script(arg):
        state['script'] = oxwire.parse_json_arg(arg)
        return []
    ctl = oxwire.ControlServer(rec, {'script': set_script},
                               on_reset=lambda a: set_script(a))
    h, s5, s4 = listen_tcp(), listen_tcp(), listen_tcp()
    for srv, fn in ((s5, socks5), (s4, socks4)):
        threading.Thread(target=serve, args=(srv, fn), daemon=True).start()
    print(f'OX_PEER_HTTPPROXY_PORT={h.getsockname()[1]}')
    print(f'OX_PEER_SOCKS5_PORT={s5.getsockname()[1]}')
    print(f'OX_PEER_SOCKS4_PORT={s4.getsockname()[1]}')
    print(f'OX_PEER_PROXY_CTL_PORT={ctl.port}')
    print('READY', flush=True)
    serve(h, http_proxy)


if __name__ == '__main__':
    main()
