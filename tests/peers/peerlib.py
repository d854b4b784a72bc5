"""Small helpers shared by the fake peers (standard library only)."""
import ipaddress
import os
import select
import socket
import sys

# The private network that an end-to-end test builds in a network namespace
# of its own (tests/wan_netns_test.py): the PC, the router and the box.
TEST_NETNS_NETWORK = ipaddress.ip_network('10.99.0.0/24')


def listen_tcp(host='127.0.0.1'):
    """A listening TCP socket on loopback, on a port the system picks."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(16)
    return s


def bindable(addr):
    """Whether a peer may bind to addr: a loopback address, or an address of
    the private test network when the test says it runs in a network
    namespace it made itself (OX_TEST_NETWORK=netns)."""
    ip = ipaddress.ip_address(addr)
    if ip.is_loopback:
        return True
    return os.environ.get('OX_TEST_NETWORK') == 'netns' and ip in TEST_NETNS_NETWORK


def announce(**pairs):
    """Tells with_peers.py our addresses, then that we are ready."""
    for k, v in pairs.items():
        print(f'{k}={v}')
    print('READY')
    sys.stdout.flush()


def pump(a, b):
    """Copies bytes both ways between two connected sockets until either
    side closes (or two minutes pass without traffic), then closes both."""
    socks = [a, b]
    try:
        while True:
            r, _, _ = select.select(socks, [], [], 120)
            if not r:
                return
            for s in r:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass
    finally:
        for s in socks:
            try:
                s.close()
            except OSError:
                pass
