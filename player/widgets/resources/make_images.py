#!/usr/bin/env python3
"""Draws the shell's own PNG images (the program's "PNG" and "TRACKBAR" resources) into images/
and lists them in shell_images.qrc.

Run from this folder: python3 make_images.py
Message-box buttons (OK 179-182, Cancel 175-178, Yes 223/228-230, No 231-234) are 80 x 24
faces whose corners are pure white, the key colour the message box cuts away; the progress
window's Cancel (14000-14003) uses the window's own 48, 48, 48 as its key. Track-bar images
200-206 are the channel ends and middle, the span and the three thumbs."""
import os
import struct
import zlib


def png(rows):
    """RGB rows, or RGBA rows when any pixel has four channels."""
    height, width = len(rows), len(rows[0])
    alpha = any(len(p) == 4 for row in rows for p in row)
    rows = [[p if len(p) == 4 or not alpha else p + (255,) for p in row] for row in rows]
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


FACES = {  # state: face, border
    "normal": ((88, 88, 88), (160, 160, 160)),
    "pushed": ((40, 40, 40), (200, 200, 200)),
    "hover": ((112, 112, 112), (230, 230, 230)),
    "disabled": ((70, 70, 70), (100, 100, 100)),
}


CLEAR = (0, 0, 0, 0)


def button(state, key, width=80, height=24):
    """The face with a border, a clear 2-pixel margin (the button's background shows there)
    and key-coloured corners (cut out of the button)."""
    face, border = FACES[state]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            inset = min(x, width - 1 - x, y, height - 1 - y)
            corner = min(x, width - 1 - x) + min(y, height - 1 - y) < 3
            row.append(key if corner else CLEAR if inset < 2 else border if inset == 2 else face)
        rows.append(row)
    return png(rows)


def block(width, height, colour):
    return png([[colour] * width for _ in range(height)])


def thumb(colour):
    rows = []
    for y in range(17):
        row = []
        for x in range(11):
            row.append(colour if y < 11 or abs(x - 5) <= 16 - y else (68, 68, 68))
        rows.append(row)
    return png(rows)


WHITE = (255, 255, 255)
DARK = (48, 48, 48)
IMAGES = {}
for ids, key in (((179, 180, 182, 181), WHITE), ((175, 176, 178, 177), WHITE),
                 ((223, 228, 229, 230), WHITE), ((231, 233, 232, 234), WHITE),
                 ((14000, 14001, 14003, 14002), DARK)):
    for image_id, state in zip(ids, ("normal", "pushed", "hover", "disabled")):
        IMAGES[("PNG", image_id)] = button(state, key)
IMAGES[("TRACKBAR", 200)] = block(6, 11, (120, 120, 120))
IMAGES[("TRACKBAR", 201)] = block(4, 11, (90, 90, 90))
IMAGES[("TRACKBAR", 202)] = block(6, 11, (120, 120, 120))
IMAGES[("TRACKBAR", 203)] = block(4, 11, (60, 160, 220))
IMAGES[("TRACKBAR", 204)] = thumb((250, 200, 40))
IMAGES[("TRACKBAR", 205)] = thumb((250, 120, 40))
IMAGES[("TRACKBAR", 206)] = thumb((255, 255, 255))


def main():
    os.makedirs("images", exist_ok=True)
    lines = ["<!-- Made by make_images.py. -->", "<RCC>"]
    for kind in ("PNG", "TRACKBAR"):
        lines.append(f'  <qresource prefix="/{kind}">')
        for (k, image_id), data in sorted(IMAGES.items()):
            if k != kind:
                continue
            name = f"{kind.lower()}_{image_id}.png"
            with open(os.path.join("images", name), "wb") as out:
                out.write(data)
            lines.append(f'    <file alias="{image_id}.png">images/{name}</file>')
        lines.append("  </qresource>")
    lines.append("</RCC>")
    with open("shell_images.qrc", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
