"""Small helpers shared by the fake peers (standard library only)."""
import socket
import sys


def listen_tcp(host='127.0.0.1'):
    """A listening TCP socket on loopback, on a port the system picks."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(16)
    return s


def announce(**pairs):
    """Tells with_peers.py our addresses, then that we are ready."""
    for k, v in pairs.items():
        print(f'{k}={v}')
    print('READY')
    sys.stdout.flush()
