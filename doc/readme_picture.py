#!/usr/bin/python3
"""The README's picture: the bundled elevation model beside the classes gridbin makes of it.

gridbin classifies examples/elev_lux.asc with lower limit 100 and class width 50; GDAL's
gdaldem shades and colours the relief and colours the classes; the two images go side by side
into one PNG, every grid cell drawn as a square of SCALE pixels.

Usage: readme_picture.py --gridbin PATH --examples DIR OUTPUT.png
       readme_picture.py --gridbin PATH --examples DIR --check [--fresh NEW.png] COMMITTED.png
With --check the picture is made afresh and compared, pixel for pixel, with the committed one;
the run fails if they differ, so the picture cannot drift from what gridbin writes.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
SCALE = 4
GAP = 12  # white pixels between the two images
WHITE = 255

# Height in metres -> colour: lowland green to upland brown.
RELIEF_COLOURS = """\
140 38 115 77
250 120 170 90
350 205 200 130
450 185 140 90
550 140 95 70
nv 255 255 255
"""

# One colour per class (0-8), nodata white.
CLASS_COLOURS = """\
0 49 54 149
1 69 117 180
2 116 173 209
3 171 217 233
4 254 224 144
5 253 174 97
6 244 109 67
7 215 48 39
8 165 0 38
nv 255 255 255
"""


def run(command, **kwargs):
    subprocess.run(command, check=True, capture_output=True, **kwargs)


def rgb(path):
    """The three bands of an RGB image as one rows x columns x 3 array."""
    dataset = gdal.Open(path)
    bands = [dataset.GetRasterBand(i + 1).ReadAsArray() for i in range(3)]
    return np.dstack(bands).astype(np.float64)


def band_values(path):
    dataset = gdal.Open(path)  # kept while its band is read
    return dataset.GetRasterBand(1).ReadAsArray()


def coloured(folder, grid, colours, nearest):
    table = os.path.join(folder, "colours.txt")
    with open(table, "w", encoding="ascii") as f:
        f.write(colours)
    out = os.path.join(folder, "coloured.tif")
    run(["gdaldem", "color-relief", "-q"] + (["-nearest_color_entry"] if nearest else [])
        + [grid, table, out])
    return rgb(out)


def picture(gridbin, examples, folder):
    relief_grid = os.path.join(examples, "elev_lux.asc")
    classes_grid = os.path.join(folder, "classes.asc")
    run([gridbin, relief_grid, classes_grid], input=b"100\n50\n")

    relief = coloured(folder, relief_grid, RELIEF_COLOURS, nearest=False)
    shade_file = os.path.join(folder, "shade.tif")
    # The cells are in degrees, the heights in metres: -s converts (about 111 km a degree).
    run(["gdaldem", "hillshade", "-q", "-s", "111120", "-z", "3", "-compute_edges", relief_grid, shade_file])
    shade = band_values(shade_file).astype(np.float64)
    # Beside nodata gdaldem leaves no shade (0): those cells are drawn as flat ground is lit.
    shade[shade == 0] = 180
    nodata = band_values(relief_grid) == -32768
    # Colour darkened by the shade, kept at least 55 % bright; outside the country white.
    lit = relief * (0.55 + 0.45 * shade[:, :, None] / 255.0)
    lit[nodata] = WHITE
    classes = coloured(folder, classes_grid, CLASS_COLOURS, nearest=True)

    def enlarged(image):
        return np.repeat(np.repeat(np.rint(image), SCALE, axis=0), SCALE, axis=1)

    left, right = enlarged(lit), enlarged(classes)
    gap = np.full((left.shape[0], GAP, 3), WHITE, dtype=np.float64)
    return np.concatenate([left, gap, right], axis=1).astype(np.uint8)


def write_png(image, path):
    rows, columns, _ = image.shape
    memory = gdal.GetDriverByName("MEM").Create("", columns, rows, 3, gdal.GDT_Byte)
    for band in range(3):
        memory.GetRasterBand(band + 1).WriteArray(image[:, :, band])
    gdal.GetDriverByName("PNG").CreateCopy(path, memory, options=["ZLEVEL=9"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gridbin", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--fresh", help="with --check: where to write the fresh picture if it differs")
    parser.add_argument("png")
    options = parser.parse_args()
    gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")  # no .aux.xml beside the PNG
    with tempfile.TemporaryDirectory() as folder:
        image = picture(os.path.abspath(options.gridbin), os.path.abspath(options.examples), folder)
        if not options.check:
            write_png(image, options.png)
            return 0
        committed = rgb(options.png).astype(np.uint8)
        if committed.shape != image.shape or (committed != image).any():
            print(f"{options.png} differs from the picture gridbin and GDAL make now; remake it with "
                  f"/usr/bin/python3 {sys.argv[0]} --gridbin build/gridbin --examples examples {options.png}")
            if options.fresh:
                write_png(image, options.fresh)
                print(f"the fresh picture: {options.fresh}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
