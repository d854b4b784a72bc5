#!/usr/bin/env python3
"""Every test of a build tree that runs its program on a virtual display
(through scripts/xvfb-run, or a script that calls it) holds the resource
lock of its X11 prefix (cmake/Ox.cmake, ox_display_test), so that ctest
starts the tests of one prefix one after another and none of them waits
for the prefix inside its own time limit:
    display_locks_test.py BUILD_DIR
The tests are read as ctest lists them (their commands, environments and
locks): "x11_prefix" for the shared prefix, "x11_prefix:<dir>" for a test
that sets OX_X11_WINEPREFIX=<dir>.
"""
import json
import os
import subprocess
import sys

SHARED = 'x11_prefix'


def runs_on_display(command):
    for arg in command:
        if os.path.basename(arg) == 'xvfb-run':
            return True
        if arg.endswith('.sh') and os.path.isfile(arg):
            with open(arg, errors='replace') as f:
                if 'scripts/xvfb-run' in f.read():
                    return True
    return False


def main():
    build = sys.argv[1]
    listing = subprocess.run(['ctest', '--test-dir', build, '--show-only=json-v1'],
                             check=True, capture_output=True, text=True).stdout
    faults = []
    found = 0
    for test in json.loads(listing)['tests']:
        if not runs_on_display(test.get('command', [])):
            continue
        found += 1
        props = {p['name']: p['value'] for p in test.get('properties', [])}
        locks = props.get('RESOURCE_LOCK', [])
        env = dict(e.split('=', 1) for e in props.get('ENVIRONMENT', []))
        mine = [lock for lock in locks if lock == SHARED or lock.startswith(SHARED + ':')]
        if 'OX_X11_WINEPREFIX' in env:
            want = SHARED + ':' + os.path.normpath(env['OX_X11_WINEPREFIX'])
            ok = [os.path.normpath(lock) for lock in mine] == [want]
        elif any(os.path.basename(a) == 'xvfb-run' for a in test['command']):
            want = SHARED
            ok = mine == [want]
        else:
            # A script of its own picks the prefix (and names it in its lock).
            want = SHARED + ':<its prefix>'
            ok = len(mine) == 1 and mine[0].startswith(SHARED + ':')
        print(f"{test['name']}: {' '.join(mine) or '(no prefix lock)'}")
        if not ok:
            faults.append(f"{test['name']}: locks {locks}, wants {want}")
    print(f'{found} tests run on a virtual display')
    if found == 0:
        faults.append('no test runs on a virtual display: the listing is not what this check reads')
    for fault in faults:
        print('FAIL', fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
