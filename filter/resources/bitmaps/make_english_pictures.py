#!/usr/bin/env python3
"""Draws the English editions of the two pictures with text in them: the
startup guide (1017) and the help window's title (1008). Each is the
Chinese picture with its text areas painted over, row by row, in the colour
just left of the area (so gradients stay) or the page's white, and English text set in DejaVu
Sans. Needs Pillow (Debian: python3-pil); run from this folder with the
system Python; the PNGs are checked in.
"""
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
TEXT, HINT, NOTE = (34, 34, 38), (90, 90, 96), (101, 101, 107)


def clear(im, box, colour=None):
    x0, y0, x1, y1 = box
    px = im.load()
    for y in range(y0, y1):
        c = colour or px[x0 - 1, y]
        for x in range(x0, x1):
            px[x, y] = c


def write(draw, xy, text, size, colour=TEXT, bold=False, anchor="la"):
    draw.text(xy, text, font=ImageFont.truetype(BOLD if bold else FONT, size), fill=colour, anchor=anchor)


def startup_guide():
    im = Image.open("startup_guide.png").convert("RGB")
    d = ImageDraw.Draw(im)
    # Title and subtitle, centred.
    clear(im, (100, 6, 460, 30))
    write(d, (280, 18), "Welcome to Kromiva Tintbay Pro", 18, anchor="mm")
    clear(im, (200, 34, 360, 50))
    write(d, (280, 42), "Color correction in four steps", 11, HINT, anchor="mm")
    # The tabs of the little window, inside their frames.
    for (x0, x1), label in zip(((29, 70), (76, 117), (121, 162), (167, 208)), ("Balance", "Levels", "Tone", "Hue")):
        clear(im, (x0 + 1, 70, x1 - 1, 84))
        write(d, ((x0 + x1) // 2, 77), label, 9, anchor="mm")
    # Before and after, on the pictures.
    clear(im, (31, 222, 72, 240))
    write(d, (32, 231), "Before", 10, (255, 255, 255), anchor="lm")
    clear(im, (121, 222, 162, 240))
    write(d, (122, 231), "After", 10, (255, 255, 255), anchor="lm")
    clear(im, (264, 230, 312, 245))
    write(d, (287, 237), "OK", 10, anchor="mm")
    # The four steps on the right.
    steps = [
        (57, "Choose a tool", ["Work in order: color balance,", "black/white point, brightness/", "contrast, hue selection."]),
        (119, "Mark a neutral color", ["Click a spot in the preview that", "should be gray, white or black", "to remove the cast."]),
        (181, "Drag the sliders", ["Fine-tune each setting;", "KeenColor can suggest them."]),
        (244, "Press OK", ["Applies the correction to the", "image; \"?\" explains each tool."]),
    ]
    for top, heading, lines in steps:
        clear(im, (364, top, 552, top + 17), (255, 255, 255))
        write(d, (367, top + 8), heading, 12, anchor="lm")
        clear(im, (349, top + 19, 552, top + 52), (255, 255, 255))
        for n, line in enumerate(lines):
            write(d, (351, top + 26 + 11 * n), line, 9, HINT, anchor="lm")
    clear(im, (60, 318, 500, 350))
    write(d, (280, 326), "This guide opens with the editing window; check \u201cDon't show again\u201d to stop it.", 9,
          NOTE, anchor="mm")
    write(d, (280, 341), "Turn it back on with \u201cShow startup guide\u201d in the preferences.", 9, NOTE, anchor="mm")
    im.quantize(colors=255, method=Image.Quantize.MEDIANCUT).save("startup_guide_en.png", optimize=True)


def help_title():
    im = Image.open("help_title.png").convert("RGB")
    d = ImageDraw.Draw(im)
    clear(im, (47, 23, 140, 40))
    write(d, (48, 31), "Color correction \u00b7 Help", 10, HINT, anchor="lm")
    im.quantize(colors=255, method=Image.Quantize.MEDIANCUT).save("help_title_en.png", optimize=True)


if __name__ == "__main__":
    startup_guide()
    help_title()
