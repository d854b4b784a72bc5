"""A small H.264 Baseline bitstream writer for hand-made test streams: the
syntax the core must decode but x264 never writes (I_PCM, wrapped
mb_qp_delta, arbitrary motion vectors) and edits of x264 streams (nal_ref_idc
0 pictures). Test-only; clause numbers of ITU-T H.264."""
import json
import os
import random

_HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(_HERE, '..', 'tools', 'vlc_codes.json')) as f:
    _VLC = json.load(f)


def _table(name):
    return {sym: code for code, sym in _VLC[name]}


COEFF_TOKEN = {k: _table(k) for k in ('CoeffToken0', 'CoeffToken2', 'CoeffToken4', 'CoeffToken8')}
TOTAL_ZEROS = {t: _table(f'TotalZeros{t}') for t in range(1, 16)}
RUN_BEFORE = {z: _table(f'RunBefore{z}') for z in range(1, 8)}
ZIGZAG = [0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15]


class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def ue(self, v):
        x = v + 1
        n = x.bit_length()
        self.u(n - 1, 0)
        self.u(n, x)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def code(self, s):
        self.bits.extend(int(ch) for ch in s)

    def align_zero(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def trailing(self):  # rbsp_trailing_bits
        self.bits.append(1)
        self.align_zero()

    def bytes(self):
        assert len(self.bits) % 8 == 0
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            v = 0
            for b in self.bits[i:i + 8]:
                v = (v << 1) | b
            out.append(v)
        return bytes(out)


def add_emulation_prevention(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def remove_emulation_prevention(data):
    out = bytearray()
    zeros = 0
    for b in data:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def nal(ref_idc, nal_type, rbsp):
    return b'\x00\x00\x00\x01' + bytes([(ref_idc << 5) | nal_type]) + add_emulation_prevention(rbsp)


def split_nals(data):
    """(start, end) of each NAL unit payload (header byte first) of an Annex B stream."""
    units = []
    i = data.find(b'\x00\x00\x01')
    while i >= 0:
        s = i + 3
        j = data.find(b'\x00\x00\x01', s)
        e = len(data) if j < 0 else j
        while e > s and data[e - 1] == 0:
            e -= 1
        units.append((s, e))
        i = j
    return units


def sps(width_mbs, height_mbs, profile=66, num_ref_frames=1, log2_max_frame_num=4, poc_type=2, crop=None,
        frame_mbs_only=1):
    w = BitWriter()
    w.u(8, profile)
    w.u(8, 0xC0)  # constraint_set0/1, reserved bits
    w.u(8, 30)
    w.ue(0)
    w.ue(log2_max_frame_num - 4)
    w.ue(poc_type)
    if poc_type == 0:
        w.ue(0)
    w.ue(num_ref_frames)
    w.u(1, 0)
    w.ue(width_mbs - 1)
    w.ue(height_mbs - 1)
    w.u(1, frame_mbs_only)
    if not frame_mbs_only:
        w.u(1, 0)
    w.u(1, 1)  # direct_8x8_inference_flag
    if crop:
        w.u(1, 1)
        for v in crop:
            w.ue(v)
    else:
        w.u(1, 0)
    w.u(1, 0)  # vui
    w.trailing()
    return nal(3, 7, w.bytes())


def pps(init_qp=26, chroma_qp_offset=0, deblocking_control=1, constrained_intra=0):
    w = BitWriter()
    w.ue(0)
    w.ue(0)
    w.u(1, 0)  # CAVLC
    w.u(1, 0)
    w.ue(0)  # one slice group
    w.ue(0)
    w.ue(0)
    w.u(1, 0)
    w.u(2, 0)
    w.se(init_qp - 26)
    w.se(0)
    w.se(chroma_qp_offset)
    w.u(1, deblocking_control)
    w.u(1, constrained_intra)
    w.u(1, 0)
    w.trailing()
    return nal(3, 8, w.bytes())


class Picture:
    """Writes one slice covering a whole picture, tracking what CAVLC needs
    of the neighbours (TotalCoeff per 4x4 luma block)."""

    def __init__(self, width_mbs, height_mbs, idr, frame_num, qp, init_qp=26, ref_idc=3, alpha=0, beta=0,
                 deblock_idc=0, log2_max_frame_num=4):
        self.wm, self.hm = width_mbs, height_mbs
        self.idr = idr
        self.ref_idc = ref_idc
        self.p = not idr
        self.qp = qp
        self.w = BitWriter()
        w = self.w
        w.ue(0)  # first_mb_in_slice
        w.ue(7 if idr else 5)
        w.ue(0)
        w.u(log2_max_frame_num, frame_num)
        if idr:
            w.ue(0)  # idr_pic_id
        if self.p:
            w.u(1, 0)  # num_ref_idx_active_override_flag
            w.u(1, 0)  # ref_pic_list_reordering_flag_l0
        if ref_idc:
            if idr:
                w.u(1, 0)
                w.u(1, 0)
            else:
                w.u(1, 0)
        w.se(qp - init_qp)
        w.ue(deblock_idc)
        if deblock_idc != 1:
            w.se(alpha)
            w.se(beta)
        self.tc = {}  # (bx, by) -> TotalCoeff of decoded luma 4x4 blocks
        self.addr = 0
        self.skip = 0

    def _nc(self, bx, by):
        a = self.tc.get((bx - 1, by))
        b = self.tc.get((bx, by - 1))
        if a is not None and b is not None:
            return (a + b + 1) >> 1
        if a is not None:
            return a
        if b is not None:
            return b
        return 0

    def _flush_skip(self):
        if self.p:
            self.w.ue(self.skip)
        self.skip = 0

    def _mb_origin(self):
        return (self.addr % self.wm) * 4, (self.addr // self.wm) * 4

    def _set_tc(self, value_fn):
        x0, y0 = self._mb_origin()
        for by in range(4):
            for bx in range(4):
                self.tc[(x0 + bx, y0 + by)] = value_fn(bx, by)
        self.addr += 1

    def skip_mb(self):
        assert self.p
        self.skip += 1
        self._set_tc(lambda bx, by: 0)

    def pcm(self, samples):
        """samples: 384 bytes (256 Y, 64 Cb, 64 Cr)."""
        self._flush_skip()
        self.w.ue(30 if self.p else 25)
        self.w.align_zero()
        for s in samples:
            self.w.u(8, s)
        self._set_tc(lambda bx, by: 16)

    def i16(self, pred_mode, qp_delta, dc):
        """I_16x16 with no AC and no chroma residual; dc: 16 levels in scan order."""
        self._flush_skip()
        self.w.ue((5 if self.p else 0) + 1 + pred_mode)
        self.w.ue(0)  # intra_chroma_pred_mode DC
        self.w.se(qp_delta)
        self.qp = (self.qp + qp_delta + 52) % 52
        x0, y0 = self._mb_origin()
        write_block(self.w, dc, self._nc(x0, y0), 16)
        self._set_tc(lambda bx, by: 0)

    def p16(self, mvd, qp_delta=0, blocks=None):
        """P_L0_16x16 with mvd and, when blocks is given, the residual of the
        8x8 quadrants present in it: {luma4x4BlkIdx: 16 levels in scan order}."""
        self._flush_skip()
        w = self.w
        w.ue(0)
        w.se(mvd[0])
        w.se(mvd[1])
        quads = 0
        if blocks:
            for blk in blocks:
                quads |= 1 << (blk // 4)
        w.ue(INTER_CBP_CODE[quads])
        x0, y0 = self._mb_origin()
        totals = {}
        if quads:
            w.se(qp_delta)
            self.qp = (self.qp + qp_delta + 52) % 52
            for blk in range(16):
                bx, by = BLK_X[blk], BLK_Y[blk]
                if not quads & (1 << (blk // 4)):
                    self.tc[(x0 + bx, y0 + by)] = 0
                    continue
                levels = blocks.get(blk, [0] * 16)
                nc = self._nc(x0 + bx, y0 + by)
                write_block(w, levels, nc, 16)
                self.tc[(x0 + bx, y0 + by)] = sum(1 for v in levels if v)
        self._set_tc(lambda bx, by: self.tc.get((x0 + bx, y0 + by), 0))

    def finish(self):
        if self.p and self.skip:
            self.w.ue(self.skip)
        assert self.addr == self.wm * self.hm
        self.w.trailing()
        return nal(self.ref_idc, 5 if self.idr else 1, self.w.bytes())


BLK_X = [0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3]
BLK_Y = [0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3]
# Table 9-4: inter coded_block_pattern -> codeNum, for chroma pattern 0.
_INTER_CBP = [0, 16, 1, 2, 4, 8, 32, 3, 5, 10, 12, 15, 47, 7, 11, 13, 14, 6, 9, 31, 35, 37, 42, 44, 33, 34, 36,
              40, 39, 43, 45, 46, 17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41]
INTER_CBP_CODE = {cbp: code for code, cbp in enumerate(_INTER_CBP)}


def write_block(w, levels, nc, max_num):
    """residual_block_cavlc for levels (scan order), clause 9.2 in reverse."""
    nzpos = [i for i, v in enumerate(levels) if v]
    total = len(nzpos)
    rev = [levels[i] for i in reversed(nzpos)]  # highest frequency first
    t1 = 0
    for v in rev:
        if abs(v) == 1 and t1 < 3:
            t1 += 1
        else:
            break
    table = 'CoeffToken0' if nc < 2 else 'CoeffToken2' if nc < 4 else 'CoeffToken4' if nc < 8 else 'CoeffToken8'
    w.code(COEFF_TOKEN[table][total * 4 + t1])
    if total == 0:
        return
    for v in rev[:t1]:
        w.u(1, 1 if v < 0 else 0)
    sl = 1 if total > 10 and t1 < 3 else 0
    for i in range(t1, total):
        v = rev[i]
        code = 2 * v - 2 if v > 0 else -2 * v - 1
        if i == t1 and t1 < 3:
            code -= 2
        if sl == 0:
            if code < 14:
                prefix, size, suffix = code, 0, 0
            elif code < 30:
                prefix, size, suffix = 14, 4, code - 14
            else:
                prefix, size, suffix = 15, 12, code - 30
        elif code < (15 << sl):
            prefix, size, suffix = code >> sl, sl, code & ((1 << sl) - 1)
        else:
            prefix, size, suffix = 15, 12, code - (15 << sl)
        assert suffix < (1 << 12)
        w.u(prefix, 0)
        w.u(1, 1)
        if size:
            w.u(size, suffix)
        if sl == 0:
            sl = 1
        if abs(v) > (3 << (sl - 1)) and sl < 6:
            sl += 1
    if total < max_num:
        tz = nzpos[-1] + 1 - total
        w.code(TOTAL_ZEROS[total][tz])
        zeros_left = tz
    else:
        zeros_left = 0
    # run_before for each coefficient but the last, highest frequency first.
    desc = list(reversed(nzpos))
    for k in range(total - 1):
        if zeros_left <= 0:
            break
        run = desc[k] - desc[k + 1] - 1
        w.code(RUN_BEFORE[min(zeros_left, 7)][run])
        zeros_left -= run


def random_levels(rng, count, magnitude, density):
    return [rng.randint(-magnitude, magnitude) if rng.random() < density else 0 for _ in range(count)]


# ---- Hand-made streams -------------------------------------------------------

def stream_pcm(seed=5):
    """I_PCM in I and P slices next to coded macroblocks, deblocked with
    strong offsets at a high QP: the edges of I_PCM use qP 0 (8.7.2.2)."""
    rng = random.Random(seed)
    wm, hm = 5, 4
    out = sps(wm, hm) + pps(init_qp=26, chroma_qp_offset=3)

    def pcm_samples():
        base = rng.randint(0, 255)
        return [max(0, min(255, base + rng.randint(-40, 40))) for _ in range(384)]

    pic = Picture(wm, hm, True, 0, 38, alpha=6, beta=6)
    for a in range(wm * hm):
        if a % 3 == 0:
            pic.pcm(pcm_samples())
        else:
            pic.i16(rng.choice([2, 2, 0, 1, 3]) if a >= wm and a % wm else 2, rng.randint(-4, 4),
                    random_levels(rng, 16, 3, 0.3))
    out += pic.finish()
    for f in range(1, 4):
        pic = Picture(wm, hm, False, f, 36, alpha=6, beta=5)
        for a in range(wm * hm):
            r = rng.random()
            if r < 0.3:
                pic.skip_mb()
            elif r < 0.55:
                pic.pcm(pcm_samples())
            elif r < 0.8:
                pic.p16((rng.randint(-40, 40), rng.randint(-40, 40)))
            else:
                pic.p16((rng.randint(-9, 9), rng.randint(-9, 9)), rng.randint(-3, 3),
                        {blk: random_levels(rng, 16, 2, 0.4) for blk in rng.sample(range(16), 5)})
        out += pic.finish()
    return out


def wrapping_delta(rng, qp, top=36):
    """An mb_qp_delta (-26..25) whose QPY + delta leaves 0..51, so that it
    wraps modulo 52 (7.4.5), to a QP of at most top; or, where none exists,
    one that moves QP to where the next one can wrap."""
    choices = [d for d in range(-26, 26) if not 0 <= qp + d <= 51 and (qp + d + 52) % 52 <= top]
    if choices:
        return rng.choice(choices)
    return rng.choice([d for d in range(-26, 26) if 0 <= qp + d <= 8])


def stream_qp_wrap(seed=7):
    """mb_qp_delta jumps of more than 26 steps, which wrap modulo 52 (7.4.5).
    QPs stay at most 36 and levels small, so the residual stays within the
    16-bit range the standard requires of conforming streams."""
    rng = random.Random(seed)
    wm, hm = 4, 3
    out = sps(wm, hm) + pps(init_qp=20)
    pic = Picture(wm, hm, True, 0, 30, init_qp=20, alpha=3, beta=3)
    for a in range(wm * hm):
        pic.i16(2 if a < wm or a % wm == 0 else rng.choice([0, 1, 2, 3]), wrapping_delta(rng, pic.qp),
                random_levels(rng, 16, 4, 0.4))
    out += pic.finish()
    for f in range(1, 3):
        pic = Picture(wm, hm, False, f, 30, init_qp=20, alpha=2, beta=2)
        for a in range(wm * hm):
            if a % 4 == 3:
                pic.skip_mb()
            else:
                blocks = {blk: random_levels(rng, 16, 2, 0.3) for blk in rng.sample(range(16), 6)}
                pic.p16((rng.randint(-20, 20), rng.randint(-20, 20)), wrapping_delta(rng, pic.qp), blocks)
        out += pic.finish()
    return out


def stream_far_vectors(seed=11):
    """Vectors reaching far past every picture edge (64 and more samples)."""
    rng = random.Random(seed)
    wm, hm = 3, 2
    out = sps(wm, hm) + pps()
    pic = Picture(wm, hm, True, 0, 24)
    for a in range(wm * hm):
        pic.pcm([rng.randint(0, 255) for _ in range(384)])
    out += pic.finish()
    for f in range(1, 4):
        pic = Picture(wm, hm, False, f, 26)
        for a in range(wm * hm):
            pic.p16((rng.choice([-1, 1]) * rng.randint(250, 600), rng.choice([-1, 1]) * rng.randint(200, 500)))
        out += pic.finish()
    return out


# ---- Edits of encoder streams --------------------------------------------------

class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        z = 0
        while self.u(1) == 0:
            z += 1
        return (1 << z) - 1 + self.u(z)


def _edit_slices(data, edit):
    """Rewrites the slices of an x264 Baseline stream (POC type 2): edit(hdr,
    payload, log2_max_frame_num) gets each slice unit's header byte and RBSP
    and returns (nal_ref_idc, bits): the new RBSP bits before the stop bit.
    Other units are kept as they are."""
    out = bytearray()
    log2_mfn = None
    for s, e in split_nals(data):
        hdr = data[s]
        t = hdr & 31
        payload = remove_emulation_prevention(data[s + 1:e])
        if t == 7:
            r = BitReader(payload)
            assert r.u(8) == 66
            r.u(16)
            r.ue()
            log2_mfn = r.ue() + 4
            assert r.ue() == 2, 'POC type 2 expected'
        if t not in (1, 5):
            out += b'\x00\x00\x00\x01' + data[s:e]
            continue
        ref_idc, bits = edit(hdr, payload, log2_mfn)
        w = BitWriter()
        w.bits = bits
        w.trailing()
        out += nal(ref_idc, t, w.bytes())
    return bytes(out)


def _rbsp_bits(payload):
    """The bits of a slice RBSP without rbsp_stop_one_bit and the alignment."""
    bits = [(payload[i >> 3] >> (7 - (i & 7))) & 1 for i in range(len(payload) * 8)]
    return bits[:max(i for i, b in enumerate(bits) if b)]


def make_non_reference(data, every=3):
    """Turns every `every`-th P picture of an x264 Baseline stream (POC type 2,
    one slice, no SEI between slices) into a non-reference picture: nal_ref_idc
    0, dec_ref_pic_marking removed, and frame_num of the later pictures of the
    GOP lowered so that frame_num stays gapless (clause 7.4.3)."""
    state = {'gop_drop': 0, 'pcount': 0}

    def edit(hdr, payload, log2_mfn):
        t = hdr & 31
        if t == 5:
            state['gop_drop'] = 0
        r = BitReader(payload)
        r.ue()
        r.ue()
        r.ue()
        fn_pos = r.pos
        frame_num = r.u(log2_mfn)
        bits = _rbsp_bits(payload)
        new_fn = (frame_num - state['gop_drop']) % (1 << log2_mfn)
        for k in range(log2_mfn):
            bits[fn_pos + k] = (new_fn >> (log2_mfn - 1 - k)) & 1
        ref_idc = (hdr >> 5) & 3
        if t == 1:
            state['pcount'] += 1
            if state['pcount'] % every == 0:
                # P slice: after frame_num, num_ref_idx_active_override_flag,
                # ref_pic_list_reordering_flag_l0, then dec_ref_pic_marking's
                # adaptive_ref_pic_marking_mode_flag (0): remove it.
                r.pos = fn_pos + log2_mfn
                assert r.u(1) == 0 and r.u(1) == 0
                assert bits[r.pos] == 0
                del bits[r.pos]
                ref_idc = 0
                state['gop_drop'] += 1
        return ref_idc, bits

    return _edit_slices(data, edit)


def patch_num_ref_frames(data, value):
    """Rewrites num_ref_frames of every SPS (profile_idc below 100) to value,
    which must have an Exp-Golomb code of the same length as the old one."""
    out = bytearray()
    for s, e in split_nals(data):
        unit = data[s:e]
        if data[s] & 31 == 7:
            rbsp = bytearray(remove_emulation_prevention(unit[1:]))
            r = BitReader(bytes(rbsp))
            r.u(24)
            r.ue()
            r.ue()
            poc = r.ue()
            assert poc in (0, 2)
            if poc == 0:
                r.ue()
            pos = r.pos
            old = r.ue()
            assert (old + 1).bit_length() == (value + 1).bit_length()
            n = r.pos - pos
            code = value + 1
            for k in range(n):
                bit = (code >> (n - 1 - k)) & 1 if k >= n // 2 else 0
                i = pos + k
                rbsp[i >> 3] = (rbsp[i >> 3] & ~(0x80 >> (i & 7))) | (bit << (7 - (i & 7)))
            unit = unit[:1] + add_emulation_prevention(bytes(rbsp))
        out += b'\x00\x00\x00\x01' + unit
    return bytes(out)


def patch_profile(data, profile):
    """Rewrites profile_idc of every SPS (its first payload byte)."""
    out = bytearray(data)
    for s, e in split_nals(data):
        if data[s] & 31 == 7:
            out[s + 1] = profile
    return bytes(out)


def set_deblocking_idc(data, idc):
    """Rewrites disable_deblocking_filter_idc of every slice of an x264
    Baseline stream (POC type 2, no redundant_pic_cnt, deblocking control
    present) to idc, keeping the filter offsets (0 when the slice had none)."""
    def edit(hdr, payload, log2_mfn):
        t = hdr & 31
        r = BitReader(payload)
        r.ue()
        slice_type = r.ue() % 5
        r.ue()
        r.u(log2_mfn)
        if t == 5:
            r.ue()  # idr_pic_id
        if slice_type == 0:
            if r.u(1):
                r.ue()
            assert r.u(1) == 0  # no reordering
        if hdr >> 5:
            r.u(2 if t == 5 else 1)
        bits = _rbsp_bits(payload)
        r.ue()  # slice_qp_delta (se, same code length)
        pos = r.pos
        old = r.ue()
        offsets = []
        if old != 1:
            a0 = r.pos
            r.ue()
            r.ue()
            offsets = bits[a0:r.pos]
        w = BitWriter()
        w.ue(idc)
        if idc != 1:
            w.bits += offsets if offsets else [1, 1]  # se(0) se(0)
        return hdr >> 5, bits[:pos] + w.bits + bits[r.pos:]

    return _edit_slices(data, edit)
