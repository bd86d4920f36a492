#!/usr/bin/env python3
"""Draws the Kestrova Cloud icon and writes it as a Windows .ico.

A white pathology label on a teal rounded square: a dark header stripe and,
where there are enough pixels for it, a barcode. Standard library only, so
the icon can be remade on any machine with Python 3:

    python3 packaging/windows/make_icon.py            # writes kestrova.ico beside this file
    python3 packaging/windows/make_icon.py out.ico

The 16, 32 and 48 px images are stored as 32-bit BMPs with an AND mask, and
the 256 px one as PNG: that is the layout Explorer, the shell's small-icon
cache and resource compilers have all read since Vista, while PNG keeps the
large image small.
"""

import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)

TEAL = (0x0F, 0x76, 0x6E)
WHITE = (0xFF, 0xFF, 0xFF)
INK = (0x13, 0x2A, 0x2E)  # near-black with a teal cast, so the stripe stays in the same palette

# Samples per pixel edge: enough for smooth rounded corners without taking
# more than a couple of seconds for the 256 px image.
SUPERSAMPLE = 4


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def geometry(size):
    """The shapes for one image size, in unit coordinates.

    Below 256 px every edge is moved to a pixel boundary: a stripe or bar that
    straddles two pixels turns into a grey smear at 16 and 32 px.
    """
    def snap(v):
        return v if size >= 256 else round(v * size) / size

    g = {
        "square": (0.03, 0.03, 0.97, 0.97, 0.20),
        "label": tuple(snap(v) for v in (0.17, 0.24, 0.83, 0.76)) + (0.07,),
        "stripe_bottom": snap(0.42 if size <= 16 else 0.38),
    }
    if size <= 16:
        # Only the header stripe and one line of "text" survive at this size.
        g["lines"] = [(snap(0.30), snap(0.56), snap(0.70), snap(0.64))]
        g["bars"] = []
        return g
    g["lines"] = []
    # A fixed irregular pattern looks like a barcode; a regular one looks like a grille.
    widths = (2, 1, 1, 3, 1, 2, 1, 1, 2, 3, 1, 1, 2, 1) if size > 32 else (2, 1, 2, 1, 2)
    left, right = 0.28, 0.72
    unit = (right - left) / sum(widths)
    bars, x = [], left
    for i, w in enumerate(widths):
        if i % 2 == 0:
            bars.append((snap(x), snap(x + w * unit)))
        x += w * unit
    g["bars"] = [(a, b) for a, b in bars if b > a]
    g["bar_rows"] = (snap(0.48), snap(0.67))
    return g


def shade(x, y, g):
    """Colour and alpha at unit coordinates (x, y); later shapes paint over earlier ones."""
    colour, alpha = (0, 0, 0), 0.0
    if inside_rounded_rect(x, y, *g["square"]):
        colour, alpha = TEAL, 1.0
    if inside_rounded_rect(x, y, *g["label"]):
        colour = WHITE
        if y <= g["stripe_bottom"]:
            colour = INK
        elif any(l <= x <= r and t <= y <= b for l, t, r, b in g["lines"]):
            colour = INK
        elif g["bars"] and g["bar_rows"][0] <= y <= g["bar_rows"][1] and any(a <= x <= b for a, b in g["bars"]):
            colour = INK
    return colour, alpha


def render(size):
    """Rows of (r, g, b, a) tuples, top row first."""
    g = geometry(size)
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = gr = b = a = 0.0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    (cr, cg, cb), ca = shade(x, y, g)
                    # Premultiplied sums, so edge pixels do not pick up the black of the empty background.
                    r += cr * ca
                    gr += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(gr / a), round(b / a), round(255 * a / (n * n))))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp_bytes(rows):
    size = len(rows)
    # Icon DIBs give the height of colour image and mask together.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    # The mask still matters where the alpha channel is ignored (some remote
    # desktop sessions and old shell caches): fully transparent pixels are masked out.
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico_bytes(sizes=SIZES):
    images = []
    for size in sizes:
        rows = render(size)
        images.append((size, png_bytes(rows) if size >= 256 else bmp_bytes(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in a one-byte field
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv):
    target = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "kestrova.ico")
    data = ico_bytes()
    with open(target, "wb") as f:
        f.write(data)
    print(f"{target}: {len(data)} bytes, sizes {', '.join(str(s) for s in SIZES)}")


if __name__ == "__main__":
    main(sys.argv)
