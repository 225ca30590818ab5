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
4. Header dialects (capitals, any order, no nodata line, dx and dy, centres, odd blanks and line
   ends, and grids GDAL itself writes that way): every one GDAL reads is read by gridbin with the
   same geotransform and nodata and GDAL's values classified; every one GDAL refuses is refused;
   the few where gridbin keeps to its own rules are listed as such.
5. The .prj beside the input is copied beside every output, and GDAL finds the same coordinate
   system in the text output and in the VRT of a binary one.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

from interop_args import parse_interop_args

try:
    import numpy as np
    from osgeo import gdal, osr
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


    def test_rows_that_start_with_a_letter(self):
        """A first cell nan (a NaN nodata, as GDAL writes float grids) or inf: GDAL opens the
        output as Float64 and reads every cell, none taken for a header word."""
        # name, nodata, rows of cells; lower limit 0, class width 10
        table = [("nan_nodata", "nan", ["nan 15 20", "nan nan 35", "-5 nan 7"]),
                 ("nan_nodata_later_rows", "nan", ["15 20 25", "nan 1 2", "nan nan nan"]),
                 ("inf_first", "-9999", ["inf 15 -9999", "-inf 5 inf", "inf inf 0"]),
                 ("minus_signs_only", "nan", ["-inf 15 nan", "-nan 5 inf", "-5 nan 0"])]
        with tempfile.TemporaryDirectory() as folder:
            for name, nodata, rows in table:
                with self.subTest(grid=name):
                    path = os.path.join(folder, name + ".asc")
                    with open(path, "w", newline="") as out:
                        out.write(f"ncols 3\nnrows 3\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n"
                                  f"NODATA_value {nodata}\n" + "\n".join(rows) + "\n")
                    result_path = os.path.join(folder, "classes.asc")
                    run_gridbin(folder, path, result_path, 0.0, 10.0)
                    result, result_band, got = open_raster(result_path, "AAIGrid")
                    self.assertEqual((result.RasterXSize, result.RasterYSize), (3, 3))
                    self.assertEqual(result.GetGeoTransform(), (100.5, 0.5, 0.0, -18.75, 0.0, -0.5))
                    values = np.array([[float(word) for word in row.split()] for row in rows])
                    if nodata == "nan":
                        self.assertTrue(math.isnan(result_band.GetNoDataValue()))
                        expected = np.floor(values / 10.0)
                    else:
                        self.assertEqual(result_band.GetNoDataValue(), float(nodata))
                        expected = classes(values, float(nodata), 0.0, 10.0)
                    np.testing.assert_array_equal(got, expected)
                    with open(result_path, newline="") as written:
                        lines = written.read().split("\n")[6:-1]
                    self.assertEqual([line[:1] == " " for line in lines], [row[:1].isalpha() for row in rows])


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
    """The six header statistics by the documented rule, summed in row order: every class but
    NaN, -inf and the nodata value; with the nodata -9999, none at or below -9998."""
    kept = class_values > -math.inf
    if not math.isnan(nodata):
        kept &= class_values != nodata
    if nodata == -9999:
        kept &= class_values > -9998
    counted = class_values[kept]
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


# ----- 4. header dialects, read by GDAL and by gridbin alike --------------------------------

DIALECT_CELLS = "25 10 -9999\n-5 9.5 -10.5\n"
CORNER = "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\n"
# name, header (the cells follow), outcome:
#   "both"          GDAL and gridbin read it, with the same values, geotransform and nodata
#                   (-9999 in gridbin's output when the header has none)
#   "origin"        both read it; GDAL drops the coordinates of a header that mixes a corner
#                   and a centre (origin 0, 0), gridbin keeps them
#   "refused"       both refuse it
#   "gridbin_only"  six pairs with words GDAL does not know, read by position as ever; a
#                   header of no columns, whose output holds the header lines alone
#   "gdal_only"     GDAL reads what it can of it; gridbin refuses it with the header error
DIALECTS = [
    ("plain", CORNER + "cellsize 0.5\nNODATA_value -9999\n", "both"),
    ("capitals", "NCOLS 3\nNROWS 2\nXLLCORNER 100.5\nYLLCORNER -20.25\nCELLSIZE 0.5\nNODATA_VALUE -9999\n", "both"),
    ("mixed_case", "Ncols 3\nNRows 2\nXllCorner 100.5\nyllCorner -20.25\nCellSize 0.5\nNoData_Value -9999\n", "both"),
    ("keyword_order", "nrows 2\nxllcorner 100.5\nyllcorner -20.25\nncols 3\ncellsize 0.5\nNODATA_value -9999\n", "both"),
    ("dy_first", "dy 0.25\ndx 0.5\nncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\n", "both"),
    ("no_nodata_line", CORNER + "cellsize 0.5\n", "both"),
    ("nodata_line_first_of_none", "ncols 3\nnrows 2\ncellsize 0.5\nxllcorner 100.5\nyllcorner -20.25\n", "both"),
    ("dx_dy_equal", CORNER + "dx 0.5\ndy 0.5\nNODATA_value -9999\n", "both"),
    ("dx_dy_unequal", CORNER + "dx 0.5\ndy 0.25\nNODATA_value -9999\n", "both"),
    ("centres", "ncols 3\nnrows 2\nXLLCENTER 100.75\nYLLCENTER -20\nCELLSIZE 0.5\n", "both"),
    ("centres_dx_dy", "ncols 3\nnrows 2\nxllcenter 100.75\nyllcenter -20.125\ndx 0.5\ndy 0.25\n", "both"),
    ("cellsize_over_dx_dy", CORNER + "cellsize 0.5\ndx 1\ndy 2\nNODATA_value -9999\n", "both"),
    ("one_line", "ncols 3 nrows 2 xllcorner 100.5 yllcorner -20.25 cellsize 0.5 NODATA_value -9999\n", "both"),
    ("tabs_spaces_crlf", "ncols\t3\r\nnrows   2  \r\nxllcorner\t\t100.5\r\nyllcorner -20.25\r\n\r\n"
                         "cellsize 0.5\r\nNODATA_value\t-9999\r\n", "both"),
    ("cr_only", (CORNER + "cellsize 0.5\nNODATA_value -9999\n").replace("\n", "\r"), "both"),
    ("negative_cellsize", CORNER + "cellsize -0.5\nNODATA_value -9999\n", "both"),
    ("exponent_and_plus", "ncols 3\nnrows 2\nxllcorner +1.005e2\nyllcorner -2.025E1\ncellsize 5e-1\n"
                          "NODATA_value -9999.0\n", "both"),
    ("float_nodata", CORNER + "cellsize 0.5\nNODATA_value -3.4028234663852886e+38\n", "both"),
    ("trailing_text", CORNER + "cellsize 0.5\nNODATA_value -9999\n", "both"),
    ("null_cells", CORNER + "cellsize 0.5\n", "both"),
    ("corner_and_centre", "ncols 3\nnrows 2\nxllcorner 100.5\nyllcenter -20\ncellsize 0.5\n", "origin"),
    ("missing_nrows", "ncols 3\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n", "refused"),
    ("missing_cellsize", CORNER + "NODATA_value -9999\n", "refused"),
    ("dx_without_dy", CORNER + "dx 0.5\nNODATA_value -9999\n", "refused"),
    ("ncols_zero", "ncols 0\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\n", "gridbin_only"),
    ("byte_order_mark", "\ufeff" + CORNER + "cellsize 0.5\n", "refused"),
    ("blank_line_first", "\n" + CORNER + "cellsize 0.5\n", "refused"),
    ("comment_line_first", "# by a model\n" + CORNER + "cellsize 0.5\n", "refused"),
    ("keyword_run_on", "ncols=3\nnrows=2\nxllcorner=100.5\nyllcorner=-20.25\ncellsize=0.5\n", "refused"),
    ("nodata_line_first", "NODATA_value -9999\n" + CORNER + "cellsize 0.5\n", "refused"),
    # an unknown word among keywords moved elsewhere: GDAL skips it, gridbin takes the keywords by
    # name and the unknown word (the nodata) in its place
    ("nrows_first_unknown_nodata", "NROWS 2\nNCOLS 3\nXLLCORNER 100.5\nYLLCORNER -20.25\nCELLSIZE 0.5\n"
                                   "NODATA -9999\n", "both"),
    ("y_before_x_unknown_nodata", "ncols 3\nnrows 2\nyllcorner -20.25\nxllcorner 100.5\ncellsize 0.5\n"
                                  "NODATA -9999\n", "both"),
    ("unknown_words_six_pairs", "ncols 3\nnrows 2\nxll 100.5\nyll -20.25\ncs 0.5\nnd -9999\n", "gridbin_only"),
    ("duplicate_keyword", CORNER + "cellsize 0.5\nNODATA_value -9999\nncols 4\n", "gdal_only"),
    ("missing_xllcorner", "ncols 3\nnrows 2\nyllcorner -20.25\ncellsize 0.5\nNODATA_value -9999\n", "gdal_only"),
    ("corner_and_centre_both", CORNER + "xllcenter 100.75\ncellsize 0.5\n", "gdal_only"),
    ("keyword_without_number", "ncols 3\nnrows 2\nxllcorner\nyllcorner -20.25\ncellsize 0.5\n", "gdal_only"),
    ("unknown_word_five_pairs", "ncols 3\nnrows 2\nxll 100.5\nyllcorner -20.25\ncellsize 0.5\n", "gdal_only"),
    ("unknown_word_seven_pairs", CORNER + "cellsize 0.5\nNODATA_value -9999\nbyteorder 1\n", "gdal_only"),
    ("decimal_comma", "ncols 3\nnrows 2\nxllcorner 100,5\nyllcorner -20,25\ncellsize 0,5\n", "gdal_only"),
    ("comment_line_in_header", "ncols 3\nnrows 2\n# by a model\nxllcorner 100.5\nyllcorner -20.25\n"
                               "cellsize 0.5\n", "gdal_only"),
]

ESRI_PRJ = ('PROJCS["ETRS_1989_UTM_Zone_32N",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",'
            'SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],'
            'UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],'
            'PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],'
            'PARAMETER["Central_Meridian",9.0],PARAMETER["Scale_Factor",0.9996],'
            'PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]')


def gdal_reads(path):
    """GDAL's dataset and Float64 cells of a text grid, or None when GDAL refuses it."""
    try:
        dataset, band, values = open_raster(path, "AAIGrid")
    except RuntimeError:
        return None
    return dataset, band, values


def run_gridbin_status(folder, ingrid, outgrid, lower, width, option=None):
    args = [ARGS.gridbin, ingrid, outgrid] + ([option] if option else [])
    done = subprocess.run(args, cwd=folder, input=f"{lower!r}\n{width!r}\n".encode(), capture_output=True, check=False)
    return done.returncode, done.stdout


def header_geotransform(path, nrows):
    """The geotransform gridbin's documented reading gives: centres half a side lower."""
    with open(path, newline="") as grid:
        words = grid.read().split()
    pairs = {words[i].lower(): float(words[i + 1]) for i in range(0, 12, 2) if i + 1 < len(words)}
    dx = pairs.get("cellsize", pairs.get("dx"))
    dy = pairs.get("cellsize", pairs.get("dy"))
    x = pairs["xllcorner"] if "xllcorner" in pairs else pairs["xllcenter"] - dx / 2
    y = pairs["yllcorner"] if "yllcorner" in pairs else pairs["yllcenter"] - dy / 2
    return (x, dx, 0.0, y + nrows * dy, 0.0, -dy)


class HeaderDialectsInGdal(unittest.TestCase):
    LIMITS = [(0.0, 10.0), (-12.5, 0.1)]

    def test_dialect_table(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, header, outcome in DIALECTS:
                with self.subTest(dialect=name):
                    path = os.path.join(folder, name + ".asc")
                    tail = "PROJECTION UTM\nNOTES made by a model\n" if name == "trailing_text" else ""
                    line_end = "\r" if name == "cr_only" else "\n"
                    cells = "null 10 -9999\n-5 null -10.5\n" if name == "null_cells" else DIALECT_CELLS
                    with open(path, "w", newline="", encoding="utf-8") as out:
                        out.write(header + cells.replace("\n", line_end) + tail)
                    self.check_one(folder, path, outcome)

    def test_grids_that_gdal_writes(self):
        """GDAL's own output: dx and dy for cells that are not square, no nodata line for a band
        without one; and the same grids with capital keywords, the ncols line last, CRLF."""
        rng = np.random.default_rng(5)
        cells = rng.normal(100.0, 50.0, size=(9, 7))
        cells[2, 3] = -9999.0
        # name, geotransform, nodata
        sources = [("not_square", (300000.5, 30.0, 0.0, 5600000.0, 0.0, -20.0), -9999.0),
                   ("no_nodata", (7.25, 0.125, 0.0, 50.5, 0.0, -0.125), None),
                   ("not_square_no_nodata", (-180.0, 1.0 / 3.0, 0.0, 90.0, 0.0, -0.25), None)]
        variants = [("as_written", lambda lines: lines), ("capitals", lambda lines: [l.upper() for l in lines]),
                    ("nrows_first", lambda lines: lines[1:] + lines[:1])]
        with tempfile.TemporaryDirectory() as folder:
            for name, geotransform, nodata in sources:
                tif = os.path.join(folder, name + ".tif")
                dataset = gdal.GetDriverByName("GTiff").Create(tif, 7, 9, 1, gdal.GDT_Float64)
                dataset.SetGeoTransform(geotransform)
                if nodata is not None:
                    dataset.GetRasterBand(1).SetNoDataValue(nodata)
                dataset.GetRasterBand(1).WriteArray(cells)
                dataset = None
                written = os.path.join(folder, name + "_gdal.asc")
                subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", tif, written], check=True,
                               capture_output=True)
                with open(written, newline="") as grid:
                    lines = grid.read().split("\n")
                header_lines = [l for l in lines if l[:1].isalpha()]
                self.assertEqual("dx" in written_words(header_lines), name.startswith("not_square"))
                self.assertEqual("nodata_value" in written_words(header_lines), nodata is not None)
                body = lines[len(header_lines):]
                for variant, change in variants:
                    for line_end in ["\n", "\r\n"]:
                        with self.subTest(source=name, variant=variant, crlf=line_end == "\r\n"):
                            path = os.path.join(folder, f"{name}_{variant}.asc")
                            with open(path, "w", newline="") as out:
                                out.write(line_end.join(change(header_lines) + body))
                            self.check_one(folder, path, "both")

    def check_one(self, folder, path, outcome):
        gdal_side = gdal_reads(path)
        self.assertEqual(gdal_side is not None, outcome in ("both", "origin", "gdal_only"), "GDAL reads it")
        out = os.path.join(folder, "classes.asc")
        status, stdout = run_gridbin_status(folder, path, out, 0.0, 10.0)
        if outcome in ("refused", "gdal_only"):
            self.assertIn(status, (1, 98), stdout)
            if status == 1:
                self.assertEqual(stdout, f"error reading fiel header from {path}\n".encode())
            return
        self.assertEqual(status, 0, stdout)
        if outcome == "gridbin_only":
            # by position: the header of the plain row
            result = gdal_reads(out)
            if result is not None:
                self.assertEqual(result[0].GetGeoTransform(), (100.5, 0.5, 0.0, -19.25, 0.0, -0.5))
            return
        result, result_band, _ = open_raster(out, "AAIGrid")
        source, source_band, values = gdal_side
        self.assertEqual((result.RasterXSize, result.RasterYSize), (source.RasterXSize, source.RasterYSize))
        if outcome == "origin":
            self.assertEqual(source.GetGeoTransform()[0], 0.0)
            self.assertEqual(result.GetGeoTransform(), header_geotransform(path, source.RasterYSize))
        else:
            self.assertEqual(result.GetGeoTransform(), source.GetGeoTransform())
        nodata = source_band.GetNoDataValue()
        nodata = -9999.0 if nodata is None else nodata
        self.assertEqual(result_band.GetNoDataValue(), nodata)
        for lower, width in self.LIMITS:
            if (lower, width) != (0.0, 10.0):
                status, stdout = run_gridbin_status(folder, path, out, lower, width)
                self.assertEqual(status, 0, stdout)
            _, _, got = open_raster(out, "AAIGrid")
            self.assertTrue(same_bits(got, classes(values, nodata, lower, width)), f"{lower} {width}")
        # A binary output where its header can hold the cells; gridbin-vrt opens it in GDAL.
        square = source.GetGeoTransform()[1] == -source.GetGeoTransform()[5]
        binary = os.path.join(folder, "classes.dbl")
        status, stdout = run_gridbin_status(folder, path, binary, 0.0, 10.0, "-f:d")
        if not square:
            self.assertEqual(status, 7)
            self.assertTrue(stdout.startswith(f"the double grid {binary} cannot hold cells of dx ".encode()), stdout)
            self.assertEqual(os.path.getsize(binary), 0)
            return
        self.assertEqual(status, 0, stdout)
        run_vrt_helper(folder, binary)
        vrt, vrt_band, helped = open_raster(binary + ".vrt", "VRT")
        self.assertEqual(vrt.GetGeoTransform(), result.GetGeoTransform())
        self.assertEqual(vrt_band.GetNoDataValue(), nodata)
        self.assertTrue(same_bits(helped, classes(values, nodata, 0.0, 10.0)))


def written_words(lines):
    return [l.split()[0].lower() for l in lines if l.split()]


# ----- 5. the coordinate system travels ------------------------------------------------------

class ProjectionInGdal(unittest.TestCase):
    def test_prj_beside_every_output_and_in_the_vrt(self):
        with tempfile.TemporaryDirectory() as folder:
            grid = os.path.join(folder, "dem.asc")
            text_grid(grid, (37, 23, 3456789.5, 5432100.25, 0.1, -9999.0),
                      np.random.default_rng(1).normal(250.0, 90.0, size=(23, 37)))
            with open(os.path.join(folder, "dem.prj"), "w", newline="") as prj:
                prj.write(ESRI_PRJ + "\r\n")
            expected = gdal.OpenEx(grid, allowed_drivers=["AAIGrid"]).GetSpatialRef()
            self.assertEqual(expected.GetName(), "ETRS89 / UTM zone 32N")
            for option, out_name in [(None, "classes.asc"), ("-f:s", "classes.flt"), ("-f:d", "classes.dbl"),
                                     ("-f:d", "dem.dbl")]:
                with self.subTest(output=out_name):
                    out = os.path.join(folder, out_name)
                    run_gridbin(folder, grid, out, 0.0, 10.0, option)
                    stem = os.path.splitext(out)[0]
                    with open(stem + ".prj", newline="") as copied:
                        self.assertEqual(copied.read(), ESRI_PRJ + "\r\n")
                    if option is None:
                        srs = gdal.OpenEx(out, allowed_drivers=["AAIGrid"]).GetSpatialRef()
                    else:
                        run_vrt_helper(folder, out)
                        srs = gdal.OpenEx(out + ".vrt", allowed_drivers=["VRT"]).GetSpatialRef()
                    self.assertIsNotNone(srs)
                    self.assertTrue(srs.IsSame(expected), srs.ExportToWkt())
                    self.assertEqual(srs.GetDataAxisToSRSAxisMapping(), expected.GetDataAxisToSRSAxisMapping())

    def test_vrt_is_xml_gdal_opens_with_the_same_srs(self):
        """Odd grid names and .prj texts: every VRT written is well-formed XML that GDAL opens with
        the grid's cells and the .prj's coordinate system; what XML cannot carry is refused."""
        wkt_utf8 = ESRI_PRJ.replace("ETRS_1989_UTM_Zone_32N", "R\u00e9seau_UTM_32N")
        bom = "\ufeff"
        written = [(" lead.dbl", ESRI_PRJ), ("trail.dbl ", ESRI_PRJ), ("h\u00f6he & <co>.dbl", ESRI_PRJ),
                   ("plain.dbl", bom + ESRI_PRJ), ("plain.dbl", "\t" + ESRI_PRJ.replace(",", ",\r\n") + "\r\n"),
                   ("plain.dbl", wkt_utf8)]
        refused = [("plain.dbl", (ESRI_PRJ + "\n").encode("utf-16"), 98),
                   ("plain.dbl", b"\x01" + ESRI_PRJ.encode(), 98),
                   ("plain.dbl", ESRI_PRJ.replace("ETRS", "\u00c9TRS").encode("latin-1"), 98),
                   ("a\x01b.dbl", ESRI_PRJ.encode(), 4), ("a\tb.dbl", ESRI_PRJ.encode(), 4)]
        cases = [(name, prj.encode("utf-8"), 0) for name, prj in written] + refused
        for name, prj, status in cases:
            with self.subTest(name=name, prj=prj[:12]), tempfile.TemporaryDirectory() as folder:
                source = os.path.join(folder, "dem.asc")
                text_grid(source, (3, 2, 500000.0, 5400000.0, 30.0, -9999.0),
                          np.array([[5.0, 15.0, -9999.0], [25.0, 35.0, 45.0]]))
                run_gridbin(folder, "dem.asc", name, 0.0, 10.0, "-f:d")
                with open(os.path.join(folder, os.path.splitext(name)[0] + ".prj"), "wb") as f:
                    f.write(prj)
                done = subprocess.run([ARGS.gridbin_vrt, name], cwd=folder, capture_output=True, check=False)
                self.assertEqual(done.returncode, status, done.stdout)
                vrt = os.path.join(folder, name + ".vrt")
                if status != 0:
                    self.assertFalse(os.path.exists(vrt))
                    continue
                ElementTree.parse(vrt)  # well-formed XML 1.0, or it raises
                dataset = gdal.OpenEx(vrt, allowed_drivers=["VRT"])
                cells = dataset.GetRasterBand(1).ReadAsArray()
                np.testing.assert_array_equal(cells, [[0.0, 1.0, -9999.0], [2.0, 3.0, 4.0]])
                expected = osr.SpatialReference()
                expected.ImportFromWkt(prj.decode("utf-8").lstrip(bom))
                srs = dataset.GetSpatialRef()
                self.assertIsNotNone(srs)
                self.assertTrue(srs.IsSame(expected), srs.ExportToWkt())


def main():
    global ARGS
    ARGS, rest = parse_interop_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
