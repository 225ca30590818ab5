#!/usr/bin/python3
"""QGIS as a real client: gridbin's text output and the VRT of its binary outputs open as raster
layers in QGIS (headless) with the size, extent, nodata and cell values that gridbin wrote.

Usage: qgis_open_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR
Exits 77 (reported as skipped) when QGIS's Python bindings are not installed.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

try:
    # No display: QGIS draws nothing here, and wants a private runtime folder of its own.
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="gridbin_qgis_"))
    from qgis.core import QgsApplication, QgsRasterLayer
except ImportError as missing:
    print(f"SKIPPED: QGIS's Python bindings are not installed ({missing})")
    sys.exit(77)


def run_gridbin(gridbin, folder, ingrid, outgrid, option=None):
    args = [gridbin, ingrid, outgrid] + ([option] if option else [])
    done = subprocess.run(args, cwd=folder, input=b"100\n50\n", capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"gridbin {args} ended with {done.returncode}: {done.stdout!r}")


def classes_from_text(path):
    """The class values of a text grid gridbin wrote, row by row, and its header."""
    with open(path, encoding="ascii") as grid:
        header = [next(grid).split("\t")[1] for _ in range(6)]
        values = [float(word) for line in grid for word in line.split("\t")]
    return [float(value) for value in header], values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gridbin", required=True)
    parser.add_argument("--gridbin-vrt", required=True)
    parser.add_argument("--examples", required=True)
    options = parser.parse_args()
    options.gridbin = os.path.abspath(options.gridbin)
    options.gridbin_vrt = os.path.abspath(options.gridbin_vrt)
    options.examples = os.path.abspath(options.examples)

    application = QgsApplication([], False)
    application.initQgis()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(options.examples, "elev_lux.asc")
        run_gridbin(options.gridbin, folder, source, "classes.asc")
        header, expected = classes_from_text(os.path.join(folder, "classes.asc"))
        ncols, nrows, xll, yll, cellsize, nodata = header
        layers = {"text": os.path.join(folder, "classes.asc")}
        for name, option in (("double", "-f:d"), ("single", "-f:s")):
            run_gridbin(options.gridbin, folder, source, f"classes.{name}", option)
            subprocess.run([options.gridbin_vrt, f"classes.{name}"], cwd=folder, check=True,
                           capture_output=True)
            layers[name] = os.path.join(folder, f"classes.{name}.vrt")
        for name, path in layers.items():
            layer = QgsRasterLayer(path, name, "gdal")
            if not layer.isValid():
                failures.append(f"{name}: QGIS cannot open {path}")
                continue
            extent = layer.extent()
            got = (layer.width(), layer.height(), extent.xMinimum(), extent.yMinimum(),
                   layer.rasterUnitsPerPixelX())
            # A single grid holds its header narrowed to 32 bits.
            narrow = (lambda v: struct.unpack("<f", struct.pack("<f", v))[0]) if name == "single" \
                else (lambda v: v)
            want = (int(ncols), int(nrows), narrow(xll), narrow(yll), narrow(cellsize))
            # The top edge and the cell size come from GDAL's geotransform: the corner and size
            # are exact, as gridbin wrote them.
            if got[:2] != want[:2] or got[2] != want[2] or abs(got[3] - want[3]) > 1e-9 \
                    or got[4] != want[4]:
                failures.append(f"{name}: size and extent {got}, expected {want}")
            provider = layer.dataProvider()
            if provider.sourceNoDataValue(1) != nodata:
                failures.append(f"{name}: nodata {provider.sourceNoDataValue(1)}, expected {nodata}")
            block = provider.block(1, extent, layer.width(), layer.height())
            values = [block.value(row, column) for row in range(layer.height())
                      for column in range(layer.width())]
            if values != expected:
                wrong = sum(1 for a, b in zip(values, expected) if a != b)
                failures.append(f"{name}: {wrong} of {len(expected)} cell values differ")
            print(f"{name}: {layer.width()} x {layer.height()}, extent {extent.toString()}, "
                  f"{sum(1 for v in values if v != nodata)} cells with data")
            # Closed while its folder still exists: GDAL flushes a VRT dataset when it closes.
            del block, provider, layer
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(layers) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    # QGIS's own teardown can crash at exit in a headless process; the verdict is already out.
    os._exit(status)
