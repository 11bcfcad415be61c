#!/usr/bin/env python3
"""Draws the camera tool bar's own images (the "TOOLBARMORE" resources of the player) into
images/ and lists them in toolbar_images.qrc.

Run from this folder: python3 make_images.py
The overflow ("more") button is 16 x 24: a double chevron on the bar's grey, one image per
state (101 normal, 102 pushed, 103 disabled, 104 hover)."""
import os
import struct
import zlib


def png(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


STATES = {  # id: background, chevron
    101: ((68, 68, 68), (200, 200, 200)),
    102: ((40, 40, 40), (255, 255, 255)),
    103: ((68, 68, 68), (100, 100, 100)),
    104: ((96, 96, 96), (255, 255, 255)),
}


def more(background, chevron, width=16, height=24):
    """Two chevrons pointing right, centred."""
    rows = [[background] * width for _ in range(height)]
    middle = height // 2
    for left in (3, 8):
        for step in range(5):
            for thickness in range(2):
                x = left + step + thickness
                for y in (middle - 5 + step, middle + 4 - step):
                    if 0 <= x < width:
                        rows[y][x] = chevron
    return png(rows)


def main():
    os.makedirs("images", exist_ok=True)
    entries = []
    for number, (background, chevron) in sorted(STATES.items()):
        name = "toolbarmore_%d.png" % number
        with open(os.path.join("images", name), "wb") as out:
            out.write(more(background, chevron))
        entries.append('    <file alias="%d.png">images/%s</file>' % (number, name))
    with open("toolbar_images.qrc", "w") as out:
        out.write("<!-- Made by make_images.py. -->\n<RCC>\n  <qresource prefix=\"/TOOLBARMORE\">\n")
        out.write("\n".join(entries) + "\n  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
