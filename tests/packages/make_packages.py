#!/usr/bin/env python3
"""Packages for the cabinet tests, built without the program's code, into
$OX_TEST_DATA/packages:

  entries/        the entries as plain files (also the folder package)
  package.zip     the entries, stored and deflated (Python zipfile)
  protected.zip   the entries under the traditional zip password (Info-ZIP)
  mixed.zip       property.xml plain, Skin.xml protected (Info-ZIP)
  badcrc.zip      a stored entry whose data no longer matches its checksum
  badsize.zip     Skin.xml (deflated) recorded as 3 GB, property.xml
                  (stored) as one byte short: neither matches its data
  noprops.zip     no property.xml
  bomb.zip        a skin of 1 MB whose image "big.png" inflates to 1 GiB
  ratio.zip       zeros of 1 MiB and 3 MiB (deflated), 2 MiB of random
                  bytes (stored)
  liar.zip        60 MiB of zeros (deflated) recorded as 0x7FFFFFF0 stored
                  bytes ("claims.bin"), and the same data recorded as 1,000
                  bytes inflated ("short.bin")
  package.vxcb    our archive under the test key (vxcab.py)

The password and the test key are those of the tests (cabinet_test.cpp)."""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vxcab  # noqa: E402

TEST_KEY = '00112233445566778899AABBCCDDEEFF'
PASSWORD = 'Qp3xWv8LtR2kHy6ZbN9c'

ENTRIES = {
    'property.xml': b'<?xml version="1.0"?>\r\n<VXProperties>'
                    b'<VXProperty key="Type" value="VXSKIN"/>'
                    b'<VXProperty key="FormatCompatible" value="1"/>'
                    b'<VXProperty key="ProductCompatible" value=" AB12 , cd34 "/>'
                    b'</VXProperties>',
    'Skin.xml': b''.join(b'<Control id="%d" image="button%d.png"/>\r\n' % (i, i % 7) for i in range(400)),
    'a_rather_long_picture_name_of_a_button.bmp': bytes(range(256)) * 40,
    'empty.txt': b'',
}
SUB = ('images', 'logo.png', b'\x89PNG\r\n\x1a\n' + bytes(3000))


def main():
    out = os.path.join(os.environ['OX_TEST_DATA'], 'packages')
    shutil.rmtree(out, ignore_errors=True)
    entries_dir = os.path.join(out, 'entries')
    os.makedirs(os.path.join(entries_dir, SUB[0]))
    for name, data in ENTRIES.items():
        with open(os.path.join(entries_dir, name), 'wb') as f:
            f.write(data)
    with open(os.path.join(entries_dir, SUB[0], SUB[1]), 'wb') as f:
        f.write(SUB[2])

    with zipfile.ZipFile(os.path.join(out, 'package.zip'), 'w') as z:
        for i, (name, data) in enumerate(ENTRIES.items()):
            z.writestr(name, data, zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
        z.writestr(SUB[0] + '/' + SUB[1], SUB[2], zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(os.path.join(out, 'noprops.zip'), 'w') as z:
        z.writestr('Skin.xml', ENTRIES['Skin.xml'])

    names = list(ENTRIES) + [SUB[0] + '/' + SUB[1]]
    subprocess.check_call(['zip', '-q', '-X', '-P', PASSWORD, os.path.join(out, 'protected.zip')] + names,
                          cwd=entries_dir)
    mixed = os.path.join(out, 'mixed.zip')
    subprocess.check_call(['zip', '-q', '-X', mixed, 'property.xml'], cwd=entries_dir)
    subprocess.check_call(['zip', '-q', '-X', '-P', PASSWORD, mixed, 'Skin.xml'], cwd=entries_dir)

    # A stored entry with one data byte changed after its checksum was taken.
    bad = os.path.join(out, 'badcrc.zip')
    with zipfile.ZipFile(bad, 'w') as z:
        z.writestr('property.xml', ENTRIES['property.xml'], zipfile.ZIP_STORED)
        z.writestr('Skin.xml', ENTRIES['Skin.xml'], zipfile.ZIP_STORED)
    with open(bad, 'r+b') as f:
        data = f.read()
        at = data.index(b'<Control id="100"')
        f.seek(at + 13)
        f.write(b'9')

    # Recorded sizes that do not match the data, in the local and the central
    # headers alike.
    wrong = os.path.join(out, 'badsize.zip')
    with zipfile.ZipFile(wrong, 'w') as z:
        z.writestr('property.xml', ENTRIES['property.xml'], zipfile.ZIP_STORED)
        z.writestr('Skin.xml', ENTRIES['Skin.xml'], zipfile.ZIP_DEFLATED)
    with open(wrong, 'r+b') as f:
        data = bytearray(f.read())
        sizes = {b'Skin.xml': 3 << 30, b'property.xml': len(ENTRIES['property.xml']) - 1}
        # (signature, offset of the name's length, of the name, of the
        # uncompressed size) of local and central headers
        for sig, len_at, name_at, size_at in ((b'PK\x03\x04', 26, 30, 22), (b'PK\x01\x02', 28, 46, 24)):
            at = data.find(sig)
            while at >= 0:
                name_len = int.from_bytes(data[at + len_at:at + len_at + 2], 'little')
                name = bytes(data[at + name_at:at + name_at + name_len])
                data[at + size_at:at + size_at + 4] = sizes[name].to_bytes(4, 'little')
                at = data.find(sig, at + 4)
        f.seek(0)
        f.write(data)

    # A skin whose image inflates to 1 GiB of zeros from about 1 MB,
    # compressed as it is written.
    with zipfile.ZipFile(os.path.join(out, 'bomb.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('property.xml', ENTRIES['property.xml'])
        z.writestr('Skin.xml', b'<VXTheme><VXStyle><ImageList id="big" type="image"><Image>big.png</Image>'
                               b'</ImageList></VXStyle><VXLayouts><VXLayout id="main" backgroundID="big">'
                               b'<Control type="button" id="id.one" x="10" y="10" cx="8" cy="8"/>'
                               b'</VXLayout></VXLayouts></VXTheme>')
        with z.open('big.png', 'w') as f:
            chunk = bytes(1 << 20)
            for _ in range(1024):
                f.write(chunk)
    with zipfile.ZipFile(os.path.join(out, 'ratio.zip'), 'w') as z:
        z.writestr('property.xml', ENTRIES['property.xml'], zipfile.ZIP_STORED)
        z.writestr('one.bin', bytes(1 << 20), zipfile.ZIP_DEFLATED)
        z.writestr('three.bin', bytes(3 << 20), zipfile.ZIP_DEFLATED)
        z.writestr('stored.bin', os.urandom(2 << 20), zipfile.ZIP_STORED)
    liar = os.path.join(out, 'liar.zip')
    with zipfile.ZipFile(liar, 'w') as z:
        z.writestr('property.xml', ENTRIES['property.xml'], zipfile.ZIP_STORED)
        z.writestr('claims.bin', bytes(60 << 20), zipfile.ZIP_DEFLATED)
        z.writestr('short.bin', bytes(60 << 20), zipfile.ZIP_DEFLATED)
    patch_sizes(liar, {b'claims.bin': (0x7FFFFFF0, None), b'short.bin': (None, 1000)})

    with open(os.path.join(out, 'package.vxcb'), 'wb') as f:
        f.write(vxcab.write(TEST_KEY, [(n, d) for n, d in ENTRIES.items()] +
                            [(SUB[0] + '\\' + SUB[1], SUB[2])]))


def patch_sizes(path, sizes):
    """Writes (stored, inflated) sizes, None for as it is, into the local and
    central headers of the named entries."""
    with open(path, 'r+b') as f:
        data = bytearray(f.read())
        # (signature, offset of the name's length, of the name, of the
        # stored size) of local and central headers; the inflated size
        # follows the stored one.
        for sig, len_at, name_at, size_at in ((b'PK\x03\x04', 26, 30, 18), (b'PK\x01\x02', 28, 46, 20)):
            at = data.find(sig)
            while at >= 0:
                name_len = int.from_bytes(data[at + len_at:at + len_at + 2], 'little')
                name = bytes(data[at + name_at:at + name_at + name_len])
                for i, value in enumerate(sizes.get(name, (None, None))):
                    if value is not None:
                        data[at + size_at + 4 * i:at + size_at + 4 * i + 4] = value.to_bytes(4, 'little')
                at = data.find(sig, at + 4)
        f.seek(0)
        f.write(data)


if __name__ == '__main__':
    main()
