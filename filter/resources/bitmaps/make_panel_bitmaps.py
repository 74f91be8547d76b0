#!/usr/bin/env python3
"""Draws the pictures of the brightness/contrast toggle (1015 closed, 1016
open): a small tone curve over an arrow pointing the way the curve panel
moves when clicked. Run from this folder; the PNGs are checked in.
"""
from make_editor_bitmaps import BLACK, DARK, GREY, WHITE, Canvas


def curve_toggle(open_):
    c = Canvas(18, 40)
    # The curve icon: a framed square with a bent diagonal.
    c.fill(1, 2, 16, 17, WHITE)
    c.rect(1, 2, 16, 17, DARK)
    c.line(2, 16, 15, 3, GREY)
    for x in range(2, 16):
        t = (x - 2) / 13
        y = 16 - round(13 * (t ** 0.6))
        c.set(x, y, BLACK)
        c.set(x, y + 1, BLACK)
    # Closed: the panel comes out to the left; open: it goes back.
    tip, base = (3, 14) if not open_ else (14, 3)
    for k in range(6):
        x = tip + (k if tip < base else -k) * 2
        c.line(x, 28 - k, x, 28 + k, BLACK)
        c.line(x + (1 if tip < base else -1), 28 - k, x + (1 if tip < base else -1), 28 + k, BLACK)
    return c


def main():
    curve_toggle(False).png("curve_closed.png")
    curve_toggle(True).png("curve_open.png")


if __name__ == "__main__":
    main()
