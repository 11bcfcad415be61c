#!/usr/bin/env python3
"""Draws the menu band button images (minimise, maximise, restore, close; normal, pushed,
hover and disabled states) as 20 x 20 PNG files into images/.

Run from this folder: python3 make_menu_images.py
The band's background 48, 48, 48 surrounds each button face; the player cuts that colour
away when it shapes the buttons."""
import os
import struct
import zlib

SIZE = 20
BACKGROUND = (48, 48, 48)
STATES = {  # face colour, glyph colour
    "normal": ((72, 72, 72), (220, 220, 220)),
    "pushed": ((36, 36, 36), (255, 255, 255)),
    "hover": ((96, 96, 96), (255, 255, 255)),
    "disabled": ((60, 60, 60), (120, 120, 120)),
}


def glyph(kind, x, y):
    if kind == "minimise":
        return 5 <= x <= 14 and 12 <= y <= 13
    if kind == "maximise":
        inside = 5 <= x <= 14 and 5 <= y <= 14
        return inside and (x in (5, 14) or y in (5, 6, 14))
    if kind == "restore":
        back = 7 <= x <= 14 and 4 <= y <= 11 and (x in (7, 14) or y in (4, 5, 11))
        front = 4 <= x <= 11 and 7 <= y <= 14
        front_edge = front and (x in (4, 11) or y in (7, 8, 14))
        return front_edge or (back and not front)
    if kind == "close":
        return 5 <= x <= 14 and 5 <= y <= 14 and (abs(x - y) <= 0 or abs(x + y - 19) <= 0
                                                 or abs(x - y) == 1 and 5 < x < 14
                                                 or abs(x + y - 19) == 1 and 5 < x < 14)
    raise ValueError(kind)


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw(kind, state):
    face, ink = STATES[state]
    centre = (SIZE - 1) / 2
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if (x - centre) ** 2 + (y - centre) ** 2 > (SIZE / 2) ** 2:
                row.append(BACKGROUND)
            elif glyph(kind, x, y):
                row.append(ink)
            else:
                row.append(face)
        rows.append(row)
    return png(rows)


def main():
    os.makedirs("images", exist_ok=True)
    for kind in ("minimise", "maximise", "restore", "close"):
        for state in STATES:
            with open(os.path.join("images", f"menu_{kind}_{state}.png"), "wb") as out:
                out.write(draw(kind, state))


if __name__ == "__main__":
    main()
