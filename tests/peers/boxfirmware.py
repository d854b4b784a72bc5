"""Fake Ostrelbox, firmware upload and infra-red database side (plugged
into fakebox.py with register()).

Firmware: 121 (40-byte body: version, box data, part kind, payload size,
...) is acknowledged; the box then reports erasing (event 2, 8-byte body:
two 16-bit words done/total, `erase_events` times) and readiness (event 3).
Each 122 block (480-byte body) adds the next min(472, left) bytes to the
package and is acknowledged, after `ack_delay_ms` when set (so that the
client's window shows as blocks in flight). When the announced size has
arrived the box sends event 1 (finished) after the last acknowledgement,
and restarts when the scenario's "restart_ms" asks for it (fakebox.py).
Infra-red database: 159 (no body) is acknowledged, then 158 (480-byte
body: first, second, length, data) is recorded and acknowledged.

Scenario key "firmware" (every key optional):
  "status_121", "status_122", "status_159", "status_158"
                   answer that request with this status (a refusal); for
                   122 only the block number "refuse_block" (1-based) when
                   given
  "erase_events"   event 2 messages before event 3 (default 1)
  "ready"          false: no event 3 (the upload waits)
  "ack_delay_ms"   delay of each 122 acknowledgement (default 0)

Records:
  FWSTART conn= major= minor= build= part= size= hw=<hex> boxdata=<hex>
  FWDONE conn= blocks= size= crc=<CRC-32 of the package> maxinflight=
  FWBAD conn= why=
  IRSTART conn= / IRDB conn= first= second= length= data=<hex>
"""
import struct
import threading
import zlib

EVENT_CODE = 101


class Upload:
    def __init__(self, total):
        self.total = total
        self.data = bytearray()
        self.blocks = 0
        self.acked = 0
        self.max_in_flight = 0
        self.done = False
        self.lock = threading.Lock()


def install(box, register):
    uploads = {}

    def cfg():
        return box.scenario.get('firmware', {})

    def send(conn, code, seq, status, body=b''):
        plan = {'code': code, 'sequence': seq, 'status': status, 'payload_hex': bytes(body).hex()}
        if body and len(body) % 8 == 0 and not box.scenario.get('config_plain'):
            plan['encrypt'] = True
        conn.send_message(plan)

    def event(conn, kind, body=b''):
        send(conn, EVENT_CODE, 0, kind, body)

    def on_121(conn, h, plain):
        if len(plain) != 40:
            box.rec.add('FWBAD', conn=conn.n, why=f'121-length-{len(plain)}')
        body = plain.ljust(40, b'\0')
        major, minor, build = struct.unpack_from('<3H', body, 0)
        kind, size = struct.unpack_from('<iI', body, 20)
        box.rec.add('FWSTART', conn=conn.n, major=major, minor=minor, build=build, part=kind,
                    size=size, hw=body[36:39].hex(), boxdata=body[6:18].hex())
        status = cfg().get('status_121', 0)
        send(conn, 121, h['sequence'], status)
        if status:
            return
        uploads[conn.n] = Upload(size)
        for i in range(int(cfg().get('erase_events', 1))):
            event(conn, 2, struct.pack('<HH', i + 1, int(cfg().get('erase_events', 1))) + b'\0' * 4)
        if cfg().get('ready', True):
            event(conn, 3)

    def on_122(conn, h, plain):
        up = uploads.get(conn.n)
        if up is None:
            box.rec.add('FWBAD', conn=conn.n, why='block-without-start')
            send(conn, 122, h['sequence'], 1)
            return
        if len(plain) != 480:
            box.rec.add('FWBAD', conn=conn.n, why=f'block-length-{len(plain)}')
        with up.lock:
            up.blocks += 1
            number = up.blocks
            take = min(472, up.total - len(up.data))
            up.data += plain[:take]
            up.max_in_flight = max(up.max_in_flight, up.blocks - up.acked)
        status = cfg().get('status_122', 0)
        if cfg().get('refuse_block') not in (None, number):
            status = 0

        def ack():
            # Counted before it goes out: the next block may follow at once.
            with up.lock:
                up.acked += 1
                finished = (not up.done and len(up.data) >= up.total and up.acked == up.blocks)
                if finished:
                    up.done = True
            send(conn, 122, h['sequence'], status)
            if finished:
                box.rec.add('FWDONE', conn=conn.n, blocks=up.blocks, size=len(up.data),
                            crc=f'{zlib.crc32(bytes(up.data)):08x}', maxinflight=up.max_in_flight)
                event(conn, 1)
                box.restart('firmware')

        delay = cfg().get('ack_delay_ms', 0)
        if delay:
            threading.Timer(delay / 1000, ack).start()
        else:
            ack()

    def on_159(conn, h, plain):
        box.rec.add('IRSTART', conn=conn.n)
        send(conn, 159, h['sequence'], cfg().get('status_159', 0))

    def on_158(conn, h, plain):
        body = plain.ljust(480, b'\0')
        first, second, length = struct.unpack_from('<3I', body, 0)
        box.rec.add('IRDB', conn=conn.n, first=first, second=second, length=length,
                    data=body[12:12 + min(length, 468)].hex())
        send(conn, 158, h['sequence'], cfg().get('status_158', 0))

    register(121, on_121)
    register(122, on_122)
    register(159, on_159)
    register(158, on_158)
    return {}
