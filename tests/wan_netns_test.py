#!/usr/bin/env python3
"""End to end: the remote-access road in a network namespace of its own.

    wan_netns_test.py TEST_PROGRAM WORK_FOLDER

Runs as root. Makes a network namespace (unshare -n) holding one test
network and nothing else:

    PC      10.99.0.1/24 on ox0, default route through 10.99.0.2
    router  10.99.0.2    (tests/peers/router.py: SSDP, also the group
                          239.255.255.250 on its interface; HTTP, SOAP)
    box     10.99.0.3    on lo (tests/peers/discovery.py answers there and
                          relays the connections to tests/peers/fakebox.py)

ox0 is one end of a veth pair whose other end, ox1, carries the router's
address; both ends stay in the namespace, so whatever leaves one arrives at
the other and goes nowhere else. (A dummy interface would do for the PC, but
not every kernel here has its module.) Linux delivers the datagrams and
connections to the router locally; its local route names 10.99.0.1 as the
source, so the router sees the PC's address as on a real network, and the
default route is laid before 10.99.0.2 becomes a local address (Linux
refuses a local address as a gateway). The box's address is on lo: the box
manager's discovery binds its socket to the box's address (the test's
discovery seam, as in the loopback tests), and Wine binds such a UDP socket
to that address's interface instead, where the answer arrives only when it
is lo.

Inside, a fresh Wine prefix in WORK_FOLDER with its own wineserver (the
server owns the sockets of Windows programs, so it must be started here), a
program keeping the prefix's desktop, the peers, and TEST_PROGRAM
(tests/wan_netns_test.cpp) with OX_TEST_NETWORK=netns: the only setting
under which the test build sends to the SSDP group. Exits with the test
program's status.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
INSIDE = 'OX_WAN_NETNS_INSIDE'

NETWORK = [
    'ip link set lo up',
    'ip link add ox0 type veth peer name ox1',
    'ip addr add 10.99.0.1/24 dev ox0',
    'ip link set ox0 up',
    'ip link set ox1 up',
    'ip route add default via 10.99.0.2 dev ox0',
    'ip addr add 10.99.0.2/32 dev ox1',
    'ip addr add 10.99.0.3/32 dev lo',
    'ip route replace table local local 10.99.0.2 dev ox1 proto kernel scope host src 10.99.0.1',
]


def run(command):
    subprocess.run(command.split(), check=True)


def check_network():
    """Only loopback and the test network: nothing here reaches further."""
    addresses = subprocess.run(['ip', '-o', '-4', 'addr'], check=True, capture_output=True,
                               text=True).stdout.splitlines()
    for line in addresses:
        fields = line.split()
        device, address = fields[1], fields[3]
        if device == 'lo' and not address.startswith('10.99.0.'):
            continue
        if device not in ('lo', 'ox0', 'ox1') or not address.startswith('10.99.0.'):
            raise SystemExit(f'wan_netns_test: unexpected address {address} on {device}')
    links = subprocess.run(['ip', '-o', 'link'], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    names = sorted(line.split(':')[1].strip().split('@')[0] for line in links)
    if names != ['lo', 'ox0', 'ox1']:
        raise SystemExit(f'wan_netns_test: unexpected interfaces {names}')


def wait_for_desktop(prefix):
    """Until the prefix's desktop (explorer.exe /desktop) runs."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for pid in os.listdir('/proc'):
            if not pid.isdigit():
                continue
            try:
                with open(f'/proc/{pid}/cmdline', 'rb') as f:
                    if b'explorer.exe' not in f.read():
                        continue
                with open(f'/proc/{pid}/environ', 'rb') as f:
                    if f'WINEPREFIX={prefix}'.encode() in f.read().split(b'\0'):
                        return
            except OSError:
                continue
        time.sleep(0.1)


def inside(program, work):
    if subprocess.run(['ip', '-o', 'link'], capture_output=True, text=True).stdout.count('\n') != 1:
        raise SystemExit('wan_netns_test: not in a namespace of its own')
    for command in NETWORK:
        run(command)
    check_network()

    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, 'wineprefix')
    env = dict(os.environ, WINEPREFIX=prefix, OX_WINEPREFIX=prefix, OX_TEST_NETWORK='netns',
               OX_SOURCE_DIR=ROOT)
    env.pop(INSIDE, None)
    env.pop('DISPLAY', None)
    subprocess.run([os.path.join(ROOT, 'scripts', 'wine-prefix'), prefix], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    keeper = subprocess.Popen([os.path.join(ROOT, 'scripts', 'wine-run'), 'notepad.exe'], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_desktop(prefix)
        # The desktop's process is there before its window is: a program
        # starting at once finds no desktop (and no display driver).
        time.sleep(5)
        peers = ['--peer', 'fakebox', '--peer', 'discovery:addr=10.99.0.3,port=5004,relay=box',
                 '--peer', 'router:addr=10.99.0.2,group=1']
        command = ['python3', os.path.join(ROOT, 'scripts', 'gtest-run'),
                   os.path.join(work, 'wan_netns_test-report.xml'), '--',
                   'python3', os.path.join(HERE, 'peers', 'with_peers.py'), *peers, '--',
                   os.path.join(ROOT, 'scripts', 'wine-run'), program]
        status = subprocess.call(command, env=env, cwd=work)
        check_network()
        return status
    finally:
        subprocess.run(['/usr/lib/wine/wineserver', '-k'], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            keeper.wait(10)
        except subprocess.TimeoutExpired:
            keeper.kill()


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    program, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get(INSIDE) != '1':
        env = dict(os.environ, **{INSIDE: '1'})
        return subprocess.call(['unshare', '-n', '--', sys.executable, os.path.abspath(__file__),
                                program, work], env=env)
    return inside(program, work)


if __name__ == '__main__':
    sys.exit(main())
