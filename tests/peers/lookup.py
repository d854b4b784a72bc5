#!/usr/bin/env python3
"""Fake box lookup service: the HTTP query and the binary 120/40 exchange.

Announces OX_PEER_LOOKUP_PORT (HTTP), OX_PEER_LOOKUP_BIN_PORT (binary) and
OX_PEER_LOOKUP_CTL_PORT (control, see oxwire.py). A registered box is
reported at 127.0.0.1 and the port in OX_PEER_BOX_PORT (start the fake box
first) unless the argument box_port=<n> says otherwise.

The answer is chosen by the box id, so one running service serves every
case:
  first byte (HTTP):   01 registered, 02 not registered (IsRegistered=0),
                       03 DevicePort 70000, 04 no Content-Length, 05 an
                       answer over 32768 bytes, 06 stall (never answers),
                       07 status 404, 08 DeviceAddress 0.0.0.0, 09 status 100
                       with a good body, 0A DeviceAddress 224.0.0.1,
                       0B Content-Length -1, 0C registered, lines ending in
                       '<br>' markup, anything else: 404
  second byte (binary): 00 the box's address, 01 status 1, 02 close without
                       answer, 03 stall, 04 address 255.255.255.255
Records: HTTP request=<hex>, BIN query=<hex>.
"""
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import listen_tcp  # noqa: E402

STALL_S = 60


def body_for(variant, port):
    good = f'IsRegistered=1\r\nDeviceAddress=127.0.0.1\r\nDevicePort={port}\r\n'
    return {
        0x01: good,
        0x02: f'IsRegistered=0\r\nDeviceAddress=127.0.0.1\r\nDevicePort={port}\r\n',
        0x03: 'IsRegistered=1\r\nDeviceAddress=127.0.0.1\r\nDevicePort=70000\r\n',
        0x08: f'IsRegistered=1\r\nDeviceAddress=0.0.0.0\r\nDevicePort={port}\r\n',
        0x09: good,
        0x0A: f'IsRegistered=1\r\nDeviceAddress=224.0.0.1\r\nDevicePort={port}\r\n',
        0x0C: f'<html>IsRegistered=1<br>DeviceAddress=127.0.0.1<br>DevicePort={port}<br></html>',
    }.get(variant, good)


def http_answer(variant, port):
    body = body_for(variant, port).encode()
    if variant == 0x04:
        return b'HTTP/1.1 200 OK\r\nServer: fake\r\n\r\n' + body
    if variant == 0x05:
        body = body + b'x' * 40000
    if variant == 0x07 or variant not in range(0x01, 0x0D):
        return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
    if variant == 0x09:
        return b'HTTP/1.1 100 Continue\r\nContent-Length: %d\r\n\r\n' % len(body) + body
    if variant == 0x0B:
        return b'HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n' + body
    return b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n' % len(body) + body


def serve_http(sock, rec, box_port):
    with sock:
        sock.settimeout(STALL_S)
        data = b''
        try:
            while b'\r\n\r\n' not in data:
                chunk = sock.recv(4096)
                if not chunk:
                    return
                data += chunk
        except OSError:
            return
        rec.add('HTTP', request=data.hex())
        path = data.split(b' ', 2)[1].decode('latin-1') if data.count(b' ') >= 2 else ''
        ident = path.partition('id=')[2][:32]
        try:
            variant = int(ident[:2], 16)
        except ValueError:
            variant = 0
        if variant == 0x06:
            try:
                sock.recv(1)  # until the client gives up
            except OSError:
                pass
            return
        try:
            sock.sendall(http_answer(variant, box_port))
            sock.shutdown(socket.SHUT_WR)
            time.sleep(0.2)
        except OSError:
            pass


def serve_binary(sock, rec, box_port):
    with sock:
        sock.settimeout(STALL_S)
        try:
            query = oxwire.recv_exactly(sock, 120)
        except (OSError, ConnectionError):
            return
        rec.add('BIN', query=query.hex())
        variant = query[37]
        if variant == 0x02:
            return
        if variant == 0x03:
            try:
                sock.recv(1)
            except OSError:
                pass
            return
        status = 1 if variant == 0x01 else 0
        address = 0xFFFFFFFF if variant == 0x04 else 0x7F000001
        answer = oxwire.pack_header(120, status=status, length=8)
        answer += address.to_bytes(4, 'little') + box_port.to_bytes(2, 'little') + b'\0\0'
        try:
            sock.sendall(answer)
            time.sleep(0.2)
        except OSError:
            pass


def accept_loop(srv, fn, rec, box_port):
    while True:
        sock, _ = srv.accept()
        threading.Thread(target=fn, args=(sock, rec, box_port), daemon=True).start()


def main():
    args = oxwire.peer_args(sys.argv[1:])
    box_port = int(args.get('box_port') or os.environ.get('OX_PEER_BOX_PORT', '5001'))
    rec = oxwire.Recorder()
    ctl = oxwire.ControlServer(rec)
    http, binary = listen_tcp(), listen_tcp()
    threading.Thread(target=accept_loop, args=(binary, serve_binary, rec, box_port), daemon=True).start()
    print(f'OX_PEER_LOOKUP_PORT={http.getsockname()[1]}')
    print(f'OX_PEER_LOOKUP_BIN_PORT={binary.getsockname()[1]}')
    print(f'OX_PEER_LOOKUP_CTL_PORT={ctl.port}')
    print('READY', flush=True)
    accept_loop(http, serve_http, rec, box_port)


if __name__ == '__main__':
    main()
