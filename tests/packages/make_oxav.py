#!/usr/bin/env python3
"""IR code database folders for the database tests, built without the
program's code, into $OX_TEST_DATA/oxav (one folder per case):

  good/       good.oxav: zip protected with the package password, Compatible
              "*", device types, brand code lists, model records, the blobs
              C0123_XB.bin (456 bytes), C0124_XB.bin (457 bytes) and
              S0001_XA.bin
  folder/     dir.oxav: the same content as a folder package
  loose/      good.oxav and a loose C0123_XB.bin that overrides its entry
  wrongtype/  wrongtype.oxav: Type "vxoxav" (the type is case-sensitive)
  twocfg/     twocfg.oxav: entries x.CFG (Compatible "*", not a
              configuration: the suffix is case-sensitive), a.cfg
              (Compatible "3"), b.cfg (Compatible "2", "5")
  broken/     0junk.oxav (no package), a_broken.oxav (its .cfg is not XML),
              b_good.oxav (Compatible "*")
  order/      B.oxav and a.oxav, both compatible: a.oxav comes first by name
              ignoring case, B.oxav first by character order
  password/   other.oxav, protected with OTHER_PASSWORD
  dtd/        dtd.oxav, whose .cfg has a document type definition with an
              external entity naming secret.txt beside it
  empty/      no package
  Country.cfg a country file for the AV pages

The passwords are those of the tests (av_database_test.cpp)."""
import os
import shutil
import subprocess
import tempfile

PASSWORD = 'Qp3xWv8LtR2kHy6ZbN9c'
OTHER_PASSWORD = 'Other-Pw-7'

PROPERTIES = (b'<?xml version="1.0"?>\r\n<VXProperties>'
              b'<VXProperty key="Type" value="%s"/>'
              b'<VXProperty key="Version" value="1"/></VXProperties>')


def config(compatible, device_types, extra=''):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<VXConfig>', '  <Compatible>']
    lines += ['    <n k="%s"/>' % c for c in compatible]
    lines += ['  </Compatible>', '  <DeviceTypes>']
    lines += ['    <n k="%s"/>' % t for t in device_types]
    lines += ['  </DeviceTypes>', extra, '</VXConfig>', '']
    return '\r\n'.join(lines).encode('utf-8')


# Brand code lists and model records: duplicates, blanks and long tokens,
# names joined by '|', records that are not valid (5 digits, code 9999, no
# brand, an empty name), a record without a code, a brand in other letter
# case, and a key whose text is a query.
GOOD_EXTRA = '''
  <CABLEBOX.Codes>
    <n k="Acme" v="C0123, C0123,S0001,C01234567890,c0124"/>
    <n k="Zenit" v=" ,C0200,x1"/>
    <n k="L\u00f6we" v="C0300"/>
    <n k="x&quot;] | //n[@k=&quot;Acme" v="C0999"/>
    <note k="NotAnN" v="C0777"/>
  </CABLEBOX.Codes>
  <Models.CABLEBOX>
    <n k="m1" v="Brand:Acme,Name:A|B,Code:C0123,Digits:3,Delay:500,Enter:1,TestCmd:12,Picture:m1.png"/>
    <n k="m2" v="Brand:Acme,Name:Five,Code:C0123,Digits:5"/>
    <n k="m3" v="Brand:Acme,Name:Nine,Code:C9999,Digits:2"/>
    <n k="m4" v="Name:NoBrand,Code:C0123,Digits:2"/>
    <n k="m5" v="Brand:Zenit,Name:Z1|,Digits:4"/>
    <n k="m6" v="Brand:Acme,Name:,Code:C0123,Digits:2"/>
    <n k="m7" v=" brand : aCME , name : Lower , digits : 1 , code : c0124 "/>
    <n k="m8" v=""/>
  </Models.CABLEBOX>
  <VCR.Codes>
    <n k="Acme" v="V0012"/>
  </VCR.Codes>
  <Models.VCR/>
  <Empty/>'''

GOOD_TYPES = ['CABLEBOX', 'VCR', 'DVDP', 'PVR', 'ANTENNA']


def blob(size, seed):
    return bytes((seed + i * 7) & 0xFF for i in range(size))


GOOD_ENTRIES = {
    'property.xml': PROPERTIES % b'VXOXAV',
    'config.cfg': config(['*'], GOOD_TYPES, GOOD_EXTRA),
    'C0123_XB.bin': blob(456, 1),
    'C0124_XB.bin': blob(457, 2),
    'S0001_XA.bin': blob(40, 3),
}


def write_entries(folder, entries):
    os.makedirs(folder, exist_ok=True)
    for name, data in entries.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def protected_zip(path, entries, password=PASSWORD):
    """A zip of the entries in the given order, every entry protected with
    the traditional zip password (Info-ZIP)."""
    with tempfile.TemporaryDirectory() as tmp:
        write_entries(tmp, entries)
        subprocess.check_call(['zip', '-q', '-X', '-P', password, os.path.abspath(path)] + list(entries),
                              cwd=tmp)


def main():
    out = os.path.join(os.environ['OX_TEST_DATA'], 'oxav')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    os.makedirs(os.path.join(out, 'good'))
    protected_zip(os.path.join(out, 'good', 'good.oxav'), GOOD_ENTRIES)
    write_entries(os.path.join(out, 'folder', 'dir.oxav'), GOOD_ENTRIES)

    os.makedirs(os.path.join(out, 'loose'))
    protected_zip(os.path.join(out, 'loose', 'good.oxav'), GOOD_ENTRIES)
    write_entries(os.path.join(out, 'loose'), {'C0123_XB.bin': b'loose blob'})

    os.makedirs(os.path.join(out, 'wrongtype'))
    protected_zip(os.path.join(out, 'wrongtype', 'wrongtype.oxav'),
                  dict(GOOD_ENTRIES, **{'property.xml': PROPERTIES % b'vxoxav'}))

    os.makedirs(os.path.join(out, 'twocfg'))
    protected_zip(os.path.join(out, 'twocfg', 'twocfg.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV',
        'x.CFG': config(['*'], ['OTHER']),
        'a.cfg': config(['3'], ['VCR']),
        'b.cfg': config(['2', '5'], ['DVDR']),
        'b.cfg.bak': config(['*'], ['CD']),
    })

    os.makedirs(os.path.join(out, 'broken'))
    with open(os.path.join(out, 'broken', '0junk.oxav'), 'wb') as f:
        f.write(b'PK\x03\x04 not really a zip archive' + bytes(100))
    protected_zip(os.path.join(out, 'broken', 'a_broken.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV',
        'config.cfg': b'<VXConfig><Compatible><n k="*"/></Compatible><DeviceTypes>',
    })
    protected_zip(os.path.join(out, 'broken', 'b_good.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV',
        'config.cfg': config(['*'], ['SATELLITE']),
    })

    os.makedirs(os.path.join(out, 'order'))
    protected_zip(os.path.join(out, 'order', 'B.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV', 'config.cfg': config(['*'], ['VCR'])})
    protected_zip(os.path.join(out, 'order', 'a.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV', 'config.cfg': config(['*'], ['CD'])})

    os.makedirs(os.path.join(out, 'password'))
    protected_zip(os.path.join(out, 'password', 'other.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV', 'config.cfg': config(['*'], ['PVR'])},
        password=OTHER_PASSWORD)

    dtd = os.path.join(out, 'dtd')
    os.makedirs(dtd)
    secret = os.path.join(dtd, 'secret.txt')
    with open(secret, 'wb') as f:
        f.write(b'SECRET')
    url = 'file:///Z:' + secret  # the file as a Windows program under Wine sees it
    document = ('<?xml version="1.0"?>\r\n'
                '<!DOCTYPE VXConfig [ <!ENTITY secret SYSTEM "%s"> <!ENTITY word "WORD"> ]>\r\n'
                '<VXConfig><Compatible><n k="*"/></Compatible>'
                '<DeviceTypes><n k="&secret;"/><n k="&word;"/><n k="VCR"/></DeviceTypes></VXConfig>\r\n'
                % url).encode('utf-8')
    protected_zip(os.path.join(dtd, 'dtd.oxav'), {
        'property.xml': PROPERTIES % b'VXOXAV', 'config.cfg': document})

    os.makedirs(os.path.join(out, 'empty'))
    with open(os.path.join(out, 'empty', 'readme.txt'), 'wb') as f:
        f.write(b'no packages here\r\n')

    # Country 1 (USA) supports the fake box's IR board (10); 14 (Germany)
    # does not; 11 (United Kingdom) takes the default list; 99 has no
    # language name and 12 (Sweden) a standard nobody supports: the country
    # page leaves both out; the default section is no country.
    with open(os.path.join(out, 'Country.cfg'), 'wb') as f:
        f.write(b'[Country.default]\r\nVideoType=SYS_NTSC_M\r\nIR.Compatibility=1,2,3,4,5,10\r\n'
                b'[Country.1]\r\nVideoType=SYS_NTSC_M\r\nIR.Compatibility=10\r\n'
                b'[Country.14]\r\nVideoType=SYS_PAL_B_G\r\nAudioType=SYS_PAL_BG_A2\r\n'
                b'IR.Compatibility=2,5\r\n'
                b'[Country.12]\r\nVideoType=SYS_PAL_X\r\n'
                b'[Country.99]\r\nIR.Compatibility=10\r\n'
                b'[Country.11]\r\nVideoType=SYS_PAL_I\r\nIR.Compatibility=\r\n')


if __name__ == '__main__':
    main()
