#!/usr/bin/python3
"""The player's folders are layers: a source of one folder includes only headers of its own
folder and of the folders below it (tests aside). Fails naming every upward include."""
import os
import re
import sys

# From the bottom up; a folder may include from itself and from those before it.
LAYERS = ["base", "clock", "index", "model", "widgets", "export", "windows", "selector", "app"]


def is_test(path):
    return any(part == "tests" or part.endswith(("_tests", "_soak")) for part in path.split(os.sep))


def main(player):
    owner = {}  # include path as written ("index/X.h") -> the layer whose include/ holds it
    for layer in LAYERS:
        include = os.path.join(player, layer, "include")
        for folder, _, files in os.walk(include):
            for name in files:
                owner[os.path.relpath(os.path.join(folder, name), include)] = layer
    unknown = sorted(set(os.listdir(player)) - set(LAYERS) - {"CMakeLists.txt", "layers_test.py"})
    problems = [f"{name}: a folder outside the list of layers" for name in unknown]
    for rank, layer in enumerate(LAYERS):
        for folder, _, files in os.walk(os.path.join(player, layer)):
            if is_test(os.path.relpath(folder, player)):
                continue
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                for line, text in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                    match = re.match(r'\s*#\s*include\s+"([^"]+)"', text)
                    target = match and owner.get(match.group(1))
                    if target and LAYERS.index(target) > rank:
                        problems.append(f"{os.path.relpath(path, player)}:{line}: {layer} includes "
                                        f"{match.group(1)} of {target}, a layer above it")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))))
