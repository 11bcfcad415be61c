#!/usr/bin/env python3
"""Writes camera-model files made to break a recursive reader into the folder given as the
argument: nesting tens of thousands deep, an unfinished nest, and resolution values of 30,000
digits. Tests of the model-file readers and the seeds of their fuzz targets use them."""
import os
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
digits = "9" * 30000
files = {
    "deep_groups.xml": "<Model>" + "<Group_A>" * 10000 + "</Group_A>" * 10000 + "</Model>",
    "deep_plain.xml": "<Model>" + "<a>" * 100000 + "</a>" * 100000 + "</Model>",
    "deep_unclosed.xml": '<a x="1">' * 100000,
    "long_resolution.xml": '<Model><Motion_Resolution value="' + digits + '"/></Model>',
    "long_resolution_sides.xml":
        '<Model><Motion_Resolution value="' + digits[:15000] + "x" + digits[:15000] + '"/></Model>',
}
for name, text in files.items():
    with open(os.path.join(folder, name), "w") as out:
        out.write(text)
