"""Inputs on GDAL's virtual file systems, read by gridbin as its local files are.

    /usr/bin/python3 virtual_input_test.py --gridbin PATH --gridbin-vrt PATH --examples DIR [TABLE]

1. ArchivesIn: a text, a double and a GeoTIFF input inside /vsizip/, /vsitar/ and /vsigzip/
   archives give the outputs (text, double, GeoTIFF: every byte, the .prj beside included) and
   the messages of the same grid as a local file; nothing is written beside an archive, an
   archive is never written over as the output, and a pipe stays refused.
2. S3In: the same inputs in an S3 bucket (s3rver), also /vsizip/ over /vsis3/.
3. HttpIn: the same inputs over HTTP (a server that answers byte ranges), also /vsizip/ over
   /vsicurl/.
4. RemoteFailures: a missing object, a missing bucket, wrong credentials, a server that is down,
   an HTTP 404 and a server that never answers end with status 98 and a message naming the path
   and GDAL's reason, within the 30 s each run is given, and leave no output.
5. ConfigOption: --config KEY VALUE sets GDAL's options before the input is opened (an endpoint
   over the environment's, a shorter wait for a silent server), the environment sets them as for
   any GDAL tool, and --config without its value is a usage error.

Exits with 77 (skipped) when GDAL's Python bindings are missing or a server cannot start, and
with 1 for that under GRIDBIN_CI=1.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

import servers
from servers import RangeHttpServer, S3Server

try:
    from osgeo import gdal
except ImportError as missing:
    servers.unavailable(f"the virtual input tests need Debian's python3-gdal ({missing})")

gdal.UseExceptions()

ARGS = None  # set in main()
# Every run ends well within this (seconds), the failures against silent servers included.
RUN_TIMEOUT = 30
LIMITS = ["-l", "100", "-w", "50"]
# The output kinds: an output name and the options that choose it.
OUTPUTS = {"text": ("out.asc", []), "double": ("out.dbl", ["-f:d"]), "geotiff": ("out.tif", [])}
PRJ = ('GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],'
       'PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]]')


def gridbin(args, cwd, env=None):
    return subprocess.run([ARGS.gridbin, *args], cwd=cwd, env=env or servers.clean_environment(), input=b"",
                          capture_output=True, timeout=RUN_TIMEOUT, check=False)


def folder_files(folder):
    """Every file under folder, by its relative name, with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


class Fixture:
    """plain/: dem.asc, dem.dbl and dem.tif (tiled, so it is read in several ranges) with dem.prj
    beside them; bare/: the same grids without a .prj; arch/: plain/ in dem.zip and dem.tar, and
    each grid of bare/ gzipped."""

    def __init__(self, root):
        self.root = root
        os.mkdir(root)
        plain, bare, arch = (os.path.join(root, name) for name in ("plain", "bare", "arch"))
        for folder in (plain, bare, arch):
            os.mkdir(folder)
        shutil.copy(os.path.join(ARGS.examples, "elev_lux.asc"), os.path.join(plain, "dem.asc"))
        with open(os.path.join(plain, "dem.prj"), "w") as f:
            f.write(PRJ)
        made = gridbin(["dem.asc", "dem.dbl", "-l", "0", "-w", "1", "-f:d"], plain)
        assert made.returncode == 0, made.stdout
        gdal.Translate(os.path.join(plain, "dem.tif"), os.path.join(plain, "dem.asc"), format="GTiff",
                       creationOptions=["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"])
        for name in ("dem.asc", "dem.dbl", "dem.tif"):
            shutil.copy(os.path.join(plain, name), os.path.join(bare, name))
            with open(os.path.join(plain, name), "rb") as f, gzip.open(os.path.join(arch, name + ".gz"), "wb") as g:
                g.write(f.read())
        with zipfile.ZipFile(os.path.join(arch, "dem.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
            for name in ("dem.asc", "dem.prj", "dem.dbl", "dem.tif"):
                archive.write(os.path.join(plain, name), name)
        with tarfile.open(os.path.join(arch, "dem.tar"), "w") as archive:
            for name in ("dem.asc", "dem.prj", "dem.dbl", "dem.tif"):
                archive.add(os.path.join(plain, name), name)
        self.arch_files = folder_files(arch)


class VirtualCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="gridbin_virtual_")
        self.fixture = Fixture(os.path.join(self.folder, "data"))
        self.runs = 0

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_into(self, name, args, env=None):
        """A run in a fresh output folder: (the run, every file it wrote)."""
        self.runs += 1
        out = os.path.join(self.folder, f"run{self.runs}")
        os.mkdir(out)
        done = gridbin(args, out, env)
        return done, folder_files(out)

    def assert_as_local(self, local, virtual, env=None):
        """Each output kind from `virtual` is, byte for byte, that of the local file `local`, with
        the same messages and status 0."""
        for kind, (name, options) in OUTPUTS.items():
            with self.subTest(input=virtual, output=kind):
                want, want_files = self.run_into(name, [os.path.join(self.fixture.root, local), name, *LIMITS,
                                                        *options])
                self.assertEqual(want.returncode, 0, want.stdout)
                got, got_files = self.run_into(name, [virtual, name, *LIMITS, *options], env)
                self.assertEqual((got.returncode, got.stdout), (0, want.stdout))
                self.assertEqual(sorted(got_files), sorted(want_files))
                for file in want_files:
                    self.assertEqual(got_files[file], want_files[file], file)


class ArchivesIn(VirtualCase):
    def test_archives_read_as_local_files(self):
        arch = os.path.join(self.fixture.root, "arch")
        for grid in ("dem.asc", "dem.dbl", "dem.tif"):
            self.assert_as_local("plain/" + grid, f"/vsizip/{arch}/dem.zip/{grid}")
            self.assert_as_local("plain/" + grid, f"/vsitar/{arch}/dem.tar/{grid}")
            self.assert_as_local("bare/" + grid, f"/vsigzip/{arch}/{grid}.gz")
        # The .prj in the zip, beside the grid, is the output's.
        _, files = self.run_into("out.asc", [f"/vsizip/{arch}/dem.zip/dem.asc", "out.asc", *LIMITS])
        self.assertEqual(files["out.prj"].decode(), PRJ)
        # Nothing beside the archives (no index of /vsigzip/), none of them changed.
        self.assertEqual(folder_files(arch), self.fixture.arch_files)

    def test_archive_kept_and_what_is_no_regular_file_refused(self):
        arch = os.path.join(self.fixture.root, "arch")
        zip_name = os.path.join(arch, "dem.zip")
        done = gridbin([f"/vsizip/{zip_name}/dem.asc", zip_name, *LIMITS], arch)
        self.assertEqual((done.returncode, done.stdout), (1, f"error opening output grid {zip_name} \r\n".encode()))
        self.assertEqual(folder_files(arch), self.fixture.arch_files)
        fifo = os.path.join(self.folder, "dem.asc.gz")
        os.mkfifo(fifo)
        cases = [
            (f"/vsigzip/{fifo}", 8, f"/vsigzip/{fifo} reaches for {fifo}, a pipe; gridbin reads a raster's files "
                                    "only when they are regular files\n"),
            ("/vsistdin/", 8, "/vsistdin/ reaches for /vsistdin/, a pipe; gridbin reads a raster's files only when "
                              "they are regular files\n"),
            (f"/vsizip/{arch}/none.zip/dem.asc", 98, f"could not open input file /vsizip/{arch}/none.zip/dem.asc: "
                                                     "not found\n"),
            (f"/vsizip/{zip_name}/none.asc", 98, f"could not open input file /vsizip/{zip_name}/none.asc: "
                                                 "not found\n"),
            (f"/vsizip/{zip_name}", 98, f"could not open input file /vsizip/{zip_name}: Support only 1 file in "
                                        "archive file " + zip_name + " when no explicit in-archive filename is "
                                        "specified\n"),
        ]
        for name, status, message in cases:
            with self.subTest(name=name):
                done, files = self.run_into("out.asc", [name, "out.asc", *LIMITS])
                self.assertEqual((done.returncode, done.stdout.decode()), (status, message))
                self.assertEqual(files, {})


class S3In(VirtualCase):
    def test_bucket_read_as_local_files(self):
        with S3Server(buckets=("bucket1",)) as s3:
            for folder in ("plain", "arch"):
                for name in os.listdir(os.path.join(self.fixture.root, folder)):
                    s3.put_file("bucket1", f"{folder}/{name}", os.path.join(self.fixture.root, folder, name))
            env = s3.env()
            for grid in ("dem.asc", "dem.dbl", "dem.tif"):
                self.assert_as_local("plain/" + grid, s3.vsis3("bucket1", "plain/" + grid), env)
                self.assert_as_local("plain/" + grid, "/vsizip/" + s3.vsis3("bucket1", "arch/dem.zip") + "/" + grid,
                                     env)
            _, files = self.run_into("out.asc", [s3.vsis3("bucket1", "plain/dem.asc"), "out.asc", *LIMITS], env)
            self.assertEqual(files["out.prj"].decode(), PRJ)


class HttpIn(VirtualCase):
    def test_urls_read_as_local_files(self):
        with RangeHttpServer(self.fixture.root) as http:
            for grid in ("dem.asc", "dem.dbl", "dem.tif"):
                self.assert_as_local("plain/" + grid, http.vsicurl("plain/" + grid))
                self.assert_as_local("plain/" + grid, "/vsizip/" + http.vsicurl("arch/dem.zip") + "/" + grid)
            # Read in ranges, never a whole GeoTIFF at once.
            self.assertTrue(any(r.range for r in http.seen() if r.path == "/plain/dem.tif"), http.seen())


class RemoteFailures(VirtualCase):
    def assert_fails(self, name, reason, env=None):
        """Status 98 and `could not open input file NAME: REASON` (a pattern), no output."""
        with self.subTest(name=name):
            done, files = self.run_into("out.asc", [name, "out.asc", *LIMITS], env)
            self.assertEqual(done.returncode, 98, done.stdout)
            self.assertRegex(done.stdout.decode(), "^" + re.escape(f"could not open input file {name}: ") + reason
                             + "\n$")
            self.assertEqual(files, {})

    def test_each_failure_named_with_its_reason(self):
        with S3Server(buckets=("bucket1",)) as s3, RangeHttpServer(self.fixture.root) as http:
            s3.put_file("bucket1", "plain/dem.asc", os.path.join(self.fixture.root, "plain", "dem.asc"))
            self.assert_fails(s3.vsis3("bucket1", "plain/none.asc"), re.escape("The specified key does not exist."),
                              s3.env())
            self.assert_fails(s3.vsis3("bucket1", "plain/none.tif"), re.escape("The specified key does not exist."),
                              s3.env())
            self.assert_fails(s3.vsis3("nobucket", "plain/dem.asc"), re.escape("The specified bucket does not exist"),
                              s3.env())
            self.assert_fails(s3.vsis3("bucket1", "plain/dem.asc"),
                              re.escape("The AWS Access Key Id you provided does not exist in our records."),
                              s3.env(access_key="WRONG"))
            port = servers.free_port()
            self.assert_fails(s3.vsis3("bucket1", "plain/dem.asc"),
                              f"CURL error: Failed to connect to 127\\.0\\.0\\.1 port {port} after \\d+ ms: "
                              "Couldn't connect to server", s3.env(AWS_S3_ENDPOINT=f"127.0.0.1:{port}"))
            self.assert_fails(http.vsicurl("plain/none.asc"), re.escape("HTTP response code: 404"))
            http.never_answer()
            silent = "CURL error: Operation too slow. Less than 1 bytes/sec transferred the last 10 seconds"
            self.assert_fails(http.vsicurl("plain/dem.asc"), re.escape(silent))
            self.assert_fails(s3.vsis3("bucket1", "plain/dem.asc"), re.escape(silent),
                              s3.env(AWS_S3_ENDPOINT=f"127.0.0.1:{http.port}"))


class ConfigOption(VirtualCase):
    def test_config_sets_gdal_options_before_the_open(self):
        with S3Server(buckets=("bucket1",)) as s3, RangeHttpServer(self.fixture.root) as http:
            s3.put_file("bucket1", "plain/dem.asc", os.path.join(self.fixture.root, "plain", "dem.asc"))
            down = s3.env(AWS_S3_ENDPOINT=f"127.0.0.1:{servers.free_port()}")
            want, want_files = self.run_into("out.asc", [os.path.join(self.fixture.root, "bare", "dem.asc"),
                                                         "out.asc", *LIMITS])
            name = s3.vsis3("bucket1", "plain/dem.asc")
            got, got_files = self.run_into("out.asc", [name, "out.asc", *LIMITS, "--config", "AWS_S3_ENDPOINT",
                                                       s3.endpoint], down)
            self.assertEqual((got.returncode, got.stdout), (0, want.stdout))
            self.assertEqual(got_files, want_files)
            http.never_answer()
            url = http.vsicurl("plain/dem.asc")
            silent = ("could not open input file " + url + ": CURL error: Operation too slow. Less than 1 bytes/sec "
                      "transferred the last {} seconds\n")
            for args, env, seconds in [(["--config", "GDAL_HTTP_LOW_SPEED_TIME", "2"], None, 2),
                                       ([], dict(servers.clean_environment(), GDAL_HTTP_LOW_SPEED_TIME="3"), 3)]:
                with self.subTest(seconds=seconds):
                    done, files = self.run_into("out.asc", [url, "out.asc", *LIMITS, *args], env)
                    self.assertEqual((done.returncode, done.stdout.decode()), (98, silent.format(seconds)))
                    self.assertEqual(files, {})
        done, files = self.run_into("out.asc", ["in.asc", "out.asc", *LIMITS, "--config", "AWS_HTTPS"])
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stdout.startswith(b"gridbin: re-classifies all values"), done.stdout)
        self.assertEqual(files, {})


NEEDS = {"ArchivesIn": {}, "S3In": {"s3": True}, "HttpIn": {"http": True},
         "RemoteFailures": {"s3": True, "http": True}, "ConfigOption": {"s3": True, "http": True}}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--gridbin", required=True)
    parser.add_argument("--gridbin-vrt", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("tests", nargs="*", help="tables or TABLE.test_name (default: every table)")
    ARGS, rest = parser.parse_known_args()
    ARGS.gridbin = os.path.abspath(ARGS.gridbin)
    ARGS.examples = os.path.abspath(ARGS.examples)
    if "GDAL support: GDAL" not in subprocess.run([ARGS.gridbin, "--version"], capture_output=True,
                                                  text=True, check=False).stdout:
        print("SKIPPED: gridbin is built without GDAL support")
        sys.exit(77)
    servers.run_tables(parser, ARGS.tests, rest, NEEDS)


if __name__ == "__main__":
    main()
