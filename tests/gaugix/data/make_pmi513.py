#!/usr/bin/env python3
"""Writes the parameter file of the measuring self-test and, from a model of the exports
written apart from the library, the result and log files it must produce.

    python3 make_pmi513.py <folder>

Files: GaugixPMI_5.13_p.txt (input), GaugixPMI_5.13_r.expected, GaugixPMI_5.13.expected.
"""
import math
import os
import struct
import sys

CRLF = "\r\n"


def real_text(v):
    return "%.15g" % v


def f32(v):
    if math.isnan(v) or math.isinf(v):
        return v
    return struct.unpack("<f", struct.pack("<f", v))[0]


RATES = {25: 25.0, 31: 31.25, 35: 250.0 / 7, 50: 50.0, 62: 62.5, 70: 500.0 / 7, 100: 100.0,
         125: 125.0, 140: 1000.0 / 7, 200: 200.0, 250: 250.0, 280: 2000.0 / 7, 500: 500.0,
         560: 4000.0 / 7, 1000: 1000.0, 1120: 8000.0 / 7}
LISTS = [[35, 70, 140, 280, 560, 1120], [31, 62, 125, 250, 500, 1000],
         [25, 50, 100, 200, 500, 1000]]
BANDS = [(25, 7.5), (31.25, 7.5), (50, 15), (62.5, 15), (100, 30), (125, 30), (200, 60),
         (250, 60), (500, 120), (1000, 240)]
ATT = [[(1000, 1000.0), (1, 100.0), (10, 10.0), (100, 1.0)],
       [(60, 1000.0), (40, 100.0), (20, 10.0), (0, 1.0)],
       [(36, 64.0), (24, 16.0), (12, 4.0), (0, 1.0)]]


def att(code):
    for table in ATT:
        for c, f in table:
            if c == code:
                return True, f
    return False, 1.0


def sen_types(common, word):
    out = []
    for i in range(8):
        t = (word >> (2 * i)) & 3 if word != 0 else common
        out.append(t if t in (1, 2) else 0)
    return out


def amp_conv(use, major, minor, dtype, se, ch, gain, mult, gains, sc, sw, scom, scales):
    if dtype == 0:
        base = 0.07
    elif dtype == 1:
        base = 0.00856
    elif dtype == 2:
        base = 3.18e-5
    elif dtype == 3:
        base = math.ldexp(3.18e-5, 15 - se)
    else:
        base = 1.0
    f = base * 100.0
    inr = 0 <= ch <= 7
    code = gains[ch] if inr and (major > 5 or (major == 5 and minor > 6)) else gain
    f = f / att(code)[1] * mult
    types = sen_types(sc, sw)
    if use and inr and types[ch] in (1, 2):
        if math.isfinite(scom) and scom != 0:
            return True, f / scom
        s = scales[ch]
        if math.isfinite(s) and s != 0:
            return True, f / s
        return False, f
    return False, f


def top_lim(dtype, *rest):
    count = {0: 65535.0, 1: 8388607.0, 2: 2126884696.0, 3: 32767.0}.get(dtype, 1.0)
    return count * amp_conv(rest[0], rest[1], rest[2], dtype, *rest[3:])[1]


def encode(dtype, v):
    if dtype == 0:
        sign = 0x8000 if v < 0 else 0
        m = abs(v)
        if m > 1023 * 128:
            return "0x%4.4x" % (sign | 0x1FFF)
        e = 0
        while m > 1023:
            m //= 2
            e += 1
        return "0x%4.4x" % (sign | (e << 10) | m)
    if dtype == 3:
        w = v & 0xFFFF
        return "%d" % (w - 0x10000 if w & 0x8000 else w)
    if dtype in (1, 2):
        return "%d" % v
    return "0"


def decode(dtype, item):
    if dtype == 0:
        w = item & 0xFFFF
        v = (w & 0x3FF) << ((w >> 10) & 7)
        return -v if w & 0x8000 else v
    if dtype in (1, 2):
        u = item & 0xFFFFFFFF
        return u - (1 << 32) if u & 0x80000000 else u
    if dtype == 3:
        w = item & 0xFFFF
        return w - 0x10000 if w & 0x8000 else w
    return 0


def adt(dtype, item):
    if dtype != 1:
        return "%d" % item
    b = struct.pack("<i", item)
    w0, w1 = struct.unpack("<HH", b)
    return "0x%8.8x" % (((w0 << 16) | (w1 >> 8)) & 0xFFFFFFFF)


def int_freq(rate):
    for lst in LISTS:
        for c in lst:
            if RATES[c] == rate:
                return c
    if not math.isfinite(rate):
        return 1
    r = round(rate)  # halves to even
    if r > 2**31 - 1 or r < -2**31:
        return 1
    return 1 if r <= 0 else r


def band(rate):
    for hz, b in BANDS:
        if hz == rate:
            return float(b)
    return rate * 0.25


# ---- the test vectors -------------------------------------------------------------------

def amp_vectors():
    """68 lines; from line 58 on the sensor word is written in hex after "0x"."""
    v = []
    g8 = [100, 1, 10, 1000, 0, 20, 40, 60]
    ones = [1.0] * 8
    # Types, gains and multipliers without sensors (version 5.7: the channel's code).
    for dtype in (0, 1, 2, 3, 7):
        for ch, mult in ((0, 1), (1, 2), (3, -3)):
            v.append((False, 5, 7, dtype, 15, ch, 10, mult, g8, 0, 0, 1.0, ones))
    # The common gain code: version 5.6 and below, or a channel outside 0..7.
    for major, minor in ((5, 6), (4, 9), (5, 7), (6, 0)):
        for ch in (1, 5):
            v.append((False, major, minor, 0, 15, ch, 1, 1, g8, 0, 0, 1.0, ones))
    for ch in (-1, 8, -2147483648):
        v.append((False, 5, 7, 1, 15, ch, 100, 1, g8, 0, 0, 1.0, ones))
    # Type 3 scale exponents.
    for se in (15, 13, 0, 16, 20, -3):
        v.append((False, 5, 7, 3, se, 0, 100, 1, g8, 0, 0, 1.0, ones))
    # Every attenuator table, and unknown codes.
    for code in (1000, 1, 100, 60, 0, 36, 24, 5, 65535):
        v.append((False, 5, 6, 1, 15, 2, code, 1, g8, 0, 0, 1.0, ones))
    # Sensors: common scale before the channel's scale; zero and NaN scales never divide.
    sc = [2.5, 0.0, 4.0, float("nan"), float("inf"), 1.0, 0.5, 1e-3]
    sens = [
        (True, 1, 0, 2.0),             # common type, common scale
        (True, 1, 0, 0.0),             # common scale 0: channel scale
        (True, 2, 0, float("nan")),    # NaN common scale: channel scale
        (False, 1, 0, 2.0),            # sensors not in use
        (True, 0, 0, 2.0),             # no sensor type
        (True, 3, 0, 2.0),             # type 3 is no sensor
        (True, 0, 0x0004, 0.0),        # channel 1 of the word is a velocity sensor
        (True, 2, 0x0007, 0.0),        # word wins over the common type; channel 0 reads 3
    ]
    for use, common, word, scom in sens:
        for ch in (0, 1):
            v.append((use, 5, 7, 1, 15, ch, 10, 1, g8, common, word, scom, sc))
    # Line 58 on: hex words; channels with NaN, infinite and zero scales.
    hexv = [
        (True, 0, 0x5555, 0.0, 2), (True, 0, 0x5555, 0.0, 3), (True, 0, 0x5555, 0.0, 4),
        (True, 0, 0xAAAA, float("inf"), 5), (True, 0, 0xAAAA, 0.0, 6),
        (True, 0, 0xAAAA, 0.0, 7), (True, 0, 0x8009, 0.0, 7), (True, 0, 0x8009, 8.0, 7),
        (True, 0, 0x0000, 0.0, 0), (True, 0, 0xFFFF, 0.0, 0), (True, 1, 0x0040, 0.0, 3),
    ]
    for use, common, word, scom, ch in hexv:
        v.append((use, 5, 7, 2, 15, ch, 20, 1, g8, common, word, scom, sc))
    assert len(v) == 68, len(v)
    return v


def scale_text(s, missing_ok):
    if missing_ok and s == 1.0:
        return ""  # a missing scale reads as 1
    if math.isnan(s):
        return "NAN"
    if math.isinf(s):
        return "INF" if s > 0 else "-INF"
    return repr(s)


def amp_line(i, a):
    use, major, minor, dtype, se, ch, gain, mult, gains, common, word, scom, scales = a
    word_text = ("0x%04X" % word) if i >= 58 else str(word)
    return "%s,%d,%d,%d,%d,%d,%d,%d,[%s],%d,%s,%s,[%s] = " % (
        "TRUE" if use else "FALSE", major, minor, dtype, se, ch, gain, mult,
        ",".join(str(g) for g in gains), common, word_text, scale_text(scom, i % 2 == 0),
        ",".join(scale_text(s, i % 3 == 0) for s in scales))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    ru = "Проверка".encode("cp1251")
    sections = []

    def add(name, lines):
        sections.append((name, lines))

    add("QDBAttAlias2Real", [
        ("%d -> " % c, "%s,%s" % (real_text(att(c)[1]), "TRUE" if att(c)[0] else "FALSE"))
        for c in (1000, 1, 10, 100, 60, 40, 20, 0, 36, 24, 12, 5, 66536)])
    add("QDBSenWordToArray", [
        ("%d 0x%04X -> " % (c, w), "[" + ",".join(str(t) for t in sen_types(c, w)) + "]")
        for c, w in ((2, 0), (2, 0x0007), (1, 0x8009), (3, 0))])
    types = [1, 2, 3, 0, 0, 0, 0, 2]
    word = 0
    for i, t in enumerate(types):
        word |= (t if t in (1, 2) else 0) << (2 * i)
    add("QDBSenArrayToWord", [("[" + ",".join(map(str, types)) + "] -> ", "0x%4.4x" % word)])
    sizes = {0: 2, 1: 4, 2: 4, 3: 2}
    add("QDBItemSize", [("%d -> " % t, "%d" % sizes.get(t & 0xFFFF, 0))
                        for t in (0, 2, 3, 4, 65537)])
    dec = [(0, 0x7FFF, True), (0, 0x87FF, True), (1, -123456, False), (2, 2126884696, False),
           (3, 40000, False), (4, 5, False)]
    add("QDBDecodeDataItem", [
        (("%d 0x%04X -> " % (t, x)) if h else ("%d %d -> " % (t, x)), "%d" % decode(t, x))
        for t, x, h in dec])
    adts = [(2, 77, False), (1, 0x12345678, True), (1, -1, False), (1, 256, False),
            (0, 5, False)]
    add("QDBDecodeADTDataItem", [
        (("%d 0x%08X -> " % (t, x)) if h else ("%d %d -> " % (t, x)), adt(t, x))
        for t, x, h in adts])
    enc = []
    for t, m, e, b in ((0, 0x3FF, 7, 2), (0, 0x401, 10, 2)):
        value = round(b ** e) * (m & 0x3FF)
        if m > 1023:
            value = -value
        enc.append(("%d 0x%03X,%d,%d -> " % (t, m, e, b), encode(t, value)))
    for t, x in ((0, 1025), (3, 40000), (1, -7), (0, 200000)):
        enc.append(("%d %d -> " % (t, x), encode(t, x)))
    add("QDBEncodeDataItem", enc)
    av = amp_vectors()
    amp = []
    top = []
    for i, a in enumerate(av, start=1):
        use, major, minor, dtype, se, ch, gain, mult, gains, common, w, scom, scales = a
        scom32 = f32(scom)
        sc32 = [f32(s) for s in scales]
        conv, f = amp_conv(use, major, minor, dtype, se, ch, gain, mult, gains, common, w,
                           scom32, sc32)
        line = amp_line(i, a)
        amp.append((line, "%s,%s" % ("TRUE" if conv else "FALSE", real_text(f))))
        top.append((line, real_text(top_lim(dtype, use, major, minor, se, ch, gain, mult, gains,
                                            common, w, scom32, sc32))))
    add("QDBAmpConv", amp)
    add("QDBTopLim", top)
    codes = [25, 31, 35, 50, 62, 70, 100, 125, 140, 200, 250, 280, 500, 560, 1000, 1120, 0, 300]
    add("QDBRealDiscrFreq", [("%d -> " % c, real_text(RATES.get(c, float(max(c, 1)))))
                             for c in codes])
    rates = [("250/7", 250 / 7), ("500/7", 500 / 7), ("1000/7", 1000 / 7), ("2000/7", 2000 / 7),
             ("4000/7", 4000 / 7), ("8000/7", 8000 / 7), ("31.25", 31.25), ("62.5", 62.5),
             ("125", 125.0), ("25", 25.0), ("500", 500.0), ("1000", 1000.0), ("35.7", 35.7),
             ("0.2", 0.2), ("2.5", 2.5), ("3.5", 3.5), ("1e20", 1e20), ("-7", -7.0)]
    add("QDBIntDiscrFreq", [(t + " -> ", "%d" % int_freq(r)) for t, r in rates])
    bands = ["25", "31.25", "50", "62.5", "100", "125", "200", "250", "500", "1000",
             "35.7142857142857"]
    add("QDBDiscrFreqToBand", [(t + " -> ", real_text(band(float(t)))) for t in bands])
    assert [len(l) for _, l in sections] == [13, 4, 1, 5, 6, 5, 6, 68, 68, 18, 18, 11]

    params = []
    results = []
    log = []
    for k, (name, lines) in enumerate(sections):
        title = ("Gaugix 5.13 / ".encode() + ru + (" %s" % name).encode())
        if k > 0:
            closing = ("---- end of %s ----" % sections[k - 1][0]).encode()
            params.append(closing)
            results.append(closing)
        params.append(title)
        results.append(title)
        for line, out in lines:
            params.append(line.encode())
            results.append((line + out).encode())
        log.append((name + "(): OK/").encode() + "успешно".encode("cp1251"))

    def write(name, rows):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(b"".join(r + CRLF.encode() for r in rows))

    write("GaugixPMI_5.13_p.txt", params)
    write("GaugixPMI_5.13_r.expected", results)
    write("GaugixPMI_5.13.expected", log)


if __name__ == "__main__":
    main()
