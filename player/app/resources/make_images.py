#!/usr/bin/env python3
"""Draws the program's own images into images/ and lists them in app_images.qrc: the menu
band's title (resource type "MAINMENU", id 204) and the program icon (id 116).

Run from this folder: python3 make_images.py
The title is the program's name in a 5 x 7 pixel font drawn at twice its size on the band's
background (48, 48, 48), 20 pixels high so that it fits the 36-pixel band at y = 8."""
import os
import struct
import zlib


def png(rows):
    """RGBA rows."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


FONT = {  # 5 x 7 glyphs, rows top first
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "e": [".....", ".....", ".XXX.", "X...X", "XXXXX", "X....", ".XXX."],
    "s": [".....", ".....", ".XXXX", "X....", ".XXX.", "....X", "XXXX."],
    "t": [".X...", ".X...", "XXXX.", ".X...", ".X...", ".X..X", "..XX."],
    "r": [".....", ".....", "X.XX.", "XX..X", "X....", "X....", "X...."],
    "a": [".....", ".....", ".XXX.", "....X", ".XXXX", "X...X", ".XXXX"],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "l": [".XX..", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "y": [".....", ".....", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
}

BACK = (48, 48, 48, 255)
GREEN = (153, 204, 51, 255)
WHITE = (255, 255, 255, 255)


def title():
    text, scale, gap = "KestraPlayer", 2, 1
    mark = 18  # a play mark before the name
    width = mark + 6 + len(text) * (5 + gap) * scale
    height = 20
    rows = [[BACK] * width for _ in range(height)]
    # Play triangle, 14 pixels high, from y = 3.
    for y in range(14):
        reach = 7 - abs(y - 6.5) + 0.5
        for x in range(int(reach * 2)):
            rows[3 + y][2 + x] = GREEN
    x0 = mark + 6
    for i, ch in enumerate(text):
        glyph = FONT[ch]
        colour = GREEN if i >= 6 else WHITE
        for gy, line in enumerate(glyph):
            for gx, bit in enumerate(line):
                if bit != "X":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        rows[3 + gy * scale + dy][x0 + (i * (5 + gap) + gx) * scale + dx] = colour
    return rows


def icon():
    size = 32
    rows = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if 2 <= x < 30 and 2 <= y < 30:
                rows[y][x] = BACK
    for y in range(18):
        reach = 9 - abs(y - 8.5) + 0.5
        for x in range(int(reach * 2)):
            rows[7 + y][9 + x] = GREEN
    return rows


IMAGES = {"MAINMENU": {204: title()}, "ICON": {116: icon()}}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "images"), exist_ok=True)
    lines = ["<!-- Made by make_images.py. -->", "<RCC>"]
    for kind, images in IMAGES.items():
        lines.append('  <qresource prefix="/%s">' % kind)
        for number, rows in images.items():
            name = "%s_%d.png" % (kind.lower(), number)
            with open(os.path.join(here, "images", name), "wb") as out:
                out.write(png(rows))
            lines.append('    <file alias="%d.png">images/%s</file>' % (number, name))
        lines.append("  </qresource>")
    lines.append("</RCC>")
    with open(os.path.join(here, "app_images.qrc"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
