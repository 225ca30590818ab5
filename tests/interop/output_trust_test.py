"""Every file a run writes is whole and true, and no other file is touched; checked with GDAL.

    /usr/bin/python3 output_trust_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR [TABLE]

1. GeoTiffWholeOrAbsent: runs that fail (a strip GDAL cannot decode, a class the cell type cannot
   hold, a header that claims 65535 x 65535 cells, a coordinate system GDAL cannot read) or are
   ended by SIGTERM leave an older GeoTIFF and its side files byte for byte, or no output, and no
   staging folder; the lying header costs no disk; two runs into one output leave one of them whole.
2. InputFilesKept: the files GDAL lists for the input (.hdr, .prj, a VRT's source, a world file, the
   input's overview file) are refused as the output and never rewritten or removed.
3. SideFilesTrue: side files of an older output go (a link as a link), what GDAL writes beside a new
   GeoTIFF lands in new files, and a link swapped in at the output's name is never written through.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing, or the gridbin under
test is built without GDAL.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from interop_args import exit_unless_gdal_built_in, parse_interop_args

try:
    import numpy as np
    from osgeo import gdal
except ImportError as missing:
    print(f"SKIPPED: output tests need Debian's python3-gdal and python3-numpy ({missing})")
    sys.exit(77)

import rasters  # noqa: E402
from rasters import WGS84  # noqa: E402

gdal.UseExceptions()

ARGS = None  # set in main()

GT = (6.0, 0.01, 0.0, 50.2, 0.0, -0.01)


def run(folder, *args):
    return subprocess.run([ARGS.gridbin, *args], cwd=folder, input=b"", capture_output=True, check=False,
                          timeout=120)


def write_raster(path, values, nodata=-9999.0, data_type=gdal.GDT_Float32, driver="GTiff", options=(),
                 geotransform=GT, srs=WGS84):
    rasters.write_raster(path, values, geotransform, nodata, data_type, driver, options, srs)


def heights(rows=40, columns=50):
    return (np.arange(rows * columns, dtype=np.float64).reshape(rows, columns) % 700) + 100.0


def snapshot(folder):
    """Every entry of the folder (hidden ones too): its bytes, or where a link points."""
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            files[name] = ("link", os.readlink(path))
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = ("folder",)
    return files


def cells(path):
    dataset = gdal.Open(path)
    return dataset.GetRasterBand(1).ReadAsArray().astype(np.float64)


def broken_strip_tiff(folder, name):
    """A GeoTIFF whose tenth strip GDAL cannot decode."""
    whole = os.path.join(folder, "whole_for_" + name)
    write_raster(whole, heights(), options=["BLOCKYSIZE=1", "COMPRESS=DEFLATE"])
    dataset = gdal.Open(whole)
    band = dataset.GetRasterBand(1)
    offset = int(band.GetMetadataItem("BLOCK_OFFSET_0_9", "TIFF"))
    size = int(band.GetMetadataItem("BLOCK_SIZE_0_9", "TIFF"))
    band = dataset = None
    with open(whole, "rb") as f:
        data = bytearray(f.read())
    os.remove(whole)
    data[offset:offset + size] = b"\xff" * size
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def lying_tiff(folder, name):
    """40 KB of TIFF whose header claims 65535 x 65535 cells: its first strip cannot be read."""
    import struct
    path = os.path.join(folder, name)
    write_raster(path, heights(100, 100), options=["BLOCKYSIZE=1"])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        entry = ifd + 2 + 12 * i
        tag, kind = struct.unpack_from("<HH", data, entry)
        if tag in (256, 257):
            struct.pack_into("<H" if kind == 3 else "<I", data, entry + 8, 65535)
    with open(path, "wb") as f:
        f.write(data)


def bad_prj_grid(folder, name):
    """A text grid whose .prj GDAL cannot read."""
    stem = os.path.join(folder, os.path.splitext(name)[0])
    with open(stem + ".asc", "w") as f:
        f.write("ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4\n")
    with open(stem + ".prj", "w") as f:
        f.write("NOT A COORDINATE SYSTEM\n")


class GeoTiffWholeOrAbsent(unittest.TestCase):
    def older_output(self, folder):
        """A finished GeoTIFF of the output's name, with side files of its own."""
        source = os.path.join(folder, "older_source.tif")
        write_raster(source, heights())
        done = run(folder, source, "out.tif", "-l", "0", "-w", "1", "-co", "TFW=YES")
        self.assertEqual(done.returncode, 0, done.stdout)
        os.remove(source)
        with open(os.path.join(folder, "out.tif.aux.xml"), "w") as f:
            f.write("<PAMDataset/>\n")
        return snapshot(folder)

    def test_failed_runs_leave_the_older_output(self):
        # input maker, input name, extra arguments, status, first words of the message
        table = [
            (broken_strip_tiff, "broken.tif", [], 5, "........."),
            (lying_tiff, "lying.tif", [], 5, "error reading from lying.tif in row 1 (0 values read)"),
            (lambda folder, name: write_raster(os.path.join(folder, name), heights()), "dem.tif",
             ["-ot", "Int16", "-w", "0.001"], 7, "the Int16 GeoTIFF out.tif cannot hold the class value"),
            (bad_prj_grid, "bad.asc", [], 4, "..\nthe coordinate system in bad.prj is not one GDAL reads"),
        ]
        for make, name, extra, status, message in table:
            for older in (True, False):
                with self.subTest(input=name, older_output=older), tempfile.TemporaryDirectory() as folder:
                    make(folder, name)
                    before = self.older_output(folder) if older else snapshot(folder)
                    args = [name, "out.tif", "-l", "0", "-w", "1", *extra]
                    if "-w" in extra:
                        args = [name, "out.tif", "-l", "0", *extra]
                    started = time.monotonic()
                    done = run(folder, *args)
                    self.assertEqual(done.returncode, status, done.stdout)
                    self.assertTrue(done.stdout.decode().startswith(message), done.stdout)
                    self.assertEqual(snapshot(folder), before)
                    # No filler for rows never read: the lying header fails at once.
                    self.assertLess(time.monotonic() - started, 20)

    def test_sigterm_during_the_write(self):
        with tempfile.TemporaryDirectory() as folder:
            rng = np.random.default_rng(5)
            write_raster(os.path.join(folder, "big.tif"), rng.random((3000, 3000)) * 1000,
                         options=["TILED=YES", "COMPRESS=DEFLATE"])
            for older in (True, False):
                with self.subTest(older_output=older):
                    for name in os.listdir(folder):
                        if name != "big.tif":
                            os.remove(os.path.join(folder, name))
                    before = self.older_output(folder) if older else snapshot(folder)
                    process = subprocess.Popen(
                        [ARGS.gridbin, "big.tif", "out.tif", "-l", "0", "-w", "0.5", "-co", "COMPRESS=DEFLATE",
                         "-co", "TFW=YES", "-co", "PROFILE=BASELINE"],
                        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
                    # The first progress mark: rows are on their way into the staged file.
                    with process.stdout:
                        self.assertEqual(process.stdout.read(1), b".")
                        self.assertEqual(len(glob.glob(os.path.join(folder, ".gridbin-*"))), 1)
                        process.send_signal(signal.SIGTERM)
                        process.stdout.read()
                    self.assertEqual(process.wait(timeout=60), -signal.SIGTERM)
                    self.assertEqual(snapshot(folder), before)

    def test_two_runs_into_one_output(self):
        """Both end with status 0; the output is whole, with the classes of one of them."""
        with tempfile.TemporaryDirectory() as folder:
            rng = np.random.default_rng(9)
            values = (rng.random((1500, 1500)) * 1000).astype(np.float32)
            write_raster(os.path.join(folder, "dem.tif"), values, options=["TILED=YES"])
            widths = ["1", "7"]
            runs = [subprocess.Popen([ARGS.gridbin, "dem.tif", "out.tif", "-l", "0", "-w", width, "-co",
                                      "COMPRESS=DEFLATE"], cwd=folder, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL) for width in widths]
            self.assertEqual([process.wait(timeout=120) for process in runs], [0, 0])
            self.assertEqual(sorted(os.listdir(folder)), ["dem.tif", "out.tif"])
            got = cells(os.path.join(folder, "out.tif"))
            expected = [np.floor(values.astype(np.float64) / float(width)) for width in widths]
            self.assertTrue(any(np.array_equal(got, each) for each in expected))


class InputFilesKept(unittest.TestCase):
    def make_inputs(self, folder):
        write_raster(os.path.join(folder, "x.flt"), heights(), driver="EHdr")
        write_raster(os.path.join(folder, "data.tif"), heights())
        gdal.Translate(os.path.join(folder, "in.vrt"), os.path.join(folder, "data.tif"), format="VRT")
        write_raster(os.path.join(folder, "wf.tif"), heights(), geotransform=None, srs=None)
        with open(os.path.join(folder, "wf.tfw"), "w") as f:
            f.write("0.5\n0\n0\n-0.5\n100.25\n200.25\n")
        shutil.copy(os.path.join(folder, "data.tif"), os.path.join(folder, "o.tif"))
        subprocess.run(["gdaladdo", "-q", "-ro", os.path.join(folder, "o.tif"), "2"], check=True)
        os.remove(os.path.join(folder, "o.tif"))
        self.assertTrue(os.path.exists(os.path.join(folder, "o.tif.ovr")))

    def test_files_of_the_input_refused_as_outputs(self):
        # input, output, output format option
        table = [
            ("x.flt", "x.hdr", []), ("x.flt", "x.prj", []), ("in.vrt", "data.tif", []),
            ("in.vrt", "data.tif", ["-f:d"]), ("wf.tif", "wf.tfw", []), ("o.tif.ovr", "o.tif", []),
        ]
        for source, output, extra in table:
            with self.subTest(input=source, output=output, format=extra), \
                    tempfile.TemporaryDirectory() as folder:
                self.make_inputs(folder)
                before = snapshot(folder)
                done = run(folder, source, output, "-l", "100", "-w", "50", *extra)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertTrue(done.stdout.decode().endswith(f"error opening output grid {output} \r\n"),
                                done.stdout)
                self.assertEqual(snapshot(folder), before)

    def test_outputs_that_share_a_stem_with_the_input(self):
        """x.flt into x.asc or x.dbl: written, the input's .prj (which GDAL reads for x.flt) untouched and
        no other .prj written; the output placed as the input."""
        for output, extra in [("x.asc", []), ("x.dbl", ["-f:d"]), ("x.tif", [])]:
            with self.subTest(output=output), tempfile.TemporaryDirectory() as folder:
                self.make_inputs(folder)
                before = snapshot(folder)
                done = run(folder, "x.flt", output, "-l", "100", "-w", "50", *extra)
                self.assertEqual(done.returncode, 0, done.stdout)
                after = snapshot(folder)
                self.assertEqual({name: after[name] for name in before}, before)
                self.assertEqual(sorted(set(after) - set(before)), [output])
                if output != "x.dbl":
                    self.assertEqual(gdal.Open(os.path.join(folder, output)).GetGeoTransform(), GT)


class SideFilesTrue(unittest.TestCase):
    def test_links_at_side_file_names(self):
        """A link at a side file's name is replaced by the new file, never written through."""
        # output, creation options, side file made a link to the input, the input's grid
        table = [
            ("o.tif", ["-co", "PROFILE=BASELINE"], "o.tif.aux.xml"),
            ("o.tif", ["-co", "TFW=YES"], "o.tfw"),
            ("o.tif", [], "o.tif.ovr"),
            ("o.asc", [], "o.asc.aux.xml"),
            ("o.asc", [], "o.prj"),
        ]
        for output, options, side in table:
            with self.subTest(output=output, side=side), tempfile.TemporaryDirectory() as folder:
                write_raster(os.path.join(folder, "dem.tif"), heights())
                os.symlink("dem.tif", os.path.join(folder, side))
                with open(os.path.join(folder, "dem.tif"), "rb") as f:
                    dem = f.read()
                done = run(folder, "dem.tif", output, "-l", "100", "-w", "50", *options)
                self.assertEqual(done.returncode, 0, done.stdout)
                with open(os.path.join(folder, "dem.tif"), "rb") as f:
                    self.assertEqual(f.read(), dem)
                written = side in ("o.tif.aux.xml", "o.tfw", "o.prj")
                self.assertEqual(os.path.lexists(os.path.join(folder, side)), written)
                if written:
                    self.assertFalse(os.path.islink(os.path.join(folder, side)))
                dataset = gdal.Open(os.path.join(folder, output))
                self.assertEqual(dataset.GetGeoTransform(), GT)
                self.assertEqual(dataset.GetRasterBand(1).GetOverviewCount(), 0)

    def test_old_side_files_of_the_output_go(self):
        """An old world file would place a GeoTIFF without a geotransform of its own elsewhere; an old
        .aux.xml beside a text grid would show another grid's statistics."""
        with tempfile.TemporaryDirectory() as folder:
            write_raster(os.path.join(folder, "plain.tif"), heights(), geotransform=None, srs=None)
            write_raster(os.path.join(folder, "dem.tif"), heights())
            with open(os.path.join(folder, "o.tfw"), "w") as f:
                f.write("30\n0\n0\n-30\n5000\n9000\n")
            with open(os.path.join(folder, "t.asc.aux.xml"), "w") as f:
                f.write('<PAMDataset><PAMRasterBand band="1"><Metadata><MDI key="STATISTICS_MAXIMUM">99</MDI>'
                        '</Metadata></PAMRasterBand></PAMDataset>\n')
            self.assertEqual(run(folder, "plain.tif", "o.tif", "-l", "100", "-w", "50").returncode, 0)
            self.assertEqual(run(folder, "dem.tif", "t.asc", "-l", "100", "-w", "50").returncode, 0)
            self.assertEqual(sorted(os.listdir(folder)), ["dem.tif", "o.tif", "plain.tif", "t.asc", "t.prj"])
            self.assertEqual(gdal.Open(os.path.join(folder, "o.tif")).GetGeoTransform(), (0, 1, 0, 0, 0, 1))
            text = gdal.Open(os.path.join(folder, "t.asc"))
            self.assertNotIn("STATISTICS_MAXIMUM", text.GetRasterBand(1).GetMetadata())

    def test_link_swapped_at_the_output_name(self):
        """While runs write out.tif, another process swaps that name between a link to the input and
        a regular file: the input never changes, and every run's output is whole."""
        with tempfile.TemporaryDirectory() as folder:
            values = heights(200, 200)
            write_raster(os.path.join(folder, "dem.tif"), values)
            with open(os.path.join(folder, "dem.tif"), "rb") as f:
                dem = f.read()
            stop = threading.Event()

            def swap():
                link = os.path.join(folder, "swap.tmp")
                while not stop.is_set():
                    for make in (lambda: os.symlink("dem.tif", link), lambda: open(link, "w").close()):
                        try:
                            make()
                            os.replace(link, os.path.join(folder, "out.tif"))
                        except OSError:
                            pass

            swapper = threading.Thread(target=swap)
            swapper.start()
            try:
                statuses = [run(folder, "dem.tif", "out.tif", "-l", "100", "-w", "50").returncode
                            for _ in range(40)]
            finally:
                stop.set()
                swapper.join()
            with open(os.path.join(folder, "dem.tif"), "rb") as f:
                self.assertEqual(f.read(), dem)
            self.assertEqual(set(statuses) - {0, 1}, set())
            self.assertIn(0, statuses)
            self.assertEqual(glob.glob(os.path.join(folder, ".gridbin-*")), [])


def main():
    global ARGS
    ARGS, rest = parse_interop_args()
    exit_unless_gdal_built_in(ARGS.gridbin)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
