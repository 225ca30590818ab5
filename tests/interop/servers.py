"""Servers that the interoperability tests start on free loopback ports and stop by their pids.

    from servers import RangeHttpServer, S3Server, require_servers

    require_servers(s3=True)              # in main(): exits 77 (skipped), or 1 under GRIDBIN_CI=1
    with S3Server(buckets=("bucket1",)) as s3:
        s3.put_file("bucket1", "dem/elev.tif", local_path)
        subprocess.run(["gdalinfo", s3.vsis3("bucket1", "dem/elev.tif")], env=s3.env())
        with s3.gdal_config():            # the same settings for GDAL in this process
            gdal.Open(s3.vsis3("bucket1", "dem/elev.tif"))
    with RangeHttpServer(folder) as http:
        gdal.Open(http.vsicurl("dem.tif")); http.requests   # every request, with its status

S3Server runs s3rver (tests/servers/package.json, installed by tests/install_deps.sh) with node,
in a process group of its own that also ends when this process dies (PR_SET_PDEATHSIG), so that a
failed or killed test leaves no server behind. s3rver accepts unsigned requests, which the helpers
here send with http.client, and checks GDAL's signatures: only an access key id other than S3RVER
is refused (403 InvalidAccessKeyId).

RangeHttpServer is a threaded server in this process: it answers HEAD and GET, single byte ranges
with 206 and Content-Range (416 past the end; several ranges get the whole file, 200), 404 for a
missing file or a folder (no listings), counts every request, and can be told to give a status
for a path or to read a request and never answer it. With bytes_per_second it sends the bodies of
all its requests together at that rate at most, a client slower than any machine it runs on;
sent() counts the body bytes sent of a path.
"""

import contextlib
import ctypes
import email.utils
import http.client
import http.server
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
# Where tests/install_deps.sh installs the servers' npm packages.
SERVERS_DIR = os.path.join(os.path.dirname(HERE), "servers")
# GRIDBIN_S3RVER names another s3rver.js (or a missing one: the tables then skip).
S3RVER_SCRIPT = os.environ.get("GRIDBIN_S3RVER") or os.path.join(SERVERS_DIR, "node_modules", "s3rver", "bin",
                                                                  "s3rver.js")
S3RVER_KEY = "S3RVER"
START_TIMEOUT = 30.0


class ServerUnavailable(Exception):
    """A server could not be started here (a program or package is missing, or it did not answer)."""


def unavailable(reason):
    """Ends a table whose servers cannot run here: skipped (77), or failed (1) under GRIDBIN_CI=1,
    where every test is required."""
    if os.environ.get("GRIDBIN_CI"):
        print(f"FAILED: {reason}, and GRIDBIN_CI=1 requires these tests to run")
        sys.exit(1)
    print(f"SKIPPED: {reason}")
    sys.exit(77)


def require_servers(s3=False, http=False):
    """Before a table runs: starts and stops each server it needs once, and ends the table with
    unavailable() if one cannot start. A server that fails to start after this is a test failure."""
    try:
        if s3:
            with S3Server():
                pass
        if http:
            with tempfile.TemporaryDirectory() as folder, RangeHttpServer(folder):
                pass
    except ServerUnavailable as why:
        unavailable(str(why))


def run_tables(parser, tests, rest, needs):
    """Runs the unittest tables (or TABLE.test_name) `tests`, every table of `needs` when none is
    named, once the servers they need (`needs`: table -> require_servers' arguments) are up."""
    tests = tests or sorted(needs)
    unknown = [t for t in tests if t.split(".")[0] not in needs]
    if unknown:
        parser.error(f"no such table: {', '.join(unknown)} (tables: {', '.join(sorted(needs))})")
    require_servers(**{k: v for t in tests for k, v in needs[t.split(".")[0]].items()})
    unittest.main(argv=[sys.argv[0], "-v", *tests, *rest])


def node_program():
    return shutil.which("node") or shutil.which("nodejs")


# prctl, looked up before any fork: the child of a process with threads calls no dlopen.
_prctl = getattr(ctypes.CDLL(None, use_errno=True), "prctl", None)  # Linux only
PR_SET_PDEATHSIG = 1


def _die_with_parent(parent):
    """For the child, between fork and exec: SIGKILL when the test process ends."""
    def set_up():
        if _prctl is None:
            return
        _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:  # the test process ended before prctl took effect
            os._exit(1)
    return set_up


def stop_process(process, grace=5.0):
    """SIGTERM to the process's group, SIGKILL after grace seconds, and reaped: its pid is gone.
    A process already reaped is left alone: its pid may belong to another process by now."""
    if process.returncode is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def clean_environment():
    """This process's environment without AWS settings or proxies that would steer GDAL or curl
    away from the test's own server."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("AWS_") and k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    env["NO_PROXY"] = env["no_proxy"] = "127.0.0.1,localhost"
    return env


@contextlib.contextmanager
def gdal_config_options(options):
    """Sets GDAL configuration options in this process for the block, then restores them and
    drops GDAL's cache of remote files (which outlives the settings)."""
    from osgeo import gdal
    saved = {key: gdal.GetConfigOption(key) for key in options}
    try:
        for key, value in options.items():
            gdal.SetConfigOption(key, value)
        yield
    finally:
        for key, value in saved.items():
            gdal.SetConfigOption(key, value)
        gdal.VSICurlClearCache()


class S3Server:
    """s3rver on 127.0.0.1, a free port, its data in a temporary folder, with the given buckets."""

    def __init__(self, buckets=("bucket1",)):
        self.buckets = tuple(buckets)
        self.process = None
        self.port = None
        self.folder = None
        self.log_path = None

    # Starting and stopping.

    def start(self):
        node = node_program()
        if not node:
            raise ServerUnavailable("the S3 server needs Node.js (Debian's nodejs; bash tests/install_deps.sh)")
        if not os.path.isfile(S3RVER_SCRIPT):
            raise ServerUnavailable(f"s3rver is not installed ({S3RVER_SCRIPT} is missing; "
                                    "bash tests/install_deps.sh installs it)")
        self.folder = tempfile.mkdtemp(prefix="gridbin_s3rver_")
        os.mkdir(os.path.join(self.folder, "data"))
        self.log_path = os.path.join(self.folder, "s3rver.log")
        command = [node, S3RVER_SCRIPT, "-d", os.path.join(self.folder, "data"), "-a", "127.0.0.1", "-p", "0",
                   "--no-vhost-buckets"]
        for bucket in self.buckets:
            command += ["--configure-bucket", bucket]
        with open(self.log_path, "wb") as log:
            # Its log without colours, so a failing test can show it.
            env = dict(os.environ, FORCE_COLOR="0", NO_COLOR="1")
            # A process group of its own, so that stop() reaches all of it and nothing else.
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            env=env, start_new_session=True,
                                            preexec_fn=_die_with_parent(os.getpid()), close_fds=True)
        try:
            self.port = self._wait_for_port()
            self._wait_until_answering()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_for_port(self):
        """s3rver, given port 0, prints the port it listens on."""
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            match = re.search(rb"listening on 127\.0\.0\.1:(\d+)", self._log_bytes())
            if match:
                return int(match.group(1))
            if self.process.poll() is not None:
                raise ServerUnavailable(f"s3rver ended with status {self.process.returncode} at start: "
                                        f"{self._log_bytes()[-2000:].decode(errors='replace')}")
            time.sleep(0.05)
        raise ServerUnavailable(f"s3rver did not listen within {START_TIMEOUT:.0f} s")

    def _wait_until_answering(self):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                status, _, _ = self.request("GET", "/")
                if status == 200:
                    return
            except (OSError, http.client.HTTPException):
                pass
            if time.monotonic() > deadline:
                raise ServerUnavailable(f"s3rver on port {self.port} did not answer within {START_TIMEOUT:.0f} s")
            time.sleep(0.05)

    def _log_bytes(self):
        with open(self.log_path, "rb") as log:
            return log.read()

    def log(self):
        """What s3rver printed: one line per request, for a failing test's message."""
        return self._log_bytes().decode(errors="replace")

    @property
    def pid(self):
        return self.process.pid

    def stop(self):
        if self.process is not None:
            stop_process(self.process)
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # GDAL's view of it.

    @property
    def endpoint(self):
        return f"127.0.0.1:{self.port}"

    def gdal_options(self, access_key=S3RVER_KEY):
        """The configuration that points GDAL's /vsis3/ at this server (path-style, plain HTTP)."""
        return {
            "AWS_S3_ENDPOINT": self.endpoint,
            "AWS_HTTPS": "NO",
            "AWS_VIRTUAL_HOSTING": "FALSE",
            "AWS_ACCESS_KEY_ID": access_key,
            "AWS_SECRET_ACCESS_KEY": S3RVER_KEY,
            "AWS_REGION": "us-east-1",
        }

    def env(self, access_key=S3RVER_KEY, **extra):
        """An environment for a subprocess (gridbin, gdalinfo) that reads and writes this server."""
        env = clean_environment()
        env.update(self.gdal_options(access_key))
        env.update(extra)
        return env

    def gdal_config(self, access_key=S3RVER_KEY, **extra):
        """A context in which GDAL in this process reaches this server."""
        return gdal_config_options(dict(self.gdal_options(access_key), **extra))

    @staticmethod
    def vsis3(bucket, key=""):
        return f"/vsis3/{bucket}/{key}"

    # Objects, through S3's REST API (unsigned, as s3rver allows).

    def request(self, method, path, body=None, headers=None, timeout=10.0):
        """One request; (status, headers as a dict with lower-case names, body)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    @staticmethod
    def _path(bucket, key=""):
        return "/" + urllib.parse.quote(bucket) + ("/" + urllib.parse.quote(key) if key else "")

    def _expect(self, wanted, method, path, body=None):
        status, headers, data = self.request(method, path, body)
        if status not in wanted:
            raise AssertionError(f"s3rver: {method} {path} answered {status}: {data[:500]!r}")
        return status, headers, data

    def create_bucket(self, bucket):
        self._expect((200,), "PUT", self._path(bucket))

    def put_bytes(self, bucket, key, data):
        self._expect((200,), "PUT", self._path(bucket, key), data)

    def put_file(self, bucket, key, local_path):
        with open(local_path, "rb") as f:
            self.put_bytes(bucket, key, f.read())

    def get(self, bucket, key):
        """The object's bytes, or None if there is no such object."""
        status, _, data = self._expect((200, 404), "GET", self._path(bucket, key))
        return data if status == 200 else None

    def delete(self, bucket, key):
        self._expect((204, 200), "DELETE", self._path(bucket, key))

    def keys(self, bucket, prefix=""):
        """The keys of the bucket under prefix, sorted."""
        keys, token = [], None
        while True:
            query = {"list-type": "2", "prefix": prefix}
            if token:
                query["continuation-token"] = token
            _, _, data = self._expect((200,), "GET", self._path(bucket) + "?" + urllib.parse.urlencode(query))
            root = ET.fromstring(data)
            ns = root.tag[:root.tag.index("}") + 1] if root.tag.startswith("{") else ""
            keys += [c.findtext(f"{ns}Key") for c in root.findall(f"{ns}Contents")]
            token = root.findtext(f"{ns}NextContinuationToken")
            if root.findtext(f"{ns}IsTruncated") != "true" or not token:
                return sorted(keys)


class Request:
    """One request the HTTP server read: method, path, Range header (or None), status answered
    (None while it is held unanswered)."""

    def __init__(self, method, path, range_header):
        self.method, self.path, self.range, self.status = method, path, range_header, None
        self.sent = 0

    def __repr__(self):
        return f"{self.method} {self.path} Range={self.range} -> {self.status}"


class _RangeHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as GDAL's curl expects of a real server
    server_version = "gridbin-test-http"
    sys_version = ""

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self._answer(send_body=False)

    def do_GET(self):
        self._answer(send_body=True)

    def _answer(self, send_body):
        owner = self.server.owner
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        seen = Request(self.command, path, self.headers.get("Range"))
        owner._record(seen)
        rule = owner._rule_for(path)
        if rule == "hang":
            # Read, never answered: the connection stays open until the server stops.
            owner._stopping.wait()
            self.close_connection = True
            return
        if isinstance(rule, int):
            return self._status_only(seen, rule, send_body)
        local = os.path.join(owner.folder, path.lstrip("/"))
        if ".." in path.split("/") or not os.path.isfile(local):
            return self._status_only(seen, 404, send_body)
        size = os.path.getsize(local)
        status, start, end = 200, 0, size
        if seen.range is not None:
            wanted = _parse_range(seen.range, size)
            if wanted == "unsatisfiable":
                seen.status = 416
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if wanted is not None:
                status, (start, end) = 206, wanted
        seen.status = status
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(local), usegmt=True))
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end - 1}/{size}")
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        if send_body:
            with open(local, "rb") as f:
                f.seek(start)
                left = end - start
                while left:
                    chunk = f.read(min(left, owner._chunk_size()))
                    if not chunk:
                        break  # cut short while being served: the client sees a short body
                    if not owner._pace(len(chunk)):
                        break  # the server is stopping
                    try:
                        self.wfile.write(chunk)
                    except (BrokenPipeError, ConnectionResetError):
                        self.close_connection = True
                        break  # the client stopped reading (a canceled run)
                    seen.sent += len(chunk)
                    left -= len(chunk)

    def _status_only(self, seen, status, send_body):
        seen.status = status
        body = f"{status}\n".encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)


def _parse_range(header, size):
    """(start, end) with end exclusive for one byte range, "unsatisfiable", or None for a header
    this server does not take (several ranges, another unit): then the whole file, as RFC 9110
    allows."""
    match = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header)
    if not match or (match.group(1) == "" and match.group(2) == ""):
        return None
    first, last = match.group(1), match.group(2)
    if first == "":
        length = int(last)
        if length == 0:
            return "unsatisfiable"
        return max(0, size - length), size
    start = int(first)
    if start >= size:
        return "unsatisfiable"
    end = size if last == "" else min(size, int(last) + 1)
    if end <= start:
        return "unsatisfiable"
    return start, end


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class RangeHttpServer:
    """Serves a folder on 127.0.0.1 at a free port, in threads of this process."""

    def __init__(self, folder, bytes_per_second=None):
        self.folder = os.path.abspath(folder)
        self.bytes_per_second = bytes_per_second
        self._next_send = 0.0
        self._pace_lock = threading.Lock()
        self.requests = []
        self._lock = threading.Lock()
        self._rules = {}
        self._stopping = threading.Event()
        self._server = None
        self._thread = None

    def start(self):
        try:
            self._server = _Server(("127.0.0.1", 0), _RangeHandler)
        except OSError as why:
            raise ServerUnavailable(f"no loopback port for the HTTP server: {why}") from why
        self._server.owner = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                        name=f"http-{self.port}", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is not None:
            self._stopping.set()
            self._server.shutdown()
            self._server.server_close()
            self._thread.join()
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def running(self):
        return self._thread is not None and self._thread.is_alive()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def vsicurl(self, path=""):
        return "/vsicurl/" + self.url(path)

    # What it answers.

    def answer_status(self, path, status):
        """Answers every request for path (under the folder, e.g. "dem.tif") with status and no file."""
        self._rules["/" + path.lstrip("/")] = int(status)

    def never_answer(self, path=None):
        """Reads each request for path (every path if None) and holds it unanswered until stop()."""
        self._rules["/" + path.lstrip("/") if path is not None else None] = "hang"

    def answer_normally(self, path=None):
        self._rules.pop("/" + path.lstrip("/") if path is not None else None, None)

    def _rule_for(self, path):
        return self._rules.get(path, self._rules.get(None))

    def _chunk_size(self):
        # A twentieth of a second's bytes at a time, so that the rate holds for short reads too.
        return max(1, self.bytes_per_second // 20) if self.bytes_per_second else 1 << 20

    def _pace(self, count):
        """Waits until `count` more bytes keep every request together within bytes_per_second;
        False when the server stops meanwhile."""
        if not self.bytes_per_second:
            return True
        with self._pace_lock:
            now = time.monotonic()
            start = max(now, self._next_send)
            self._next_send = start + count / self.bytes_per_second
        return not self._stopping.wait(start - now) if start > now else not self._stopping.is_set()

    # What it was asked.

    def _record(self, request):
        with self._lock:
            self.requests.append(request)

    def request_count(self):
        with self._lock:
            return len(self.requests)

    def seen(self):
        """A copy of the requests so far."""
        with self._lock:
            return list(self.requests)

    def sent(self, path):
        """The body bytes sent so far for `path` (e.g. "dem.tif"), over all its requests."""
        with self._lock:
            return sum(request.sent for request in self.requests if request.path == "/" + path.lstrip("/"))

    def clear_requests(self):
        with self._lock:
            self.requests.clear()


def free_port():
    """A port nothing listens on now (for a "server that is down": connections are refused)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
