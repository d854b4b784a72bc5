#!/usr/bin/env python3
"""Generates filters/aac/aac_tables_data.h, the AAC-LC core's constant tables.

Reads the plain-data tables of the standard (ISO/IEC 13818-7 / 14496-3) kept in
shared/reference/aac/ and writes C++ `inline constexpr` arrays, so that every
table is compile-time data (no lazily initialised shared state):

  * the sampling rates and the scale factor band offsets (long and short);
  * the scale factor Huffman codebook and spectral codebooks 1..11, arranged
    as two-level lookup tables (9 leading bits, then one sub-table), plus the
    plain (code, length) lists that the tests use to write bitstreams;
  * the sine and KBD windows (alpha 4 long, 6 short), rising halves;
  * the IMDCT pre/post twiddles (N = 2048 and N = 256, the 2/N scale folded
    into the pre-twiddle), the split-radix input order and twiddles of the
    512- and 64-point FFTs;
  * |q|^(4/3) for q = 0..8191, 2^(0.25 (sf - 100)) for sf = 0..255 and the
    intensity factors 0.5^(0.25 pos) for pos = -155..100.

Values computed here (windows, twiddles, powers) are printed with 17
significant digits, which round-trips doubles exactly, so the native and the
Windows builds start from identical numbers.

Usage: gen_tables.py [REFERENCE_DIR] [OUTPUT]
  defaults: ../../../../shared/reference/aac relative to this file (the
  shared folder beside the work tree) and ../aac_tables_data.h.
"""
import math
import os
import sys
from decimal import Decimal, getcontext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_BITS = 9


def read_tsv(path):
    rows = []
    header = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if header is None:
                header = fields
                continue
            rows.append(dict(zip(header, fields)))
    return rows


def d17(x):
    if x == 0:
        return "0.0"
    return repr(float(x)) if abs(float(x)) >= 1e-300 else "0.0"


def check_prefix_code(codes, name):
    """codes: list of (symbol, code string). Checks prefix-freeness and returns the Kraft sum."""
    s = sorted(c for _, c in codes)
    for a, b in zip(s, s[1:]):
        if b.startswith(a):
            raise SystemExit(f"{name}: {a} is a prefix of {b}")
    return sum(Decimal(2) ** -len(c) for _, c in codes)


def build_two_level(codes, leaf):
    """codes: list of (payload, code string). leaf(payload, length) -> entry tuple;
    pointer entries and invalid entries are made by the caller's conventions.
    Returns a list of entries: ('leaf', payload, len) | ('ptr', offset, sub) | ('bad',)."""
    root = [("bad",)] * (1 << ROOT_BITS)
    long_groups = {}
    for payload, code in codes:
        n = len(code)
        if n <= ROOT_BITS:
            base = int(code, 2) << (ROOT_BITS - n)
            for i in range(1 << (ROOT_BITS - n)):
                if root[base + i][0] != "bad":
                    raise SystemExit("overlapping codes")
                root[base + i] = ("leaf", payload, n)
        else:
            long_groups.setdefault(code[:ROOT_BITS], []).append((payload, code[ROOT_BITS:]))
    table = list(root)
    for prefix in sorted(long_groups):
        group = long_groups[prefix]
        sub = max(len(rest) for _, rest in group)
        offset = len(table)
        subtable = [("bad",)] * (1 << sub)
        for payload, rest in group:
            base = int(rest, 2) << (sub - len(rest))
            for i in range(1 << (sub - len(rest))):
                subtable[base + i] = ("leaf", payload, len(rest))
        idx = int(prefix, 2)
        if root[idx][0] != "bad":
            raise SystemExit("prefix collides with a short code")
        table[idx] = ("ptr", offset, sub)
        table.extend(subtable)
    return table


def split_radix_order(n):
    """The input order of an in-place split-radix FFT: the even inputs (their
    own order, an n/2-point transform), then the inputs 4k+1 and 4k+3 (n/4
    points each)."""
    if n == 1:
        return [0]
    if n == 2:
        return [0, 1]
    return ([2 * k for k in split_radix_order(n // 2)] + [4 * k + 1 for k in split_radix_order(n // 4)] +
            [4 * k + 3 for k in split_radix_order(n // 4)])


def kbd_half(n_window, alpha):
    half = n_window // 2

    def i0(x):
        # Modified Bessel function of the first kind, order 0 (power series).
        s = 1.0
        term = 1.0
        k = 1
        while True:
            term *= (x / (2 * k)) ** 2
            s += term
            if term < s * 1e-20:
                return s
            k += 1

    q = n_window / 4
    wk = [i0(math.pi * alpha * math.sqrt(max(0.0, 1.0 - ((p - q) / q) ** 2))) for p in range(half + 1)]
    total = math.fsum(wk)
    out = []
    acc = []
    for n in range(half):
        acc.append(wk[n])
        out.append(math.sqrt(math.fsum(acc) / total))
    return out


def main():
    ref = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(
        os.path.join(HERE, "..", "..", "..", "..", "shared", "reference", "aac"))
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "aac_tables_data.h")
    getcontext().prec = 50

    L = []
    w = L.append
    w("// Generated by filters/aac/tools/gen_tables.py from shared/reference/aac/")
    w("// (ISO/IEC 13818-7 / 14496-3 tables as plain data). Do not edit by hand:")
    w("// change the generator and run it again.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("")
    w("namespace ox::aac::tables {")
    w("")

    # --- sampling rates and band tables ---------------------------------------
    rates = read_tsv(os.path.join(ref, "aac_sampling_frequency_index.tsv"))
    rate_list = [int(r["fs_hz"]) for r in rates if r["fs_hz"].isdigit()]
    assert len(rate_list) == 13
    w("// Sampling frequency index 0..12 -> Hz (12, 7350 Hz, has no band table here).")
    w("inline constexpr uint32_t kSampleRates[13] = {" + ", ".join(map(str, rate_list)) + "};")
    w("inline constexpr int kNumSfIndices = 12;  // indices with band tables")
    w("")
    num_long = {int(r["sf_index"]): int(r["num_swb_long_window"]) for r in rates if r["num_swb_long_window"] != "na"}
    num_short = {int(r["sf_index"]): int(r["num_swb_short_window"]) for r in rates if r["num_swb_short_window"] != "na"}
    for kind, fname, nmap, maxw, last in (("Long", "aac_swb_offset_long_window_1024.tsv", num_long, 52, 1024),
                                          ("Short", "aac_swb_offset_short_window_128.tsv", num_short, 16, 128)):
        rows = read_tsv(os.path.join(ref, fname))
        per = {}
        for r in rows:
            per.setdefault(int(r["sf_index"]), []).append(r)
        w(f"inline constexpr uint8_t kNumSwb{kind}[12] = {{" + ", ".join(str(nmap[i]) for i in range(12)) + "};")
        w(f"// swb_offset per sampling frequency index; entry num_swb is {last}; unused entries repeat {last}.")
        w(f"inline constexpr uint16_t kSwbOffset{kind}[12][{maxw}] = {{")
        for i in range(12):
            rs = sorted(per[i], key=lambda r: int(r["swb"]))
            assert len(rs) == nmap[i] == int(rs[0]["num_swb"]), (kind, i)
            offs = [int(r["start"]) for r in rs] + [int(rs[-1]["end"])]
            for a, b in zip(rs, rs[1:]):
                assert int(a["end"]) == int(b["start"])
            assert offs[-1] == last and offs[0] == 0
            for r in rs:
                assert int(r["end"]) - int(r["start"]) == int(r["width"]) and int(r["width"]) % 4 == 0
            offs += [last] * (maxw - len(offs))
            w("    {" + ", ".join(map(str, offs)) + "},")
        w("};")
        w("")

    # --- Huffman codebooks ----------------------------------------------------
    w("// Two-level Huffman lookup: index the table with the next 9 bits. A leaf")
    w("// (sub == 0, len > 0) consumes len bits. A pointer (sub > 0) consumes the 9")
    w("// bits and indexes table[offset + the next `sub` bits], whose leaf consumes")
    w("// len more bits. len == 0: not a codeword (none: every codebook is complete).")
    w(f"inline constexpr int kHuffRootBits = {ROOT_BITS};")
    w("struct SfHuffEntry {")
    w("  uint8_t len;")
    w("  uint8_t sub;")
    w("  uint16_t value;  // leaf: the index 0..120 (difference + 60); pointer: sub-table offset")
    w("};")
    w("struct SpectralHuffEntry {")
    w("  int8_t v[4];     // leaf: the decoded values (pairs use v[0], v[1]); magnitudes when unsigned")
    w("  uint16_t aux;    // pointer: sub-table offset; leaf: sign bits after the codeword")
    w("                   // (the non-zero values of an unsigned codebook, else 0)")
    w("  uint8_t len;")
    w("  uint8_t sub;")
    w("};")
    w("struct HuffCode {")
    w("  uint32_t code;  // right-aligned")
    w("  uint8_t len;")
    w("};")
    w("")

    sf_rows = read_tsv(os.path.join(ref, "aac_tableA-1_scalefactor_huffman.tsv"))
    sf_codes = []
    for r in sf_rows:
        assert int(r["diff"]) == int(r["index"]) - 60 and len(r["code"]) == int(r["length"])
        sf_codes.append((int(r["index"]), r["code"]))
    assert [i for i, _ in sf_codes] == list(range(121))
    kraft = check_prefix_code(sf_codes, "scalefactor")
    w(f"// Scale factor codebook (Table A.1), 121 codewords; Kraft sum {kraft}.")
    table = build_two_level(sf_codes, None)
    w(f"inline constexpr SfHuffEntry kSfHuff[{len(table)}] = {{")
    line = []
    for e in table:
        if e[0] == "leaf":
            line.append(f"{{{e[2]},0,{e[1]}}}")
        elif e[0] == "ptr":
            line.append(f"{{{ROOT_BITS},{e[2]},{e[1]}}}")
        else:
            line.append("{0,0,0}")
    for i in range(0, len(line), 12):
        w("    " + ",".join(line[i:i + 12]) + ",")
    w("};")
    w("inline constexpr HuffCode kSfCodes[121] = {")
    for i in range(0, 121, 8):
        w("    " + ",".join(f"{{0x{int(c, 2):x},{len(c)}}}" for _, c in sf_codes[i:i + 8]) + ",")
    w("};")
    w("")

    params = read_tsv(os.path.join(ref, "aac_spectrum_codebook_params.tsv"))
    files = {1: "A-2_spectrum_cb01", 2: "A-3_spectrum_cb02", 3: "A-4_spectrum_cb03", 4: "A-5_spectrum_cb04",
             5: "A-6_spectrum_cb05", 6: "A-7_spectrum_cb06", 7: "A-8_spectrum_cb07", 8: "A-9_spectrum_cb08",
             9: "A-10_spectrum_cb09", 10: "A-11_spectrum_cb10", 11: "A-12_spectrum_cb11"}
    meta = []
    offsets = []
    all_entries = []
    code_lists = []
    for p in params:
        cb = int(p["codebook"])
        dim = int(p["dimension"])
        mod = int(p["mod"])
        off = int(p["off"])
        unsigned = p["signedness"] == "unsigned"
        lav = int(p["LAV"])
        rows = read_tsv(os.path.join(ref, f"aac_table{files[cb]}.tsv"))
        assert len(rows) == int(p["entries"])
        codes = []
        for r in rows:
            idx = int(r["index"])
            assert len(r["code"]) == int(r["length"])
            if dim == 4:
                vals = [idx // (mod ** 3) - off, (idx // (mod ** 2)) % mod - off, (idx // mod) % mod - off, idx % mod - off]
                assert vals == [int(r[k]) for k in "wxyz"], (cb, idx)
            else:
                vals = [idx // mod - off, idx % mod - off]
                assert vals == [int(r[k]) for k in "yz"], (cb, idx)
            assert all(abs(v) <= (16 if cb == 11 else lav) for v in vals)
            codes.append((tuple(vals), r["code"]))
        assert [int(r["index"]) for r in rows] == list(range(len(rows)))
        lens = [len(c) for _, c in codes]
        assert min(lens) == int(p["min_length"]) and max(lens) == int(p["max_length"]), cb
        kraft = check_prefix_code(codes, f"cb{cb}")
        table = build_two_level(codes, None)
        offsets.append(len(all_entries))
        for e in table:
            if e[0] == "leaf":
                v = list(e[1]) + [0] * (4 - len(e[1]))
                nsign = sum(1 for x in e[1] if x != 0) if unsigned else 0
                all_entries.append(f"{{{{{v[0]},{v[1]},{v[2]},{v[3]}}},{nsign},{e[2]},0}}")
            elif e[0] == "ptr":
                all_entries.append(f"{{{{0,0,0,0}},{e[1]},{ROOT_BITS},{e[2]}}}")
            else:
                all_entries.append("{{0,0,0,0},0,0,0}")
        meta.append((cb, dim, int(unsigned), lav, mod, off, len(table), str(kraft)))
        code_lists.append((cb, codes))

    w("struct SpectralCodebook {")
    w("  uint8_t dim;       // 4 (quadruples) or 2 (pairs)")
    w("  uint8_t unsignedValues;  // 1: magnitudes, sign bits follow the codeword")
    w("  uint8_t lav;       // largest absolute value (16 = escape for codebook 11)")
    w("  uint8_t mod;")
    w("  uint8_t off;")
    w("  uint16_t size;     // entries of its lookup table")
    w("  uint32_t offset;   // where its lookup table starts in kSpectralHuff")
    w("};")
    w("// Index 0 is unused; codebooks 1..11 (Tables A.2 to A.12). Kraft sums:")
    for m in meta:
        w(f"//   codebook {m[0]}: {m[7]}")
    w("inline constexpr SpectralCodebook kSpectralCodebooks[12] = {")
    w("    {0, 0, 0, 0, 0, 0, 0},")
    for m, o in zip(meta, offsets):
        w(f"    {{{m[1]}, {m[2]}, {m[3]}, {m[4]}, {m[5]}, {m[6]}, {o}}},")
    w("};")
    w(f"inline constexpr SpectralHuffEntry kSpectralHuff[{len(all_entries)}] = {{")
    for i in range(0, len(all_entries), 6):
        w("    " + ",".join(all_entries[i:i + 6]) + ",")
    w("};")
    total_codes = sum(len(c) for _, c in code_lists)
    w("// Codes of codebooks 1..11 by codeword index, concatenated; kSpectralCodeStart[cb] is")
    w("// where codebook cb starts (kSpectralCodeStart[12] = the total).")
    starts = [0, 0]
    for _, c in code_lists:
        starts.append(starts[-1] + len(c))
    w("inline constexpr uint16_t kSpectralCodeStart[13] = {" + ", ".join(map(str, starts)) + "};")
    w(f"inline constexpr HuffCode kSpectralCodes[{total_codes}] = {{")
    flat = [c for _, cs in code_lists for _, c in cs]
    for i in range(0, len(flat), 8):
        w("    " + ",".join(f"{{0x{int(c, 2):x},{len(c)}}}" for c in flat[i:i + 8]) + ",")
    w("};")
    w("")

    # --- windows ----------------------------------------------------------------
    kbd = {r["window"]: (int(r["N"]), float(r["alpha"])) for r in read_tsv(os.path.join(ref, "aac_window_kbd_alpha.tsv"))}
    assert kbd["long"] == (2048, 4.0) and kbd["short"] == (256, 6.0)

    def emit_doubles(name, vals, per_line=4):
        w(f"alignas(64) inline constexpr double {name}[{len(vals)}] = {{")
        for i in range(0, len(vals), per_line):
            w("    " + ", ".join(d17(v) for v in vals[i:i + per_line]) + ",")
        w("};")

    w("// Rising halves of the windows: W(n), 0 <= n < N/2; the falling half is W(N-1-n).")
    emit_doubles("kSineLong", [math.sin(math.pi / 2048 * (n + 0.5)) for n in range(1024)])
    emit_doubles("kSineShort", [math.sin(math.pi / 256 * (n + 0.5)) for n in range(128)])
    emit_doubles("kKbdLong", kbd_half(2048, 4.0))
    emit_doubles("kKbdShort", kbd_half(256, 6.0))
    w("")

    # --- IMDCT and FFT ------------------------------------------------------------
    w("// IMDCT of N = 2M points through an M/2-point complex FFT:")
    w("//   z[k] = (X[2k] + i X[M-1-2k]) * pre[k], pre[k] = -i exp(-i pi (4k+1) / 4M) / M")
    w("//   Z = FFT(z);  w[j] = Z[j] * post[j], post[j] = exp(-i pi j / M)")
    w("//   y[2j] = Re w[j], y[M-1-2j] = Im w[j]: y is x[M/2 .. 3M/2), the middle half;")
    w("//   x[n] = -x[M-1-n] for n < M/2 and x[n] = x[3M-1-n] for n >= 3M/2.")
    for M, tag in ((1024, "Long"), (128, "Short")):
        Q = M // 2
        pre = []
        for k in range(Q):
            a = -math.pi * (4 * k + 1) / (4 * M)
            c, s = math.cos(a) / M, math.sin(a) / M
            # (-i)(c + i s) = s - i c
            pre.append((s, -c))
        post = [(math.cos(-math.pi * j / M), math.sin(-math.pi * j / M)) for j in range(Q)]
        emit_doubles(f"kPreCos{tag}", [p[0] for p in pre])
        emit_doubles(f"kPreSin{tag}", [p[1] for p in pre])
        emit_doubles(f"kPostCos{tag}", [p[0] for p in post])
        emit_doubles(f"kPostSin{tag}", [p[1] for p in post])
        order = split_radix_order(Q)
        pos = [0] * Q
        for p_, k in enumerate(order):
            pos[k] = p_
        w(f"// Where input k of the {Q}-point FFT goes: the split-radix order.")
        w(f"inline constexpr uint16_t kFftPos{tag}[{Q}] = {{")
        for i in range(0, Q, 16):
            w("    " + ", ".join(map(str, pos[i:i + 16])) + ",")
        w("};")
    c1, s1, c3, s3 = [], [], [], []
    n = 8
    while n <= 512:
        for k in range(n // 4):
            c1.append(math.cos(-2 * math.pi * k / n))
            s1.append(math.sin(-2 * math.pi * k / n))
            c3.append(math.cos(-2 * math.pi * 3 * k / n))
            s3.append(math.sin(-2 * math.pi * 3 * k / n))
        n *= 2
    assert len(c1) == 254
    w("// Split-radix FFT twiddles: for n = 8, 16, ..., 512 the n/4 values")
    w("// exp(-2 pi i k / n) (kFftW1*) and exp(-2 pi i 3k / n) (kFftW3*), k = 0..n/4-1;")
    w("// size n starts at index n/4 - 2.")
    emit_doubles("kFftW1Cos", c1)
    emit_doubles("kFftW1Sin", s1)
    emit_doubles("kFftW3Cos", c3)
    emit_doubles("kFftW3Sin", s3)
    w("")

    # --- powers ---------------------------------------------------------------------
    third = Decimal(1) / Decimal(3)
    pow43 = []
    for q in range(8192):
        if q == 0:
            pow43.append(0.0)
        else:
            pow43.append(float((Decimal(q) ** 4) ** third))
    w("// |q|^(4/3), q = 0..8191 (correctly rounded).")
    emit_doubles("kPow43", pow43)
    frac = [float(Decimal(2) ** (Decimal(i) / 4)) for i in range(4)]
    gains = [math.ldexp(frac[sf % 4], sf // 4 - 25) for sf in range(256)]
    w("// 2^(0.25 (sf - 100)) = 2^(floor(sf/4) - 25) * 2^((sf mod 4)/4), sf = 0..255.")
    emit_doubles("kGain", gains)
    w("// The four fractional powers 1, 2^0.25, 2^0.5, 2^0.75.")
    emit_doubles("kFracPow", frac)
    w("inline constexpr int kIsPosMin = -155;")
    w("inline constexpr int kIsPosMax = 100;")
    isf = []
    for pos in range(-155, 101):
        # 0.5^(0.25 pos) = 2^(-pos/4)
        e = -pos
        isf.append(math.ldexp(frac[e % 4], e // 4))
    w("// Intensity stereo factor 0.5^(0.25 pos), index pos - kIsPosMin.")
    emit_doubles("kIntensity", isf)
    w("")
    w("}  // namespace ox::aac::tables")

    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(L) + "\n")
    print(f"wrote {out_path}: {len(L)} lines")


if __name__ == "__main__":
    main()
