#!/usr/bin/env python3
"""Draws the editing dialog's cursors and small pictures as PNG files.

Run from this folder; the PNGs are checked in, this script only documents
how they were made. Cursors carry their hot spot in a "hotspot" text chunk.
"""
import math
import struct
import zlib

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)
DARK = (64, 64, 64, 255)
CLEAR = (0, 0, 0, 0)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[CLEAR] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def outlined_line(self, x0, y0, x1, y1, c):
        for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            self.line(x0 + dx, y0 + dy, x1 + dx, y1 + dy, WHITE)
        self.line(x0, y0, x1, y1, c)

    def rect(self, x0, y0, x1, y1, c):
        self.line(x0, y0, x1, y0, c)
        self.line(x1, y0, x1, y1, c)
        self.line(x1, y1, x0, y1, c)
        self.line(x0, y1, x0, y0, c)

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def circle(self, cx, cy, r, c, filled=False):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x - cx, y - cy)
                if (filled and d <= r + 0.3) or (not filled and abs(d - r) < 0.6):
                    self.set(x, y, c)

    def png(self, path, hotspot=None):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        if hotspot:
            out += chunk(b"tEXt", b"hotspot\0%d,%d" % hotspot)
        out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(out)


def sample_square(c, cx, cy, size, colour=BLACK):
    # The sample area's square around the hot spot: 1, 3 or 5 pixels.
    half = size + 1
    c.rect(cx - half, cy - half, cx + half, cy + half, colour)


def crosshair(size):
    c = Canvas(32, 32)
    for a, b in ((2, 13), (18, 29)):
        c.outlined_line(a, 16, b, 16, BLACK)
        c.outlined_line(16, a, 16, b, BLACK)
    if size:
        sample_square(c, 16, 16, size)
    return c, (16, 16)


def dropper(fill, pressed, size, hollow=False):
    c = Canvas(32, 32)
    # Bulb at the upper right, tube down to the tip at the lower left.
    c.circle(24, 7, 4, BLACK, filled=True)
    for i in range(12):
        x, y = 20 - i, 11 + i
        c.fill(x - 1, y - 1, x + 1, y + 1, BLACK)
        if not hollow and i < 10:
            c.set(x, y, fill)
    c.line(21, 6, 25, 10, BLACK)
    if hollow:
        for i in range(1, 10):
            c.set(20 - i, 11 + i, WHITE)
    if pressed:
        c.fill(2, 25, 6, 29, fill if not hollow else WHITE)
        c.rect(2, 25, 6, 29, BLACK)
    sample_square(c, 6, 27, size, GREY)
    return c, (6, 27)


def magnifier(plus):
    c = Canvas(32, 32)
    c.circle(12, 12, 8, BLACK)
    c.circle(12, 12, 7, WHITE)
    c.circle(12, 12, 6, WHITE, filled=True)
    c.line(8, 12, 16, 12, BLACK)
    if plus:
        c.line(12, 8, 12, 16, BLACK)
    for i in range(8):
        c.fill(18 + i, 18 + i, 20 + i, 20 + i, BLACK)
    return c, (12, 12)


def hand():
    c = Canvas(32, 32)
    c.fill(9, 13, 22, 24, WHITE)
    c.rect(9, 13, 22, 24, BLACK)
    for i, x in enumerate((9, 13, 17, 21)):
        top = 5 if i in (1, 2) else 7
        c.fill(x, top, x + 2, 13, WHITE)
        c.rect(x, top, x + 2, 13, BLACK)
    c.fill(5, 15, 9, 18, WHITE)
    c.rect(5, 15, 9, 18, BLACK)
    return c, (15, 15)


def watch(frame):
    c = Canvas(32, 32)
    c.circle(16, 16, 10, BLACK, filled=True)
    c.circle(16, 16, 8, WHITE, filled=True)
    a = frame * math.pi / 4
    c.line(16, 16, round(16 + 7 * math.sin(a)), round(16 - 7 * math.cos(a)), BLACK)
    c.line(16, 16, 16, 11, DARK)
    return c, (16, 16)


def triangle(up):
    c = Canvas(9, 8)
    for row in range(5):
        y = 1 + row if not up else 6 - row
        c.fill(row, y, 8 - row, y, DARK)
    return c


def sample_size_picture(size):
    c = Canvas(19, 17)
    c.fill(0, 0, 18, 16, WHITE)
    c.rect(0, 0, 18, 16, GREY)
    half = size
    c.fill(9 - half, 8 - half, 9 + half, 8 + half, BLACK)
    return c


def neutral_picture():
    c = Canvas(13, 12)
    for y in range(12):
        for x in range(13):
            v = 40 + 16 * x
            c.set(x, y, (v, v, v, 255))
    c.rect(0, 0, 12, 11, DARK)
    return c


def main():
    for f in range(8):
        img, spot = watch(f)
        img.png("cursor_watch_%d.png" % f, spot)
    for plus, name in ((True, "zoom_in"), (False, "zoom_out")):
        img, spot = magnifier(plus)
        img.png("cursor_%s.png" % name, spot)
    for s in range(3):
        img, spot = crosshair(s)
        img.png("cursor_cross_%d.png" % s, spot)
        for name, fill, hollow in (("grey", GREY, False), ("white", WHITE, False), ("black", BLACK, False),
                                   ("hollow", WHITE, True)):
            for pressed in (False, True):
                img, spot = dropper(fill, pressed, s, hollow)
                img.png("cursor_%s_%s%d.png" % (name, "down_" if pressed else "", s), spot)
        sample_size_picture(s).png("sample_size_%d.png" % s)
    img, spot = hand()
    img.png("cursor_hand.png", spot)
    triangle(True).png("scope_all.png")
    triangle(False).png("scope_tool.png")
    neutral_picture().png("neutral.png")


if __name__ == "__main__":
    main()
