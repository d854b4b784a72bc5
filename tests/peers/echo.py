#!/usr/bin/env python3
"""TCP echo and close peer.

Binds 127.0.0.1 on a free port and announces OX_PEER_ECHO_PORT. Each
connection starts with one command line, then:
  ECHO            echoes every byte until the client closes
  SEND n          sends n bytes (byte i is i % 256), then echoes
  SENDCLOSE n     sends n bytes, then closes gracefully
  CLOSE           closes gracefully at once
  HOLD            reads and discards until the client closes
"""
import socket
import sys
import threading

sys.path.insert(0, __import__('os').path.dirname(__file__))
from peerlib import announce, listen_tcp  # noqa: E402


def pattern(n):
    return bytes(i % 256 for i in range(n))


def read_line(conn):
    line = b''
    while not line.endswith(b'\n'):
        b = conn.recv(1)
        if not b:
            return None, b''
        line += b
        if len(line) > 256:
            return None, b''
    return line.decode('ascii', 'replace').strip(), b''


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


def serve(conn):
    with conn:
        try:
            cmd, _ = read_line(conn)
            if cmd is None:
                return
            word, _, arg = cmd.partition(' ')
            if word == 'ECHO':
                echo(conn)
            elif word == 'SEND':
                conn.sendall(pattern(int(arg)))
                echo(conn)
            elif word == 'SENDCLOSE':
                conn.sendall(pattern(int(arg)))
                conn.shutdown(socket.SHUT_WR)
            elif word == 'CLOSE':
                conn.shutdown(socket.SHUT_WR)
            elif word == 'HOLD':
                while conn.recv(65536):
                    pass
        except OSError:
            pass


def main():
    server = listen_tcp()
    announce(OX_PEER_ECHO_PORT=server.getsockname()[1])
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == '__main__':
    main()
