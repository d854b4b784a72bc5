#!/usr/bin/env python3
"""Favourites groups, logo libraries and pictures for the favourites tests,
built without the program's code, into $OX_TEST_DATA/favourites:

  pictures/         tall.bmp 16x48, wide.bmp 96x24, thin.bmp 1x1000,
                    square.png 8x8, broken.png (a PNG signature, then junk)
  group/            a group as a folder: property.xml (Name "News"),
                    library.xml (a channel with a picture, a control
                    without, one of an unknown type), bbc.bmp
  group.zip         the same group as a zip archive (Python zipfile)
  hostile/          library.xml whose picture names leave the package
                    (traversal, absolute, drive), with quotes and markup in
                    its texts; beside it outside.bmp, which must survive
  big/              library.xml of 10,000 channel favourites
  logos/            logo libraries: gb.tql (a folder, country 826),
                    all.tql (zip, no Country element), us.tql (zip, 840),
                    protected.tql (zip -P with the package password, every
                    country), wrongpw.tql (zip -P with another password)
"""
import os
import shutil
import struct
import subprocess
import zipfile
import zlib

PASSWORD = 'Qp3xWv8LtR2kHy6ZbN9c'


def bmp(width, height, colour):
    row = bytes(colour) * width
    row += b'\0' * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + b''.join(bytes((x * 30 % 256, y * 30 % 256, 128)) for x in range(width))
                    for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def properties(pairs):
    body = ''.join('<VXProperty key="%s" value="%s"/>' % kv for kv in pairs)
    return ('<?xml version="1.0"?>\r\n<VXProperties>%s</VXProperties>' % body).encode()


def item(**attrs):
    return '<Item %s/>' % ' '.join('%s="%s"' % kv for kv in attrs.items())


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def zip_folder(folder, target, password=None):
    names = sorted(os.listdir(folder))
    if password is None:
        with zipfile.ZipFile(target, 'w') as z:
            for i, name in enumerate(names):
                with open(os.path.join(folder, name), 'rb') as f:
                    z.writestr(name, f.read(), zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
    else:
        subprocess.check_call(['zip', '-q', '-X', '-P', password, os.path.abspath(target)] + names, cwd=folder)


def logo_library(countries, items):
    body = ''.join('<Country code="%s"/>' % c for c in countries) + ''.join(item(**i) for i in items)
    return ('<?xml version="1.0"?>\r\n<VXlibrary>%s</VXlibrary>' % body).encode()


def main():
    out = os.path.join(os.environ['OX_TEST_DATA'], 'favourites')
    shutil.rmtree(out, ignore_errors=True)

    write(os.path.join(out, 'pictures'), {
        'tall.bmp': bmp(16, 48, (0, 0, 255)),
        'wide.bmp': bmp(96, 24, (0, 255, 0)),
        'thin.bmp': bmp(1, 1000, (255, 0, 0)),
        'square.png': png(8, 8),
        'broken.png': b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 4,
    })

    group_props = properties([('Type', 'VXlibrary'), ('State', 'list'), ('Preview', ''), ('Name', 'News'),
                              ('Author', 'Test'), ('Description', 'Two\\nlines'), ('Copyright', 'Test')])
    library = ('<?xml version="1.0"?>\r\n<VXFavorites>' +
               item(id='', type='channel', **{'is.image': 'true'}, image='bbc.bmp', caption='BBC One',
                    number='101', description='News') +
               item(id='id.remote.power', type='control', **{'is.image': 'false'}, image='', caption='Power',
                    number='', description='') +
               item(id='x', type='radio', caption='Unknown') +
               '</VXFavorites>').encode()
    group = os.path.join(out, 'group')
    write(group, {'property.xml': group_props, 'library.xml': library, 'bbc.bmp': bmp(32, 16, (200, 0, 0))})
    zip_folder(group, os.path.join(out, 'group.zip'))

    hostile_items = [
        item(type='channel', **{'is.image': 'true'}, image='..\\outside.bmp', caption='Up one', number='1'),
        item(type='channel', **{'is.image': 'true'}, image='../outside.bmp', caption='Up slash', number='2'),
        item(type='channel', **{'is.image': 'true'}, image='sub\\..\\..\\outside.bmp', caption='Sub up',
             number='3'),
        item(type='channel', **{'is.image': 'true'}, image='C:\\windows\\win.ini', caption='Drive', number='4'),
        item(type='channel', **{'is.image': 'true'}, image='\\outside.bmp', caption='Rooted', number='5'),
        item(type='channel', **{'is.image': 'true'}, image='own.bmp',
             caption='&quot;Quoted&quot; &amp; &lt;b&gt; \'single\'', number='6'),
    ]
    hostile = os.path.join(out, 'hostile')
    write(hostile, {
        'property.xml': group_props,
        'library.xml': ('<?xml version="1.0"?>\r\n<VXFavorites>' + ''.join(hostile_items) +
                        '</VXFavorites>').encode(),
        'own.bmp': bmp(8, 8, (1, 2, 3)),
    })
    write(out, {'outside.bmp': bmp(4, 4, (9, 9, 9))})

    big = os.path.join(out, 'big')
    write(big, {
        'property.xml': group_props,
        'library.xml': ('<?xml version="1.0"?>\r\n<VXFavorites>' +
                        ''.join(item(type='channel', **{'is.image': 'false'}, caption='C%d' % i, number=str(i))
                                for i in range(10000)) + '</VXFavorites>').encode(),
    })

    logos = os.path.join(out, 'logos')
    lib_props = properties([('Type', 'VXlibrary')])
    channels = [dict(id='bbc1', type='channel', image='bbc1.bmp', caption='BBC One', description='London'),
                dict(id='itv', type='channel', image='itv.bmp', caption='ITV', description='Regional news'),
                dict(id='', type='channel', image='none.bmp', caption='No id'),
                dict(id='id.remote.power', type='control', image='power.bmp', caption='Power')]
    pictures = {'bbc1.bmp': bmp(48, 36, (200, 0, 0)), 'itv.bmp': bmp(48, 36, (0, 0, 200)),
                'power.bmp': bmp(40, 40, (0, 200, 0))}
    write(os.path.join(logos, 'gb.tql'), dict(pictures, **{'property.xml': lib_props,
                                                         'library.xml': logo_library(['826'], channels)}))
    staging = os.path.join(out, 'staging')
    for name, countries, password in (('all.tql', [], None), ('us.tql', ['840'], None),
                                      ('protected.tql', ['x', '-1'], PASSWORD),
                                      ('wrongpw.tql', [], 'Other-Pw-7')):
        shutil.rmtree(staging, ignore_errors=True)
        prefixed = [dict(c, id=(c['id'] and name[:2] + '.' + c['id'])) for c in channels]
        write(staging, dict(pictures, **{'property.xml': lib_props,
                                         'library.xml': logo_library(countries, prefixed)}))
        zip_folder(staging, os.path.join(logos, name), password)
    shutil.rmtree(staging)


if __name__ == '__main__':
    main()
