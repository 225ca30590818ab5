"""GDAL rasters into gridbin and GeoTIFFs out of it, checked with GDAL itself.

    /usr/bin/python3 geotiff_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR [TABLE]

1. GdalRastersEverywhere: rasters that GDAL writes here from the bundled grid (striped, tiled,
   LZW and DEFLATE, Int16, UInt8, Float32 and Float64, NaN nodata, no nodata, BigTIFF, with
   overviews, Esri .flt/.hdr pairs, one of them with cells that look like a binary grid's header)
   are classified into a GeoTIFF, a text grid and a raw double grid, and read back by GDAL (the
   raw one through gridbin-vrt's VRT): the cells are floor((v - lower) / width) of GDAL's own
   reading, with the same geotransform, coordinate system (IsSame) and nodata; the GeoTIFF's
   statistics are those GDAL computes, the .prj beside a text output is the one GDAL writes.
2. RastersRefused: three bands, rotated, south-up, ground control points or RPCs only: the documented
   status and message, and no output file.
3. ProjectionIntoGeoTiff: a .prj beside a text grid becomes the GeoTIFF's coordinate system; the
   GeoTIFF takes the size, geotransform and nodata of the text grid as GDAL reads it.
4. CellsThatAreNotSquare: cells whose sides differ within a relative 1e-7 are square, others give
   dx and dy in text and are refused by a raw grid.
5. GeoTiffTypesAndOptions: -ot and -co reach the GeoTIFF; a class value or nodata value that the
   cell type cannot hold exactly ends the run with status 7; options that do not fit are refused
   before any file exists; NAME:VALUE is read as GDAL reads it.
6. RasterSources: VRT sources that are pipes, devices, standard input or URLs (a server of the
   test's own on a loopback port) and a pipe beside a raster: status 8 before GDAL opens them, no
   request reaching the server; with --allow-network-sources the URL is read; regular files
   elsewhere are read without it.
7. CoordinateSystemsKept: Equal Earth and systems WKT1 cannot spell reach the GeoTIFF as
   gdal_translate keeps them; the .prj beside a text output is the one GDAL writes.
8. OutputNodataChosen: --nodata sets the nodata GDAL reads back from a GeoTIFF, a text and a
   double output, with the statistics by gridbin's rule for it and the warning for classes equal
   to it; a value the GeoTIFF's cell type cannot hold is refused (the input's too, naming
   --nodata), one it can replaces a NaN.
9. GeoTiffNamesAndLabels: .gtif and .gtiff names are GeoTIFFs too; AREA_OR_POINT, the band's
   description and unit reach the GeoTIFF from a GDAL raster, none from a text grid.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing, or the gridbin under
test is built without GDAL.
"""

import functools
import http.server
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from interop_args import exit_unless_gdal_built_in, parse_interop_args

try:
    import numpy as np
    from osgeo import gdal, osr
except ImportError as missing:
    print(f"SKIPPED: GeoTIFF tests need Debian's python3-gdal and python3-numpy ({missing})")
    sys.exit(77)

from rasters import UTM, WGS84, write_raster  # noqa: E402

gdal.UseExceptions()
os.environ["GDAL_PAM_ENABLED"] = "NO"
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

ARGS = None  # set in main()



def run(folder, *args, answers="100\n50\n"):
    return subprocess.run([ARGS.gridbin, *args], cwd=folder, input=answers.encode(), capture_output=True,
                          check=False)


def run_clean(folder, *args, answers="100\n50\n"):
    done = run(folder, *args, answers=answers)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"gridbin {args} ended with {done.returncode}: {done.stdout!r} {done.stderr!r}")
    return done


def classes(values, nodata, lower, width):
    with np.errstate(all="ignore"):
        result = np.floor((values - lower) / width)
    return np.where(values == nodata, nodata, result)


def same_cells(a, b):
    """Equal cell for cell, NaN equal to NaN and -0 apart from 0."""
    return (a.shape == b.shape and np.array_equal(a, b, equal_nan=True) and
            np.array_equal(np.signbit(a), np.signbit(b)))


def same_crs(a, b):
    """The same coordinate system, its x and y the same axes: a WKT of longitude first (the Esri
    form) and one of latitude first (EPSG's) with GDAL's mapping of the data axes are the same."""
    if a is None or b is None:
        return a is None and b is None
    if not a.IsSame(b, ["IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES"]):
        return False
    axes = [[x.GetAxisOrientation(None, m - 1) for m in x.GetDataAxisToSRSAxisMapping()] for x in (a, b)]
    return axes[0] == axes[1]


def same_number(a, b):
    return (a is None and b is None) or (a is not None and b is not None and
                                         (a == b or (math.isnan(a) and math.isnan(b))))


def elevation():
    dataset = gdal.Open(os.path.join(ARGS.examples, "elev_lux.asc"))
    return dataset.GetRasterBand(1).ReadAsArray().astype(np.float64), dataset.GetGeoTransform()


def input_table(folder):
    """(name, file): the rasters GDAL writes from the bundled grid, one per row."""
    elev, gt = elevation()
    nodata_cells = elev == -32768.0
    nan_cells = elev.copy()
    nan_cells[nodata_cells] = np.nan
    no_nodata = elev.copy()
    no_nodata[nodata_cells] = 0.0
    small = np.where(nodata_cells, 255, np.clip((elev - 100.0) / 2.0, 0, 254)).astype(np.uint8)
    # Signed bytes as GDAL 3.6 stores them (a Byte band with PIXELTYPE=SIGNEDBYTE): -128 is nodata,
    # the heights below 300 m negative.
    signed = np.where(nodata_cells, 128, np.clip(elev - 300.0, -127, 127).astype(np.int16) & 0xFF).astype(np.uint8)
    utm_gt = (280000.0, 1000.0, 0.0, 5560000.0, 0.0, -1000.0)
    # The sixth cell is the nodata value -9999: bytes 20-23 of the .flt then hold it where a
    # single grid's header holds its nodata, and the byte tests alone would take it for one.
    header_like = np.where(nodata_cells, -9999.0, elev)
    header_like[0, 5] = -9999.0
    # name, cells, geotransform, nodata, GDAL type, driver, creation options, SRS, overviews
    rows = [
        ("striped_float32", elev, gt, -32768.0, gdal.GDT_Float32, "GTiff", [], WGS84, None),
        ("tiled_float64", elev, gt, -32768.0, gdal.GDT_Float64, "GTiff",
         ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"], WGS84, None),
        ("lzw_int16", elev, gt, -32768.0, gdal.GDT_Int16, "GTiff", ["COMPRESS=LZW"], WGS84, None),
        ("deflate_uint8", small, gt, 255.0, gdal.GDT_Byte, "GTiff", ["COMPRESS=DEFLATE", "PREDICTOR=2"], WGS84,
         None),
        ("signed_byte", signed, gt, -128.0, gdal.GDT_Byte, "GTiff", ["PIXELTYPE=SIGNEDBYTE"], WGS84, None),
        ("deflate_tiled_float32", elev, gt, -32768.0, gdal.GDT_Float32, "GTiff",
         ["COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"], WGS84, None),
        ("nan_nodata_float32", nan_cells, gt, float("nan"), gdal.GDT_Float32, "GTiff", [], WGS84, None),
        ("no_nodata_float64", no_nodata, gt, None, gdal.GDT_Float64, "GTiff", [], WGS84, None),
        ("bigtiff_float64", elev, gt, -32768.0, gdal.GDT_Float64, "GTiff", ["BIGTIFF=YES"], WGS84, None),
        ("overviews_float32", elev, gt, -32768.0, gdal.GDT_Float32, "GTiff", [], WGS84, [2, 4]),
        ("utm_int16", elev, utm_gt, -32768.0, gdal.GDT_Int16, "GTiff", [], UTM, None),
        ("ehdr_float32", elev, gt, -32768.0, gdal.GDT_Float32, "EHdr", [], WGS84, None),
        ("ehdr_single_header_cells", header_like, utm_gt, -9999.0, gdal.GDT_Float32, "EHdr", [], UTM, None),
        # A nodata of 0.1, which no 32-bit cell holds: the cells of its narrowed value are nodata.
        ("ehdr_float32_nodata_tenth", np.where(nodata_cells, 0.1, elev), gt, 0.1, gdal.GDT_Float32, "EHdr", [],
         WGS84, None),
    ]
    table = []
    for name, cells, geotransform, nodata, data_type, driver, options, srs, overviews in rows:
        path = os.path.join(folder, name + (".tif" if driver == "GTiff" else ".flt"))
        write_raster(path, cells, geotransform, nodata, data_type, driver, options, srs, overviews)
        table.append((name, path))
    return table


def counted_by_gridbin(values, nodata):
    """Where gridbin's statistics count a class: not NaN, -inf or `nodata`; with the nodata
    -9999, above -9998."""
    counted = values > -math.inf
    if not math.isnan(nodata):
        counted &= values != nodata
    if nodata == -9999:
        counted &= values > -9998
    return counted


def gdal_reading(path):
    dataset = gdal.Open(path)
    band = dataset.GetRasterBand(1)
    return dataset, band, band.ReadAsArray().astype(np.float64)


def esri_prj(folder, source):
    """The .prj that GDAL writes beside an Esri ASCII copy of `source`."""
    copy = os.path.join(folder, "gdal_copy.asc")
    gdal.Translate(copy, source, format="AAIGrid")
    with open(os.path.join(folder, "gdal_copy.prj"), newline="") as prj:
        return prj.read()


class GdalRastersEverywhere(unittest.TestCase):
    def test_every_raster_into_every_output(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, path in input_table(folder):
                source, source_band, values = gdal_reading(path)
                source_nodata = source_band.GetNoDataValue()
                nodata = -9999.0 if source_nodata is None else source_nodata
                if source_band.DataType == gdal.GDT_Float32 and math.isfinite(nodata):
                    # GDAL takes the cells of the nodata value narrowed to 32 bits as nodata, and
                    # gridbin gives them the nodata value itself.
                    values = np.where(values == float(np.float32(nodata)), nodata, values)
                for lower, width in [(100.0, 50.0), (0.5, -7.25)]:
                    expected = classes(values, nodata, lower, width)
                    answers = f"{lower!r}\n{width!r}\n"
                    with self.subTest(raster=name, output="GeoTIFF", lower=lower, width=width):
                        self.check_geotiff(folder, path, source, expected, nodata, answers)
                    with self.subTest(raster=name, output="text", lower=lower, width=width):
                        self.check_text(folder, path, source, expected, nodata, answers)
                    with self.subTest(raster=name, output="double", lower=lower, width=width):
                        self.check_double(folder, path, source, expected, nodata, answers)

    def check_geotiff(self, folder, path, source, expected, nodata, answers):
        out = os.path.join(folder, "classes.TIF")
        if os.path.exists(os.path.join(folder, "classes.prj")):
            os.remove(os.path.join(folder, "classes.prj"))
        done = run_clean(folder, path, out, answers=answers)
        self.assertEqual(done.stdout.count(b"."), source.RasterYSize)
        result, band, got = gdal_reading(out)
        self.assertEqual(result.GetDriver().ShortName, "GTiff")
        self.assertEqual(band.DataType, gdal.GDT_Float64)
        self.assertEqual((result.RasterXSize, result.RasterYSize, result.RasterCount),
                         (source.RasterXSize, source.RasterYSize, 1))
        self.assertEqual(result.GetGeoTransform(), source.GetGeoTransform())
        self.assertTrue(same_crs(result.GetSpatialRef(), source.GetSpatialRef()))
        self.assertTrue(same_number(band.GetNoDataValue(), nodata))
        self.assertTrue(same_cells(got, expected))
        self.assertFalse(os.path.exists(os.path.join(folder, "classes.prj")))
        # The statistics as GDAL computes them, on a copy that has none yet.
        metadata = band.GetMetadata()
        copy = os.path.join(folder, "copy.tif")
        gdal.Translate(copy, out, options="-q")
        copied = gdal.Open(copy)
        copied.GetRasterBand(1).SetMetadata({})
        minimum, maximum, mean, std_dev = copied.GetRasterBand(1).ComputeStatistics(False)
        computed = copied.GetRasterBand(1).GetMetadata()
        copied = None
        self.assertEqual(float(metadata["STATISTICS_MINIMUM"]), minimum)
        self.assertEqual(float(metadata["STATISTICS_MAXIMUM"]), maximum)
        self.assertAlmostEqual(float(metadata["STATISTICS_MEAN"]), mean, delta=1e-12 * max(1.0, abs(mean)))
        self.assertAlmostEqual(float(metadata["STATISTICS_STDDEV"]), std_dev, delta=1e-12 * max(1.0, std_dev))
        self.assertEqual(metadata["STATISTICS_VALID_PERCENT"], computed["STATISTICS_VALID_PERCENT"])
        # gridbin's own six, by its rule: every class but NaN, -inf and the nodata value (with
        # the nodata -9999, none at or below -9998), the sample deviation of more than two,
        # -9999 for what it does not have.
        counted = got[counted_by_gridbin(got, nodata)]
        self.assertEqual(float(metadata["cell_count"]), counted.size)
        self.assertEqual(float(metadata["value_sum"]), counted.sum())
        self.assertEqual(float(metadata["min_value"]), counted.min() if counted.size else 0.0)
        self.assertEqual(float(metadata["max_value"]), counted.max() if counted.size else 0.0)
        self.assertEqual(float(metadata["mean_value"]), counted.sum() / counted.size if counted.size else -9999.0)
        self.assertAlmostEqual(float(metadata["std_dev"]), counted.std(ddof=1) if counted.size > 2 else -9999.0,
                               delta=1e-9)

    def check_text(self, folder, path, source, expected, nodata, answers):
        out = os.path.join(folder, "classes.asc")
        run_clean(folder, path, out, answers=answers)
        if math.isnan(nodata):
            # GDAL's Esri ASCII reader cannot read a nodata of nan (its writer writes it so, as
            # gridbin does); numpy can.
            with open(out) as text:
                self.assertEqual(text.read().split("\n")[5], "nodata_value\tnan")
            self.assertTrue(same_cells(np.loadtxt(out, skiprows=6, ndmin=2), expected))
            return
        result = gdal.OpenEx(out, allowed_drivers=["AAIGrid"], open_options=["DATATYPE=Float64"])
        band = result.GetRasterBand(1)
        gt = source.GetGeoTransform()
        rows = source.RasterYSize
        # GDAL's Esri ASCII writer keeps the lower-left corner; its reader adds the rows back.
        self.assertEqual(result.GetGeoTransform(),
                         (gt[0], gt[1], 0.0, (gt[3] + rows * gt[5]) + rows * gt[1], 0.0, -gt[1]))
        self.assertTrue(same_number(band.GetNoDataValue(), nodata))
        self.assertTrue(same_cells(band.ReadAsArray().astype(np.float64), expected))
        with open(os.path.join(folder, "classes.prj"), newline="") as prj:
            self.assertEqual(prj.read(), esri_prj(folder, path))
        self.assertTrue(same_crs(result.GetSpatialRef(), source.GetSpatialRef()))

    def check_double(self, folder, path, source, expected, nodata, answers):
        out = os.path.join(folder, "classes.dbl")
        run_clean(folder, path, out, "-f:d", answers=answers)
        done = subprocess.run([ARGS.gridbin_vrt, out], cwd=folder, capture_output=True, check=False)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        result, band, got = gdal_reading(out + ".vrt")
        gt = source.GetGeoTransform()
        rows = source.RasterYSize
        self.assertEqual(result.GetGeoTransform(),
                         (gt[0], gt[1], 0.0, (gt[3] + rows * gt[5]) + rows * gt[1], 0.0, -gt[1]))
        self.assertTrue(same_number(band.GetNoDataValue(), nodata))
        self.assertTrue(same_cells(got, expected))
        self.assertTrue(same_crs(result.GetSpatialRef(), source.GetSpatialRef()))


class RastersRefused(unittest.TestCase):
    def test_refused_before_any_output(self):
        elev, gt = elevation()
        with tempfile.TemporaryDirectory() as folder:
            three = os.path.join(folder, "three_bands.tif")
            dataset = gdal.GetDriverByName("GTiff").Create(three, 95, 90, 3, gdal.GDT_Float32)
            dataset.SetGeoTransform(gt)
            dataset = None
            rotated = os.path.join(folder, "rotated.tif")
            write_raster(rotated, elev, (gt[0], gt[1], 0.001, gt[3], 0.0, gt[5]), -32768.0, gdal.GDT_Float32)
            south_up = os.path.join(folder, "south_up.tif")
            write_raster(south_up, elev[::-1], (gt[0], gt[1], 0.0, gt[3] + 90 * gt[5], 0.0, -gt[5]), -32768.0,
                         gdal.GDT_Float32)
            gcps = os.path.join(folder, "gcps.tif")
            write_raster(gcps, elev, None, -32768.0, gdal.GDT_Float32, srs=None)
            dataset = gdal.Open(gcps, gdal.GA_Update)
            dataset.SetGCPs([gdal.GCP(5.74, 50.19, 0, 0, 0), gdal.GCP(6.53, 50.19, 0, 95, 0),
                             gdal.GCP(5.74, 49.44, 0, 0, 90)], WGS84.ExportToWkt())
            dataset = None
            self.assertEqual(gdal.Open(gcps).GetGCPCount(), 3)
            self.assertIsNone(gdal.Open(gcps).GetGeoTransform(can_return_null=True))
            rpcs = os.path.join(folder, "rpcs.tif")
            write_raster(rpcs, elev, None, -32768.0, gdal.GDT_Float32, srs=None)
            dataset = gdal.Open(rpcs, gdal.GA_Update)
            coefficients = " ".join(["1"] + ["0"] * 19)
            dataset.SetMetadata({"LINE_OFF": "45", "SAMP_OFF": "47", "LAT_OFF": "49.8", "LONG_OFF": "6.1",
                                 "HEIGHT_OFF": "300", "LINE_SCALE": "45", "SAMP_SCALE": "47", "LAT_SCALE": "0.4",
                                 "LONG_SCALE": "0.4", "HEIGHT_SCALE": "300", "LINE_NUM_COEFF": coefficients,
                                 "LINE_DEN_COEFF": coefficients, "SAMP_NUM_COEFF": coefficients,
                                 "SAMP_DEN_COEFF": coefficients}, "RPC")
            dataset = None
            self.assertTrue(gdal.Open(rpcs).GetMetadata("RPC"))
            self.assertEqual(gdal.Open(rpcs).GetGCPCount(), 0)
            self.assertIsNone(gdal.Open(rpcs).GetGeoTransform(can_return_null=True))
            # Stored values that stand for others (height = 0.5 x cell + 100): gdal_calc and GDAL's
            # statistics see the stored ones, a user means the others.
            scaled = os.path.join(folder, "scaled.tif")
            write_raster(scaled, np.where(elev == -32768.0, -32768.0, (elev - 100.0) * 2.0), gt, -32768.0,
                         gdal.GDT_Int16)
            dataset = gdal.Open(scaled, gdal.GA_Update)
            dataset.GetRasterBand(1).SetScale(0.5)
            dataset.GetRasterBand(1).SetOffset(100.0)
            dataset = None
            offset_only = os.path.join(folder, "offset_only.tif")
            write_raster(offset_only, elev, gt, -32768.0, gdal.GDT_Int16)
            dataset = gdal.Open(offset_only, gdal.GA_Update)
            dataset.GetRasterBand(1).SetOffset(-1.0)
            dataset = None
            # A netCDF file of two variables: two subdatasets, no band of its own.
            two = os.path.join(folder, "two.nc")
            dataset = gdal.GetDriverByName("netCDF").CreateMultiDimensional(two)
            group = dataset.GetRootGroup()
            dimensions = [group.CreateDimension("y", None, None, 4), group.CreateDimension("x", None, None, 5)]
            for variable in ["rain", "snow"]:
                array = group.CreateMDArray(variable, dimensions, gdal.ExtendedDataType.Create(gdal.GDT_Float32))
                array.Write(np.ones((4, 5), np.float32))
            dataset = group = array = None
            self.assertEqual(gdal.Open(two).RasterCount, 0)
            # input, status, message
            table = [
                (three, 8, f"{three} has 3 bands; gridbin classifies one: take it out first, for example with "
                           f"gdal_translate -b 1 {three} band1.tif\n"),
                (rotated, 8, f"{rotated} is not north-up (its geotransform is rotated, or its rows run from south "
                             f"to north); warp it first, for example with gdalwarp {rotated} north_up.tif\n"),
                (south_up, 8, f"{south_up} is not north-up (its geotransform is rotated, or its rows run from south "
                              f"to north); warp it first, for example with gdalwarp {south_up} north_up.tif\n"),
                (gcps, 8, f"{gcps} is georeferenced by ground control points or RPCs alone; warp it first, for "
                          f"example with gdalwarp {gcps} north_up.tif\n"),
                (rpcs, 8, f"{rpcs} is georeferenced by ground control points or RPCs alone; warp it first, for "
                          f"example with gdalwarp {rpcs} north_up.tif\n"),
                (scaled, 8, f"{scaled} has a scale or offset on its band: its cells are stored values, not the "
                            f"values they stand for; unscale it first, for example with gdal_translate -unscale "
                            f"-ot Float64 {scaled} unscaled.tif\n"),
                (offset_only, 8, f"{offset_only} has a scale or offset on its band: its cells are stored values, not "
                                 f"the values they stand for; unscale it first, for example with gdal_translate "
                                 f"-unscale -ot Float64 {offset_only} unscaled.tif\n"),
            ]
            for path, status, message in table:
                for out_name in ["classes.tif", "classes.asc"]:
                    with self.subTest(raster=os.path.basename(path), output=out_name):
                        done = run(folder, path, out_name)
                        self.assertEqual((done.returncode, done.stdout, done.stderr),
                                         (status, message.encode(), b""))
                        self.assertFalse(os.path.exists(os.path.join(folder, out_name)))
            # The first subdataset as GDAL names it (its netCDF or its HDF5 driver may open the file),
            # a name gdal_translate takes.
            for out_name in ["classes.tif", "classes.asc"]:
                with self.subTest(raster="two.nc", output=out_name):
                    done = run(folder, two, out_name)
                    message = done.stdout.decode()
                    head = f"{two} holds 2 subdatasets and no band of its own; take one out first, for example with "
                    self.assertEqual((done.returncode, message[:len(head)], message[-len(" subdataset1.tif\n"):],
                                      done.stderr), (8, head, " subdataset1.tif\n", b""))
                    first = message[len(head):-len(" subdataset1.tif\n")].removeprefix("gdal_translate ")
                    self.assertIn(first, [f'NETCDF:"{two}":rain', f'HDF5:"{two}"://rain'])
                    self.assertEqual(gdal.Open(first).RasterXSize, 5)
                    self.assertFalse(os.path.exists(os.path.join(folder, out_name)))
            # What is not a raster at all keeps its message.
            notes = os.path.join(folder, "notes.tif")
            with open(notes, "w") as text:
                text.write("no grid\n")
            done = run(folder, notes, "classes.tif")
            self.assertEqual((done.returncode, done.stdout),
                             (98, f"could not recognise file format (ascii, single or double) for {notes}\n".encode()))


class ProjectionIntoGeoTiff(unittest.TestCase):
    def test_prj_beside_text_input_becomes_the_crs(self):
        elev, gt = elevation()
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.asc")
            shutil.copy(os.path.join(ARGS.examples, "elev_lux.asc"), dem)
            for srs in [UTM, WGS84]:
                with self.subTest(crs=srs.GetName()):
                    with open(os.path.join(folder, "dem.prj"), "w") as prj:
                        prj.write(srs.ExportToWkt(["FORMAT=WKT1_ESRI"]))
                    run_clean(folder, "dem.asc", "dem_classes.tiff")
                    source, source_band, values = gdal_reading(dem)
                    result, band, got = gdal_reading(os.path.join(folder, "dem_classes.tiff"))
                    self.assertTrue(same_crs(result.GetSpatialRef(), srs))
                    self.assertTrue(same_crs(result.GetSpatialRef(), source.GetSpatialRef()))
                    self.assertEqual(result.GetGeoTransform(), source.GetGeoTransform())
                    self.assertEqual(band.GetNoDataValue(), -32768.0)
                    self.assertTrue(same_cells(got, classes(values, -32768.0, 100.0, 50.0)))
                    self.assertFalse(os.path.exists(os.path.join(folder, "dem_classes.prj")))
            # Without a .prj the GeoTIFF has no coordinate system; -f:t writes text whatever the name.
            os.remove(os.path.join(folder, "dem.prj"))
            run_clean(folder, "dem.asc", "plain.tif")
            self.assertIsNone(gdal.Open(os.path.join(folder, "plain.tif")).GetSpatialRef())
            run_clean(folder, "dem.asc", "text.tif", "-f:t")
            with open(os.path.join(folder, "text.tif")) as text:
                self.assertEqual(text.readline(), "ncols\t95\n")


class CellsThatAreNotSquare(unittest.TestCase):
    def test_sides_within_and_beyond_the_tolerance(self):
        elev, gt = elevation()
        with tempfile.TemporaryDirectory() as folder:
            nearly = os.path.join(folder, "nearly.tif")
            dy = gt[1] * (1 + 5e-8)
            write_raster(nearly, elev, (gt[0], gt[1], 0.0, gt[3], 0.0, -dy), -32768.0, gdal.GDT_Float32)
            run_clean(folder, nearly, "nearly.asc")
            with open(os.path.join(folder, "nearly.asc")) as text:
                header = [text.readline().split() for _ in range(6)]
            self.assertEqual(header[4], ["cellsize", repr(gt[1])])
            self.assertEqual(float(header[3][1]), gt[3] + 90 * -dy)
            wide = os.path.join(folder, "wide.tif")
            write_raster(wide, elev, (gt[0], 0.01, 0.0, gt[3], 0.0, -0.005), -32768.0, gdal.GDT_Float32)
            run_clean(folder, wide, "wide.asc")
            result = gdal.OpenEx(os.path.join(folder, "wide.asc"), allowed_drivers=["AAIGrid"])
            self.assertEqual(result.GetGeoTransform(), (gt[0], 0.01, 0.0, (gt[3] + 90 * -0.005) + 90 * 0.005,
                                                        0.0, -0.005))
            run_clean(folder, wide, "wide_classes.tif")
            self.assertEqual(gdal.Open(os.path.join(folder, "wide_classes.tif")).GetGeoTransform(),
                             (gt[0], 0.01, 0.0, gt[3], 0.0, -0.005))
            done = run(folder, wide, "wide.dbl", "-f:d")
            self.assertEqual((done.returncode, done.stdout),
                             (7, b"the double grid wide.dbl cannot hold cells of dx 0.01 and dy 0.005\n"))


class GeoTiffTypesAndOptions(unittest.TestCase):
    def test_cell_types_and_creation_options(self):
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.tif")
            elev, gt = elevation()
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            values = gdal_reading(dem)[2]
            # -ot, -co..., GDAL type, compression, block size
            table = [
                (["-ot", "Int16"], gdal.GDT_Int16, None, None),
                (["-ot", "int32", "-co", "COMPRESS=LZW"], gdal.GDT_Int32, "LZW", None),
                (["-ot", "FLOAT32", "-co", "COMPRESS=DEFLATE", "-co", "TILED=YES"], gdal.GDT_Float32, "DEFLATE",
                 [256, 256]),
                (["-co", "TILED=YES", "-co", "BLOCKXSIZE=32", "-co", "BLOCKYSIZE=16"], gdal.GDT_Float64, None,
                 [32, 16]),
                (["-co", "COMPRESS=LERC", "-co", "MAX_Z_ERROR=0"], gdal.GDT_Float64, "LERC", None),
                # NAME:VALUE, as GDAL reads an option too; the blanks after the separator skipped.
                (["-co", "COMPRESS:DEFLATE"], gdal.GDT_Float64, "DEFLATE", None),
                (["-co", "COMPRESS=LERC", "-co", "MAX_Z_ERROR: 0"], gdal.GDT_Float64, "LERC", None),
                # The unsigned types, with a nodata each holds (the input's -32768 is none).
                (["-ot", "Byte", "--nodata", "255"], gdal.GDT_Byte, None, None),
                (["-ot", "uint16", "--nodata", "65535", "-co", "COMPRESS=DEFLATE"], gdal.GDT_UInt16, "DEFLATE", None),
                (["-ot", "UInt32", "-a_nodata", "4294967295"], gdal.GDT_UInt32, None, None),
                (["-ot", "Float64"], gdal.GDT_Float64, None, None),
            ]
            for options, data_type, compression, block in table:
                with self.subTest(options=options):
                    out = os.path.join(folder, "classes.tif")
                    run_clean(folder, dem, out, "--lower-limit", "100", "--class-width", "50", *options, answers="")
                    result, band, got = gdal_reading(out)
                    self.assertEqual(band.DataType, data_type)
                    self.assertEqual(result.GetMetadata("IMAGE_STRUCTURE").get("COMPRESSION"), compression)
                    if block:
                        self.assertEqual(band.GetBlockSize(), block)
                    given = [options[i + 1] for i, o in enumerate(options) if o in ("--nodata", "-a_nodata")]
                    nodata = float(given[0]) if given else -32768.0
                    self.assertEqual(band.GetNoDataValue(), nodata)
                    expected = np.where(values == -32768.0, nodata, classes(values, -32768.0, 100.0, 50.0))
                    self.assertTrue(same_cells(got, expected))
                    # Classes 0 to 8 here: every type holds them.
                    data = expected[values != -32768.0]
                    self.assertEqual((data.min(), data.max()), (0.0, 8.0))

    def test_what_a_type_cannot_hold(self):
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.tif")
            elev, gt = elevation()
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            nan_dem = os.path.join(folder, "nan_dem.tif")
            write_raster(nan_dem, np.where(elev == -32768.0, np.nan, elev), gt, float("nan"), gdal.GDT_Float32)
            # The first cell with data: row 2, column 32 (529 m).
            self.assertEqual(elev[1, 31], 529.0)
            self.assertTrue((elev[0] == -32768.0).all() and (elev[1, :31] == -32768.0).all())
            holds = "; choose one it holds with --nodata"
            top = int(np.floor(elev[elev != -32768.0].max()))
            bottom = int(np.floor(elev[elev != -32768.0].min()))
            # input, lower limit, width, -ot, further options, message
            table = [
                (dem, "0", "0.001", "Int16", [],
                 "the Int16 GeoTIFF out.tif cannot hold the class value 529000 (row 2, col 32)"),
                (dem, "0", "0", "Int32", [], "the Int32 GeoTIFF out.tif cannot hold the class value inf (row 2, col 32)"),
                (dem, "529", "0", "Int16", [],
                 "the Int16 GeoTIFF out.tif cannot hold the class value -nan (row 2, col 32)"),
                (dem, "-16776688", "1", "Float32", [],
                 "the Float32 GeoTIFF out.tif cannot hold the class value 16777217 (row 2, col 32)"),
                (dem, "0", "1", "Int16", [], None),
                (nan_dem, "0", "1", "Int16", [], "the Int16 GeoTIFF out.tif cannot hold the nodata value nan" + holds),
                (nan_dem, "0", "1", "Int32", [], "the Int32 GeoTIFF out.tif cannot hold the nodata value nan" + holds),
                # Above 255, below 0, above 2^32 - 1.
                (dem, "0", "1", "Byte", ["--nodata", "255"],
                 "the Byte GeoTIFF out.tif cannot hold the class value 529 (row 2, col 32)"),
                (dem, "600", "1", "UInt16", ["--nodata", "65535"],
                 "the UInt16 GeoTIFF out.tif cannot hold the class value -71 (row 2, col 32)"),
                (dem, "-4294967000", "1", "UInt32", ["--nodata", "0"],
                 "the UInt32 GeoTIFF out.tif cannot hold the class value 4294967529 (row 2, col 32)"),
                # From 0 up, and up to the largest each holds (the class of the highest cell).
                (dem, str(bottom), "2", "Byte", ["--nodata", "255"], None),
                (dem, str(top - 65535), "1", "UInt16", ["--nodata", "0"], None),
                (dem, str(top - 4294967295), "1", "UInt32", ["--nodata", "0"], None),
                # The input's nodata -32768, which no unsigned type holds.
                (dem, "100", "50", "Byte", [], "the Byte GeoTIFF out.tif cannot hold the nodata value -32768" + holds),
                (dem, "100", "50", "UInt16", [],
                 "the UInt16 GeoTIFF out.tif cannot hold the nodata value -32768" + holds),
                (dem, "100", "50", "UInt32", [],
                 "the UInt32 GeoTIFF out.tif cannot hold the nodata value -32768" + holds),
            ]
            for path, lower, width, cell_type, extra, message in table:
                with self.subTest(raster=os.path.basename(path), lower=lower, width=width, type=cell_type):
                    out = os.path.join(folder, "out.tif")
                    if os.path.exists(out):
                        os.remove(out)
                    done = run(folder, path, "out.tif", "-l", lower, "-w", width, "-ot", cell_type, *extra, answers="")
                    if message is None:
                        self.assertEqual(done.returncode, 0, done.stdout)
                        if extra:
                            got = gdal_reading(out)[2]
                            written = gdal_reading(path)[2]
                            expected = np.where(written == -32768.0, float(extra[1]),
                                                np.floor((written - float(lower)) / float(width)))
                            self.assertTrue(same_cells(got, expected))
                            data = got[written != -32768.0]
                            if cell_type == "Byte":
                                self.assertEqual(data.min(), 0.0)
                            else:
                                self.assertEqual(data.max(), {"UInt16": 65535, "UInt32": 4294967295}[cell_type])
                        continue
                    self.assertEqual((done.returncode, done.stdout.decode(), done.stderr), (7, message + "\n", b""))
                    # A GeoTIFF that could not be completed is not left behind, and no staging
                    # folder either.
                    self.assertEqual(sorted(os.listdir(folder)), sorted(["dem.tif", "nan_dem.tif"]))

    def test_options_refused_before_any_file(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(ARGS.examples, "elev_lux.asc"), folder)
            usage = run(folder).stdout
            # arguments, status, message
            table = [
                (["out.tif", "-ot", "Int8", "-l", "1", "-w", "1"], 1, usage),
                (["out.tif", "-ot", "Int16", "-ot", "Int32"], 1, usage),
                (["out.tif", "-co", "COMPRESS"], 1, usage),
                (["out.tif", "-co"], 1, usage),
                (["out.tif", "-co", "COMPRESS=FOO"], 1,
                 b"GDAL refuses the creation options of out.tif: 'FOO' is an unexpected value for COMPRESS "
                 b"creation option of type string-select.\n"),
                (["out.tif", "-co", "NO_SUCH_OPTION=1"], 1,
                 b"GDAL refuses the creation options of out.tif: driver GTiff does not support creation option "
                 b"NO_SUCH_OPTION\n"),
                # Options under which GDAL stores other values than the classes given.
                (["out.tif", "-ot", "Float32", "-co", "NBITS=16"], 1,
                 b"the creation option NBITS=16 would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                (["out.tif", "-co", "COMPRESS=LERC", "-co", "MAX_Z_ERROR=0.5"], 1,
                 b"the creation option MAX_Z_ERROR=0.5 would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                (["out.tif", "-co", "discard_lsb=8"], 1,
                 b"the creation option discard_lsb=8 would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                # GDAL ends an option's name at its first '=' or ':': DISCARD_LSB of "40=".
                (["out.tif", "-co", "DISCARD_LSB:40="], 1,
                 b"the creation option DISCARD_LSB:40= would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                (["out.tif", "-ot", "Float32", "-co", "NBITS:16"], 1,
                 b"the creation option NBITS:16 would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                (["out.tif", "-co", "COMPRESS=LERC", "-co", "max_z_error: 0.5"], 1,
                 b"the creation option max_z_error: 0.5 would change class values in out.tif; gridbin writes every "
                 b"class value exactly\n"),
                (["out.tif", "-co", ":8"], 1, usage),
                (["out.asc", "-ot", "Int16"], 1,
                 b"-ot and -co are for a GeoTIFF output (a name ending in .tif or .tiff, without -f:), not for "
                 b"out.asc\n"),
                (["out.tif", "-f:d", "-co", "COMPRESS=LZW"], 1,
                 b"-ot and -co are for a GeoTIFF output (a name ending in .tif or .tiff, without -f:), not for "
                 b"out.tif\n"),
            ]
            for args, status, message in table:
                with self.subTest(args=args):
                    done = run(folder, "elev_lux.asc", *args, answers="100\n50\n")
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (status, message, b""))
                    self.assertEqual(sorted(os.listdir(folder)), ["elev_lux.asc"])


class OutputNodataChosen(unittest.TestCase):
    """--nodata X: GDAL reads X back as the nodata of a GeoTIFF, a text and a double output, the
    nodata cells hold X, the classes are as ever, gridbin's six statistics follow its rule for X
    and GDAL's own those GDAL computes; classes equal to X are told in one warning line."""

    def test_nodata_of_every_output(self):
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.tif")
            elev, gt = elevation()
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            values = gdal_reading(dem)[2]
            rows = values.shape[0]
            # Classes -4 to 5: 0 and -1 are real classes here, -32768, -9999 and NaN are not.
            for given in ["0", "-1", "-32768", "-9999", "nan"]:
                nodata = float(given)
                classified = classes(values, -32768.0, 300.0, 50.0)
                expected = np.where(values == -32768.0, nodata, classified)
                at_nodata = int(((values != -32768.0) & (classified == nodata)).sum())
                for out, extra in [("out.tif", []), ("out.asc", []), ("out.dbl", ["-f:d"])]:
                    with self.subTest(nodata=given, output=out):
                        done = run_clean(folder, dem, out, "-l", "300", "-w", "50", "--nodata", given, *extra,
                                         answers="")
                        warning = (f"warning: {at_nodata} cells of class {given} in {out} equal the output's nodata "
                                   f"value and read as nodata; choose another with --nodata\n" if at_nodata else "")
                        self.assertEqual(done.stdout.decode(), "." * rows + "\n" + warning)
                        if out == "out.tif":
                            self.check_tiff(folder, out, expected, nodata)
                        elif out == "out.asc" and math.isnan(nodata):
                            # GDAL's Esri ASCII reader takes no nan nodata; numpy reads the cells.
                            with open(os.path.join(folder, out)) as text:
                                self.assertEqual(text.read().split("\n")[5], "nodata_value\tnan")
                            self.assertTrue(same_cells(np.loadtxt(os.path.join(folder, out), skiprows=6), expected))
                        else:
                            if out == "out.dbl":
                                subprocess.run([ARGS.gridbin_vrt, out], cwd=folder, check=True)
                                out += ".vrt"
                            result, band, got = gdal_reading(os.path.join(folder, out))
                            self.assertTrue(same_number(band.GetNoDataValue(), nodata))
                            self.assertTrue(same_cells(got, expected))
                # The fixture does hold classes at the nodata values that are classes.
                self.assertEqual(at_nodata > 0, given in ("0", "-1"))

    def check_tiff(self, folder, out, expected, nodata):
        result, band, got = gdal_reading(os.path.join(folder, out))
        self.assertTrue(same_number(band.GetNoDataValue(), nodata))
        self.assertTrue(same_cells(got, expected))
        metadata = band.GetMetadata()
        copy = os.path.join(folder, "copy.tif")
        gdal.Translate(copy, os.path.join(folder, out), options="-q")
        copied = gdal.Open(copy)
        copied.GetRasterBand(1).SetMetadata({})
        minimum, maximum, mean, std_dev = copied.GetRasterBand(1).ComputeStatistics(False)
        copied = None
        self.assertEqual((float(metadata["STATISTICS_MINIMUM"]), float(metadata["STATISTICS_MAXIMUM"])),
                         (minimum, maximum))
        self.assertAlmostEqual(float(metadata["STATISTICS_MEAN"]), mean, delta=1e-12 * max(1.0, abs(mean)))
        self.assertAlmostEqual(float(metadata["STATISTICS_STDDEV"]), std_dev, delta=1e-12 * max(1.0, std_dev))
        counted = got[counted_by_gridbin(got, nodata)]
        self.assertGreater(counted.size, 2)
        self.assertEqual(float(metadata["cell_count"]), counted.size)
        self.assertEqual(float(metadata["value_sum"]), counted.sum())
        self.assertEqual(float(metadata["min_value"]), counted.min())
        self.assertEqual(float(metadata["max_value"]), counted.max())
        self.assertEqual(float(metadata["mean_value"]), counted.sum() / counted.size)
        self.assertAlmostEqual(float(metadata["std_dev"]), counted.std(ddof=1), delta=1e-9)

    def test_nodata_a_type_can_or_cannot_hold(self):
        with tempfile.TemporaryDirectory() as folder:
            elev, gt = elevation()
            dem = os.path.join(folder, "dem.tif")
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            nan_dem = os.path.join(folder, "nan_dem.tif")
            write_raster(nan_dem, np.where(elev == -32768.0, np.nan, elev), gt, float("nan"), gdal.GDT_Float32)
            # input, options, message (None: written, its nodata the option's)
            table = [
                (dem, ["-ot", "Int16", "--nodata", "100000"],
                 "the Int16 GeoTIFF out.tif cannot hold the nodata value 100000 given with --nodata"),
                (dem, ["-ot", "Int32", "--nodata=0.5"],
                 "the Int32 GeoTIFF out.tif cannot hold the nodata value 0.5 given with --nodata"),
                (dem, ["-ot", "Float32", "-a_nodata", "0.1"],
                 "the Float32 GeoTIFF out.tif cannot hold the nodata value 0.1 given with --nodata"),
                # A NaN nodata that no integer type holds, replaced.
                (nan_dem, ["-a_nodata", "-1", "-ot", "Int16"], None),
                (nan_dem, ["-ot", "Int32", "--nodata", "-2147483648"], None),
                (dem, ["-ot", "Byte", "--nodata", "256"],
                 "the Byte GeoTIFF out.tif cannot hold the nodata value 256 given with --nodata"),
                (dem, ["-ot", "UInt16", "--nodata", "-1"],
                 "the UInt16 GeoTIFF out.tif cannot hold the nodata value -1 given with --nodata"),
                (dem, ["-ot", "UInt32", "--nodata", "4294967296"],
                 "the UInt32 GeoTIFF out.tif cannot hold the nodata value 4294967296 given with --nodata"),
                (nan_dem, ["-ot", "UInt32", "--nodata", "4294967295"], None),
            ]
            for path, options, message in table:
                with self.subTest(raster=os.path.basename(path), options=options):
                    out = os.path.join(folder, "out.tif")
                    if os.path.exists(out):
                        os.remove(out)
                    done = run(folder, path, "out.tif", "-l", "0", "-w", "1", *options, answers="")
                    if message is not None:
                        self.assertEqual((done.returncode, done.stdout.decode(), done.stderr), (7, message + "\n", b""))
                        self.assertTrue(not os.path.exists(out) or os.path.getsize(out) == 0)
                        continue
                    self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                    nodata = float(options[options.index("-a_nodata" if "-a_nodata" in options else "--nodata") + 1])
                    result, band, got = gdal_reading(out)
                    self.assertEqual(band.GetNoDataValue(), nodata)
                    self.assertTrue(same_cells(got, np.where(elev == -32768.0, nodata, np.floor(elev))))


    def test_the_usual_nodata_in_byte(self):
        """-9999, the usual nodata of a text grid, is no Byte: refused before any output exists, with
        the way out; --nodata 255 then writes the Byte GeoTIFF."""
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "in.asc"), "w") as text:
                text.write("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                           "25 10 -9999\n-9999 9.5 0\n")
            done = run(folder, "-ot", "Byte", "-l", "0", "-w", "10", "in.asc", "classes.tif", answers="")
            self.assertEqual((done.returncode, done.stdout, done.stderr),
                             (7, b"the Byte GeoTIFF classes.tif cannot hold the nodata value -9999; choose one it "
                                 b"holds with --nodata\n", b""))
            self.assertEqual(os.listdir(folder), ["in.asc"])
            run_clean(folder, "-ot", "Byte", "--nodata", "255", "-l", "0", "-w", "10", "in.asc", "classes.tif",
                      answers="")
            result, band, got = gdal_reading(os.path.join(folder, "classes.tif"))
            self.assertEqual((band.DataType, band.GetNoDataValue()), (gdal.GDT_Byte, 255.0))
            self.assertTrue(same_cells(got, np.array([[2.0, 1.0, 255.0], [255.0, 0.0, 0.0]])))


class GeoTiffNamesAndLabels(unittest.TestCase):
    def test_every_geotiff_name(self):
        """.tif, .tiff, .gtif, .gtiff in any letter case: a GeoTIFF, as GDAL's tools take them; the
        options may stand before the names; -q leaves the dots out."""
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.tif")
            elev, gt = elevation()
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            values = gdal_reading(dem)[2]
            expected = np.where(values == -32768.0, 255.0, classes(values, -32768.0, 100.0, 50.0))
            for name in ["out.gtif", "out.GTIFF", "out.GTiff", "out.Tif"]:
                with self.subTest(name=name):
                    done = run(folder, "-q", "-ot", "Byte", "--nodata", "255", "-l", "100", "-w", "50", dem, name,
                               answers="")
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                    result, band, got = gdal_reading(os.path.join(folder, name))
                    self.assertEqual(result.GetDriver().ShortName, "GTiff")
                    self.assertEqual((band.DataType, result.GetGeoTransform()), (gdal.GDT_Byte, gt))
                    self.assertTrue(same_cells(got, expected))
                    os.remove(os.path.join(folder, name))

    def test_labels_carried(self):
        """AREA_OR_POINT, the band's description and unit go from a GDAL raster to the GeoTIFF, the
        geotransform as it was (GDAL shifts a Point raster's stored tie point itself); a text grid
        gives none."""
        with tempfile.TemporaryDirectory() as folder:
            elev, gt = elevation()
            point = os.path.join(folder, "point.tif")
            dataset = gdal.GetDriverByName("GTiff").Create(point, elev.shape[1], elev.shape[0], 1, gdal.GDT_Float32)
            dataset.SetMetadataItem("AREA_OR_POINT", "Point")
            dataset.SetGeoTransform(gt)
            band = dataset.GetRasterBand(1)
            band.SetNoDataValue(-32768.0)
            band.SetDescription("height above sea level")
            band.SetUnitType("m")
            band.WriteArray(elev)
            dataset = None
            plain = os.path.join(folder, "plain.tif")
            write_raster(plain, elev, gt, -32768.0, gdal.GDT_Float32)
            # A VRT keeps a description and a unit of its own, and has no AREA_OR_POINT.
            labelled = os.path.join(folder, "labelled.vrt")
            dataset = gdal.Translate(labelled, plain, format="VRT", metadataOptions=["AREA_OR_POINT="])
            dataset.GetRasterBand(1).SetDescription("elevation")
            dataset.GetRasterBand(1).SetUnitType("ft")
            dataset = None
            # input, AREA_OR_POINT, description, unit read back from the output
            table = [
                (point, "Point", "height above sea level", "m"),
                (plain, "Area", "", ""),
                # None in the input: GDAL's own for a GeoTIFF with a coordinate system.
                (labelled, "Area", "elevation", "ft"),
                (os.path.join(ARGS.examples, "elev_lux.asc"), None, "", ""),
            ]
            self.assertEqual(gdal.Open(point).GetMetadataItem("AREA_OR_POINT"), "Point")
            read = gdal.Open(labelled)
            self.assertEqual((read.GetMetadataItem("AREA_OR_POINT"), read.GetRasterBand(1).GetUnitType()), (None, "ft"))
            read = None
            self.assertEqual(gdal.Open(point).GetGeoTransform(), gt)
            for path, area_or_point, description, unit in table:
                with self.subTest(input=os.path.basename(path)):
                    out = os.path.join(folder, "classes.tif")
                    run_clean(folder, path, out, "-l", "100", "-w", "50", answers="")
                    result, band, got = gdal_reading(out)
                    self.assertEqual((result.GetMetadataItem("AREA_OR_POINT"), band.GetDescription(),
                                      band.GetUnitType()), (area_or_point, description, unit))
                    self.assertEqual(result.GetGeoTransform(), gt)
                    os.remove(out)


class OutputsReplacedWhole(unittest.TestCase):
    def test_side_files_of_an_older_output_removed(self):
        """Overviews, a mask and GDAL's .aux.xml beside an older GeoTIFF of the output's name belong to
        it: GDAL would show them with the new classes (QGIS draws the old overviews when zoomed out),
        so they go, as gdal_translate removes them when it writes over a GeoTIFF."""
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "dem.tif")
            elev, gt = elevation()
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            values = gdal_reading(dem)[2]
            out = os.path.join(folder, "classes.tif")
            run_clean(folder, dem, out, "-l", "0", "-w", "1", answers="")
            subprocess.run(["gdaladdo", "-q", "-ro", out, "2", "4"], check=True)
            dataset = gdal.Open(out)
            dataset.CreateMaskBand(gdal.GMF_PER_DATASET)
            dataset = None
            with open(out + ".aux.xml", "w") as aux:
                aux.write('<PAMDataset><GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform><PAMRasterBand band="1">'
                          '<Metadata><MDI key="STATISTICS_MAXIMUM">547</MDI></Metadata></PAMRasterBand>'
                          '</PAMDataset>\n')
            self.assertEqual(sorted(os.listdir(folder)),
                             ["classes.tif", "classes.tif.aux.xml", "classes.tif.msk", "classes.tif.ovr", "dem.tif"])
            run_clean(folder, dem, out, "-l", "100", "-w", "50", answers="")
            self.assertEqual(sorted(os.listdir(folder)), ["classes.tif", "dem.tif"])
            result, band, got = gdal_reading(out)
            self.assertEqual(band.GetOverviewCount(), 0)
            self.assertEqual(band.GetMaskFlags(), gdal.GMF_NODATA)
            self.assertEqual(result.GetGeoTransform(), gt)
            self.assertEqual(band.GetMetadata()["STATISTICS_MAXIMUM"], "8")
            self.assertTrue(same_cells(got, classes(values, -32768.0, 100.0, 50.0)))


class RastersCutShort(unittest.TestCase):
    def test_the_first_row_that_cannot_be_read(self):
        """A GeoTIFF whose 40th row cannot be read (its compressed strip broken): rows 1-39 classified
        and written, then that row named, GDAL's words, status 5; never a status 0 with made-up cells."""
        with tempfile.TemporaryDirectory() as folder:
            elev, gt = elevation()
            whole = os.path.join(folder, "whole.tif")
            write_raster(whole, elev, gt, -32768.0, gdal.GDT_Float32, options=["BLOCKYSIZE=1", "COMPRESS=DEFLATE"])
            dataset = gdal.Open(whole)
            band = dataset.GetRasterBand(1)
            offset = int(band.GetMetadataItem("BLOCK_OFFSET_0_39", "TIFF"))
            size = int(band.GetMetadataItem("BLOCK_SIZE_0_39", "TIFF"))
            dataset = None
            broken = os.path.join(folder, "broken.tif")
            with open(whole, "rb") as source:
                cells = bytearray(source.read())
            cells[offset:offset + size] = b"\xff" * size
            with open(broken, "wb") as target:
                target.write(cells)
            expected = classes(elev, -32768.0, 100.0, 50.0)
            for out in ["classes.asc", "classes.tif"]:
                with self.subTest(output=out):
                    done = run(folder, broken, out, "-l", "100", "-w", "50", answers="")
                    lines = done.stdout.decode().split("\n")
                    self.assertEqual((done.returncode, lines[0]),
                                     (5, "." * 39 + f"error reading from {broken} in row 40 (0 values read)"))
                    self.assertTrue(lines[1].startswith("GDAL: "), lines)
                    self.assertEqual((lines[2:], done.stderr), ([""], b""))
                    if out == "classes.asc":
                        got = np.loadtxt(os.path.join(folder, out), skiprows=6, ndmin=2)
                        self.assertTrue(same_cells(got, expected[:39]))


class WideTiledOutput(unittest.TestCase):
    def test_each_tile_written_once(self):
        """A row of 256 x 256 Float64 tiles beyond 32 MiB (16448 columns) goes to GDAL whole: written
        a part at a time, each compressed tile would be written again at the file's end, the first
        copy left in the file as dead bytes."""
        with tempfile.TemporaryDirectory() as folder:
            dem = os.path.join(folder, "wide.tif")
            rng = np.random.default_rng(17)
            cells = (rng.random((300, 16448)) * 900 + 50).round(2)
            write_raster(dem, cells, (0.0, 1.0, 0.0, 300.0, 0.0, -1.0), -9999.0, gdal.GDT_Float32,
                         options=["TILED=YES", "COMPRESS=DEFLATE"])
            values = gdal_reading(dem)[2]
            out = os.path.join(folder, "classes.tif")
            run_clean(folder, dem, out, "-l", "0", "-w", "0.5", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE",
                      answers="")
            result, band, got = gdal_reading(out)
            self.assertTrue(same_cells(got, classes(values, -9999.0, 0.0, 0.5)))
            tiles = sum(int(band.GetMetadataItem(f"BLOCK_SIZE_{x}_{y}", "TIFF"))
                        for x in range(65) for y in range(2))
            self.assertLess(os.path.getsize(out) - tiles, 64 * 1024, (os.path.getsize(out), tiles))


def vrt_of(path, source, relative, srs_wkt=None):
    """A VRT of one Float32 band of the bundled grid's size read from `source`."""
    elev, gt = elevation()
    srs = f"<SRS>{srs_wkt}</SRS>" if srs_wkt else ""
    with open(path, "w") as vrt:
        vrt.write(f'<VRTDataset rasterXSize="{elev.shape[1]}" rasterYSize="{elev.shape[0]}">{srs}'
                  f'<GeoTransform>{", ".join(repr(v) for v in gt)}</GeoTransform>'
                  f'<VRTRasterBand dataType="Float32" band="1"><NoDataValue>-32768</NoDataValue><SimpleSource>'
                  f'<SourceFilename relativeToVRT="{1 if relative else 0}">{source}</SourceFilename>'
                  f'<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n')


class CodecThreads(unittest.TestCase):
    def test_the_same_bytes_on_any_number_of_threads(self):
        """Every block DEFLATE-coded on every CPU by default, on --threads N, or as GDAL's own
        settings say: the same file, byte for byte, tiled and striped, in and out. The input is
        larger than GDAL's block cache: its strips are read in parts on several threads."""
        rng = np.random.default_rng(27)
        values = (rng.random((1000, 1100)) * 900 + 50).round(2).astype(np.float32)
        values[rng.random(values.shape) < 0.05] = -9999
        wanted = classes(values.astype(np.float64), -9999, 100, 50)
        layouts = {
            "tiled": ["COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"],
            "striped": ["COMPRESS=DEFLATE", "BLOCKYSIZE=4"],
        }
        # the options of a run, any environment for it
        runs = [([], {}), (["--threads", "1"], {}), (["--threads", "2"], {}), (["--threads=15"], {}),
                (["--threads", "1", "-co", "NUM_THREADS=4"], {}), ([], {"GDAL_NUM_THREADS": "3"}),
                (["--threads", "1"], {"GDAL_NUM_THREADS": "ALL_CPUS"}),
                (["--config", "GDAL_NUM_THREADS", "2"], {})]
        with tempfile.TemporaryDirectory() as folder:
            for source, source_options in layouts.items():
                write_raster(os.path.join(folder, f"{source}.tif"), values, (0.0, 1.0, 0.0, 1000.0, 0.0, -1.0),
                             -9999, gdal.GDT_Float32, options=source_options)
                for layout, options in layouts.items():
                    creation = [word for option in options for word in ("-co", option)]
                    first = None
                    for args, extra in runs:
                        with self.subTest(source=source, layout=layout, args=args, env=extra):
                            out = os.path.join(folder, "out.tif")
                            if os.path.exists(out):
                                os.remove(out)
                            env = dict(os.environ)
                            env.pop("GDAL_NUM_THREADS", None)
                            env.update(extra)
                            done = subprocess.run([ARGS.gridbin, f"{source}.tif", "out.tif", "-l", "100", "-w", "50",
                                                   *creation, *args], cwd=folder, capture_output=True,
                                                  check=False, env=env)
                            self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                            with open(out, "rb") as written:
                                got = written.read()
                            if first is None:
                                first = got
                                dataset = gdal.Open(out)
                                self.assertEqual(dataset.GetMetadata("IMAGE_STRUCTURE").get("COMPRESSION"),
                                                 "DEFLATE")
                                band = dataset.GetRasterBand(1)
                                self.assertEqual(band.GetBlockSize(), [32, 32] if layout == "tiled" else [1100, 4])
                                self.assertTrue(same_cells(band.ReadAsArray(), wanted))
                                dataset = None
                            self.assertEqual(got, first)


    def test_damaged_inputs_fail_alike_on_any_number_of_threads(self):
        """A block that cannot be decoded, or a file cut short inside one: on any number of threads
        the rows before it, then the same row named with GDAL's words, status 5, the same bytes.
        The compressed ones are larger than GDAL's block cache: their strips (of some 230 rows)
        are read in parts on several handles at once."""
        rng = np.random.default_rng(5)
        values = (rng.random((1000, 1100)) * 900 + 50).round(2).astype(np.float32)
        tiled = ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"]

        def block(path, x, y):
            dataset = gdal.Open(path)  # kept open while its band is read
            band = dataset.GetRasterBand(1)
            return (int(band.GetMetadataItem(f"BLOCK_OFFSET_{x}_{y}", "TIFF")),
                    int(band.GetMetadataItem(f"BLOCK_SIZE_{x}_{y}", "TIFF")))

        def broken(data, offset, size):
            return data[:offset] + b"\xff" * size + data[offset + size:]

        def cut(data, offset, size):
            return data[:offset + size // 2]

        # name, creation options, block spoiled (x, y), how, first row that cannot be read, GDAL's words
        table = [
            ("tile_broken", ["COMPRESS=DEFLATE", *tiled], (7, 4), broken, 129, "TIFFReadEncodedTile() failed."),
            ("later_tile_broken", ["COMPRESS=DEFLATE", *tiled], (30, 12), broken, 385,
             "TIFFReadEncodedTile() failed."),
            ("tile_cut", ["COMPRESS=DEFLATE", *tiled], (5, 6), cut, 193, "TIFFReadEncodedTile() failed."),
            ("plain_tile_cut", tiled, (3, 6), cut, 193, "TIFFReadEncodedTile() failed."),
            ("strip_broken", ["COMPRESS=DEFLATE", "BLOCKYSIZE=4"], (0, 20), broken, 81,
             "TIFFReadEncodedStrip() failed."),
            ("strip_cut", ["COMPRESS=DEFLATE", "BLOCKYSIZE=4"], (0, 50), cut, 201, "TIFFReadEncodedStrip() failed."),
        ]
        runs = [["--threads", "1"], [], ["--threads", "2"], ["--threads=15"]]
        with tempfile.TemporaryDirectory() as folder:
            for name, options, (x, y), spoil, row, words in table:
                whole = os.path.join(folder, "whole.tif")
                write_raster(whole, values, (0.0, 1.0, 0.0, 1000.0, 0.0, -1.0), -9999, gdal.GDT_Float32,
                             options=options)
                offset, size = block(whole, x, y)
                with open(whole, "rb") as source:
                    data = source.read()
                os.remove(whole)
                with open(os.path.join(folder, f"{name}.tif"), "wb") as target:
                    target.write(spoil(data, offset, size))
                wanted = ("." * (row - 1) + f"error reading from {name}.tif in row {row} (0 values read)\n"
                          f"GDAL: {name}.tif, band 1: IReadBlock failed at X offset {x}, Y offset {y}: {words}\n")
                first = None
                for args in runs:
                    with self.subTest(raster=name, args=args):
                        out = os.path.join(folder, "out.asc")
                        if os.path.exists(out):
                            os.remove(out)
                        done = subprocess.run([ARGS.gridbin, f"{name}.tif", "out.asc", "-l", "100", "-w", "50",
                                               *args], cwd=folder, capture_output=True, check=False)
                        self.assertEqual((done.returncode, done.stdout.decode(), done.stderr), (5, wanted, b""))
                        with open(out, "rb") as written:
                            got = written.read()
                        if first is None:
                            first = got
                            cells = np.loadtxt(out, skiprows=6, ndmin=2)
                            self.assertTrue(same_cells(cells, classes(values[:row - 1].astype(np.float64),
                                                                      -9999, 100, 50)))
                        self.assertEqual(got, first)

    def test_classes_beyond_floats_the_same_bytes(self):
        """Classes that a 32-bit float holds in some rows and not in others (from one row of a strip
        on, and in a strip of its own), NaN among them: read back by GDAL as written, exactly,
        and the same file on any number of threads, tiled and striped."""
        values = np.tile(np.arange(64, dtype=np.float64) * 3.25, (96, 1))
        values[40:, :] += 2.0 ** 26  # 2^26 + 3.25 k: classes of 2^28 + 13 k, most no float
        values[70, 5] = np.nan
        values[3, 3] = -9999
        wanted = classes(values, -9999, 0, 0.25)
        with tempfile.TemporaryDirectory() as folder:
            write_raster(os.path.join(folder, "in.tif"), values, (0.0, 1.0, 0.0, 96.0, 0.0, -1.0), -9999,
                         gdal.GDT_Float64, options=["COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16",
                                                    "BLOCKYSIZE=16"])
            for layout in [["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"], ["BLOCKYSIZE=4"]]:
                creation = [word for option in ["COMPRESS=DEFLATE", *layout] for word in ("-co", option)]
                first = None
                for args in [["--threads", "1"], [], ["--threads", "3"]]:
                    with self.subTest(layout=layout, args=args):
                        out = os.path.join(folder, "out.tif")
                        if os.path.exists(out):
                            os.remove(out)
                        done = run(folder, "in.tif", "out.tif", "-l", "0", "-w", "0.25", *creation, *args,
                                   answers="")
                        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                        with open(out, "rb") as written:
                            got = written.read()
                        if first is None:
                            first = got
                            dataset = gdal.Open(out)
                            cells = dataset.GetRasterBand(1).ReadAsArray()
                            dataset = None
                            self.assertTrue(same_cells(cells, wanted))
                        self.assertEqual(got, first)


class RequestsSeen(http.server.SimpleHTTPRequestHandler):
    """Serves a folder on a loopback port and keeps the path of every request."""
    seen = []

    def log_message(self, *args):
        RequestsSeen.seen.append(self.path)


class RasterSources(unittest.TestCase):
    def test_what_a_raster_reaches_for(self):
        """A VRT's sources (and the files beside a raster) that are pipes or devices are refused before
        GDAL opens them, with status 8; a URL only with --allow-network-sources, and never a request to
        the server without it; a local regular file elsewhere is read like any other."""
        elev, gt = elevation()
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as elsewhere:
            dem = os.path.join(folder, "dem.tif")
            write_raster(dem, elev, gt, -32768.0, gdal.GDT_Float32)
            values = gdal_reading(dem)[2]
            expected = classes(values, -32768.0, 100.0, 50.0)
            far = os.path.join(elsewhere, "far.tif")
            shutil.copy(dem, far)
            os.mkfifo(os.path.join(folder, "pipe.tif"))
            os.mkdir(os.path.join(folder, "sub"))
            vrt_of(os.path.join(folder, "sub", "inner.vrt"), "../pipe.tif", True)
            handler = functools.partial(RequestsSeen, directory=folder)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            url = f"http://127.0.0.1:{server.server_address[1]}/dem.tif"
            try:
                regular = "gridbin reads a raster's files only when they are regular files"
                pipe = os.path.join(folder, "pipe.tif")
                # VRT, its source, relative to the VRT, the message
                table = [
                    ("pipe.vrt", "pipe.tif", True, f"pipe.vrt reaches for pipe.tif, a pipe; {regular}"),
                    ("zero.vrt", "/dev/zero", False, f"zero.vrt reaches for /dev/zero, a device; {regular}"),
                    ("tty.vrt", "/dev/null", False, f"tty.vrt reaches for /dev/null, a device; {regular}"),
                    ("nested.vrt", "sub/inner.vrt", True,
                     f"nested.vrt reaches for sub/../pipe.tif, a pipe; {regular}"),
                    ("zipped.vrt", f"/vsizip/{pipe}/dem.tif", False, f"zipped.vrt reaches for {pipe}, a pipe; {regular}"),
                    ("stdin.vrt", "/vsistdin/", False, f"stdin.vrt reaches for /vsistdin/, a pipe; {regular}"),
                    ("curl.vrt", "/vsicurl/" + url, False,
                     f"curl.vrt reaches for /vsicurl/{url} over the network; --allow-network-sources lets it"),
                    ("url.vrt", url, False,
                     f"url.vrt reaches for {url} over the network; --allow-network-sources lets it"),
                ]
                for name, source, relative, message in table:
                    with self.subTest(vrt=name):
                        vrt_of(os.path.join(folder, name), source, relative)
                        # A guard, so that a run that waits on the pipe cannot stop the suite.
                        done = subprocess.run([ARGS.gridbin, name, "classes.tif", "-l", "100", "-w", "50"],
                                              cwd=folder, capture_output=True, check=False, timeout=60)
                        self.assertEqual((done.returncode, done.stdout.decode(), done.stderr),
                                         (8, message + "\n", b""))
                        self.assertFalse(os.path.exists(os.path.join(folder, "classes.tif")))
                self.assertEqual(RequestsSeen.seen, [])
                # A pipe beside a raster, where GDAL looks for its metadata.
                os.mkfifo(os.path.join(folder, "dem.tif.aux.xml"))
                done = subprocess.run([ARGS.gridbin, "dem.tif", "classes.asc", "-l", "100", "-w", "50"], cwd=folder,
                                      capture_output=True, check=False, timeout=60)
                self.assertEqual((done.returncode, done.stdout.decode()),
                                 (8, f"dem.tif reaches for dem.tif.aux.xml, a pipe; {regular}\n"))
                self.assertFalse(os.path.exists(os.path.join(folder, "classes.asc")))
                os.remove(os.path.join(folder, "dem.tif.aux.xml"))
                # Allowed, the URL is read; regular files elsewhere are read without it.
                reads = [("curl.vrt", ["--allow-network-sources"]), ("url.vrt", ["--allow-network-sources"])]
                vrt_of(os.path.join(folder, "far.vrt"), far, False)
                vrt_of(os.path.join(folder, "sub", "far.vrt"), os.path.relpath(far, os.path.join(folder, "sub")), True)
                reads += [("far.vrt", []), ("sub/far.vrt", [])]
                for name, option in reads:
                    with self.subTest(vrt=name, option=option):
                        out = os.path.join(folder, "classes.tif")
                        done = subprocess.run([ARGS.gridbin, name, out, "-l", "100", "-w", "50", *option],
                                              cwd=folder, capture_output=True, check=False, timeout=120)
                        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                        self.assertTrue(same_cells(gdal_reading(out)[2], expected))
                        os.remove(out)
                self.assertIn("/dem.tif", RequestsSeen.seen)
            finally:
                server.shutdown()
                server.server_close()


# Coordinate systems, among them some that WKT1 cannot spell (a derived geographic one, Equal
# Earth from PROJ's words), each with a geotransform in its units.
UNSPELLED = [
    ("EPSG:8858", "8858"),
    ("EPSG:8857", "8857"),
    ("+proj=eqearth +datum=WGS84 +units=m", None),
    ("+proj=ob_tran +o_proj=longlat +o_lon_p=10 +o_lat_p=20 +lon_0=0 +datum=WGS84", None),
    ("+proj=igh +datum=WGS84", None),
    ("EPSG:4979", "4979"),
    ("EPSG:9518", None),  # a compound system
]


class CoordinateSystemsKept(unittest.TestCase):
    def test_the_crs_gdal_keeps(self):
        """A raster's coordinate system reaches a GeoTIFF output as gdal_translate keeps it (the same
        system, the same authority code), and a .prj beside a text output is the one GDAL writes
        there. GeoTIFF keys cannot hold most of these: GDAL keeps them in its .aux.xml, so PAM is on."""
        elev, gt = elevation()
        projected_gt = (280000.0, 1000.0, 0.0, 5560000.0, 0.0, -1000.0)
        gdal.SetConfigOption("GDAL_PAM_ENABLED", "YES")
        env = dict(os.environ, GDAL_PAM_ENABLED="YES")
        try:
            with tempfile.TemporaryDirectory() as folder:
                for text, code in UNSPELLED:
                    with self.subTest(crs=text):
                        for name in os.listdir(folder):
                            os.remove(os.path.join(folder, name))
                        srs = osr.SpatialReference()
                        srs.SetFromUserInput(text)
                        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
                        dem = os.path.join(folder, "dem.tif")
                        write_raster(dem, elev, projected_gt if srs.IsProjected() else gt, -32768.0,
                                     gdal.GDT_Float32, srs=srs)
                        inputs = [dem]
                        # The same system in a VRT's own words (WKT2), read from the GeoTIFF.
                        wkt2 = srs.ExportToWkt(["FORMAT=WKT2_2019"])
                        vrt = os.path.join(folder, "dem.vrt")
                        vrt_of(vrt, "dem.tif", True, srs_wkt=wkt2.replace("&", "&amp;").replace('"', "&quot;"))
                        inputs.append(vrt)
                        for source in inputs:
                            copy = os.path.join(folder, "copy.tif")
                            gdal.Translate(copy, source)
                            kept = gdal.Open(copy).GetSpatialRef()
                            out = os.path.join(folder, "classes.tif")
                            done = subprocess.run([ARGS.gridbin, source, out, "-l", "100", "-w", "50"], cwd=folder,
                                                  capture_output=True, check=False, env=env)
                            self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
                            got = gdal.Open(out).GetSpatialRef()
                            self.assertIsNotNone(got, source)
                            self.assertTrue(got.IsSame(kept), (source, got.ExportToWkt(), kept.ExportToWkt()))
                            self.assertEqual(got.GetAuthorityCode(None), kept.GetAuthorityCode(None))
                            if code:
                                self.assertEqual(got.GetAuthorityCode(None), code)
                            self.assertEqual(got.GetName(), kept.GetName(), source)
                            done = subprocess.run([ARGS.gridbin, source, "classes.asc", "-l", "100", "-w", "50"],
                                                  cwd=folder, capture_output=True, check=False, env=env)
                            self.assertEqual(done.returncode, 0, done.stdout)
                            with open(os.path.join(folder, "classes.prj"), newline="") as prj:
                                self.assertEqual(prj.read(), esri_prj(folder, source))
        finally:
            gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")


def main():
    global ARGS
    ARGS, rest = parse_interop_args()
    exit_unless_gdal_built_in(ARGS.gridbin)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
