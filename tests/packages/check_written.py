#!/usr/bin/env python3
"""Reads the packages the program wrote (cabinet_test) with readers that
share no code with it: the compound file with olefile, our archive with
vxcab.py under the test key. Every entry must equal its file in entries/."""
import os
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_packages  # noqa: E402
import vxcab  # noqa: E402


def expected(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), folder).replace('/', '\\')
            if name != 'empty.txt':
                with open(os.path.join(root, name), 'rb') as f:
                    out[rel] = f.read()
    return out


def storage_name(name):
    if name == 'images\\logo.png':
        return 'images_logo.png'
    return name[-31:]


def main():
    out = os.path.join(os.environ['OX_TEST_DATA'], 'packages')
    want = expected(os.path.join(out, 'entries'))
    failures = []

    ole = olefile.OleFileIO(os.path.join(out, 'written.stg'))
    got = {'/'.join(e): ole.openstream(e).read() for e in ole.listdir()}
    for name, data in want.items():
        if got.get(storage_name(name)) != data:
            failures.append('compound file: ' + name)
    if len(got) != len(want):
        failures.append('compound file: %d elements, %d expected' % (len(got), len(want)))

    with open(os.path.join(out, 'written.vxcb'), 'rb') as f:
        got = dict(vxcab.read(make_packages.TEST_KEY, f.read()))
    for name in sorted(set(got) | set(want)):
        if got.get(name) != want.get(name):
            failures.append('archive: ' + name)

    for f in failures:
        print('FAILED', f)
    print('checked %d entries in each' % len(want))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
