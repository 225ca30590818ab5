"""Every include arrow of the code points down the layers that doc/DEVELOPING.md draws.

    python3 layering_test.py SOURCE_DIR

A folder may include its own files and those of the folders below it in LAYERS; the programs'
folders (the last row) include none of one another. Exits 1 naming each arrow that points up.
"""

import os
import re
import sys

# Bottom first; folders on one row are side by side and include none of one another, unless
# SIDEWAYS allows it.
LAYERS = [
    ["platform", "stats"],
    ["grid/base"],
    ["grid/lanes"],
    ["grid/text", "grid/binary"],
    ["grid/gdal"],
    ["grid"],
    ["grid/pipeline"],
    ["app"],
    ["app/gridbin", "app/vrt", "app/batch"],
]
SIDEWAYS = {("stats", "platform")}


def folder_of(path):
    folder = os.path.dirname(path)
    return "grid/lanes" if folder.startswith("grid/lanes") else folder


def main():
    root = sys.argv[1]
    level = {name: i for i, row in enumerate(LAYERS) for name in row}
    upward = []
    for top in ("platform", "stats", "grid", "app"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source = folder_of(path)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    for included in re.findall(r'#include "([^"]+)"', f.read()):
                        target = folder_of(included)
                        if target == source or (source, target) in SIDEWAYS:
                            continue
                        if source not in level or target not in level:
                            upward.append(f"{path}: {included} (a folder the layers do not name)")
                        elif level[target] >= level[source]:
                            upward.append(f"{path}: {included}")
    for arrow in upward:
        print("include that does not point down:", arrow)
    print(f"{0 if upward else 1} passed, {1 if upward else 0} failed")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
