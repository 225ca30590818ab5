#!/usr/bin/python3
"""The README's picture: the bundled elevation model beside the classes gridbin makes of it.

gridbin classifies examples/elev_lux.asc with lower limit 100 and class width 50; GDAL's
gdaldem shades and colours the relief and colours the classes; the two images go side by side
into one PNG, every grid cell drawn as a square of SCALE pixels, with a legend of the classes
under the right one: a swatch per class with its number, and the heights of every other
boundary in metres. The legend's figures come from a small bitmap font of its own, so that the
pixels do not depend on the fonts or the renderer of the machine.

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


# The glyphs of the legend, 5 x 7 pixels each.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "m": ["00000", "00000", "11010", "10101", "10101", "10101", "10101"],
    " ": ["00000"] * 7,
}
GLYPH_SCALE = 2
SWATCH_WIDTH = 36
SWATCH_HEIGHT = 20


def text_mask(text):
    """The pixels of `text` as a boolean array, GLYPH_SCALE pixels a font pixel, one between glyphs."""
    columns = []
    for i, letter in enumerate(text):
        if i:
            columns.append(np.zeros((7, 1), dtype=bool))
        columns.append(np.array([[c == "1" for c in row] for row in GLYPHS[letter]]))
    mask = np.concatenate(columns, axis=1)
    return np.repeat(np.repeat(mask, GLYPH_SCALE, axis=0), GLYPH_SCALE, axis=1)


def draw_text(image, text, centre_x, top, colour):
    mask = text_mask(text)
    left = centre_x - mask.shape[1] // 2
    image[top:top + mask.shape[0], left:left + mask.shape[1]][mask] = colour


def legend(width):
    """Swatches of classes 0-8 with their numbers; below them 100, 200, ... 500 m at the boundaries."""
    classes = [[int(v) for v in line.split()[1:]] for line in CLASS_COLOURS.splitlines() if line[0].isdigit()]
    glyph_height = 7 * GLYPH_SCALE
    image = np.full((6 + SWATCH_HEIGHT + 4 + glyph_height + 6, width, 3), WHITE, dtype=np.float64)
    left = (width - SWATCH_WIDTH * len(classes)) // 2
    for number, colour in enumerate(classes):
        x = left + number * SWATCH_WIDTH
        image[6:6 + SWATCH_HEIGHT, x:x + SWATCH_WIDTH] = colour
        dark = sum(colour) < 3 * 128
        draw_text(image, str(number), x + SWATCH_WIDTH // 2, 6 + (SWATCH_HEIGHT - glyph_height) // 2,
                  WHITE if dark else 0)
    for boundary in range(0, len(classes) + 1, 2):
        label = str(100 + 50 * boundary) + (" m" if boundary == len(classes) - 1 else "")
        x = left + boundary * SWATCH_WIDTH
        draw_text(image, label, x + (text_mask(" m").shape[1] // 2 if label.endswith("m") else 0),
                  6 + SWATCH_HEIGHT + 4, 0)
    return image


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
    right = np.concatenate([right, legend(right.shape[1])], axis=0)
    left = np.concatenate([left, np.full((right.shape[0] - left.shape[0], left.shape[1], 3), WHITE)], axis=0)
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
