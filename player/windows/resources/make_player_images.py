#!/usr/bin/env python3
"""Draws the player window's own PNG images (the program's "PNG" resources) into images/ and
lists them in player_images.qrc, keyed by type and id (":/PNG/145.png").

Run from this folder: python3 make_player_images.py
Control panel: each button has four pictures, in the order the panel hands them to the
button (normal, pushed, hover, disabled), whose ids are base, base+1, base+3 and base+2.
Transport buttons (reverse play 153, pause 141, play 145, stop 157) are 27 x 27; the speed
buttons (x0.5 101, x1 105, x2 109, x5 113, x20 161) are 22 x 18; print (149) is 26 x 20.
Corners are transparent, so the panel's grey shows there. Later windows add theirs here.
Camera tool bar: the overflow ("more") button, type "TOOLBARMORE", 16 x 24, a double chevron,
ids 101 normal, 102 pushed, 103 disabled, 104 hover (":/TOOLBARMORE/101.png").
Record selector: the folder button (1000 normal, 1001 pushed, 1003 hover, 1002 disabled), 256 x 25,
a plain face under the caption the button draws (its text brings its own arrow)."""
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


STATES = {  # face, border, ink
    "normal": ((88, 88, 88), (140, 140, 140), (235, 235, 235)),
    "pushed": ((36, 36, 36), (153, 202, 50), (153, 202, 50)),
    "hover": ((116, 116, 116), (210, 210, 210), (255, 255, 255)),
    "disabled": ((72, 72, 72), (96, 96, 96), (120, 120, 120)),
}
CLEAR = (0, 0, 0, 0)

# A 3 x 5 pixel font for the speed captions.
FONT = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
    "5": ["###", "#..", "###", "..#", "###"],
    ".": ["...", "...", "...", "...", ".#."],
    "x": ["...", "#.#", ".#.", "#.#", "..."],
}


def caption_mask(text):
    """The pixels of text, one column of space between characters."""
    pixels = set()
    x = 0
    for ch in text:
        glyph = FONT[ch]
        width = 1 if ch == "." else 3
        first = 1 if ch == "." else 0
        for y, line in enumerate(glyph):
            for gx in range(width):
                if line[first + gx] == "#":
                    pixels.add((x + gx, y))
        x += width + 1
    return pixels, x - 1, 5


def face(width, height, state, ink_at):
    """A rounded face with a border; ink_at(x, y) says where the glyph is."""
    fill, border, ink = STATES[state]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            inset = min(x, width - 1 - x, y, height - 1 - y)
            corner = min(x, width - 1 - x) + min(y, height - 1 - y) < 2
            if corner:
                row.append(CLEAR)
            elif inset == 0:
                row.append(border + (255,))
            elif ink_at(x, y):
                row.append(ink + (255,))
            else:
                row.append(fill + (255,))
        rows.append(row)
    return png(rows)


def triangle(direction, width, height):
    cx, cy = width // 2, height // 2

    def at(x, y):
        dx = (x - cx) * direction
        return -5 <= dx <= 5 and abs(y - cy) <= (5 - dx) * 7 // 10
    return at


def pause(width, height):
    cx, cy = width // 2, height // 2
    return lambda x, y: abs(y - cy) <= 6 and (cx - 5 <= x <= cx - 2 or cx + 2 <= x <= cx + 5)


def stop(width, height):
    cx, cy = width // 2, height // 2
    return lambda x, y: abs(x - cx) <= 5 and abs(y - cy) <= 5


def printer(width, height):
    cx, cy = width // 2, height // 2

    def at(x, y):
        body = abs(x - cx) <= 7 and cy - 2 <= y <= cy + 3
        paper = abs(x - cx) <= 4 and (cy - 6 <= y <= cy - 3 or cy + 4 <= y <= cy + 6)
        return body or paper
    return at


def chevrons(width, height):
    """Two chevrons pointing right, 2 pixels thick."""
    cy = height // 2

    def at(x, y):
        for left in (width // 2 - 5, width // 2):
            dx = x - left
            if 0 <= dx <= 5 and abs(y - cy) in (4 - dx, 5 - dx):
                return True
        return False
    return at


def caption(text, width, height):
    pixels, w, h = caption_mask(text)
    ox, oy = (width - w) // 2, (height - h) // 2
    return lambda x, y: (x - ox, y - oy) in pixels


IMAGES = {}


def button(base, width, height, ink_at, kind="PNG"):
    for offset, state in ((0, "normal"), (1, "pushed"), (3, "hover"), (2, "disabled")):
        IMAGES[(kind, base + offset)] = face(width, height, state, ink_at)


button(153, 27, 27, triangle(-1, 27, 27))  # reverse play
button(145, 27, 27, triangle(1, 27, 27))   # play
button(141, 27, 27, pause(27, 27))         # pause and reverse pause
button(157, 27, 27, stop(27, 27))          # stop
button(149, 26, 20, printer(26, 20))       # print
for base, text in ((101, "x0.5"), (105, "x1"), (109, "x2"), (113, "x5"), (161, "x20")):
    button(base, 22, 18, caption(text, 22, 18))
button(101, 16, 24, chevrons(16, 24), "TOOLBARMORE")  # the camera tool bar's overflow button
button(1000, 256, 25, lambda x, y: False)              # the record selector's folder button


def main():
    os.makedirs("images", exist_ok=True)
    lines = ["<!-- Made by make_player_images.py. -->", "<RCC>"]
    for kind in sorted({kind for kind, _ in IMAGES}, key=lambda k: (k != "PNG", k)):
        lines.append(f'  <qresource prefix="/{kind}">')
        for (image_kind, image_id), data in sorted(IMAGES.items()):
            if image_kind != kind:
                continue
            name = f"{kind.lower()}_{image_id}.png"
            with open(os.path.join("images", name), "wb") as out:
                out.write(data)
            lines.append(f'    <file alias="{image_id}.png">images/{name}</file>')
        lines.append("  </qresource>")
    lines += ["</RCC>"]
    with open("player_images.qrc", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
