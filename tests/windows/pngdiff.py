#!/usr/bin/env python3
"""Compares two label PNGs pixel by pixel as black and white:
pngdiff.py A.png B.png [--below ROW] [--near N [--allow F]]  ->  prints sizes and
differing pixels, exits 0 when they are the same size and no pixel (at or
below ROW) differs. With --near N, a black pixel counts as matched when the
other image has a black pixel within N pixels of it (either way): two font
rasterisers put the same text in the same place but shade its edges apart.
A small PNG reader of its own (standard library only): 8-bit grey, RGB, RGBA,
and palette images of 1 to 8 bits, as Qt writes them."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0, path + ": interlaced"
        elif kind == b"PLTE":
            palette = [body[i:i + 3] for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp_bits = depth * channels
    stride = (w * bpp_bits + 7) // 8
    step = max(1, bpp_bits // 8)
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b, c = prev[i], prev[i - step] if i >= step else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        black = []
        for x in range(w):
            if depth < 8:
                v = (line[x * depth // 8] >> (8 - depth - (x * depth) % 8)) & ((1 << depth) - 1)
            else:
                v = line[x * channels] if ctype != 3 else line[x]
            if ctype == 3:
                r, g, bl = palette[v]
                grey = (r + g + bl) // 3
            elif ctype == 0:
                grey = v * 255 // ((1 << depth) - 1)
            else:
                px = line[x * channels:x * channels + 3]
                grey = sum(px) // 3
            black.append(grey < 128)
        rows.append(black)
    return w, h, rows


def main():
    a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
    below = int(sys.argv[sys.argv.index("--below") + 1]) if "--below" in sys.argv else 0
    print(f"sizes {a[0]}x{a[1]} and {b[0]}x{b[1]}")
    if a[:2] != b[:2]:
        sys.exit(1)
    differing = sum(1 for y in range(below, a[1]) for x in range(a[0]) if a[2][y][x] != b[2][y][x])
    first = next((y for y in range(a[1]) for x in range(a[0]) if a[2][y][x] != b[2][y][x]), None)
    print(f"differing pixels from row {below}: {differing}; first differing row: {first}")
    if "--near" not in sys.argv:
        sys.exit(0 if differing == 0 else 1)
    near = int(sys.argv[sys.argv.index("--near") + 1])
    w, h = a[0], a[1]

    def unmatched(p, q):
        count = 0
        for y in range(below, h):
            for x in range(w):
                if p[2][y][x] and not any(q[2][yy][xx] for yy in range(max(0, y - near), min(h, y + near + 1))
                                          for xx in range(max(0, x - near), min(w, x + near + 1))):
                    count += 1
        return count

    lost, extra = unmatched(a, b), unmatched(b, a)
    ink = sum(sum(r) for r in a[2])
    print(f"black pixels of the first: {ink}; with no black within {near} px in the other: {lost} and {extra} the other way")
    # --allow F: up to that fraction of the ink may stay unmatched (stray edge pixels).
    allow = float(sys.argv[sys.argv.index("--allow") + 1]) if "--allow" in sys.argv else 0.0
    sys.exit(0 if max(lost, extra) <= allow * ink else 1)


main()
