#!/usr/bin/env python3
"""Draws the record selector's folder button (the program's "PNG" resources 1000 normal,
1001 pushed, 1002 disabled, 1003 hover) into images/ and lists them in selector_images.qrc.

Run from this folder: python3 make_images.py
Each face is 220 x 25 with a rounded border and a small downward arrow on the left; its
corners are the panel's own grey 68, 68, 68, the key colour the button cuts away."""
import os
import struct
import zlib

KEY = (68, 68, 68)
WIDTH, HEIGHT = 220, 25
FACES = {  # id: face, border, arrow
    1000: ((92, 92, 96), (150, 150, 156), (220, 220, 220)),
    1001: ((44, 44, 48), (200, 200, 206), (255, 255, 255)),
    1002: ((74, 74, 74), (100, 100, 100), (120, 120, 120)),
    1003: ((116, 116, 122), (230, 230, 236), (255, 255, 255)),
}


def png(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def face(colours):
    fill, border, arrow = colours
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            inset = min(x, WIDTH - 1 - x, y, HEIGHT - 1 - y)
            corner = min(x, WIDTH - 1 - x) + min(y, HEIGHT - 1 - y) < 3
            # A small triangle pointing down, left of the caption.
            in_arrow = 9 <= y <= 15 and abs(x - 6) <= (15 - y) * 0.6 and x < 10 and y - 9 >= 0
            row.append(KEY if corner else border if inset == 0 else arrow if in_arrow else fill)
        rows.append(row)
    return png(rows)


def main():
    os.makedirs("images", exist_ok=True)
    entries = []
    for ident, colours in sorted(FACES.items()):
        name = "images/png_%d.png" % ident
        with open(name, "wb") as out:
            out.write(face(colours))
        entries.append('    <file alias="%d.png">%s</file>' % (ident, name))
    with open("selector_images.qrc", "w") as out:
        out.write("<!-- Made by make_images.py. -->\n<RCC>\n  <qresource prefix=\"/PNG\">\n")
        out.write("\n".join(entries) + "\n  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
