"""Interoperability of gridbin with GDAL and numpy, each behaviour a table of grids.

    /usr/bin/python3 gdal_interop_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR

1. gridbin's text outputs open in GDAL's AAIGrid driver with the input's size, geotransform
   (bit for bit), nodata value and the cell values numpy computes with the cell rule.
2. Grids that GDAL writes (gdal_translate -of AAIGrid from GeoTIFFs made here; LF and CRLF line
   ends, DECIMAL_PRECISION=3, a header giving the lower-left cell's centre) are classified as
   numpy classifies them, and GDAL places the output where it places the input.
3. Binary outputs open through a VRT written here from the documented layout and through the one
   gridbin-vrt writes: the cells are the classes (narrowed to 32 bits for single), and the header
   holds the statistics numpy computes by the documented rule.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy as np
    from osgeo import gdal
except ImportError as missing:
    print(f"SKIPPED: GDAL interoperability tests need Debian's python3-gdal and python3-numpy ({missing})")
    sys.exit(77)

if shutil.which("gdal_translate") is None:
    print("SKIPPED: GDAL interoperability tests need gdal_translate (Debian's gdal-bin)")
    sys.exit(77)

gdal.UseExceptions()
# No .aux.xml side files, neither beside the bundled example nor beside the test's grids.
os.environ["GDAL_PAM_ENABLED"] = "NO"
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

ARGS = None  # set in main()


# ----- running the tools --------------------------------------------------------------------

def run_gridbin(folder, ingrid, outgrid, lower, width, option=None):
    """Runs gridbin with the two answers piped in, as a script would; asserts a clean run."""
    args = [ARGS.gridbin, ingrid, outgrid] + ([option] if option else [])
    answers = f"{lower!r}\n{width!r}\n".encode()
    done = subprocess.run(args, cwd=folder, input=answers, capture_output=True, check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"{args} ended with {done.returncode}: {done.stdout!r} {done.stderr!r}")
    return done


def run_vrt_helper(folder, *args):
    done = subprocess.run([ARGS.gridbin_vrt, *args], cwd=folder, capture_output=True, check=False)
    if done.returncode != 0 or done.stdout or done.stderr:
        raise AssertionError(f"gridbin-vrt {args} ended with {done.returncode}: {done.stdout!r}")


# ----- grids ----------------------------------------------------------------------------------

def text_grid(path, header, cells, line_end="\n", centre=False):
    """An Esri ASCII grid with every number written so that it reads back exactly."""
    ncols, nrows, xll, yll, cellsize, nodata = header
    xword, yword = ("xllcenter", "yllcenter") if centre else ("xllcorner", "yllcorner")
    lines = [f"ncols {ncols}", f"nrows {nrows}", f"{xword} {xll!r}", f"{yword} {yll!r}",
             f"cellsize {cellsize!r}", f"NODATA_value {nodata!r}"]
    lines += [" ".join(repr(float(v)) for v in row) for row in cells]
    with open(path, "w", newline="") as out:
        out.write(line_end.join(lines) + line_end)


def generated_grids(rng):
    """(name, header, cells): awkward coordinates and cell sizes, class boundaries, nodata."""
    grids = []
    cells = rng.normal(250.0, 90.0, size=(23, 37))
    cells[rng.random(cells.shape) < 0.1] = -9999.0
    cells[0, :5] = [0.3, 150.0, 100.0, -0.0, 1e-300]  # on and near class boundaries
    grids.append(("utm_metres", (37, 23, 3456789.5, 5432100.25, 0.1, -9999.0), cells))
    cells = rng.uniform(-1000.0, 1000.0, size=(31, 19))
    cells[5, :] = -9999.0
    grids.append(("geographic_thirds", (19, 31, -180.0, -90.0, 1.0 / 3.0, -9999.0), cells))
    cells = rng.integers(-300, 300, size=(1, 50)).astype(np.float64)
    grids.append(("one_row", (50, 1, 0.0, 0.0, 25.0, -9999.0), cells))
    grids.append(("one_cell", (1, 1, 5.741666666667, 49.441666666667, 0.008333333333, -9999.0),
                  np.array([[347.25]])))
    return grids


def read_header_values(path):
    """The six header values of a text grid, as the file states them."""
    with open(path) as grid:
        words = grid.read().split()
    return [float(words[2 * i + 1]) for i in range(6)]


def open_raster(path, driver):
    dataset = gdal.OpenEx(path, gdal.OF_RASTER, allowed_drivers=[driver],
                          open_options=["DATATYPE=Float64"] if driver == "AAIGrid" else [])
    band = dataset.GetRasterBand(1)
    return dataset, band, band.ReadAsArray()


def classes(values, nodata, lower, width):
    """The cell rule in numpy: floor((v - lower) / width) in 64 bits, nodata kept."""
    with np.errstate(all="ignore"):
        result = np.floor((values - lower) / width)
    return np.where(values == nodata, nodata, result)


def same_bits(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


# ----- 1. text outputs in GDAL ----------------------------------------------------------------

class TextOutputsInGdal(unittest.TestCase):
    def test_text_outputs_open_in_aaigrid(self):
        rng = np.random.default_rng(7)
        with tempfile.TemporaryDirectory() as folder:
            # grid file, lower limit, class width
            table = [(os.path.join(ARGS.examples, "elev_lux.asc"), 100.0, 50.0),
                     (os.path.join(ARGS.examples, "elev_lux.asc"), 141.0, -7.25)]
            for name, header, cells in generated_grids(rng):
                path = os.path.join(folder, name + ".asc")
                text_grid(path, header, cells)
                table += [(path, 0.0, 0.1), (path, -1000.0, 7.5), (path, 500.0, -25.0)]
            for path, lower, width in table:
                with self.subTest(grid=os.path.basename(path), lower=lower, width=width):
                    out = os.path.join(folder, "classes.asc")
                    run_gridbin(folder, path, out, lower, width)
                    source, source_band, values = open_raster(path, "AAIGrid")
                    result, result_band, got = open_raster(out, "AAIGrid")
                    self.assertEqual(result.GetDriver().ShortName, "AAIGrid")
                    self.assertEqual((result.RasterXSize, result.RasterYSize),
                                     (source.RasterXSize, source.RasterYSize))
                    self.assertEqual(result.GetGeoTransform(), source.GetGeoTransform())
                    header = read_header_values(path)
                    self.assertEqual(result.GetGeoTransform()[0], header[2])
                    self.assertEqual(result.GetGeoTransform()[1], header[4])
                    nodata = source_band.GetNoDataValue()
                    self.assertEqual(result_band.GetNoDataValue(), nodata)
                    self.assertTrue(same_bits(got, classes(values, nodata, lower, width)))


# ----- 2. grids that GDAL writes, classified by gridbin ---------------------------------------

def geotiff(path, values, geotransform, nodata, data_type):
    dataset = gdal.GetDriverByName("GTiff").Create(path, values.shape[1], values.shape[0], 1, data_type)
    dataset.SetGeoTransform(geotransform)
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(nodata)
    band.WriteArray(values)
    dataset.FlushCache()


def as_centre_header(path, out_path, line_end):
    """Rewrites GDAL's xllcorner/yllcorner as the centre of the lower-left cell."""
    with open(path, newline="") as grid:
        lines = grid.read().splitlines()
    words = {line.split()[0].lower(): line.split()[1] for line in lines[:6]}
    half = float(words["cellsize"]) / 2
    lines[2] = f"XLLCENTER {float(words['xllcorner']) + half!r}"
    lines[3] = f"YLLCENTER {float(words['yllcorner']) + half!r}"
    with open(out_path, "w", newline="") as out:
        out.write(line_end.join(lines) + line_end)


class GdalGridsIntoGridbin(unittest.TestCase):
    def test_gdal_written_grids_classify_as_numpy_does(self):
        rng = np.random.default_rng(11)
        float_cells = rng.normal(0.0, 400.0, size=(40, 33))
        float_cells[rng.random(float_cells.shape) < 0.05] = -9999.0
        float_cells[0, :3] = [0.3, -0.0, 1.0 / 3.0]
        int_cells = rng.integers(-32767, 32767, size=(17, 29)).astype(np.int16)
        int_cells[3, 3:9] = -32768
        elev = gdal.Open(os.path.join(ARGS.examples, "elev_lux.asc"))
        # GeoTIFF name, cells, geotransform, nodata, GDAL type
        sources = [
            ("elev_lux_int16", elev.GetRasterBand(1).ReadAsArray().astype(np.int16), elev.GetGeoTransform(),
             -32768.0, gdal.GDT_Int16),
            ("float64_utm", float_cells, (3456789.5, 0.1, 0.0, 1234567.3, 0.0, -0.1), -9999.0,
             gdal.GDT_Float64),
            ("float32_geographic", float_cells.astype(np.float32),
             (5.741666666667, 1.0 / 120.0, 0.0, 50.191666666667, 0.0, -1.0 / 120.0), -9999.0,
             gdal.GDT_Float32),
            ("int16_metres", int_cells, (-20037508.34, 30.0, 0.0, 20037508.34, 0.0, -30.0), -32768.0,
             gdal.GDT_Int16),
        ]
        # variant name, gdal_translate creation options, line end, header with the centre
        variants = [("lf", [], "\n", False), ("crlf", [], "\r\n", False),
                    ("decimal_precision_3", ["-co", "DECIMAL_PRECISION=3"], "\n", False),
                    ("centre", [], "\n", True), ("centre_crlf", [], "\r\n", True)]
        with tempfile.TemporaryDirectory() as folder:
            for name, cells, geotransform, nodata, data_type in sources:
                tif = os.path.join(folder, name + ".tif")
                geotiff(tif, cells, geotransform, nodata, data_type)
                for variant, options, line_end, centre in variants:
                    for lower, width in [(0.0, 0.1), (-500.0, 37.5), (100.0, -3.0)]:
                        with self.subTest(source=name, variant=variant, lower=lower, width=width):
                            self.check_one(folder, tif, variant, options, line_end, centre, lower, width)

    def check_one(self, folder, tif, variant, options, line_end, centre, lower, width):
        written = os.path.join(folder, "gdal.asc")
        subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", *options, tif, written], check=True)
        grid = os.path.join(folder, f"in_{variant}.asc")
        if centre:
            as_centre_header(written, grid, line_end)
        else:
            with open(written, newline="") as lf:
                text = lf.read()
            self.assertNotIn("\r", text)
            with open(grid, "w", newline="") as out:
                out.write(text.replace("\n", line_end))
        with open(grid, newline="") as check:
            head = check.read(4096)
        self.assertEqual(head.count("\r\n"), head.count("\n") if line_end == "\r\n" else 0)
        self.assertEqual("CENTER" in head, centre)

        out = os.path.join(folder, "classes.asc")
        run_gridbin(folder, grid, out, lower, width)
        source, source_band, values = open_raster(grid, "AAIGrid")
        result, result_band, got = open_raster(out, "AAIGrid")
        self.assertEqual((result.RasterXSize, result.RasterYSize), (source.RasterXSize, source.RasterYSize))
        self.assertEqual(result.GetGeoTransform(), source.GetGeoTransform())
        nodata = source_band.GetNoDataValue()
        self.assertEqual(result_band.GetNoDataValue(), nodata)
        self.assertTrue(same_bits(got, classes(values, nodata, lower, width)))


# ----- 3. binary outputs through a VRT ---------------------------------------------------------

def own_vrt(path, grid, encoding, ncols, nrows):
    """A VRT written from the layout gridbin documents, independent of gridbin-vrt."""
    width = 4 if encoding == "single" else 8
    with open(path, "w") as out:
        out.write(f"""<VRTDataset rasterXSize="{ncols}" rasterYSize="{nrows}">
  <VRTRasterBand dataType="{'Float32' if width == 4 else 'Float64'}" band="1" subClass="VRTRawRasterBand">
    <SourceFilename relativeToVRT="0">{os.path.abspath(grid)}</SourceFilename>
    <ImageOffset>{12 * width}</ImageOffset>
    <PixelOffset>{width}</PixelOffset>
    <LineOffset>{ncols * width}</LineOffset>
    <ByteOrder>LSB</ByteOrder>
  </VRTRasterBand>
</VRTDataset>
""")


def statistics(class_values, nodata):
    """The six header statistics by the documented rule, summed in row order."""
    counted = class_values[class_values > nodata + 1]
    n = float(counted.size)
    if counted.size == 0:
        return [0.0, 0.0, 0.0, 0.0, -9999.0, -9999.0]
    s = float(np.add.accumulate(counted)[-1])
    q = float(np.add.accumulate(counted * counted)[-1])
    std = -9999.0
    if counted.size > 2:
        d = q - s * s / n
        std = math.sqrt(d / (n - 1)) if d > 0 else 0.0
    return [n, float(counted.min()), float(counted.max()), s, s / n, std]


class BinaryOutputsInGdal(unittest.TestCase):
    def test_binary_outputs_open_through_a_vrt(self):
        rng = np.random.default_rng(3)
        with tempfile.TemporaryDirectory() as folder:
            inputs = [(os.path.join(ARGS.examples, "elev_lux.asc"), 100.0, 50.0)]
            for name, header, cells in generated_grids(rng):
                path = os.path.join(folder, name + ".asc")
                text_grid(path, header, cells)
                inputs += [(path, -1000.0, 7.5), (path, 0.0, 0.1)]
            # a binary input too: gridbin's double output of whole values, which width 1 keeps
            whole = os.path.join(folder, "one_row.asc")
            run_gridbin(folder, whole, os.path.join(folder, "one_row.dbl"), 0.0, 1.0, "-f:d")
            inputs.append((os.path.join(folder, "one_row.dbl"), -100.0, 20.0))
            for path, lower, width in inputs:
                for encoding, option in [("single", "-f:s"), ("double", "-f:d")]:
                    with self.subTest(grid=os.path.basename(path), encoding=encoding, lower=lower, width=width):
                        self.check_one(folder, path, encoding, option, lower, width)

    def check_one(self, folder, path, encoding, option, lower, width):
        # The reference: the input's cells and header as GDAL reads them.
        if path.endswith(".dbl"):
            raw = np.fromfile(path, dtype="<f8")
            header_in = raw[:6]
            ncols, nrows = int(header_in[0]), int(header_in[1])
            values = raw[12:].reshape(nrows, ncols)
            text_out = None
        else:
            header_in = np.array(read_header_values(path))
            source, _, values = open_raster(path, "AAIGrid")
            ncols, nrows = source.RasterXSize, source.RasterYSize
            text_out = os.path.join(folder, "classes.asc")
            run_gridbin(folder, path, text_out, lower, width)
        nodata = float(header_in[5])
        expected = classes(values, nodata, lower, width)
        dtype = "<f4" if encoding == "single" else "<f8"
        narrowed = expected.astype(np.float32) if encoding == "single" else expected

        out = os.path.join(folder, "classes." + ("flt" if encoding == "single" else "dbl"))
        run_gridbin(folder, path, out, lower, width, option)
        header = np.fromfile(out, dtype=dtype, count=12).astype(np.float64)
        self.assertEqual(os.path.getsize(out), (12 + ncols * nrows) * np.dtype(dtype).itemsize)
        self.assertTrue(same_bits(header[:6], header_in.astype(dtype).astype(np.float64)))
        stats = np.array(statistics(expected, nodata)).astype(dtype).astype(np.float64)
        self.assertTrue(same_bits(header[6:], stats), f"{header[6:]} != {stats}")

        mine = os.path.join(folder, "mine.vrt")
        own_vrt(mine, out, encoding, ncols, nrows)
        _, _, got = open_raster(mine, "VRT")
        self.assertTrue(same_bits(got, narrowed))

        # gridbin-vrt beside the grid, and in another folder
        run_vrt_helper(folder, out)
        sub = os.path.join(folder, "sub")
        os.makedirs(sub, exist_ok=True)
        run_vrt_helper(folder, out, os.path.join("sub", "elsewhere.vrt"))
        for vrt in [out + ".vrt", os.path.join(sub, "elsewhere.vrt")]:
            dataset, band, helped = open_raster(vrt, "VRT")
            self.assertEqual((dataset.RasterXSize, dataset.RasterYSize), (ncols, nrows))
            self.assertTrue(same_bits(helped, narrowed))
            self.assertEqual(band.GetNoDataValue(), header[5])
            metadata = band.GetMetadata()
            keys = ["cell_count", "min_value", "max_value", "value_sum", "mean_value", "std_dev"]
            self.assertEqual([float(metadata[k]) for k in keys], list(header[6:]))
            geotransform = dataset.GetGeoTransform()
            if text_out and encoding == "double":
                # Placed exactly where GDAL places gridbin's text output of the same grid.
                text_dataset = gdal.OpenEx(text_out, allowed_drivers=["AAIGrid"])
                self.assertEqual(geotransform, text_dataset.GetGeoTransform())
            xll, yll, cellsize = header[2], header[3], header[4]
            self.assertEqual(geotransform, (xll, cellsize, 0.0, yll + nrows * cellsize, 0.0, -cellsize))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--gridbin", required=True)
    parser.add_argument("--gridbin-vrt", required=True)
    parser.add_argument("--examples", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.gridbin = os.path.abspath(ARGS.gridbin)
    ARGS.gridbin_vrt = os.path.abspath(ARGS.gridbin_vrt)
    ARGS.examples = os.path.abspath(ARGS.examples)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
