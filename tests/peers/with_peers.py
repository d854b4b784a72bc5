#!/usr/bin/env python3
"""Starts fake peers, runs a command with their addresses, stops the peers.

    with_peers.py --peer echo --peer box:--login=bad -- program args...

A peer NAME is tests/peers/NAME.py; text after ':' is split on ',' into its
arguments. Every peer binds to loopback on a port the system picks, then
prints lines 'KEY=VALUE' (for example OX_PEER_ECHO_PORT=40123) followed by a
line 'READY'. Those pairs become environment variables of the command. The
command's exit status is ours. Peers are stopped when the command ends, and
a peer that does not get ready within 20 s is a failure.
"""
import os
import select
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def start_peer(plan, env):
    name, _, args = plan.partition(':')
    argv = [sys.executable, '-u', os.path.join(HERE, name + '.py')]
    if args:
        argv += args.split(',')
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
    deadline = time.monotonic() + 20
    pairs = {}
    buf = b''
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            proc.kill()
            raise SystemExit(f'peer {name} did not get ready within 20 s')
        ready, _, _ = select.select([proc.stdout], [], [], left)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            raise SystemExit(f'peer {name} ended before it was ready (status {proc.wait()})')
        buf += chunk
        while b'\n' in buf:
            line, buf = buf.split(b'\n', 1)
            line = line.decode().strip()
            if line == 'READY':
                return proc, pairs
            if '=' in line:
                k, v = line.split('=', 1)
                pairs[k] = v


def main():
    argv = sys.argv[1:]
    if '--' not in argv:
        raise SystemExit(__doc__)
    split = argv.index('--')
    opts, command = argv[:split], argv[split + 1:]
    plans = [opts[i + 1] for i in range(len(opts)) if opts[i] == '--peer']
    env = dict(os.environ)
    procs = []
    try:
        for plan in plans:
            proc, pairs = start_peer(plan, env)
            procs.append(proc)
            env.update(pairs)
        return subprocess.call(command, env=env)
    finally:
        for proc in procs:
            proc.terminate()
        for proc in procs:
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()


if __name__ == '__main__':
    sys.exit(main())
