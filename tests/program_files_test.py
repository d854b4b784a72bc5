#!/usr/bin/env python3
"""Checks the program files as shipped (build/win/program): each deliverable
carries no symbols and no debug information, and names in its .gnu_debuglink
the file beside it that holds them (with the checksum debuggers verify).

    program_files_test.py FOLDER OBJCOPY DELIVERABLE...
"""
import os
import subprocess
import sys
import tempfile
import zlib


def sections(objdump, path):
    out = subprocess.run([objdump, "-h", path], check=True, capture_output=True,
                         text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) > 2 and parts[0].isdigit():
            names.append(parts[1])
    return names


def main():
    folder, objcopy, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    objdump = objcopy.replace("objcopy", "objdump")
    faults = []
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            faults.append(f"{name}: missing")
            continue
        secs = sections(objdump, path)
        debug = [s for s in secs if s.startswith((".debug", ".zdebug"))]
        if debug:
            faults.append(f"{name}: carries {' '.join(debug)}")
        syms = subprocess.run([objdump, "-t", path], capture_output=True, text=True).stdout
        if any(line.startswith("[") for line in syms.splitlines()):
            faults.append(f"{name}: carries a symbol table")
        if ".gnu_debuglink" not in secs:
            faults.append(f"{name}: no .gnu_debuglink")
            continue
        with tempfile.TemporaryDirectory() as tmp:
            dump = os.path.join(tmp, "link")
            subprocess.run([objcopy, "--dump-section", f".gnu_debuglink={dump}", path, os.path.join(tmp, "copy")],
                           check=True, capture_output=True)
            link = open(dump, "rb").read()
        target = link[:link.index(b"\0")].decode()
        crc = int.from_bytes(link[(len(target) + 4) // 4 * 4:][:4], "little")
        debug_path = os.path.join(folder, target)
        if target != name + ".debug" or not os.path.isfile(debug_path):
            faults.append(f"{name}: links {target!r}, which is not beside it")
            continue
        data = open(debug_path, "rb").read()
        if zlib.crc32(data) != crc:
            faults.append(f"{name}: checksum of {target} does not match")
        if ".debug_info" not in sections(objdump, debug_path):
            faults.append(f"{target}: holds no debug information")
    for f in faults:
        print(f)
    print("program files: " + ("ok" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
