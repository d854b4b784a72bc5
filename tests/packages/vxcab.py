#!/usr/bin/env python3
"""Reader and writer of the program's own package archive ("VXCB"), written
apart from the program's code so that each can check the other.

  vxcab.py write KEYHEX ARCHIVE DIR   archive of DIR's files (sorted names)
  vxcab.py read KEYHEX ARCHIVE DIR    writes every entry into DIR, prints names

KEYHEX is the 16-byte TEA key as 32 hexadecimal digits."""
import os
import struct
import sys

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def _words(key_hex):
    return struct.unpack('<4I', bytes.fromhex(key_hex))


def _encipher(block, k):
    v0, v1 = struct.unpack('<2I', block)
    s = 0
    for _ in range(32):
        s = (s + DELTA) & MASK
        v0 = (v0 + ((((v1 << 4) & MASK) + k[0]) ^ (v1 + s) ^ ((v1 >> 5) + k[1]))) & MASK
        v1 = (v1 + ((((v0 << 4) & MASK) + k[2]) ^ (v0 + s) ^ ((v0 >> 5) + k[3]))) & MASK
    return struct.pack('<2I', v0, v1)


def _decipher(block, k):
    v0, v1 = struct.unpack('<2I', block)
    s = (DELTA * 32) & MASK
    for _ in range(32):
        v1 = (v1 - ((((v0 << 4) & MASK) + k[2]) ^ (v0 + s) ^ ((v0 >> 5) + k[3]))) & MASK
        v0 = (v0 - ((((v1 << 4) & MASK) + k[0]) ^ (v1 + s) ^ ((v1 >> 5) + k[1]))) & MASK
        s = (s - DELTA) & MASK
    return struct.pack('<2I', v0, v1)


def write(key_hex, entries):
    """entries: list of (name, bytes). Returns the archive's bytes."""
    k = _words(key_hex)
    data, names, records = b'', b'', b''
    for number, (name, content) in enumerate(entries, 1):
        stored = (len(content) + 7) // 8 * 8
        padded = content + b'\0' * (stored - len(content))
        records += struct.pack('<7I', number, 0, 1, len(content), stored, len(data), len(names))
        data += b''.join(_encipher(padded[i:i + 8], k) for i in range(0, stored, 8))
        names += name.encode('utf-16-le') + b'\0\0'
    names_at = 32 + len(data)
    dir_at = names_at + len(names)
    header = b'VXCB' + struct.pack('<HH6I', 24, 1, len(entries), dir_at, names_at, len(names), 32,
                                   len(records))
    return header + data + names + records


def read(key_hex, archive):
    """Returns [(name, bytes)] in directory order."""
    k = _words(key_hex)
    if archive[:4] != b'VXCB' or struct.unpack_from('<HH', archive, 4) != (24, 1):
        raise ValueError('not an archive')
    count, dir_at, names_at, names_size, base, _ = struct.unpack_from('<6I', archive, 8)
    names = archive[names_at:names_at + names_size].decode('utf-16-le').split('\0')
    out = []
    for i in range(count):
        _, _, _, size, stored, offset, _ = struct.unpack_from('<7I', archive, dir_at + 28 * i)
        raw = archive[base + offset:base + offset + stored]
        plain = b''.join(_decipher(raw[j:j + 8], k) for j in range(0, stored, 8))
        out.append((names[i], plain[:size]))
    return out


def main(argv):
    mode, key_hex, archive, folder = argv[1:5]
    if mode == 'write':
        entries = []
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), 'rb') as f:
                entries.append((name, f.read()))
        with open(archive, 'wb') as f:
            f.write(write(key_hex, entries))
    elif mode == 'read':
        with open(archive, 'rb') as f:
            entries = read(key_hex, f.read())
        os.makedirs(folder, exist_ok=True)
        for name, content in entries:
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(content)
            print(name)
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
