#!/usr/bin/env python3
"""Draws the tool-bar item libraries' own images into ../<library>/resources/ and lists each
library's in <library>.qrc under the prefix /<file stem>.

Run from this folder: python3 make_item_images.py
Buttons "PNG" 101-104 (normal, pushed, disabled, hover) are 24 x 24 faces with a glyph: a
camera for the snapshot, a magnifier for the digital zoom. Cursors "CURSOR" 105-107 (zoom out,
idle, zoom in) are 32 x 32 with a clear background; their hot spot is the centre (16, 16)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../player/shell/ui/resources"))
from make_images import png  # noqa: E402

FACES = {  # id: face, glyph
    101: ((88, 88, 88), (235, 235, 235)),
    102: ((40, 40, 40), (255, 255, 255)),
    103: ((70, 70, 70), (120, 120, 120)),
    104: ((112, 112, 112), (255, 255, 255)),
}


def camera(x, y):
    body = 4 <= x <= 19 and 8 <= y <= 18
    top = 9 <= x <= 14 and 5 <= y <= 7
    lens = (x - 12) ** 2 + (y - 13) ** 2
    return (body or top) and not (4 <= lens <= 9)


def magnifier(x, y, cx=10, cy=10):
    ring = 20 <= (x - cx) ** 2 + (y - cy) ** 2 <= 36
    handle = 14 <= x <= 20 and abs((y - cy) - (x - cx)) <= 1 and x > cx + 3
    return ring or handle


def loudspeaker(x, y):
    box = 4 <= x <= 8 and 9 <= y <= 14
    cone = 8 <= x <= 13 and abs(y - 11.5) <= (x - 8) * 0.9 + 2.5
    waves = any(abs(((x - 10) ** 2 + (y - 11.5) ** 2) ** 0.5 - r) < 0.7 for r in (6, 9)) and x > 14
    return box or cone or waves


def button(image_id, glyph):
    face, ink = FACES[image_id]
    return png([[ink if glyph(x, y) else face for x in range(24)] for y in range(24)])


CLEAR = (0, 0, 0, 0)


def cursor(sign):
    """A black-outlined white magnifier with a plus, a minus or nothing in its glass."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            d = (x - 16) ** 2 + (y - 16) ** 2
            if 49 <= d <= 81:
                row.append((0, 0, 0, 255))
            elif 36 <= d < 49:
                row.append((255, 255, 255, 255))
            elif sign and y == 16 and 12 <= x <= 20 or sign == "+" and x == 16 and 12 <= y <= 20:
                row.append((0, 0, 0, 255))
            elif 22 <= x <= 28 and abs((y - 16) - (x - 16)) <= 1 and d > 81:
                row.append((0, 0, 0, 255))
            else:
                row.append(CLEAR)
        rows.append(row)
    return png(rows)


LIBRARIES = {
    "ToolSnapshot": ("ToolbarSnapshot", {("PNG", i): button(i, camera) for i in FACES}),
    "ToolSpeaker": ("ToolbarSpeaker", {("PNG", i): button(i, loudspeaker) for i in FACES}),
    "ToolDigitalZoom": ("ToolbarDigitalZoom", {
        **{("PNG", i): button(i, magnifier) for i in FACES},
        ("CURSOR", 105): cursor("-"), ("CURSOR", 106): cursor(""), ("CURSOR", 107): cursor("+")}),
}


def main():
    for library, (stem, images) in LIBRARIES.items():
        folder = os.path.join("..", library, "resources")
        os.makedirs(os.path.join(folder, "images"), exist_ok=True)
        lines = ["<!-- Made by toolbar/resources/make_item_images.py. -->", "<RCC>"]
        for kind in sorted({k for k, _ in images}):
            lines.append(f'  <qresource prefix="/{stem}/{kind}">')
            for (k, image_id), data in sorted(images.items()):
                if k != kind:
                    continue
                name = f"{kind.lower()}_{image_id}.png"
                with open(os.path.join(folder, "images", name), "wb") as out:
                    out.write(data)
                lines.append(f'    <file alias="{image_id}.png">images/{name}</file>')
            lines.append("  </qresource>")
        lines.append("</RCC>")
        with open(os.path.join(folder, f"{library}.qrc"), "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
