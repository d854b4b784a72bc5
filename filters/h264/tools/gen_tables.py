#!/usr/bin/env python3
"""Generates filters/h264/tables.h and tables.cpp from the checked reference
data in shared/reference/h264/ (tab-separated, one file per table of ITU-T
H.264). Run from anywhere:

    python3 filters/h264/tools/gen_tables.py [REFERENCE_DIR]

The output is committed; rerun after a change of the reference data or of
this script. The VLC lookup tables are built here (multi-level, first level
of a chosen width), so the decoder has no start-up work.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.dirname(HERE)


def find_ref_dir():
    if len(sys.argv) > 1:
        return sys.argv[1]
    d = HERE
    for _ in range(8):
        cand = os.path.join(d, 'shared', 'reference', 'h264')
        if os.path.isdir(cand):
            return cand
        d = os.path.dirname(d)
    raise SystemExit('reference dir not found; pass it as an argument')


REF = find_ref_dir()


def load(name):
    rows = []
    header = None
    with open(os.path.join(REF, name)) as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            if header is None:
                header = fields
                continue
            rows.append(dict(zip(header, fields)))
    return rows


def build_vlc(codes, first_bits):
    """codes: list of (code string, symbol). Returns a flat table of
    (sym, len) pairs: len > 0 a leaf of that many bits (counted from the
    start of the level), len < 0 a sub-table of -len bits starting at index
    sym, len 0 an invalid code. Like a trie cut into levels."""
    table = []

    def build(codes, bits):
        base = len(table)
        table.extend([(0, 0)] * (1 << bits))
        subs = {}
        for code, sym in codes:
            if len(code) <= bits:
                pad = bits - len(code)
                start = int(code, 2) << pad if code else 0
                for i in range(1 << pad):
                    assert table[base + start + i] == (0, 0), 'overlapping codes'
                    table[base + start + i] = (sym, len(code))
            else:
                prefix = int(code[:bits], 2)
                subs.setdefault(prefix, []).append((code[bits:], sym))
        for prefix, sub in sorted(subs.items()):
            maxlen = max(len(c) for c, _ in sub)
            sub_bits = min(maxlen, first_bits)
            idx = build(sub, sub_bits)
            table[base + prefix] = (idx, -sub_bits)
        return base

    maxlen = max(len(c) for c, _ in codes)
    build(codes, min(first_bits, maxlen))
    return table


def check_prefix_free(codes):
    cs = sorted(c for c, _ in codes)
    for a, b in zip(cs, cs[1:]):
        assert not b.startswith(a), (a, b)


out_h = []
out_c = []
vlc_json = {}


def emit_vlc(name, codes, first_bits, comment):
    check_prefix_free(codes)
    vlc_json[name] = [[code, sym] for code, sym in codes]
    table = build_vlc(codes, first_bits)
    first = min(first_bits, max(len(c) for c, _ in codes))
    out_h.append(f'// {comment}')
    out_h.append(f'inline constexpr int k{name}Bits = {first};')
    out_h.append(f'extern const VlcEntry k{name}[{len(table)}];')
    out_h.append(f'extern const VlcCode k{name}Codes[{len(codes)}];')
    out_c.append(f'const VlcEntry k{name}[{len(table)}] = {{')
    line = '   '
    for sym, ln in table:
        item = f' {{{sym}, {ln}}},'
        if len(line) + len(item) > 96:
            out_c.append(line)
            line = '   '
        line += item
    out_c.append(line)
    out_c.append('};')
    out_c.append(f'const VlcCode k{name}Codes[{len(codes)}] = {{')
    for code, sym in codes:
        out_c.append(f'    {{0b{code}u, {len(code)}, {sym}}},')
    out_c.append('};')
    return len(table)


def emit_array(ctype, name, values, comment, per_line=16):
    out_h.append(f'// {comment}')
    out_h.append(f'extern const {ctype} {name}[{len(values)}];')
    out_c.append(f'const {ctype} {name}[{len(values)}] = {{')
    for i in range(0, len(values), per_line):
        out_c.append('    ' + ', '.join(str(v) for v in values[i:i + per_line]) + ',')
    out_c.append('};')


# --- Table 9-5: coeff_token. Symbol = TotalCoeff * 4 + TrailingOnes.
ct = load('h264_table9-5_coeff_token.tsv')
classes = [('CoeffToken0', '0', '1', 'nC 0..1'), ('CoeffToken2', '2', '3', 'nC 2..3'),
           ('CoeffToken4', '4', '7', 'nC 4..7'), ('CoeffToken8', '8', '16', 'nC >= 8 (6-bit fixed length)'),
           ('CoeffTokenChromaDc', '-1', '-1', 'nC = -1, chroma DC 4:2:0')]
for name, lo, hi, what in classes:
    codes = [(r['code'], int(r['TotalCoeff']) * 4 + int(r['TrailingOnes']))
             for r in ct if r['nC_min'] == lo and r['nC_max'] == hi]
    emit_vlc(name, codes, 8, f'Table 9-5 coeff_token, {what}; symbol TotalCoeff * 4 + TrailingOnes.')

# --- Tables 9-7, 9-8: total_zeros for 4x4 blocks, per tzVlcIndex 1..15.
tz = load('h264_table9-7_9-8_total_zeros_4x4.tsv')
for t in range(1, 16):
    codes = [(r['code'], int(r['total_zeros'])) for r in tz if int(r['tzVlcIndex']) == t]
    emit_vlc(f'TotalZeros{t}', codes, 6, f'Tables 9-7/9-8 total_zeros, tzVlcIndex {t}.')
out_h.append('extern const VlcEntry* const kTotalZeros[16];  // index tzVlcIndex 1..15')
out_h.append('extern const int kTotalZerosBits[16];')
out_c.append('const VlcEntry* const kTotalZeros[16] = {nullptr, ' +
             ', '.join(f'kTotalZeros{t}' for t in range(1, 16)) + '};')
out_c.append('const int kTotalZerosBits[16] = {0, ' +
             ', '.join(f'kTotalZeros{t}Bits' for t in range(1, 16)) + '};')

# --- Table 9-9 (a): total_zeros for chroma DC 2x2.
tzc = load('h264_table9-9a_total_zeros_chroma_dc_2x2.tsv')
for t in range(1, 4):
    codes = [(r['code'], int(r['total_zeros'])) for r in tzc if int(r['tzVlcIndex']) == t]
    emit_vlc(f'TotalZerosDc{t}', codes, 3, f'Table 9-9 (a) total_zeros chroma DC 2x2, tzVlcIndex {t}.')
out_h.append('extern const VlcEntry* const kTotalZerosDc[4];  // index tzVlcIndex 1..3')
out_h.append('extern const int kTotalZerosDcBits[4];')
out_c.append('const VlcEntry* const kTotalZerosDc[4] = {nullptr, kTotalZerosDc1, kTotalZerosDc2, kTotalZerosDc3};')
out_c.append('const int kTotalZerosDcBits[4] = {0, kTotalZerosDc1Bits, kTotalZerosDc2Bits, kTotalZerosDc3Bits};')

# --- Table 9-10: run_before, zerosLeft 1..6 and >6 (key 7).
rb = load('h264_table9-10_run_before.tsv')
for z in range(1, 8):
    codes = [(r['code'], int(r['run_before'])) for r in rb if int(r['zerosLeft_key']) == z]
    emit_vlc(f'RunBefore{z}', codes, 3, f'Table 9-10 run_before, zerosLeft {z if z < 7 else "> 6"}.')
out_h.append('extern const VlcEntry* const kRunBefore[8];  // index min(zerosLeft, 7), 1..7')
out_h.append('extern const int kRunBeforeBits[8];')
out_c.append('const VlcEntry* const kRunBefore[8] = {nullptr, ' +
             ', '.join(f'kRunBefore{z}' for z in range(1, 8)) + '};')
out_c.append('const int kRunBeforeBits[8] = {0, ' + ', '.join(f'kRunBefore{z}Bits' for z in range(1, 8)) + '};')

# --- Table 9-4: coded_block_pattern from codeNum (4:2:0).
cbp = load('h264_table9-4_coded_block_pattern_chroma1.tsv')
cbp.sort(key=lambda r: int(r['codeNum']))
assert [int(r['codeNum']) for r in cbp] == list(range(48))
emit_array('uint8_t', 'kCbpIntra', [int(r['intra_cbp']) for r in cbp],
           'Table 9-4 (a): coded_block_pattern for codeNum 0..47, Intra_4x4 macroblocks.')
emit_array('uint8_t', 'kCbpInter', [int(r['inter_cbp']) for r in cbp],
           'Table 9-4 (a): coded_block_pattern for codeNum 0..47, Inter macroblocks.')

# --- Table 8-13: zig-zag scan (frame), scan index -> raster position 4y+x.
zz = load('h264_table8-13_zigzag_4x4_frame.tsv')
zz.sort(key=lambda r: int(r['idx']))
emit_array('uint8_t', 'kZigzag4x4', [int(r['raster']) for r in zz],
           'Table 8-13: zig-zag scan (frame macroblocks), scan index -> raster index 4 * y + x.')

# --- Table 8-15: QPc from qPi.
qpc = load('h264_table8-15_qpc_from_qpi.tsv')
qpc.sort(key=lambda r: int(r['qPi']))
assert [int(r['qPi']) for r in qpc] == list(range(52))
emit_array('uint8_t', 'kQpcFromQpi', [int(r['QPc']) for r in qpc], 'Table 8-15: QPc as a function of qPi (0..51).')

# --- Tables 8-16, 8-17: alpha', beta', tC0'.
ab = load('h264_table8-16_alpha_beta.tsv')
ab.sort(key=lambda r: int(r['index']))
emit_array('uint8_t', 'kAlpha', [int(r['alpha_prime']) for r in ab], "Table 8-16: alpha' by indexA (0..51).")
emit_array('uint8_t', 'kBeta', [int(r['beta_prime']) for r in ab], "Table 8-16: beta' by indexB (0..51).")
tc = load('h264_table8-17_tc0.tsv')
tc.sort(key=lambda r: int(r['indexA']))
vals = []
for r in tc:
    vals += [0, int(r['tc0_bS1']), int(r['tc0_bS2']), int(r['tc0_bS3'])]
emit_array('uint8_t', 'kTc0', vals, "Table 8-17: tC0' by indexA (0..51) and bS (0..3, bS 0 gives 0): [indexA * 4 + bS].")

# --- Clause 8.5.9: normAdjust4x4 v matrix, and the LevelScale4x4 per position.
v = load('h264_clause8-5-9_normadjust4x4_v.tsv')
v.sort(key=lambda r: int(r['m']))
vm = [[int(r['v0']), int(r['v1']), int(r['v2'])] for r in v]
norm = []
for m in range(6):
    for pos in range(16):
        i, j = pos // 4, pos % 4
        if i % 2 == 0 and j % 2 == 0:
            norm.append(vm[m][0])
        elif i % 2 == 1 and j % 2 == 1:
            norm.append(vm[m][1])
        else:
            norm.append(vm[m][2])
# Cross-check with the derived LevelScale4x4 table.
ls = load('h264_clause8-5-9_levelscale4x4_flat.tsv')
for r in ls:
    m, i, j = int(r['m']), int(r['i']), int(r['j'])
    assert norm[m * 16 + i * 4 + j] * 16 == int(r[list(r.keys())[-1]]), r
emit_array('uint8_t', 'kNormAdjust4x4', norm,
           'Clause 8.5.9: normAdjust4x4(m, i, j) for m = qP % 6, at [m * 16 + 4 * i + j] (raster); '
           'LevelScale4x4 = 16 * normAdjust4x4 with flat weights.')

# --- Table 7-11: I macroblock types 1..24 (I_16x16): pred mode, chroma cbp, luma cbp.
mi = load('h264_table7-11_mb_type_I.tsv')
i16 = []
for t in range(1, 25):
    r = [r for r in mi if int(r['mb_type']) == t][0]
    assert r['MbPartPredMode'] == 'Intra_16x16'
    i16.append(int(r['Intra16x16PredMode']) | (int(r['CodedBlockPatternChroma']) << 2) |
               ((1 if int(r['CodedBlockPatternLuma']) == 15 else 0) << 4))
emit_array('uint8_t', 'kI16x16Type', [0] + i16,
           'Table 7-11: for mb_type 1..24 (I_16x16): Intra16x16PredMode | CodedBlockPatternChroma << 2 | '
           '(CodedBlockPatternLuma == 15) << 4. Entry 0 unused (I_NxN), 25 is I_PCM.')
assert [r for r in mi if int(r['mb_type']) == 25][0]['name'] == 'I_PCM'
mp = load('h264_table7-13_mb_type_P.tsv')
emit_array('uint8_t', 'kPMbPartCount', [int(r['NumMbPart']) for r in mp if r['mb_type'] != 'inferred'],
           'Table 7-13: NumMbPart for P mb_type 0..4 (only 0, P_L0_16x16, is in the subset).')

header = '''// Generated by filters/h264/tools/gen_tables.py from shared/reference/h264/.
// Do not edit; rerun the script.
#pragma once

#include <cstdint>

namespace ox::h264::tables {

// One entry of a multi-level VLC lookup table: len > 0 is a leaf (the code
// has len bits counted from the start of this level, sym is the value);
// len < 0 points to a sub-table of -len bits at index sym; len 0 marks a
// bit pattern that starts no code.
struct VlcEntry {
  int16_t sym;
  int16_t len;
};

// A code as listed in the reference data (for the table tests).
struct VlcCode {
  uint32_t bits;
  int length;
  int sym;
};

'''
with open(os.path.join(OUT_DIR, 'tables.h'), 'w') as f:
    f.write(header + '\n'.join(out_h) + '\n\n}  // namespace ox::h264::tables\n')
with open(os.path.join(OUT_DIR, 'tables.cpp'), 'w') as f:
    f.write('// Generated by filters/h264/tools/gen_tables.py from shared/reference/h264/.\n'
            '// Do not edit; rerun the script.\n'
            '#include "filters/h264/tables.h"\n\nnamespace ox::h264::tables {\n\n' +
            '\n'.join(out_c) + '\n\n}  // namespace ox::h264::tables\n')
import json
with open(os.path.join(HERE, 'vlc_codes.json'), 'w') as f:
    f.write('{\n' + ',\n'.join(f'  "{k}": ' + json.dumps(v) for k, v in vlc_json.items()) + '\n}\n')
print('wrote tables.h, tables.cpp and tools/vlc_codes.json')
