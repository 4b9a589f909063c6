#!/usr/bin/env python3
"""Draws the 16-pixel images of the module log actions (save, restart) as
PNG files in CoreLib/resources/images/.

Only the standard library is used, so the artwork can be regenerated
anywhere:

    python3 tools/corelibart/make_log_images.py [output-folder]

Each shape is a coverage predicate sampled 4 x 4 times per pixel, so edges
come out anti-aliased; the output is byte-for-byte deterministic.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 16
SUPERSAMPLE = 4

BLUE = (0x2B, 0x5C, 0xA8)
DARK_BLUE = (0x1C, 0x3D, 0x73)
LIGHT = (0xF2, 0xF2, 0xF2)
GREEN = (0x2E, 0x8B, 0x3A)


def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(sum(row, ())) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(layers):
    """layers: list of (colour, predicate(x, y) -> bool), painted in order."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = 0
                for sy in range(SUPERSAMPLE):
                    for sx in range(SUPERSAMPLE):
                        if inside(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE):
                            hits += 1
                cover = hits / (SUPERSAMPLE * SUPERSAMPLE)
                if cover == 0:
                    continue
                # "over" compositing with premultiplied values
                r = colour[0] * cover + r * (1 - cover)
                g = colour[1] * cover + g * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return png(SIZE, SIZE, pixels)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def save_image():
    # A disk: body with a cut corner, a label and a shutter.
    def body(x, y):
        return 1 <= x < 15 and 1 <= y < 15 and not (x - 12 > y - 1 and x > 12)
    return render([
        (DARK_BLUE, body),
        (BLUE, lambda x, y: body(x, y) and 2 <= x < 14 and 2 <= y < 14),
        (LIGHT, rect(4, 2, 11, 7)),
        (DARK_BLUE, rect(8, 3, 10, 6)),
        (LIGHT, rect(4, 9, 12, 14)),
    ])


def restart_image():
    # A clockwise circular arrow: a ring open at the top right, with an
    # arrow head at its upper end pointing on round the circle.
    cx, cy, outer, inner = 8.0, 8.5, 6.5, 4.0
    gap_from, gap_to = 15.0, 80.0

    def ring(x, y):
        d = math.hypot(x - cx, y - cy)
        if not inner <= d <= outer:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return not gap_from <= angle <= gap_to

    a = math.radians(gap_to)
    mid = (inner + outer) / 2
    px, py = cx + mid * math.cos(a), cy - mid * math.sin(a)
    tx, ty = math.sin(a), math.cos(a)      # clockwise tangent on screen
    nx, ny = math.cos(a), -math.sin(a)     # outward normal on screen
    tip = (px + 3.5 * tx, py + 3.5 * ty)
    b1 = (px + 3.2 * nx, py + 3.2 * ny)
    b2 = (px - 3.2 * nx, py - 3.2 * ny)

    def head(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s1, s2, s3 = side(b1, b2), side(b2, tip), side(tip, b1)
        return (s1 <= 0 and s2 <= 0 and s3 <= 0) or (s1 >= 0 and s2 >= 0 and s3 >= 0)

    return render([(GREEN, ring), (GREEN, head)])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "CoreLib", "resources", "images")
    for name, data in (("Save_16.png", save_image()), ("LogRestart_16.png", restart_image())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
