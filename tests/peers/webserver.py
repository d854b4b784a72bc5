#!/usr/bin/env python3
"""Fake web server for downloads (HTTP/1.0, standard library only).

Announces OX_PEER_WEBSERVER_PORT and OX_PEER_WEBSERVER_CTL_PORT (control,
see oxwire.py). The path chooses the answer:
  /gen/<n>          n bytes, byte i = (i * 7 + 3) & 0xFF, Content-Length and
                    Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT
  /nolength/<n>     the same bytes without Content-Length
  /status/<code>    that status with a small HTML error page
  /cut/<n>          announces n bytes, sends n // 2 and closes
  /stall/<n>        announces n bytes, sends n // 2 and then nothing for 60 s
  /hang/<anything>  reads the request and answers nothing for 60 s (no
                    headers)
  /package/<n>/<name>  a firmware package (version 09.09.0009) of n payload
                    bytes, with Content-Length
  /redirect/<path>  302 to /<path> on this server
  /redirect-url/<u> 302 to the URL u (percent-decoded)
  anything else     a file stored with the control command
                    `put <path> <hex bytes>`, else 404
Control: `put`, `log` (REQ method=.. path=..; TLS hello=1 for a TLS
ClientHello received on the plain port), `reset` (forgets the files).

With the argument --tls it also speaks HTTPS, with the same answers, on two
more ports, with the certificates of $OX_TEST_DATA/tls (made by the fixture
tests/support/make_tls_fixture.sh, which also makes the test prefix trust
its CA): OX_PEER_WEBSERVER_TLS_PORT under the certificate for 127.0.0.1
that the test CA issued, OX_PEER_WEBSERVER_UNTRUSTED_PORT under a
self-signed one nobody trusts. A redirect over TLS names the plain port
(`/redirect/..`).
"""
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import announce, listen_tcp  # noqa: E402

LAST_MODIFIED = 'Wed, 21 Oct 2015 07:28:00 GMT'
STALL_S = 60

files = {}
files_lock = threading.Lock()
recorder = oxwire.Recorder()


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def package_header():
    h = bytearray(64)
    h[0:4] = b'OXPB'
    h[21:24] = b'\x0a\x0b\x0c'
    h[24:34] = b'09.09.0009'
    h[48:53] = b'APPLN'
    return bytes(h)


def head(status, reason, headers):
    lines = [f'HTTP/1.0 {status} {reason}'] + [f'{k}: {v}' for k, v in headers] + ['', '']
    return '\r\n'.join(lines).encode()


def wait_for_close(conn):
    """Nothing more is sent until the client goes away or STALL_S pass."""
    conn.settimeout(STALL_S)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def answer(conn, method, path, port):
    body_allowed = method != 'HEAD'
    parts = path.split('/')
    kind = parts[1] if len(parts) > 1 else ''
    arg = '/'.join(parts[2:])
    if kind == 'hang':
        wait_for_close(conn)
        return
    if kind == 'package' and parts[2:3] and parts[2].isdigit():
        n = int(parts[2])
        conn.sendall(head(200, 'OK', [('Content-Type', 'application/octet-stream'),
                                      ('Content-Length', str(64 + n))]))
        if body_allowed:
            conn.sendall(package_header())
            block = bytes(65536)
            try:
                while n > 0:
                    conn.sendall(block[:min(n, len(block))])
                    n -= len(block)
            except OSError:  # the client stopped reading
                pass
        return
    if kind in ('gen', 'nolength', 'cut', 'stall') and arg.isdigit():
        n = int(arg)
        data = pattern(n)
        headers = [('Content-Type', 'application/octet-stream'), ('Last-Modified', LAST_MODIFIED)]
        if kind != 'nolength':
            headers.append(('Content-Length', str(n)))
        conn.sendall(head(200, 'OK', headers))
        if not body_allowed:
            return
        if kind in ('gen', 'nolength'):
            conn.sendall(data)
        else:
            conn.sendall(data[:n // 2])
            if kind == 'stall':
                wait_for_close(conn)
        return
    if kind == 'status' and arg.isdigit():
        page = b'<html><body>error page</body></html>'
        conn.sendall(head(int(arg), 'Status', [('Content-Type', 'text/html'),
                                               ('Content-Length', str(len(page)))]))
        if body_allowed:
            conn.sendall(page)
        return
    if kind == 'redirect':
        conn.sendall(head(302, 'Found', [('Location', f'http://127.0.0.1:{port}/{arg}'),
                                         ('Content-Length', '0')]))
        return
    if kind == 'redirect-url':
        conn.sendall(head(302, 'Found', [('Location', urllib.parse.unquote(arg)),
                                         ('Content-Length', '0')]))
        return
    with files_lock:
        data = files.get(path)
    if data is None:
        conn.sendall(head(404, 'Not Found', [('Content-Length', '0')]))
        return
    conn.sendall(head(200, 'OK', [('Content-Type', 'application/octet-stream'),
                                  ('Content-Length', str(len(data)))]))
    if body_allowed:
        conn.sendall(data)


def serve_tls(conn, port, context):
    try:
        conn.settimeout(30)
        conn = context.wrap_socket(conn, server_side=True)
    except OSError:  # the client refused our certificate, or went away
        recorder.add('TLSFAIL')
        conn.close()
        return
    serve_one(conn, port)


def tls_listener(folder, name, port):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + '.pem'), os.path.join(folder, name + '.key'))
    sock = listen_tcp()

    def accept():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=serve_tls, args=(conn, port, context), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return sock.getsockname()[1]


def serve_one(conn, port):
    with conn:
        conn.settimeout(30)
        data = b''
        try:
            while b'\r\n\r\n' not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
                if data[:1] == b'\x16' and len(data) >= 6:  # a TLS handshake: not spoken here
                    # A handshake record whose first message is a ClientHello.
                    recorder.add('TLS', hello=int(data[5] == 1))
                    return
            line = data.split(b'\r\n', 1)[0].decode('latin-1')
            method, target, _ = (line.split(' ') + ['', ''])[:3]
            path = urllib.parse.urlsplit(target).path if '://' in target else target.split('?')[0]
            recorder.add('REQ', method=method, path=path)
            answer(conn, method, path, port)
        except OSError:
            pass


def put(arg):
    path, _, hexbytes = arg.partition(' ')
    with files_lock:
        files[path] = bytes.fromhex(hexbytes)
    return []


def reset(_arg):
    with files_lock:
        files.clear()


def main():
    sock = listen_tcp()
    port = sock.getsockname()[1]
    ctl = oxwire.ControlServer(recorder, {'put': put}, on_reset=reset)
    pairs = {}
    if '--tls' in sys.argv[1:]:
        folder = os.path.join(os.environ['OX_TEST_DATA'], 'tls')
        pairs = {'OX_PEER_WEBSERVER_TLS_PORT': tls_listener(folder, 'server', port),
                 'OX_PEER_WEBSERVER_UNTRUSTED_PORT': tls_listener(folder, 'untrusted', port)}
    announce(OX_PEER_WEBSERVER_PORT=port, OX_PEER_WEBSERVER_CTL_PORT=ctl.port, **pairs)
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve_one, args=(conn, port), daemon=True).start()


if __name__ == '__main__':
    main()
