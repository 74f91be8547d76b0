#!/usr/bin/env python3
"""Draws the hue tool's ring (picture 1005, 151 x 151) as hue_ring.png.

Run from this folder; the PNG is checked in. Angle 0 points right and angles
grow counter-clockwise, as the panel measures the pointer. The outer band
(targets) is fully saturated, the inner band (base hues) paler, so the two
rows of markers read as "from" and "to".
"""
import colorsys
import math
import struct
import zlib

SIZE = 151
CENTRE = 75


def pixel(x, y):
    dx, dy = x - CENTRE, CENTRE - y
    r = math.hypot(dx, dy)
    hue = (math.degrees(math.atan2(dy, dx)) % 360.0) / 360.0
    if 56.5 <= r <= 75.0:
        rgb = colorsys.hsv_to_rgb(hue, 1.0, 1.0)
    elif 30.5 <= r <= 48.0:
        rgb = colorsys.hsv_to_rgb(hue, 0.45, 0.95)
    elif 48.0 < r < 56.5:
        rgb = (0.82, 0.82, 0.82)
    else:
        return (0, 0, 0, 0)
    # A soft edge on the outside and inside of the ring.
    alpha = 1.0
    if r > 74.0:
        alpha = max(0.0, 75.0 - r)
    elif r < 31.5:
        alpha = max(0.0, r - 30.5)
    return tuple(int(round(c * 255)) for c in rgb) + (int(round(alpha * 255)),)


def main():
    rows = b""
    for y in range(SIZE):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open("hue_ring.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
