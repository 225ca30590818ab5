"""The servers the tests start (tests/interop/servers.py), checked with GDAL as their client.

    /usr/bin/python3 servers_test.py --examples DIR [TABLE]

1. S3ServerForTests: a GeoTIFF made from the bundled grid, put into s3rver, is read by gdalinfo and by
   GDAL in this process through /vsis3/ (also inside a zip there) with the cells, geotransform and
   nodata of the local file; an object GDAL writes through /vsis3/ is listed and read back by the
   helpers; a missing object, a missing bucket and a wrong access key give GDAL's errors at once;
   the server's pid is gone after it stops, also when the test fails inside it or its test
   process is killed.
2. HttpServerForTests: the folder server answers byte ranges with 206 and Content-Range, HEAD with
   Content-Length, 416 past the end, 404 for a missing file or a status it is told to give, and
   counts every request; GDAL reads the GeoTIFF through /vsicurl/ and /vsizip//vsicurl/ with the
   local cells, in range requests; a request it never answers ends GDAL's read at its timeout;
   once stopped, the port refuses connections.
3. ServersMissing: a table whose server cannot start exits 77 (skipped), and 1 under GRIDBIN_CI=1.

Exits with 77 (skipped) when GDAL's or numpy's Python bindings are missing or s3rver cannot start
(bash tests/install_deps.sh installs it), and with 1 for that under GRIDBIN_CI=1.
"""

import argparse
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import servers
from servers import RangeHttpServer, S3Server

try:
    import numpy as np
    from osgeo import gdal
except ImportError as missing:
    servers.unavailable(f"the server tests need Debian's python3-gdal and python3-numpy ({missing})")

gdal.UseExceptions()
os.environ["GDAL_PAM_ENABLED"] = "NO"
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

EXAMPLES = None  # set in main()
# A GDAL client that fails is expected to end well within this (seconds); it bounds a hang.
CLIENT_TIMEOUT = 30


def gdalinfo(path, env):
    return subprocess.run(["gdalinfo", path], env=env, capture_output=True, text=True, timeout=CLIENT_TIMEOUT,
                          check=False)


def reading(path):
    """Cells, geotransform and nodata as GDAL reads them."""
    dataset = gdal.Open(path)
    band = dataset.GetRasterBand(1)
    return band.ReadAsArray(), dataset.GetGeoTransform(), band.GetNoDataValue()


class Fixture:
    """A GeoTIFF of the bundled grid (small tiles, so GDAL reads it in several ranges) and a zip of it."""

    def __init__(self, folder):
        self.folder = folder
        self.asc = os.path.join(EXAMPLES, "elev_lux.asc")
        self.tif = os.path.join(folder, "dem.tif")
        gdal.Translate(self.tif, self.asc, format="GTiff", creationOptions=["TILED=YES", "BLOCKXSIZE=32",
                                                                            "BLOCKYSIZE=32"])
        self.zip = os.path.join(folder, "dem.zip")
        with zipfile.ZipFile(self.zip, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.write(self.tif, "dem.tif")
        self.local = reading(self.tif)


def process_gone(pid):
    """True when no process has the pid, or only its unreaped entry (a zombie) is left."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class ReadsLikeLocal:
    def assertSameRaster(self, got, want):
        cells, geotransform, nodata = got
        np.testing.assert_array_equal(cells, want[0])
        self.assertEqual(geotransform, want[1])
        self.assertEqual(nodata, want[2])


class S3ServerForTests(unittest.TestCase, ReadsLikeLocal):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="gridbin_servers_")
        cls.fixture = Fixture(cls.tmp.name)
        cls.s3 = S3Server(buckets=("bucket1",)).start()
        cls.s3.put_file("bucket1", "dem/elev.tif", cls.fixture.tif)
        cls.s3.put_file("bucket1", "dem/elev.zip", cls.fixture.zip)

    @classmethod
    def tearDownClass(cls):
        cls.s3.stop()
        cls.tmp.cleanup()

    def test_gdal_reads_the_local_cells(self):
        """gdalinfo (its own process, the settings in its environment) and GDAL in this process read
        the object, and the GeoTIFF inside a zip object, with the local file's cells."""
        info = gdalinfo(self.s3.vsis3("bucket1", "dem/elev.tif"), self.s3.env())
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("Size is 95, 90\n", info.stdout)
        self.assertIn("NoData Value=-32768\n", info.stdout)
        with self.s3.gdal_config():
            for path in (self.s3.vsis3("bucket1", "dem/elev.tif"),
                         "/vsizip/" + self.s3.vsis3("bucket1", "dem/elev.zip") + "/dem.tif"):
                with self.subTest(path=path):
                    self.assertSameRaster(reading(path), self.fixture.local)
        # The GeoTIFF holds the text grid's cells as GDAL reads the text grid.
        np.testing.assert_array_equal(self.fixture.local[0], reading(self.fixture.asc)[0])

    def test_objects_in_and_out(self):
        """What GDAL writes through /vsis3/ is what the helpers list and get, and the other way round."""
        with self.s3.gdal_config():
            handle = gdal.VSIFOpenL(self.s3.vsis3("bucket1", "out/written.bin"), "wb")
            self.assertEqual(gdal.VSIFWriteL(b"written by GDAL", 1, 15, handle), 15)
            self.assertEqual(gdal.VSIFCloseL(handle), 0)
            self.s3.put_bytes("bucket1", "out/put.bin", b"put by the test")
            handle = gdal.VSIFOpenL(self.s3.vsis3("bucket1", "out/put.bin"), "rb")
            self.assertEqual(gdal.VSIFReadL(1, 100, handle), b"put by the test")
            gdal.VSIFCloseL(handle)
        self.assertEqual(self.s3.keys("bucket1", "out/"), ["out/put.bin", "out/written.bin"])
        self.assertEqual(self.s3.get("bucket1", "out/written.bin"), b"written by GDAL")
        self.assertIsNone(self.s3.get("bucket1", "out/none.bin"))
        self.s3.delete("bucket1", "out/put.bin")
        self.s3.delete("bucket1", "out/written.bin")
        self.assertEqual(self.s3.keys("bucket1", "out/"), [])
        self.assertEqual(self.s3.keys("bucket1"), ["dem/elev.tif", "dem/elev.zip"])
        self.s3.create_bucket("bucket2")
        self.assertEqual(self.s3.keys("bucket2"), [])

    def test_failures_are_quick(self):
        """A missing object, a missing bucket, a wrong access key: gdalinfo fails with GDAL's reason."""
        elev = self.s3.vsis3("bucket1", "dem/elev.tif")
        # path, access key id, what GDAL says
        table = [
            (self.s3.vsis3("bucket1", "dem/missing.tif"), "S3RVER",
             "`/vsis3/bucket1/dem/missing.tif' does not exist in the file system"),
            (self.s3.vsis3("nobucket", "dem/elev.tif"), "S3RVER", "The specified bucket does not exist"),
            (elev, "WRONG", "The AWS Access Key Id you provided does not exist in our records"),
        ]
        for path, key, reason in table:
            with self.subTest(path=path, key=key):
                info = gdalinfo(path, self.s3.env(access_key=key))
                self.assertEqual(info.returncode, 1)
                self.assertIn(reason, info.stderr)
                self.assertIn(f"gdalinfo failed - unable to open '{path}'.", info.stderr)
        # A server that is down: the connection is refused.
        down = dict(self.s3.env(), AWS_S3_ENDPOINT=f"127.0.0.1:{servers.free_port()}")
        info = gdalinfo(elev, down)
        self.assertEqual(info.returncode, 1)
        self.assertIn("Couldn't connect to server", info.stderr)

    def test_stopped_by_pid(self):
        """stop() leaves no process, also when the test fails inside the server's block."""
        with S3Server(buckets=()) as s3:
            pid, folder = s3.pid, s3.folder
            os.kill(pid, 0)
            self.assertEqual(s3.request("GET", "/")[0], 200)
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)
        self.assertFalse(os.path.exists(folder))
        with self.assertRaises(AssertionError):
            with S3Server(buckets=()) as s3:
                pid = s3.pid
                self.fail("a failing test")
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)

    def test_gone_with_its_test_process(self):
        """A test process that is killed (SIGKILL: no cleanup runs) takes its server with it."""
        child = subprocess.Popen(
            [sys.executable, "-c", "import sys, time, servers\n"
             "s3 = servers.S3Server().start()\n"
             "print(s3.pid, s3.folder, flush=True)\n"
             "time.sleep(120)\n"],
            cwd=os.path.dirname(os.path.abspath(__file__)), stdout=subprocess.PIPE, text=True)
        try:
            pid, folder = child.stdout.readline().split()
            pid = int(pid)
            os.kill(pid, 0)
        finally:
            child.kill()
            child.wait()
            child.stdout.close()
        try:
            for _ in range(200):  # at most 10 s: the kernel sends SIGKILL at once
                if process_gone(pid):
                    break
                time.sleep(0.05)
            self.assertTrue(process_gone(pid), f"s3rver (pid {pid}) outlived its test process")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


class HttpServerForTests(unittest.TestCase, ReadsLikeLocal):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="gridbin_http_")
        self.addCleanup(self.tmp.cleanup)
        self.fixture = Fixture(self.tmp.name)
        with open(self.fixture.tif, "rb") as f:
            self.tif_bytes = f.read()
        self.http = RangeHttpServer(self.tmp.name).start()
        self.addCleanup(self.http.stop)

    def ask(self, method, path, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.http.port, timeout=10)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def test_ranges_and_statuses(self):
        """Exact answers to ranges, HEAD, missing files and a status it is told to give; every request counted."""
        size = len(self.tif_bytes)
        self.assertEqual(self.http.request_count(), 0)
        # Range header, status, Content-Range, body
        table = [
            ("bytes=10-19", 206, f"bytes 10-19/{size}", self.tif_bytes[10:20]),
            ("bytes=0-0", 206, f"bytes 0-0/{size}", self.tif_bytes[:1]),
            (f"bytes={size - 5}-", 206, f"bytes {size - 5}-{size - 1}/{size}", self.tif_bytes[-5:]),
            ("bytes=-7", 206, f"bytes {size - 7}-{size - 1}/{size}", self.tif_bytes[-7:]),
            (f"bytes={size - 2}-{size + 100}", 206, f"bytes {size - 2}-{size - 1}/{size}", self.tif_bytes[-2:]),
            (f"bytes={size}-", 416, f"bytes */{size}", b""),
            ("bytes=0-1,5-6", 200, None, self.tif_bytes),
            (None, 200, None, self.tif_bytes),
        ]
        for wanted, status, content_range, body in table:
            with self.subTest(range=wanted):
                got = self.ask("GET", "/dem.tif", {"Range": wanted} if wanted else {})
                self.assertEqual(got[0], status)
                self.assertEqual(got[1].get("content-range"), content_range)
                self.assertEqual(got[1]["content-length"], str(len(body)))
                self.assertEqual(got[2], body)
        status, headers, body = self.ask("HEAD", "/dem.tif")
        self.assertEqual((status, headers["content-length"], headers["accept-ranges"], body),
                         (200, str(size), "bytes", b""))
        self.assertEqual(self.ask("GET", "/missing.tif")[0], 404)
        self.assertEqual(self.ask("GET", "/../dem.tif")[0], 404)
        self.http.answer_status("dem.tif", 503)
        self.assertEqual(self.ask("GET", "/dem.tif", {"Range": "bytes=0-9"})[0], 503)
        self.http.answer_normally("dem.tif")
        self.assertEqual(self.ask("HEAD", "/dem.tif")[0], 200)
        seen = self.http.seen()
        self.assertEqual(len(seen), len(table) + 5)
        self.assertEqual([(r.method, r.path, r.status) for r in seen[-5:]],
                         [("HEAD", "/dem.tif", 200), ("GET", "/missing.tif", 404), ("GET", "/../dem.tif", 404),
                          ("GET", "/dem.tif", 503), ("HEAD", "/dem.tif", 200)])
        self.assertEqual(seen[0].range, "bytes=10-19")
        self.http.clear_requests()
        self.assertEqual(self.http.request_count(), 0)

    def test_gdal_reads_the_local_cells(self):
        """GDAL reads the GeoTIFF, and the GeoTIFF in the zip, through /vsicurl/ in byte ranges."""
        env = servers.clean_environment()
        info = gdalinfo(self.http.vsicurl("dem.tif"), env)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("Size is 95, 90\n", info.stdout)
        for path in (self.http.vsicurl("dem.tif"), "/vsizip/" + self.http.vsicurl("dem.zip") + "/dem.tif"):
            with self.subTest(path=path):
                self.http.clear_requests()
                with servers.gdal_config_options({}):
                    self.assertSameRaster(reading(path), self.fixture.local)
                seen = self.http.seen()
                self.assertTrue(seen, "no request reached the server")
                self.assertTrue(any(r.method == "GET" and r.status == 206 for r in seen), seen)
                self.assertTrue(all(r.status in (200, 206, 404) for r in seen), seen)

    def test_failures_are_quick(self):
        """A missing file, a status the server is told to give, and a request it never answers
        (GDAL_HTTP_TIMEOUT=2): gdalinfo fails, within its timeout for the last."""
        env = servers.clean_environment()
        self.http.answer_status("dem.zip", 500)
        for path in ("missing.tif", "dem.zip"):
            with self.subTest(path=path):
                info = gdalinfo("/vsizip/" + self.http.vsicurl(path) + "/dem.tif", env)
                self.assertEqual(info.returncode, 1)
                self.assertIn(f"unable to open '/vsizip//vsicurl/{self.http.url(path)}/dem.tif'", info.stderr)
        self.http.clear_requests()
        self.http.never_answer("dem.tif")
        info = gdalinfo(self.http.vsicurl("dem.tif"), dict(env, GDAL_HTTP_TIMEOUT="2"))
        self.assertEqual(info.returncode, 1)
        self.assertIn("Operation timed out", info.stderr)
        seen = self.http.seen()
        # The held request, then GDAL looks for a listing of the folder (answered 404).
        self.assertTrue(seen, "GDAL's request did not reach the server")
        self.assertEqual((seen[0].method, seen[0].path, seen[0].status), ("HEAD", "/dem.tif", None), seen)

    def test_stopped(self):
        """After stop() its thread has ended and the port refuses connections, also with a request held."""
        self.http.never_answer()
        held = socket.create_connection(("127.0.0.1", self.http.port), timeout=10)
        held.sendall(b"GET /dem.tif HTTP/1.1\r\nHost: x\r\n\r\n")
        for _ in range(200):
            if self.http.request_count():
                break
            time.sleep(0.05)
        self.assertEqual(self.http.request_count(), 1)
        port = self.http.port
        self.http.stop()
        self.assertFalse(self.http.running)
        self.assertEqual(held.recv(100), b"")  # closed unanswered
        held.close()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()


class ServersMissing(unittest.TestCase):
    def test_skipped_or_failed(self):
        """Without s3rver a table that needs it is skipped (77), and fails (1) under GRIDBIN_CI=1."""
        here = os.path.dirname(os.path.abspath(__file__))
        env = dict(os.environ, GRIDBIN_S3RVER="/nonexistent/s3rver.js")
        env.pop("GRIDBIN_CI", None)
        code = "import servers; servers.require_servers(s3=True, http=True); print('ran')"
        for ci, status, line in [(None, 77, "SKIPPED: s3rver is not installed (/nonexistent/s3rver.js is missing; "),
                                 ("1", 1, "FAILED: s3rver is not installed (/nonexistent/s3rver.js is missing; ")]:
            with self.subTest(ci=ci):
                run_env = dict(env, GRIDBIN_CI=ci) if ci else env
                done = subprocess.run([sys.executable, "-c", code], cwd=here, env=run_env, capture_output=True,
                                      text=True, timeout=CLIENT_TIMEOUT, check=False)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertTrue(done.stdout.startswith(line), done.stdout)
                self.assertNotIn("ran", done.stdout)
        # Only the HTTP server, which needs nothing installed: the table runs.
        done = subprocess.run([sys.executable, "-c", code.replace("s3=True", "s3=False")], cwd=here, env=env,
                              capture_output=True, text=True, timeout=CLIENT_TIMEOUT, check=False)
        self.assertEqual((done.returncode, done.stdout), (0, "ran\n"), done.stderr)


NEEDS = {"S3ServerForTests": {"s3": True}, "HttpServerForTests": {"http": True}, "ServersMissing": {}}


def main():
    global EXAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--examples", required=True)
    parser.add_argument("tests", nargs="*", help="tables or TABLE.test_name (default: every table)")
    args, rest = parser.parse_known_args()
    EXAMPLES = os.path.abspath(args.examples)
    servers.run_tables(parser, args.tests, rest, NEEDS)


if __name__ == "__main__":
    main()
