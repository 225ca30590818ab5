"""Cloud Optimized GeoTIFFs out of gridbin, and outputs in object storage, checked with GDAL itself.

    /usr/bin/python3 cloud_output_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR [TABLE]

1. CogOutputs: -of COG writes what GDAL's COG validator accepts (tiled, overviews after the
   cells), with the cells, nodata, geotransform, coordinate system and metadata (GDAL's
   STATISTICS_* and gridbin's six) of the -of GTiff output; every overview cell is one of the
   four cells it stands for (nearest, never averaged); DEFLATE unless told otherwise; the
   options that keep every cell pass; a COG run that fails leaves an older output whole.
2. CogOptionsRefused: options that reproject, add a band, lose values or average the overviews,
   for COG and GeoTIFF outputs, and COPY_SRC_OVERVIEWS for a GeoTIFF: status 1 and a message
   naming the option, before any file exists; -of that does not fit is a usage error.
3. ObjectOutputs: outputs of every kind (text, double, single, GeoTIFF, COG) to /vsis3/ on the
   test's own S3 server (s3rver): the objects' bytes those of the local run (text and binary), the
   rasters read back through /vsis3/ equal to the local ones, the .prj beside them; a failing
   run leaves the older object's bytes; a missing bucket fails with status 4 and GDAL's reason;
   older side objects that would mislabel the new grid go; no staging folder is left behind.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing, the gridbin under
test is built without GDAL, or (ObjectOutputs) the S3 server cannot start, failing instead under
GRIDBIN_CI=1.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from interop_args import exit_unless_gdal_built_in, parse_interop_args

try:
    import numpy as np
    from osgeo import gdal, osr
    from osgeo_utils.samples.validate_cloud_optimized_geotiff import validate
except ImportError as missing:
    print(f"SKIPPED: these tests need Debian's python3-gdal and python3-numpy ({missing})")
    sys.exit(77)

from rasters import UTM  # noqa: E402
from servers import S3Server, require_servers

gdal.UseExceptions()

ARGS = None  # set in main()



def run(folder, *args, env=None):
    return subprocess.run([ARGS.gridbin, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          env=env, check=False)


def run_clean(folder, *args, env=None):
    done = run(folder, *args, env=env)
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"gridbin {args} ended with {done.returncode}: {done.stdout!r} {done.stderr!r}")
    return done


def write_input(path, rows=1100, columns=1300):
    """Elevations with two decimals, 5 % nodata -9999, in UTM: two overview levels at 512."""
    rng = np.random.default_rng(25)
    cells = (rng.random((rows, columns)) * 900 + 50).round(2).astype(np.float32)
    cells[rng.random(cells.shape) < 0.05] = -9999
    dataset = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Float32)
    dataset.SetGeoTransform((500000.0, 30.0, 0.0, 5600000.0, 0.0, -30.0))
    dataset.SetSpatialRef(UTM)
    dataset.GetRasterBand(1).SetNoDataValue(-9999)
    dataset.GetRasterBand(1).WriteArray(cells)
    dataset = None


def text_grid_with_prj(folder, name="elev.asc"):
    """The bundled grid with a .prj beside it."""
    shutil.copy(os.path.join(ARGS.examples, "elev_lux.asc"), os.path.join(folder, name))
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    wgs84.MorphToESRI()
    with open(os.path.join(folder, os.path.splitext(name)[0] + ".prj"), "w") as f:
        f.write(wgs84.ExportToWkt())
    return name


def truncated_grid(folder, name="cut.asc"):
    """The bundled grid without its last rows: the run fails once rows reached the output."""
    with open(os.path.join(ARGS.examples, "elev_lux.asc")) as f:
        lines = f.read().splitlines(keepends=True)
    with open(os.path.join(folder, name), "w") as f:
        f.writelines(lines[:-20])
    return name


def everything(path):
    """What a GDAL reader sees of a raster: cells, nodata, geotransform, CRS, band metadata."""
    dataset = gdal.Open(path)
    band = dataset.GetRasterBand(1)
    return {"cells": band.ReadAsArray(), "nodata": band.GetNoDataValue(), "type": band.DataType,
            "transform": dataset.GetGeoTransform(), "crs": dataset.GetSpatialRef(),
            "metadata": band.GetMetadata()}


def assert_same_raster(test, got, wanted):
    test.assertTrue(np.array_equal(got["cells"], wanted["cells"]))
    for key in ("nodata", "type", "transform", "metadata"):
        test.assertEqual(got[key], wanted[key], key)
    test.assertTrue(got["crs"].IsSame(wanted["crs"]))


def assert_valid_cog(test, path):
    errors, warnings, _ = validate(gdal.Open(path), check_tiled=True, full_check=True)
    test.assertEqual(errors, [])
    test.assertEqual(warnings, [])


def staging_folders(folder):
    return glob.glob(os.path.join(folder, ".gridbin-*"))


class CogOutputs(unittest.TestCase):
    def test_cog_is_valid_and_holds_the_geotiff_output(self):
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"))
            run_clean(folder, "dem.tif", "plain.tif", "-l", "100", "-w", "50", "-of", "GTiff")
            run_clean(folder, "dem.tif", "cog.tif", "-l", "100", "-w", "50", "-of", "COG")
            self.assertEqual(sorted(os.listdir(folder)), ["cog.tif", "dem.tif", "plain.tif"])
            assert_valid_cog(self, os.path.join(folder, "cog.tif"))
            cog = everything(os.path.join(folder, "cog.tif"))
            assert_same_raster(self, cog, everything(os.path.join(folder, "plain.tif")))
            for key in ("STATISTICS_MINIMUM", "STATISTICS_MAXIMUM", "STATISTICS_MEAN", "STATISTICS_STDDEV",
                        "STATISTICS_VALID_PERCENT", "cell_count", "min_value", "max_value", "value_sum",
                        "mean_value", "std_dev"):
                self.assertIn(key, cog["metadata"])
            dataset = gdal.Open(os.path.join(folder, "cog.tif"))
            self.assertEqual(dataset.GetMetadata("IMAGE_STRUCTURE")["COMPRESSION"], "DEFLATE")
            self.assertEqual(dataset.GetMetadata("IMAGE_STRUCTURE")["LAYOUT"], "COG")
            self.assertEqual(dataset.GetRasterBand(1).GetBlockSize(), [512, 512])

    def test_overview_cells_are_cells_of_the_grid(self):
        """Each cell of the first overview is one of the 2 x 2 cells it stands for, each of the
        next one of the cells of the level before: nearest, never an average."""
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"))
            for resampling in ([], ["-co", "OVERVIEW_RESAMPLING=MODE"]):
                with self.subTest(resampling=resampling):
                    run_clean(folder, "dem.tif", "cog.tif", "-l", "100", "-w", "7.5", "-of", "COG", *resampling)
                    dataset = gdal.Open(os.path.join(folder, "cog.tif"))  # open while its band is read
                    band = dataset.GetRasterBand(1)
                    self.assertEqual(band.GetOverviewCount(), 2)
                    level = band.ReadAsArray()
                    classes = set(np.unique(level))
                    for i in range(band.GetOverviewCount()):
                        overview = band.GetOverview(i).ReadAsArray()
                        self.assertLessEqual(set(np.unique(overview)), classes)
                        rows, columns = overview.shape
                        padded = np.full((rows * 2, columns * 2), np.nan)
                        padded[:level.shape[0], :level.shape[1]] = level
                        blocks = padded.reshape(rows, 2, columns, 2).transpose(0, 2, 1, 3).reshape(rows, columns, 4)
                        self.assertTrue((blocks == overview[:, :, None]).any(axis=2).all())
                        level = overview

    def test_options_that_keep_every_cell_pass(self):
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"))
            run_clean(folder, "dem.tif", "plain.tif", "-l", "100", "-w", "50", "-ot", "Int16")
            run_clean(folder, "dem.tif", "cog.tif", "-l", "100", "-w", "50", "-ot", "Int16", "-of", "cog",
                      "-co", "COMPRESS=ZSTD", "-co", "LEVEL=9", "-co", "PREDICTOR=YES", "-co", "BLOCKSIZE=256",
                      "-co", "OVERVIEW_COUNT=1", "-co", "NUM_THREADS=2", "-co", "BIGTIFF=YES",
                      "-co", "RESAMPLING=NEAREST")
            path = os.path.join(folder, "cog.tif")
            assert_valid_cog(self, path)
            assert_same_raster(self, everything(path), everything(os.path.join(folder, "plain.tif")))
            dataset = gdal.Open(path)
            self.assertEqual(dataset.GetMetadata("IMAGE_STRUCTURE")["COMPRESSION"], "ZSTD")
            self.assertEqual(dataset.GetRasterBand(1).GetBlockSize(), [256, 256])
            self.assertEqual(dataset.GetRasterBand(1).GetOverviewCount(), 1)

    def test_a_failed_cog_run_leaves_the_older_output(self):
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"))
            run_clean(folder, "dem.tif", "cog.tif", "-l", "100", "-w", "50", "-of", "COG")
            with open(os.path.join(folder, "cog.tif"), "rb") as f:
                older = f.read()
            name = truncated_grid(folder)
            done = run(folder, name, "cog.tif", "-l", "100", "-w", "50", "-of", "COG")
            self.assertEqual(done.returncode, 5, done.stdout)
            self.assertTrue(done.stdout.decode().endswith(".error reading from cut.asc in row 71 (0 values read)\n"))
            with open(os.path.join(folder, "cog.tif"), "rb") as f:
                self.assertEqual(f.read(), older)
            self.assertEqual(staging_folders(folder), [])


class CogOptionsRefused(unittest.TestCase):
    def test_refused_before_any_file_exists(self):
        reproject = "would reproject or regrid the cells; gridbin keeps the input's grid"
        lossy = "would compress with losses; gridbin writes every class value exactly"
        average = "would average classes in the overviews; NEAREST and MODE keep them"
        # format, option, the words after "the creation option OPTION of out.tif "
        table = [
            ("COG", "TARGET_SRS=EPSG:4326", reproject),
            ("COG", "RES=60", reproject),
            ("COG", "EXTENT=0,0,1,1", reproject),
            ("COG", "TILING_SCHEME=GoogleMapsCompatible", reproject),
            ("COG", "zoom_level=3", reproject),
            ("COG", "ADD_ALPHA=YES", "would add a band; gridbin writes one band of classes"),
            ("COG", "COMPRESS=JPEG", lossy),
            ("COG", "COMPRESS=webp", lossy),
            ("COG", "OVERVIEW_COMPRESS=JPEG", lossy),
            ("COG", "QUALITY=100", lossy),
            ("COG", "RESAMPLING=AVERAGE", average),
            ("COG", "OVERVIEW_RESAMPLING=CUBIC", average),
            ("COG", "RESAMPLING:BILINEAR", average),
            ("GTiff", "COMPRESS=JPEG", lossy),
            ("GTiff", "JPEG_QUALITY=90", lossy),
            ("GTiff", "WEBP_LEVEL=100", lossy),
            ("GTiff", "TARGET_SRS=EPSG:4326", reproject),
            ("GTiff", "COPY_SRC_OVERVIEWS=YES",
             "makes no overviews in a GeoTIFF gridbin writes; -of COG writes one with overviews"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"), rows=20, columns=30)
            for output_format, option, words in table:
                for name_only in ((True, False) if output_format == "GTiff" else (False,)):
                    with self.subTest(format=output_format, option=option, name_only=name_only):
                        chosen = [] if name_only else ["-of", output_format]
                        done = run(folder, "dem.tif", "out.tif", "-l", "100", "-w", "50", *chosen, "-co", option)
                        self.assertEqual(done.returncode, 1)
                        self.assertEqual(done.stdout.decode(), f"the creation option {option} of out.tif {words}\n")
                        self.assertEqual(sorted(os.listdir(folder)), ["dem.tif"])

    def test_options_gdal_does_not_know_and_misfits(self):
        usage = subprocess.run([ARGS.gridbin, "x"], capture_output=True).stdout
        with tempfile.TemporaryDirectory() as folder:
            write_input(os.path.join(folder, "dem.tif"), rows=20, columns=30)
            done = run(folder, "dem.tif", "out.tif", "-l", "100", "-w", "50", "-of", "COG", "-co", "TILED=YES")
            self.assertEqual(done.returncode, 1)
            self.assertTrue(done.stdout.decode().startswith("GDAL refuses the creation options of out.tif: "),
                            done.stdout)
            for misfit in (["-of", "JPEG"], ["-of", "COG", "-f:t"], ["-of", "COG", "-of", "GTiff"], ["-of"]):
                with self.subTest(misfit=misfit):
                    done = run(folder, "dem.tif", "out.tif", "-l", "100", "-w", "50", *misfit)
                    self.assertEqual((done.returncode, done.stdout), (1, usage))
            self.assertEqual(sorted(os.listdir(folder)), ["dem.tif"])


class ObjectOutputs(unittest.TestCase):
    # output name, arguments
    KINDS = [("out.asc", []), ("out.dbl", ["-f:d"]), ("out.flt", ["-f:s"]), ("out.tif", []),
             ("cog.tif", ["-of", "COG"])]

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.staging = os.path.join(self.folder, "tmp")
        os.mkdir(self.staging)
        self.s3 = S3Server(buckets=("bucket1",)).start()
        self.env = self.s3.env(TMPDIR=self.staging)
        self.input = text_grid_with_prj(self.folder)

    def tearDown(self):
        self.s3.stop()
        # Nothing staged is left in the system's temporary folder.
        self.assertEqual(os.listdir(self.staging), [])
        shutil.rmtree(self.folder)

    def object_run(self, name, *args, key_prefix="runs/"):
        return run(self.folder, self.input, self.s3.vsis3("bucket1", key_prefix + name), "-l", "100", "-w", "50",
                   *args, env=self.env)

    def local(self, name):
        return os.path.join(self.folder, "local", name)

    def test_every_kind_as_the_local_run_writes_it(self):
        os.mkdir(os.path.join(self.folder, "local"))
        for name, args in self.KINDS:
            with self.subTest(output=name):
                local = run_clean(self.folder, self.input, self.local(name), "-l", "100", "-w", "50", *args)
                remote = self.object_run(name, *args)
                self.assertEqual((remote.returncode, remote.stdout), (0, local.stdout))
                with open(self.local(name), "rb") as f:
                    local_bytes = f.read()
                if name.endswith(".tif"):
                    with self.s3.gdal_config():
                        read_back = everything(self.s3.vsis3("bucket1", "runs/" + name))
                        if name == "cog.tif":
                            assert_valid_cog(self, self.s3.vsis3("bucket1", "runs/" + name))
                    assert_same_raster(self, read_back, everything(self.local(name)))
                else:
                    self.assertEqual(self.s3.get("bucket1", "runs/" + name), local_bytes)
                    prj = os.path.splitext(name)[0] + ".prj"
                    with open(self.local(prj), "rb") as f:
                        self.assertEqual(self.s3.get("bucket1", "runs/" + prj), f.read())
        self.assertEqual(self.s3.keys("bucket1"),
                         ["runs/cog.tif", "runs/out.asc", "runs/out.dbl", "runs/out.flt", "runs/out.prj",
                          "runs/out.tif"])
        with self.s3.gdal_config():
            text = gdal.Open(self.s3.vsis3("bucket1", "runs/out.asc"))
            self.assertEqual(text.GetDriver().ShortName, "AAIGrid")
            self.assertTrue(text.GetSpatialRef().IsGeographic())

    def test_a_failing_run_leaves_the_older_object(self):
        cut = truncated_grid(self.folder)
        for name, args in self.KINDS:
            with self.subTest(output=name):
                older = b"older object of " + name.encode()
                self.s3.put_bytes("bucket1", "runs/" + name, older)
                done = run(self.folder, cut, self.s3.vsis3("bucket1", "runs/" + name), "-l", "100", "-w", "50",
                           *args, env=self.env)
                self.assertEqual(done.returncode, 5, done.stdout)
                self.assertEqual(self.s3.get("bucket1", "runs/" + name), older)
        self.assertEqual(self.s3.keys("bucket1"), sorted("runs/" + name for name, _ in self.KINDS))

    def test_a_missing_bucket_fails_with_gdals_reason(self):
        for name, args in self.KINDS:
            with self.subTest(output=name):
                target = self.s3.vsis3("no-such-bucket", "runs/" + name)
                done = run(self.folder, self.input, target, "-l", "100", "-w", "50", *args, env=self.env)
                self.assertEqual(done.returncode, 4, done.stdout)
                side = target if name.endswith(".tif") else target[:-4] + ".prj"
                self.assertTrue(done.stdout.decode().endswith(f"\nerror writing into {side} \nGDAL: "
                                                              f"DoSinglePartPUT of {side} failed\n"), done.stdout)
        self.assertEqual(self.s3.keys("bucket1"), [])

    def test_older_side_objects_go(self):
        """Side objects GDAL would read with the new output, which the run does not write."""
        no_prj = os.path.join(self.folder, "bare.asc")
        shutil.copy(os.path.join(ARGS.examples, "elev_lux.asc"), no_prj)
        for key in ("runs/out.asc.aux.xml", "runs/out.prj", "runs/out.tif.ovr", "runs/out.tfw", "runs/keep.txt"):
            self.s3.put_bytes("bucket1", key, b"older")
        run_clean(self.folder, "bare.asc", self.s3.vsis3("bucket1", "runs/out.asc"), "-l", "100", "-w", "50",
                  env=self.env)
        run_clean(self.folder, "bare.asc", self.s3.vsis3("bucket1", "runs/out.tif"), "-l", "100", "-w", "50",
                  env=self.env)
        self.assertEqual(self.s3.keys("bucket1"), ["runs/keep.txt", "runs/out.asc", "runs/out.tif"])


def main():
    global ARGS
    ARGS, rest = parse_interop_args()
    exit_unless_gdal_built_in(ARGS.gridbin)
    if not rest or "ObjectOutputs" in rest[0]:
        require_servers(s3=True)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
