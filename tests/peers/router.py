#!/usr/bin/env python3
"""Fake home router for the UPnP client: SSDP responder, description and
SCPD server, SOAP control endpoint (standard library only).

SSDP listens on UDP 127.0.0.2:1900 (argument addr=<a.b.c.d>: loopback, or
the private test network's inside a test's own namespace, see
peerlib.bindable); HTTP on TCP at the same address, on a port the system
picks. With the argument group=1 it also takes the M-SEARCH sent to the
SSDP group 239.255.255.250:1900 on the interface of that address (only
inside a test's own namespace).
Announces OX_PEER_ROUTER_HTTP_PORT, OX_PEER_ROUTER_ADDR and
OX_PEER_ROUTER_CTL_PORT (control, see oxwire.py).

SSDP. A request is answered only when it is exactly the client's M-SEARCH
(the text with its MX and ST upnp:rootdevice, then one zero byte). Each is
answered with the replies in order (control `replies <v> ...`, default
`good`); a reply is KIND or KIND:PATH, PATH being LOCATION's path
(default /d/igd):
  good        HTTP/1.1 200 OK with CACHE-CONTROL, EXT, LOCATION, SERVER, ST, USN
  no-<name>   the same without that header (no-ext, no-location, ...)
  foreign     a good reply sent from 127.0.0.3 instead of the router
  size1499 / size1500   a good reply padded to exactly that many bytes
  none        nothing
Records: MSEARCH ok=1|0 mx=<n> to=<address asked> from=<address:port> size=<bytes>
replies=<the replies in force, joined by +>,
REPLY variant=<kind> to=<address:port>.

HTTP (each answer closes its connection). Paths:
  /d/<name>             a device description: igd (gateway, WAN device,
                        WAN connection device with the WAN IP connection, no
                        URLBase), urlbase, emptybase, ppp (PPP connection
                        only), lower (service types in lower case), v20, v21,
                        deep8, deep9 (embedded devices that deep), https
                        (the IP connection's SCPDURL an https URL), baddir
                        (its SCPD has a bad direction), noadd (its SCPD lists
                        no AddPortMapping), ctl-host (control URL with a host
                        name), ctl-other (control URL on 127.0.0.3), ctl-127
                        and ctl-128 (control paths of that length)
  /scpd/<name>.xml      wanip, wanppp, cmn, l3f, baddir, noadd
  /ctl/<service>...     the SOAP endpoint (POST)
  /base/<rest>          the same as /<rest>
  /chunked/<rest>       <rest>'s answer with a chunked body
  /toclose/<rest>       <rest>'s answer without a length, ended by the close
  /redirect/<n>/<rest>  302 to /redirect/<n-1>/<rest>, /<rest> after the last
  /redirect-https/<rest>  302 to the https URL of <rest>
  /slow/<rest>          <rest>'s answer after 30 s (or when the client leaves)
  /big, /bigchunked     a 1 MiB + 1 byte body (by length, chunked)
  /exact                a body of exactly 1 MiB
  /status/<code>        that status
Records: GET|POST path=.. from=<address:port> host=<Host header> ua=..

SOAP. The endpoint checks the request: Content-Type text/xml;
charset="utf-8", Content-Length equal to the body's, SOAPACTION
"<type>#<action>", and the body the exact envelope around
" <u:ACTION xmlns:u="TYPE">". A request that fails a check is answered 500
with UPnP error 401. Otherwise by the mode (control `soap ok|fault|emptyip`,
default ok): ok answers the action's outputs, fault a 500 with UPnP error
718 ConflictInMappingEntry, emptyip an empty NewExternalIPAddress.
Records: SOAP path=.. action=.. check=ok|<reason> ctype=.. body=<hex>

Control. Each scripting command is recorded when it is applied, beside
the searches and answers (every record's t= counts from the last reset,
which clears them): CTL command=replies|soap arg=<its text, spaces as %20>.
"""
import os
import re
import select
import socket
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import bindable  # noqa: E402

SSDP_PORT = 1900
SSDP_GROUP = '239.255.255.250'
FOREIGN = '127.0.0.3'
MIB = 1 << 20

IGD = 'urn:schemas-upnp-org:device:InternetGatewayDevice:1'
WAN_DEVICE = 'urn:schemas-upnp-org:device:WANDevice:1'
WAN_CONN_DEVICE = 'urn:schemas-upnp-org:device:WANConnectionDevice:1'
WANIP = 'urn:schemas-upnp-org:service:WANIPConnection:1'
WANPPP = 'urn:schemas-upnp-org:service:WANPPPConnection:1'
CMN = 'urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1'
L3F = 'urn:schemas-upnp-org:service:Layer3Forwarding:1'

ENVELOPE_HEAD = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
                 's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">\r\n <s:Body>\r\n')
ENVELOPE_TAIL = ' </s:Body>\r\n</s:Envelope>\r\n\r\n'

state = {'replies': ['good'], 'soap': 'ok'}
rec = oxwire.Recorder()


def search_request(mx):
    return (f'M-SEARCH * HTTP/1.1\r\nMX: {mx}\r\nHOST: 239.255.255.250:1900\r\n'
            'MAN: "ssdp:discover"\r\nST: upnp:rootdevice\r\n\r\n').encode() + b'\0'


# --- descriptions -------------------------------------------------------

def service(stype, scpd, ctl):
    return (f'<service><serviceType>{stype}</serviceType><serviceId>urn:upnp-org:serviceId:'
            f'{stype.split(":")[-2]}1</serviceId><SCPDURL>{scpd}</SCPDURL>'
            f'<controlURL>{ctl}</controlURL><eventSubURL>/evt/{stype.split(":")[-2]}'
            '</eventSubURL></service>')


def device(dtype, name, services, devices=''):
    inner = f'<deviceList>{devices}</deviceList>' if devices else ''
    return (f'<device><deviceType>{dtype}</deviceType><friendlyName>{name}</friendlyName>'
            '<manufacturer>Ostrel Test</manufacturer><modelName>FR-1</modelName>'
            f'<UDN>uuid:{zlib.crc32(name.encode()):012d}</UDN><presentationURL>/</presentationURL>'
            f'<serviceList>{services}</serviceList>{inner}</device>')


def root(body, version=(1, 0), urlbase=None):
    base = '' if urlbase is None else f'<URLBase>{urlbase}</URLBase>'
    return ('<?xml version="1.0"?>\r\n<root xmlns="urn:schemas-upnp-org:device-1-0">'
            f'<specVersion><major>{version[0]}</major><minor>{version[1]}</minor></specVersion>'
            f'{base}{body}</root>')


def gateway(conn_service, prefix='/', cmn_type=CMN):
    return device(IGD, 'Fake Router', service(L3F, f'{prefix}scpd/l3f.xml', f'{prefix}ctl/l3f'),
                  device(WAN_DEVICE, 'WAN Device',
                         service(cmn_type, f'{prefix}scpd/cmn.xml', f'{prefix}ctl/cmn'),
                         device(WAN_CONN_DEVICE, 'WAN Connection Device', conn_service)))


def description(name, host, port):
    ip = lambda scpd='/scpd/wanip.xml', ctl='/ctl/wanip', t=WANIP: service(t, scpd, ctl)  # noqa: E731
    if name == 'igd':
        return root(gateway(ip()))
    if name == 'urlbase':
        return root(gateway(service(WANIP, 'scpd/wanip.xml', 'ctl/wanip'), prefix=''),
                    urlbase=f'http://{host}:{port}/base/')
    if name == 'emptybase':
        return root(gateway(ip()), urlbase='')
    if name == 'ppp':
        return root(gateway(service(WANPPP, '/scpd/wanppp.xml', '/ctl/wanppp')))
    if name == 'lower':
        return root(gateway(ip(t=WANIP.lower()), cmn_type=CMN.lower()))
    if name in ('v20', 'v21'):
        return root(gateway(ip()), version=(2, 0 if name == 'v20' else 1))
    if name in ('deep8', 'deep9'):
        d = device(WAN_CONN_DEVICE, 'Leaf', ip())
        for i in range(int(name[4:]) - 1):
            d = device(WAN_DEVICE, f'Level {i}', '<x/>', d)
        return root(device(IGD, 'Deep Router', service(L3F, '/scpd/l3f.xml', '/ctl/l3f'), d))
    if name == 'https':
        return root(gateway(ip(scpd=f'https://{host}:{port}/scpd/wanip.xml')))
    if name in ('baddir', 'noadd'):
        return root(gateway(ip(scpd=f'/scpd/{name}.xml')))
    if name == 'ctl-host':
        return root(gateway(ip(ctl=f'http://router.invalid:{port}/ctl/wanip')))
    if name == 'ctl-other':
        return root(gateway(ip(ctl=f'http://{FOREIGN}:{port}/ctl/wanip')))
    if name in ('ctl-127', 'ctl-128'):
        n = int(name[4:])
        return root(gateway(ip(ctl='/ctl/wanip/' + 'p' * (n - len('/ctl/wanip/')))))
    return None


def arg(name, direction, var):
    return (f'<argument><name>{name}</name><direction>{direction}</direction>'
            f'<relatedStateVariable>{var}</relatedStateVariable></argument>')


def action(name, args):
    return f'<action><name>{name}</name><argumentList>{"".join(args)}</argumentList></action>'


CONN_ACTIONS = [
    ('GetExternalIPAddress', [('NewExternalIPAddress', 'out')]),
    ('AddPortMapping', [('NewRemoteHost', 'IN'), ('NewExternalPort', 'in'), ('NewProtocol', 'in'),
                        ('NewInternalPort', 'in'), ('NewInternalClient', 'in'),
                        ('NewEnabled', 'in'), ('NewPortMappingDescription', 'in'),
                        ('NewLeaseDuration', 'in')]),
    ('DeletePortMapping', [('NewRemoteHost', 'in'), ('NewExternalPort', 'in'),
                           ('NewProtocol', 'in')]),
    ('GetSpecificPortMappingEntry', [('NewRemoteHost', 'in'), ('NewExternalPort', 'in'),
                                     ('NewProtocol', 'in'), ('NewInternalPort', 'out'),
                                     ('NewInternalClient', 'out'), ('NewEnabled', 'out'),
                                     ('NewPortMappingDescription', 'out'),
                                     ('NewLeaseDuration', 'out')]),
    ('GetGenericPortMappingEntry', [('NewPortMappingIndex', 'in'), ('NewRemoteHost', 'out'),
                                    ('NewExternalPort', 'out'), ('NewProtocol', 'out'),
                                    ('NewInternalPort', 'out'), ('NewInternalClient', 'out'),
                                    ('NewEnabled', 'out'), ('NewPortMappingDescription', 'out'),
                                    ('NewLeaseDuration', 'out')]),
    ('GetConnectionTypeInfo', [('NewConnectionType', 'out'),
                               ('NewPossibleConnectionTypes', 'out')]),
    ('GetStatusInfo', [('NewConnectionStatus', 'out'), ('NewLastConnectionError', 'out'),
                       ('NewUptime', 'out')]),
]
CMN_ACTIONS = [
    ('GetCommonLinkProperties', [('NewWANAccessType', 'out'),
                                 ('NewLayer1UpstreamMaxBitRate', 'out'),
                                 ('NewLayer1DownstreamMaxBitRate', 'out'),
                                 ('NewPhysicalLinkStatus', 'out')]),
    ('GetTotalBytesReceived', [('NewTotalBytesReceived', 'out')]),
    ('GetTotalBytesSent', [('NewTotalBytesSent', 'out')]),
    ('GetTotalPacketsReceived', [('NewTotalPacketsReceived', 'out')]),
    ('GetTotalPacketsSent', [('NewTotalPacketsSent', 'out')]),
]


def scpd(name):
    if name in ('wanip', 'wanppp'):
        actions = CONN_ACTIONS
    elif name == 'cmn':
        actions = CMN_ACTIONS
    elif name == 'l3f':
        actions = [('GetDefaultConnectionService', [('NewDefaultConnectionService', 'out')])]
    elif name == 'baddir':
        actions = CONN_ACTIONS[:1] + [('Broken', [('NewThing', 'bogus')])]
    elif name == 'noadd':
        actions = [a for a in CONN_ACTIONS if a[0] != 'AddPortMapping']
    else:
        return None
    body = ''.join(action(n, [arg(a, d, 'A_ARG_' + a) for a, d in args]) for n, args in actions)
    return ('<?xml version="1.0"?>\r\n<scpd xmlns="urn:schemas-upnp-org:service-1-0">'
            '<specVersion><major>1</major><minor>0</minor></specVersion>'
            f'<actionList>{body}</actionList><serviceStateTable><stateVariable '
            'sendEvents="no"><name>X</name><dataType>string</dataType></stateVariable>'
            '</serviceStateTable></scpd>')


OUTPUTS = {
    'GetExternalIPAddress': [('NewExternalIPAddress', '203.0.113.7')],
    'GetSpecificPortMappingEntry': [('NewInternalPort', '5001'),
                                    ('NewInternalClient', '192.168.1.20'), ('NewEnabled', '1'),
                                    ('NewPortMappingDescription', 'Ostrelbox'),
                                    ('NewLeaseDuration', '0')],
    'GetGenericPortMappingEntry': [('NewRemoteHost', ''), ('NewExternalPort', '5001'),
                                   ('NewProtocol', 'TCP'), ('NewInternalPort', '5001'),
                                   ('NewInternalClient', '192.168.1.20'), ('NewEnabled', '1'),
                                   ('NewPortMappingDescription', 'Ostrelbox'),
                                   ('NewLeaseDuration', '0')],
    'GetConnectionTypeInfo': [('NewConnectionType', 'IP_Routed'),
                              ('NewPossibleConnectionTypes', 'IP_Routed')],
    'GetStatusInfo': [('NewConnectionStatus', 'Connected'),
                      ('NewLastConnectionError', 'ERROR_NONE'), ('NewUptime', '3600')],
    'GetCommonLinkProperties': [('NewWANAccessType', 'Ethernet'),
                                ('NewLayer1UpstreamMaxBitRate', '1000000'),
                                ('NewLayer1DownstreamMaxBitRate', '8000000'),
                                ('NewPhysicalLinkStatus', 'Up')],
    'GetTotalBytesReceived': [('NewTotalBytesReceived', '123456789')],
    'GetTotalBytesSent': [('NewTotalBytesSent', '4000000000')],
    'GetTotalPacketsReceived': [('NewTotalPacketsReceived', '1000')],
    'GetTotalPacketsSent': [('NewTotalPacketsSent', '2000')],
}


def soap_answer(action_name, stype):
    outputs = OUTPUTS.get(action_name, [])
    if state['soap'] == 'emptyip' and action_name == 'GetExternalIPAddress':
        outputs = [('NewExternalIPAddress', '')]
    inner = ''.join(f'<{n}>{v}</{n}>' for n, v in outputs)
    return (ENVELOPE_HEAD + f'<u:{action_name}Response xmlns:u="{stype}">{inner}'
            f'</u:{action_name}Response>\r\n' + ENVELOPE_TAIL).encode()


def soap_fault(code, text):
    return (ENVELOPE_HEAD + '<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError'
            '</faultstring><detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0">'
            f'<errorCode>{code}</errorCode><errorDescription>{text}</errorDescription>'
            '</UPnPError></detail></s:Fault>\r\n' + ENVELOPE_TAIL).encode()


def check_soap(headers, body):
    """The reason a control request is wrong, or 'ok', and its action."""
    ctype = headers.get('content-type', '')
    if ctype != 'text/xml; charset="utf-8"':
        return 'content-type', ''
    if headers.get('content-length') != str(len(body)):
        return 'content-length', ''
    m = re.fullmatch(r'"([^"#]+)#([^"#]+)"', headers.get('soapaction', ''))
    if not m:
        return 'soapaction', ''
    stype, name = m.group(1), m.group(2)
    text = body.decode('utf-8', 'replace')
    if not (text.startswith(ENVELOPE_HEAD) and text.endswith(ENVELOPE_TAIL)):
        return 'envelope', name
    inner = text[len(ENVELOPE_HEAD):-len(ENVELOPE_TAIL)]
    if not inner.startswith(f' <u:{name} xmlns:u="{stype}">\r\n '):
        return 'action-element', name
    if not inner.rstrip(' ').endswith(f'</u:{name}>\r\n'):
        return 'action-end', name
    return 'ok', name


# --- HTTP ----------------------------------------------------------------

def head(status, reason, headers):
    lines = [f'HTTP/1.1 {status} {reason}'] + [f'{k}: {v}' for k, v in headers] + ['', '']
    return '\r\n'.join(lines).encode()


def answer(status, body, ctype='text/xml; charset="utf-8"', extra=()):
    reasons = {200: 'OK', 302: 'Found', 404: 'Not Found', 500: 'Internal Server Error'}
    return head(status, reasons.get(status, 'Status'),
                [('Content-Type', ctype), ('Content-Length', str(len(body))),
                 ('Connection', 'close')] + list(extra)) + body


def chunked(status_line_and_headers, body):
    out = status_line_and_headers
    pieces = [body[i:i + 1000] for i in range(0, len(body), 1000)]
    for n, p in enumerate(pieces):
        ext = ';piece=' + str(n) if n == 0 else ''
        out += f'{len(p):x}{ext}\r\n'.encode() + p + b'\r\n'
    return out + b'0\r\nX-Checked: 1\r\n\r\n'


def respond(conn, method, path, headers, body, host, port):
    """The bytes of the answer to one request (or None after handling it)."""
    if path.startswith('/base/'):
        path = path[len('/base'):]
    if path.startswith('/chunked/'):
        inner = respond(conn, method, path[len('/chunked'):], headers, body, host, port)
        status, rest = inner.split(b'\r\n', 1)
        hdrs, payload = rest.split(b'\r\n\r\n', 1)
        kept = [h for h in hdrs.split(b'\r\n') if not h.lower().startswith(b'content-length')]
        return chunked(status + b'\r\n' + b'\r\n'.join(kept) +
                       b'\r\nTransfer-Encoding: chunked\r\n\r\n', payload)
    if path.startswith('/toclose/'):
        inner = respond(conn, method, path[len('/toclose'):], headers, body, host, port)
        status, rest = inner.split(b'\r\n', 1)
        hdrs, payload = rest.split(b'\r\n\r\n', 1)
        kept = [h for h in hdrs.split(b'\r\n') if not h.lower().startswith(b'content-length')]
        return status.replace(b'HTTP/1.1', b'HTTP/1.0') + b'\r\n' + b'\r\n'.join(kept) + \
            b'\r\n\r\n' + payload
    if path.startswith('/slow/'):
        conn.settimeout(30)
        try:
            conn.recv(1)  # until the client goes away or the time is up
        except OSError:
            pass
        return respond(conn, method, path[len('/slow'):], headers, body, host, port)
    m = re.fullmatch(r'/redirect/(\d+)(/.*)', path)
    if m:
        n = int(m.group(1))
        target = f'/redirect/{n - 1}{m.group(2)}' if n > 1 else m.group(2)
        return answer(302, b'', extra=[('Location', f'http://{host}:{port}{target}')])
    if path.startswith('/redirect-https/'):
        return answer(302, b'', extra=[('Location',
                                        f'https://{host}:{port}{path[len("/redirect-https"):]}')])
    if path == '/big':
        return answer(200, b'x' * (MIB + 1), 'application/octet-stream')
    if path == '/bigchunked':
        return chunked(head(200, 'OK', [('Transfer-Encoding', 'chunked')]), b'x' * (MIB + 1))
    if path == '/exact':
        return answer(200, b'y' * MIB, 'application/octet-stream')
    m = re.fullmatch(r'/status/(\d{3})', path)
    if m:
        return answer(int(m.group(1)), b'<html>status page</html>', 'text/html')
    m = re.fullmatch(r'/d/([\w-]+)', path)
    if m and method == 'GET':
        doc = description(m.group(1), host, port)
        if doc is not None:
            return answer(200, doc.encode())
    m = re.fullmatch(r'/scpd/([\w-]+)\.xml', path)
    if m and method == 'GET':
        doc = scpd(m.group(1))
        if doc is not None:
            return answer(200, doc.encode())
    if path.startswith('/ctl/') and method == 'POST':
        check, name = check_soap(headers, body)
        rec.add('SOAP', path=path, action=headers.get('soapaction', '').replace(' ', '%20'),
                check=check, ctype=headers.get('content-type', '').replace(' ', '%20'),
                body=body.hex())
        if check != 'ok':
            return answer(500, soap_fault(401, 'Invalid Action'))
        if state['soap'] == 'fault':
            return answer(500, soap_fault(718, 'ConflictInMappingEntry'))
        stype = headers['soapaction'].strip('"').split('#')[0]
        return answer(200, soap_answer(name, stype))
    return answer(404, b'<html>not found</html>', 'text/html')


def read_request(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head_bytes, body = data.split(b'\r\n\r\n', 1)
    lines = head_bytes.decode('latin-1').split('\r\n')
    method, path, _ = lines[0].split(' ', 2)
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(':')
        headers[k.strip().lower()] = v.strip()
    length = int(headers.get('content-length', '0'))
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return method, path, headers, body


def serve_http(conn, sender, host, port):
    with conn:
        try:
            conn.settimeout(30)
            req = read_request(conn)
            if req is None:
                return
            method, path, headers, body = req
            rec.add(method, path=path, host=headers.get('host', ''),
                    ua=headers.get('user-agent', '').replace(' ', '%20'),
                    **{'from': f'{sender[0]}:{sender[1]}'})
            data = respond(conn, method, path, headers, body, host, port)
            if data:
                conn.sendall(data)
            conn.shutdown(socket.SHUT_WR)
            # Let the client read to the close before the socket goes.
            conn.settimeout(5)
            while conn.recv(4096):
                pass
        except OSError:
            pass


# --- SSDP ----------------------------------------------------------------

def ssdp_reply(kind_path, host, port):
    kind, _, path = kind_path.partition(':')
    path = path or '/d/igd'
    headers = [('CACHE-CONTROL', 'max-age=1800'), ('EXT', ''),
               ('LOCATION', f'http://{host}:{port}{path}'),
               ('SERVER', 'Linux/5.10 UPnP/1.0 FakeRouter/1.0'), ('ST', 'upnp:rootdevice'),
               ('USN', 'uuid:fake-router-1::upnp:rootdevice')]
    if kind.startswith('no-'):
        headers = [h for h in headers if h[0].lower() != kind[3:]]
    text = 'HTTP/1.1 200 OK\r\n' + ''.join(f'{k}:{" " if v else ""}{v}\r\n' for k, v in headers)
    data = text.encode()
    if kind in ('size1499', 'size1500'):
        size = int(kind[4:])
        pad = size - len(data) - len('X-Pad: \r\n\r\n')
        data += b'X-Pad: ' + b'p' * pad + b'\r\n'
        data += b'\r\n'
        assert len(data) == size
    else:
        data += b'\r\n'
    return kind, data


def serve_ssdp(sock, foreign, host, port, reply_from=None):
    reply_from = reply_from or sock
    while True:
        data, sender = sock.recvfrom(65536)
        m = re.match(rb'M-SEARCH \* HTTP/1\.1\r\nMX: (\d+)\r\n', data)
        mx = int(m.group(1)) if m else -1
        ok = m is not None and data == search_request(mx)
        replies = list(state['replies'])
        rec.add('MSEARCH', ok=int(ok), mx=mx, size=len(data), to=sock.getsockname()[0],
                replies='+'.join(replies), **{'from': f'{sender[0]}:{sender[1]}'})
        if not ok:
            continue
        for v in replies:
            if v == 'none':
                continue
            kind, reply = ssdp_reply(v, host, port)
            (foreign if kind == 'foreign' else reply_from).sendto(reply, sender)
            rec.add('REPLY', variant=kind, to=f'{sender[0]}:{sender[1]}')


def main():
    args = oxwire.peer_args(sys.argv[1:])
    host = args.get('addr') or '127.0.0.2'
    if not bindable(host):
        raise SystemExit('router: loopback addresses only (or the test network in its namespace)')
    group = args.get('group') == '1'
    if group and os.environ.get('OX_TEST_NETWORK') != 'netns':
        raise SystemExit('router: the SSDP group only inside a test\'s own namespace')

    def applied(command, arg):
        rec.add('CTL', command=command, arg=arg.strip().replace(' ', '%20'))

    def set_replies(arg):
        state['replies'] = arg.split() or ['good']
        applied('replies', arg)
        return []

    def set_soap(arg):
        state['soap'] = arg.strip() or 'ok'
        applied('soap', arg)
        return []

    def reset(_):
        state['replies'] = ['good']
        state['soap'] = 'ok'

    ctl = oxwire.ControlServer(rec, {'replies': set_replies, 'soap': set_soap}, on_reset=reset)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((host, 0))
    srv.listen(32)
    port = srv.getsockname()[1]
    # The control URLs of ctl-other name 127.0.0.3 on the same port.
    other = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    other.bind((FOREIGN, port))
    other.listen(8)
    # Port 1900 is the protocol's: one router at a time (a second one fails
    # here instead of sharing the port; tests that start it hold the CTest
    # resource lock ssdp_port_1900).
    ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ssdp.bind((host, SSDP_PORT))
    foreign = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    foreign.bind((FOREIGN, 0))
    threading.Thread(target=serve_ssdp, args=(ssdp, foreign, host, port), daemon=True).start()
    if group:
        # The group's datagrams arrive on a socket bound to the group's
        # address; the replies leave from the router's own address.
        joined = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        joined.bind((SSDP_GROUP, SSDP_PORT))
        joined.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                          socket.inet_aton(SSDP_GROUP) + socket.inet_aton(host))
        threading.Thread(target=serve_ssdp, args=(joined, foreign, host, port, ssdp),
                         daemon=True).start()

    def accept(listener):
        while True:
            conn, sender = listener.accept()
            threading.Thread(target=serve_http, args=(conn, sender, host, port),
                             daemon=True).start()
    threading.Thread(target=accept, args=(other,), daemon=True).start()
    print(f'OX_PEER_ROUTER_HTTP_PORT={port}')
    print(f'OX_PEER_ROUTER_ADDR={host}')
    print(f'OX_PEER_ROUTER_CTL_PORT={ctl.port}')
    print('READY', flush=True)
    accept(srv)


if __name__ == '__main__':
    main()
