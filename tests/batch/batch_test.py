#!/usr/bin/python3
"""gridbin-batch on a set of tiles cut by GDAL from the bundled elevation model, run as a user
runs it: on this machine (OneMachine) and on a single-node Slurm cluster the test starts and
stops itself (Slurm); and what makes its records true (Truth): a second batch at once, a
signal, outputs and inputs changed since their run, outputs the mosaic leaves out; and a batch
straight from a bucket of the test's own S3 server, here (Bucket) and on Slurm (BucketSlurm),
against the same batch of a local folder. Each checks the report, the rerun of only what failed, the pooled
statistics against those of the whole grid classified at once, and the mosaic's cells against
the whole grid's classes, read with GDAL.

Usage: batch_test.py --bin-dir DIR --examples DIR OneMachine|Slurm|Truth|Bucket|BucketSlurm
Exits 77 (reported as skipped) when GDAL, for Slurm its daemons, or for a bucket s3rver are missing
(failed under GRIDBIN_CI=1).
"""

import argparse
import csv
import io
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

ANSWERS = ["--lower-limit", "100", "--class-width", "50"]
# The tiles, by row and column of a 3 x 3 cut of the 95 x 90 grid; names with a blank and with
# a comma, quotes and a letter beyond ASCII, which the report must quote and keep.
NAMES = [[b"t00.asc", b"t01.asc", b"t02.asc"],
         [b"t10.asc", b"tile 1 1.asc", b't12,"\xc3\xa9".asc'],
         [b"t20.asc", b"t21.asc", b"t22.asc"]]
BROKEN = b"tiles/t22.asc"
HANGING = b"tiles/t00.asc"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def cut_tiles(example, folder):
    """3 x 3 tiles of the example as GDAL cuts them (-srcwin), text grids without .prj."""
    from osgeo import gdal
    source = gdal.Open(example)
    width, height = source.RasterXSize, source.RasterYSize
    os.makedirs(os.path.join(folder, b"tiles"), exist_ok=True)
    names = []
    for row in range(3):
        for column in range(3):
            x0, x1 = column * width // 3, (column + 1) * width // 3
            y0, y1 = row * height // 3, (row + 1) * height // 3
            name = b"tiles/" + NAMES[row][column]
            # GDAL's Python takes names as text only: cut under a plain name, then rename.
            plain = os.path.join(folder, b"tiles", b"cut.asc")
            gdal.Translate(plain.decode(), source, format="AAIGrid", srcWin=[x0, y0, x1 - x0, y1 - y0])
            os.rename(plain, os.path.join(folder, name))
            names.append(name)
    for leftover in os.listdir(os.path.join(folder, b"tiles")):
        if not leftover.endswith(b".asc"):
            os.remove(os.path.join(folder, b"tiles", leftover))
    return names


def break_tile(folder, name):
    """Cuts the grid after its sixth row of cells: gridbin stops at row 7 with status 5."""
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        whole = f.read()
    with open(path, "wb") as f:
        f.write(b"\n".join(whole.split(b"\n")[:12]) + b"\n")
    return whole


def run(command, folder, **more):
    done = subprocess.run(command, cwd=folder, capture_output=True, **more)
    return done.returncode, done.stdout, done.stderr


def whole_grid(tools, example, folder):
    """The six statistics and the cells of the whole grid classified at once (double output)."""
    import numpy as np
    out = os.path.join(folder, b"whole.dbl")
    subprocess.run([tools["gridbin"], example, out, "-f:d"], input=b"100\n50\n", check=True,
                   capture_output=True)
    header = np.fromfile(out, dtype="<f8", count=12)
    cells = np.fromfile(out, dtype="<f8", offset=96).reshape(int(header[1]), int(header[0]))
    return [float(v) for v in header[6:12]], cells


def report_rows(folder, name=b"out/status/report.csv"):
    with open(os.path.join(folder, name), "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check(rows[0] == ["input", "output", "state", "status", "seconds", "message", "cell_count",
                      "min_value", "max_value", "value_sum", "mean_value", "std_dev", "warning", "input_identity",
                      "output_identity"], f"report header {rows[0]}")
    return {row[0].encode("utf-8", "surrogateescape"): row for row in rows[1:]}


def output_stamps(folder, names):
    """What would change if an output were written again: its inode and modification time."""
    stamps = {}
    for name in names:
        out = os.path.join(folder, b"out", os.path.basename(name)[:-4] + b".dbl")
        if os.path.exists(out):
            info = os.stat(out)
            stamps[name] = (info.st_ino, info.st_mtime_ns)
    return stamps


def pooled_statistics(printed):
    """The six numbers of the summary's statistics line."""
    match = re.search(rb"statistics of (\d+) grids: cell_count (\S+), min_value (\S+), max_value (\S+), "
                      rb"value_sum (\S+), mean_value (\S+), std_dev (\S+)\n", printed)
    check(match, f"no statistics line in {printed!r}")
    return [float(v) for v in match.groups()[1:]]


def check_report(folder, names, states, gridbin_message):
    """Every grid's row: state, status, output, message and, for a done one, the statistics
    that its output's header holds."""
    import numpy as np
    rows = report_rows(folder)
    check(sorted(rows) == sorted(names), f"report lists {sorted(rows)}")
    for name in names:
        row = rows[name]
        state = states.get(name, "done")
        output = b"out/" + os.path.basename(name)[:-4] + b".dbl"
        check(row[1].encode("utf-8", "surrogateescape") == output and row[2] == state,
              f"row of {name}: {row}")
        if state == "done":
            check(row[3] == "0" and row[5] == "", f"row of {name}: {row}")
            header = np.fromfile(os.path.join(folder, output), dtype="<f8", count=12)
            check([float(v) for v in row[6:12]] == [float(v) for v in header[6:12]],
                  f"statistics of {name}: {row[6:12]} against {header[6:12]}")
        elif state == "failed":
            check(row[3] == "5" and row[5] == gridbin_message, f"row of {name}: {row}")
        else:
            check(row[3:] == [""] * 12, f"row of {name}: {row}")


def check_mosaic(folder, whole_cells, mosaic=b"out/mosaic.vrt", place=1e-9):
    """The mosaic opens in GDAL as one raster of the whole grid's size, place and classes; a
    single grid's header holds its place in 32 bits, hence `place`."""
    from osgeo import gdal
    import numpy as np
    m = gdal.Open(os.path.join(folder, mosaic).decode("utf-8", "surrogateescape"))
    check(m is not None, "the mosaic does not open in GDAL")
    check((m.RasterXSize, m.RasterYSize) == (95, 90), f"mosaic size {m.RasterXSize} x {m.RasterYSize}")
    band = m.GetRasterBand(1)
    check(band.GetNoDataValue() == -32768, f"mosaic nodata {band.GetNoDataValue()}")
    cells = band.ReadAsArray().astype("<f8")
    check(np.array_equal(cells, whole_cells), "the mosaic's cells differ from the whole grid's classes")
    transform = m.GetGeoTransform()
    want = (5.741666666667, 0.008333333333, 0.0, 50.191666666637, 0.0, -0.008333333333)
    check(all(abs(a - b) < place for a, b in zip(transform, want)), f"mosaic geotransform {transform}")


def one_machine(tools, example, folder):
    names = cut_tiles(example, folder)
    whole_stats, whole_cells = whole_grid(tools, example, folder)
    fixed = break_tile(folder, BROKEN)
    _, message, _ = run([tools["gridbin"], BROKEN, b"probe.asc"], folder, input=b"100\n50\n")
    message = message.decode().split("\n")[-2].lstrip(".").split(": ")[-1]  # the prompts precede it
    message = message[message.index("error reading"):]
    batch = [tools["gridbin-batch"], "run", "-o", "out", "-f:d", "-j", "4"] + ANSWERS

    status, printed, errors = run(batch + names, folder)
    check(status == 1 and errors == b"", f"first run: status {status}, {printed!r} {errors!r}")
    check(printed.startswith(BROKEN + b": status 5: " + message.encode() + b"\n"
                             b"9 grids: 8 done, 1 failed, 0 missing\nstatistics of 8 grids: "), f"first run: {printed!r}")
    check(b"report: out/status/report.csv\nto run again: out/status/failed.list\nmosaic: out/mosaic.vrt\n" in printed,
          f"first run: {printed!r}")
    check_report(folder, names, {BROKEN: "failed"}, message)
    with open(os.path.join(folder, b"out/status/failed.list"), "rb") as f:
        check(f.read() == BROKEN + b"\n", "the list to run again")
    stamps = output_stamps(folder, [n for n in names if n != BROKEN])
    check(len(stamps) == 8, f"{len(stamps)} outputs")

    # The list to run again, taken back: only the broken tile runs, and fails again; the report
    # is still the whole batch's.
    status, printed, _ = run(batch + ["--list", "out/status/failed.list"], folder)
    check(status == 1 and printed.startswith(BROKEN + b": status 5: ") and b"\n9 grids: 8 done, 1 failed, 0 missing\n"
          in printed, f"second run: {status} {printed!r}")
    check_report(folder, names, {BROKEN: "failed"}, message)

    # Fixed, and the list to run again: only it runs, and the report, the statistics and the
    # mosaic are those of the whole batch, not of the one grid the command named.
    with open(os.path.join(folder, BROKEN), "wb") as f:
        f.write(fixed)
    status, printed, errors = run(batch + ["--list", "out/status/failed.list"], folder)
    check(status == 0 and errors == b"" and printed.startswith(b"9 grids: 9 done, 0 failed, 0 missing\n")
          and b"to run again" not in printed, f"third run: {status} {printed!r}")
    after = output_stamps(folder, names)
    check({n: s for n, s in after.items() if n != BROKEN} == stamps, "a grid done before ran again")
    check_report(folder, names, {}, message)
    check(pooled_statistics(printed) == whole_stats,
          f"pooled statistics {pooled_statistics(printed)} against the whole grid's {whole_stats}")
    check_mosaic(folder, whole_cells)
    with open(os.path.join(folder, b"out/status/failed.list"), "rb") as f:
        check(f.read() == b"", "the list to run again is not empty")

    # The empty list to run again, the rerun form and the whole list: nothing to run, the batch
    # done (status 0), and the mosaic, whose outputs have not changed, not built again.
    mosaic = os.stat(os.path.join(folder, b"out/mosaic.vrt"))
    for again in (batch + ["--list", "out/status/failed.list"], [tools["gridbin-batch"], "rerun", "-o", "out"],
                  batch + names):
        status, printed, errors = run(again, folder)
        check(status == 0 and errors == b"" and printed.startswith(
                  (b"" if again[-1] == names[-1] else b"nothing to run\n") + b"9 grids: 9 done, 0 failed, 0 missing\n")
              and printed.endswith(b"report: out/status/report.csv\nmosaic: out/mosaic.vrt\n"),
              f"{again[1:]}: {status} {printed!r} {errors!r}")
        check(pooled_statistics(printed) == whole_stats, f"{again[1:]}: statistics {printed!r}")
    now = os.stat(os.path.join(folder, b"out/mosaic.vrt"))
    check((now.st_ino, now.st_mtime_ns) == (mosaic.st_ino, mosaic.st_mtime_ns), "the mosaic was built again")
    check(output_stamps(folder, names) == after, "a grid done ran again")

    # rerun takes the answers and format the status folder keeps and runs what is missing: an
    # output deleted; the mosaic is built again.
    os.remove(os.path.join(folder, b"out/t01.dbl"))
    status, printed, errors = run([tools["gridbin-batch"], "rerun", "-o", "out", "-j", "2"], folder)
    check(status == 0 and printed.startswith(b"9 grids: 9 done, 0 failed, 0 missing\n"), f"rerun: {status} {printed!r}")
    check({n: s for n, s in output_stamps(folder, names).items() if n != b"tiles/t01.asc"}
          == {n: s for n, s in after.items() if n != b"tiles/t01.asc"}, "rerun ran a grid done")
    check(os.path.exists(os.path.join(folder, b"out/t01.dbl")), "rerun did not run the grid missing")
    check_report(folder, names, {}, message)
    check_mosaic(folder, whole_cells)

    # Text outputs' statistics come from gridbin (--statistics), the same as the binary
    # outputs' headers hold; their mosaic is gdalbuildvrt over the grids themselves.
    # Single outputs hold their statistics in 32 bits: pooled, they are still the whole grid's.
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "text", "-f:t"] + ANSWERS + names, folder)
    check(status == 0 and pooled_statistics(printed) == whole_stats, f"text run: {printed!r}")
    text_rows, binary_rows = report_rows(folder, b"text/status/report.csv"), report_rows(folder)
    check(all(text_rows[n][6:12] == binary_rows[n][6:12] for n in names), "a text output's statistics differ")
    check(not [f for _, _, files in os.walk(os.path.join(folder, b"text/status")) for f in files
               if f.endswith(b".stats")], "a statistics file was left")
    check_mosaic(folder, whole_cells, b"text/mosaic.vrt")
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "single", "-f:s"] + ANSWERS + names, folder)
    check(status == 0 and pooled_statistics(printed) == whole_stats, f"single run: {printed!r}")
    check_mosaic(folder, whole_cells, b"single/mosaic.vrt", 4e-6)

    # A name that is no UTF-8 is run and reported byte for byte; XML cannot carry it, so its
    # binary output has no VRT and stays out of the mosaic.
    odd = b"odd/t\xe9 1.asc"
    os.makedirs(os.path.join(folder, b"odd"))
    shutil.copy(os.path.join(folder, names[0]), os.path.join(folder, odd))
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "odd_out", "-f:d"] + ANSWERS + [odd, names[1]], folder)
    check(status == 1 and printed.startswith(b"2 grids: 2 done, 0 failed, 0 missing\n")
          and printed.endswith(b"mosaic: odd_out/mosaic.vrt (without 1 of the 2 outputs done)\n"
                               b"not in the mosaic: odd_out/t\xe9 1.dbl: no VRT: error writing odd_out/t\xe9 1.dbl.vrt: "
                               b"the grid's name holds bytes XML cannot carry (not UTF-8, or control bytes)\n"),
          f"odd name: {printed!r}")
    row = report_rows(folder, b"odd_out/status/report.csv")[odd]
    check(row[1].encode("utf-8", "surrogateescape") == b"odd_out/t\xe9 1.dbl" and row[2] == "done"
          and row[5].startswith("no VRT: "), f"odd name's row: {row}")

    # GeoTIFF outputs, where this gridbin writes them: their six statistics come from the band
    # metadata, the mosaic is gdalbuildvrt over the GeoTIFFs.
    # (A gridbin without GDAL writes a text grid under that name.)
    geotiff = run([tools["gridbin"], names[0], b"probe.tif"] + ANSWERS, folder)[0] == 0
    with open(os.path.join(folder, b"probe.tif"), "rb") as f:
        geotiff = geotiff and f.read(4) in (b"II*\0", b"MM\0*", b"II+\0", b"MM\0+")
    if geotiff:
        status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "tif", "-of", "GTiff", "-ot", "Int16",
                                  "-co", "COMPRESS=DEFLATE"] + ANSWERS + names, folder)
        check(status == 0 and pooled_statistics(printed) == whole_stats, f"GeoTIFF run: {printed!r}")
        check_mosaic(folder, whole_cells, b"tif/mosaic.vrt")
    print(f"one machine: 9 tiles, report, rerun, statistics {whole_stats} and mosaic as the whole grid's; "
          f"text, single{' and GeoTIFF' if geotiff else ''} outputs too"
          f"{'' if geotiff else ' (this gridbin writes no GeoTIFF)'}")


def bucket_tiles(tools, example, folder, s3, bucket):
    """The 3 x 3 tiles under plain names, in the local folder plain/ and under the prefix tiles/
    of the bucket; beside them in each a file that is no raster and a tile one level down, which
    a folder given as a grid leaves out."""
    cut = cut_tiles(example, folder)
    os.makedirs(os.path.join(folder, b"plain/sub"))
    names = []
    for row in range(3):
        for column in range(3):
            plain = f"t{row}{column}.asc"
            shutil.copy(os.path.join(folder, cut[row * 3 + column]), os.path.join(folder, b"plain", plain.encode()))
            s3.put_file(bucket, "tiles/" + plain, os.path.join(folder, b"plain", plain.encode()).decode())
            names.append(plain)
    for extra in ("readme.md", "sub/t99.asc"):
        shutil.copy(os.path.join(folder, b"plain/t00.asc"), os.path.join(folder, b"plain", extra.encode()))
        s3.put_file(bucket, "tiles/" + extra, os.path.join(folder, b"plain/t00.asc").decode())
    return names


def bucket_run(tools, folder, s3, bucket, fmt, extension):
    """The batch on the local folder and on the bucket's prefix, the outputs written into the
    bucket and the status folder local: the same grids, report rows, statistics, summary and
    output bytes; the mosaic, read by GDAL through /vsis3/, holds the local mosaic's cells."""
    from osgeo import gdal
    import numpy as np
    env = s3.env()
    out, status = f"/vsis3/{bucket}/out{extension}/", f"st{extension}"
    local = run([tools["gridbin-batch"], "run", "-o", f"local{extension}"] + fmt + ANSWERS + ["plain/"], folder)
    remote = run([tools["gridbin-batch"], "run", "-o", out, "--status", status] + fmt + ANSWERS
                 + [f"/vsis3/{bucket}/tiles/"], folder, env=env)
    check(local[0] == 0 and remote[0] == 0 and remote[2] == b"", f"{fmt}: {local} {remote}")
    check(remote[1] == local[1].replace(f"local{extension}/status/".encode(), f"{status}/".encode())
          .replace(f"local{extension}/mosaic.vrt".encode(), f"{status}/mosaic.vrt".encode()),
          f"{fmt}: printed {remote[1]!r} against {local[1]!r}")
    local_rows = report_rows(folder, f"local{extension}/status/report.csv".encode())
    remote_rows = report_rows(folder, f"{status}/report.csv".encode())
    tiles = sorted(os.path.basename(n) for n in local_rows)
    check(len(tiles) == 9 and sorted(os.path.basename(n) for n in remote_rows) == tiles, f"grids {tiles}")
    for tile in tiles:
        mine, theirs = local_rows[b"plain/" + tile], remote_rows[f"/vsis3/{bucket}/tiles/".encode() + tile]
        stem = tile[:-4].decode()
        check(theirs[1] == out + stem + extension, f"output of {tile}: {theirs[1]}")
        check(theirs[2:4] + theirs[5:13] == mine[2:4] + mine[5:13], f"row of {tile}: {theirs} against {mine}")
        # A remote identity: size and modification time to the second, no inode or device.
        local_size = os.path.getsize(os.path.join(folder, b"plain", tile))
        check(re.fullmatch(rf"{local_size} \d+\.000000000 0 0@.+", theirs[13]), f"input identity {theirs[13]}")
        data = s3.get(bucket, f"out{extension}/{stem}{extension}")
        with open(os.path.join(folder, mine[1].encode()), "rb") as f:
            wanted = f.read()
        if extension != ".tif":
            check(data == wanted, f"the object of {tile} differs from the local output")
        check(theirs[14].startswith(f"{len(data)} "), f"output identity {theirs[14]}")
    with s3.gdal_config():
        mosaic = gdal.Open(os.path.join(folder, f"{status}/mosaic.vrt".encode()).decode())
        check(mosaic is not None, "the mosaic of the bucket's outputs does not open")
        cells = mosaic.GetRasterBand(1).ReadAsArray()
        sources = mosaic.GetFileList()
        mosaic = None
    binary = extension in (".flt", ".dbl")
    if binary:
        # Binary objects: the mosaic takes their VRTs, written in the status folder beside the
        # records, each naming its object.
        vrts = sorted(os.path.join(d, f) for d, _, files in os.walk(os.path.join(folder, f"{status}/records".encode()))
                      for f in files if f.endswith(b".csv.vrt"))
        check(len(vrts) == 9, f"VRTs {vrts}")
        for vrt in vrts:
            with open(vrt, "rb") as f:
                check(re.search(rf'<SourceFilename relativeToVRT="0">{re.escape(out)}t\d\d{extension}</SourceFilename>'
                                .encode(), f.read()), f"the source of {vrt}")
    with open(os.path.join(folder, f"{status}/mosaic.vrt".encode()), "rb") as f:
        check(f.read().count(f"<SourceFilename relativeToVRT=\"0\">{out}".encode()) == (0 if binary else 9),
              "the mosaic's sources")
    local_mosaic = gdal.Open(os.path.join(folder, f"local{extension}/mosaic.vrt".encode()).decode())
    check(np.array_equal(cells, local_mosaic.GetRasterBand(1).ReadAsArray()), f"{fmt}: the mosaic's cells differ from the local mosaic's")
    check(len(sources) == 10, f"mosaic files {sources}")
    return local, remote, env, out, status


def bucket(tools, example, folder):
    """A batch straight from a bucket of the test's own S3 server (tests/interop/servers.py)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "interop"))
    from servers import S3Server
    whole_stats, whole_cells = whole_grid(tools, example, folder)
    with S3Server(buckets=("tiles1",)) as s3:
        names = bucket_tiles(tools, example, folder, s3, "tiles1")
        _, remote, env, out, status = bucket_run(tools, folder, s3, "tiles1", [], ".asc")
        check(pooled_statistics(remote[1]) == whole_stats, f"pooled statistics {remote[1]!r}")
        with s3.gdal_config():
            check_mosaic(folder, whole_cells, b"st.asc/mosaic.vrt")

        # Nothing done again: the rerun, the prefix and a list of the objects' names; the records
        # stay as they were.
        records = {os.path.join(d, f): os.stat(os.path.join(d, f)).st_mtime_ns
                   for d, _, files in os.walk(os.path.join(folder, b"st.asc/records")) for f in files}
        with open(os.path.join(folder, b"objects.list"), "w") as f:
            f.write("".join(f"/vsis3/tiles1/tiles/{n}\n" for n in names))
        # GDAL's settings as --config KEY VALUE alone, in an environment without them: the
        # batch's own look at the objects and its mosaic reach the server too.
        from servers import clean_environment
        config = [word for key, value in s3.gdal_options().items() for word in ("--config", key, value)]
        for again, first, where in ((["rerun", "-o", out, "--status", status], b"nothing to run\n", env),
                                    (["run", "-o", out, "--status", status] + ANSWERS + ["/vsis3/tiles1/tiles/"], b"",
                                     env),
                                    (["run", "-o", out, "--status", status] + ANSWERS + ["--list", "objects.list"], b"",
                                     env),
                                    (["rerun", "-o", out, "--status", status] + config, b"nothing to run\n",
                                     clean_environment())):
            done = run([tools["gridbin-batch"]] + again, folder, env=where)
            check(done[0] == 0 and done[1] == first + remote[1], f"{again}: {done}")
        check({p: os.stat(p).st_mtime_ns for p in records} == records, "a rerun wrote a record")

        # An object replaced by a broken grid is its input no longer: the rerun runs it, and it fails.
        with open(os.path.join(folder, b"plain/t11.asc"), "rb") as f:
            fixed = f.read()
        s3.put_bytes("tiles1", "tiles/t11.asc", b"\n".join(fixed.split(b"\n")[:12]) + b"\n")
        done = run([tools["gridbin-batch"], "rerun", "-o", out, "--status", status], folder, env=env)
        check(done[0] == 1 and done[1].startswith(b"/vsis3/tiles1/tiles/t11.asc: status 5: ")
              and b"\n9 grids: 8 done, 1 failed, 0 missing\n" in done[1], f"changed object: {done}")
        s3.put_bytes("tiles1", "tiles/t11.asc", fixed)
        done = run([tools["gridbin-batch"], "rerun", "-o", out, "--status", status] + config, folder,
                   env=clean_environment())
        check(done == remote, f"fixed object, --config: {done}")

        # Outputs in a bucket need a local status folder.
        for refused, message in (
                ([], f"gridbin-batch: an output folder on a virtual file system ({out}) needs a local status "
                     "folder: --status FOLDER\n"),
                (["--status", "/vsis3/tiles1/status/"], "gridbin-batch: the status folder, report, failed list "
                                                         "and mosaic are local files: /vsis3/tiles1/status/\n")):
            done = run([tools["gridbin-batch"], "run", "-o", out] + refused + ANSWERS + ["/vsis3/tiles1/tiles/"],
                       folder, env=env)
            check(done[0] == 2 and done[1].startswith(message.encode()), f"{refused}: {done}")
        check(not os.path.exists(os.path.join(folder, b"st2")), "a refused batch made its status folder")
        # A prefix with nothing under it, and a folder that holds no raster.
        os.makedirs(os.path.join(folder, b"empty"))
        shutil.copy(os.path.join(folder, b"plain/readme.md"), os.path.join(folder, b"empty/readme.md"))
        for grid, message in (("/vsis3/tiles1/none/", b"gridbin-batch: cannot list /vsis3/tiles1/none/: no such folder\n"),
                              ("empty", b"gridbin-batch: no rasters in empty (.asc, .grd, .dbl, .flt, .bin, .tif, .tiff, "
                                        b".gtif, .gtiff)\n")):
            done = run([tools["gridbin-batch"], "run", "-o", out, "--status", "st3"] + ANSWERS + [grid], folder, env=env)
            check(done == (2, message, b""), f"{grid}: {done}")

        # 64-bit binary outputs into the bucket: statistics from their headers, read through GDAL.
        _, remote, _, _, _ = bucket_run(tools, folder, s3, "tiles1", ["-f:d"], ".dbl")
        check(pooled_statistics(remote[1]) == whole_stats, f"binary pooled statistics {remote[1]!r}")
        # GeoTIFF outputs into the bucket: statistics from their band metadata, read through GDAL.
        geotiff = run([tools["gridbin"], b"plain/t00.asc", b"probe.tif"] + ANSWERS, folder)[0] == 0
        if geotiff:
            _, remote, _, _, _ = bucket_run(tools, folder, s3, "tiles1", ["-of", "GTiff"], ".tif")
            check(pooled_statistics(remote[1]) == whole_stats, f"GeoTIFF pooled statistics {remote[1]!r}")
    print("bucket: 9 tiles from a prefix into the bucket with the status folder local: report rows, statistics "
          "and mosaic as those of the local folder's batch; reruns that do nothing, a replaced object run again; "
          "a missing --status refused; -f:d and GeoTIFF outputs into the bucket as those of local batches")


def bucket_slurm(tools, example, folder):
    """submit straight from a bucket into it on the test's own Slurm cluster: the tasks read and
    write the bucket themselves, only the status folder is on a shared disk."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "interop"))
    from servers import S3Server
    from slurm_cluster import SlurmCluster
    whole_stats, whole_cells = whole_grid(tools, example, folder)
    with S3Server(buckets=("tiles1",)) as s3, \
            SlurmCluster(os.path.join(folder, b"slurm").decode("utf-8", "surrogateescape"), cpus=4) as cluster:
        names = bucket_tiles(tools, example, folder, s3, "tiles1")
        local = run([tools["gridbin-batch"], "run", "-o", "local"] + ANSWERS + ["plain/"], folder)
        check(local[0] == 0, f"local run: {local}")
        env = dict(s3.env(), SLURM_CONF=cluster.environment["SLURM_CONF"])
        submit = [tools["gridbin-batch"], "submit", "-o", "/vsis3/tiles1/out/", "--status", "st"] + ANSWERS + [
            "--tasks", "3", "--partition", "test", "--wait", "/vsis3/tiles1/tiles/"]
        done = run(submit, folder, env=env)
        summary = local[1].replace(b"local/status/", b"st/").replace(b"local/mosaic.vrt", b"st/mosaic.vrt")
        check(done[0] == 0 and re.match(rb"gridbin-batch: job array \d+ of 3 tasks for 9 grids\n", done[1])
              and done[1].endswith(summary), f"submit: {done} against {summary!r}")
        check(pooled_statistics(done[1]) == whole_stats, f"pooled statistics {done[1]!r}")
        for name in names:
            with open(os.path.join(folder, b"local", name.encode()), "rb") as f:
                check(s3.get("tiles1", "out/" + name) == f.read(), f"the object of {name}")
        with s3.gdal_config():
            check_mosaic(folder, whole_cells, b"st/mosaic.vrt")
        records = {os.path.join(d, f): os.stat(os.path.join(d, f)).st_mtime_ns
                   for d, _, files in os.walk(os.path.join(folder, b"st/records")) for f in files}
        check(len(records) == 9, f"records {sorted(records)}")
        # The same submit again: nothing to submit, the batch collected here.
        done = run(submit, folder, env=env)
        check(done[0] == 0 and done[1] == summary, f"second submit: {done}")
        check({p: os.stat(p).st_mtime_ns for p in records} == records, "the second submit wrote a record")
    print("bucket on Slurm: 9 tiles from a prefix in 3 tasks, each reading and writing the bucket, the status "
          "folder alone shared; summary, objects and mosaic as those of the local batch")


def wait_for_job(cluster, job, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        done = subprocess.run(["squeue", "-h", "-j", job, "-o", "%T"], env=cluster.environment,
                              capture_output=True, text=True, check=False)
        if done.returncode == 0 and not done.stdout.strip():
            return
        time.sleep(0.5)
    raise Failure(f"job {job} still queued after {seconds} s")


def slurm(tools, example, folder):
    from slurm_cluster import SlurmCluster
    names = cut_tiles(example, folder)
    whole_stats, whole_cells = whole_grid(tools, example, folder)
    fixed = break_tile(folder, BROKEN)
    os.makedirs(os.path.join(folder, b"out"))
    # An output that is a named pipe holds gridbin at its open until the time limit kills it.
    os.mkfifo(os.path.join(folder, b"out/t00.dbl"))
    submit = [tools["gridbin-batch"], "submit", "-o", "out", "-f:d"] + ANSWERS + [
        "--tasks", "9", "--time", "1", "--partition", "test", "--sbatch=--comment=gridbin tiles"]
    with SlurmCluster(os.path.join(folder, b"slurm").decode("utf-8", "surrogateescape"), cpus=4) as cluster:
        started = time.time()
        done = subprocess.run(submit + names, cwd=folder, env=cluster.environment, capture_output=True)
        check(done.returncode == 0 and done.stderr == b"", f"submit: {done.returncode} {done.stdout!r} {done.stderr!r}")
        match = re.fullmatch(rb"gridbin-batch: job array (\d+) of 9 tasks for 9 grids\n"
                             rb"gridbin-batch: collect job (\d+), after the array: its summary in "
                             rb"out/status/slurm/collect-\d+.out\n", done.stdout)
        check(match, f"submit printed {done.stdout!r}")
        array, collect = match.group(1).decode(), match.group(2).decode()
        shown = subprocess.run(["scontrol", "show", "job", array + "_0"], env=cluster.environment,
                               capture_output=True, text=True).stdout
        for passed in ("TimeLimit=00:01:00", "Partition=test", "Comment=gridbin tiles", "ArrayTaskId=0"):
            check(passed in shown, f"{passed} not in the array task: {shown}")
        shown = subprocess.run(["scontrol", "show", "job", collect], env=cluster.environment,
                               capture_output=True, text=True).stdout
        check(f"Dependency=afterany:{array}_*" in shown, f"the collect job: {shown}")
        # The jobs hold the status folder: a batch on this machine is refused there meanwhile.
        status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out", "-f:d"] + ANSWERS + names, folder,
                                 env=cluster.environment)
        holder = f"Slurm jobs {array}, {collect} \\(pid \\d+ on host {re.escape(socket.gethostname())}\\)"
        check(status == 2 and re.fullmatch(f"gridbin-batch: out/status is held by another batch: {holder} "
                                           f"\\(remove out/status/lock only if it has ended\\)\n".encode(), printed),
              f"run beside: {status} {printed!r}")
        wait_for_job(cluster, collect, 150)
        first_wait = time.time() - started
        check(not os.path.exists(os.path.join(folder, b"out/status/lock")), "the collect job kept the lock")
        with open(os.path.join(folder, f"out/status/slurm/collect-{collect}.out".encode()), "rb") as f:
            summary = f.read()
        check(summary.startswith(b"9 grids: 7 done, 1 failed, 1 missing\n"), f"collect printed {summary!r}")
        with open(os.path.join(folder, f"out/status/slurm/task-{array}_0.out".encode()), "rb") as f:
            check(b"DUE TO TIME LIMIT" in f.read(), "task 0 was not ended by its time limit")
        _, message, _ = run([tools["gridbin"], BROKEN, b"probe.asc"], folder, input=b"100\n50\n")
        message = message.decode()
        message = message[message.index("error reading"):].rstrip("\n")
        check_report(folder, names, {BROKEN: "failed", HANGING: "missing"}, message)
        with open(os.path.join(folder, b"out/status/failed.list"), "rb") as f:
            check(f.read() == HANGING + b"\n" + BROKEN + b"\n", "the list to run again")
        stamps = output_stamps(folder, [n for n in names if n not in (BROKEN, HANGING)])
        check(len(stamps) == 7, f"{len(stamps)} outputs")

        # Fixed and freed: the same command again runs those two only, and --wait waits for it.
        os.remove(os.path.join(folder, b"out/t00.dbl"))
        with open(os.path.join(folder, BROKEN), "wb") as f:
            f.write(fixed)
        # A lock left by jobs that have ended (its submit gone too) is taken over; only the two
        # grids not done are submitted, and without --tasks they make one task.
        ended = subprocess.run(["sh", "-c", "echo $$"], capture_output=True, text=True).stdout.strip()
        with open(os.path.join(folder, b"out/status/lock"), "w") as f:
            f.write(f"host={socket.gethostname()} pid={ended} jobs={array},{collect}\n")
        started = time.time()
        done = subprocess.run([a for a in submit if a not in ("--tasks", "9")] + ["--wait"] + names, cwd=folder,
                              env=cluster.environment, capture_output=True)
        second_wait = time.time() - started
        check(done.returncode == 0 and done.stdout.startswith(
                  f"gridbin-batch: took over the lock of out/status from a batch that has ended: Slurm jobs {array}, "
                  f"{collect} (pid {ended} on host {socket.gethostname()})\n".encode())
              and re.search(rb"\ngridbin-batch: job array \d+ of 1 tasks for 2 grids\n", done.stdout)
              and b"\n9 grids: 9 done, 0 failed, 0 missing\n" in done.stdout,
              f"second submit: {done.returncode} {done.stdout!r} {done.stderr!r}")
        check(not os.path.exists(os.path.join(folder, b"out/status/lock")), "the second collect job kept the lock")
        after = output_stamps(folder, names)
        check({n: s for n, s in after.items() if n not in (BROKEN, HANGING)} == stamps,
              "a grid done before ran again")
        check_report(folder, names, {}, message)
        check(pooled_statistics(done.stdout) == whole_stats,
              f"pooled statistics {pooled_statistics(done.stdout)} against the whole grid's {whole_stats}")
        check_mosaic(folder, whole_cells)
    print(f"slurm: 9 tiles in 9 tasks, one ended by its time limit after {first_wait:.0f} s, "
          f"rerun in {second_wait:.0f} s; statistics and mosaic as the whole grid's")


def small_grid(path, first):
    """A 2 x 1 text grid whose cells are of classes first and first + 1."""
    with open(path, "wb") as f:
        f.write(b"ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
                + f"{100 + 50 * first} {150 + 50 * first}\n".encode())


def wait_until(condition, what, seconds=60):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            raise Failure(f"{what}: not after {seconds} s")
        time.sleep(0.05)


def running(pid):
    """Whether process pid runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b") ", 1)[1][:1] != b"Z"
    except (OSError, IndexError):
        return False


def truth_collision_and_signal(tools, folder):
    """A second batch in a status folder held by a running one is refused, naming its holder;
    SIGTERM stops the whole first batch (its xargs and gridbins too) and leaves true records."""
    marks = os.path.join(folder, b"marks")
    os.makedirs(marks)
    hanging = os.path.join(folder, b"hanging-gridbin")
    with open(hanging, "wb") as f:
        f.write(b'#!/bin/sh\ncase "$1" in *hang*) echo > "' + marks + b'/$$"; exec sleep 300 ;; esac\n'
                b'exec "' + tools["gridbin"].encode() + b'" "$@"\n')
    os.chmod(hanging, 0o755)
    small_grid(os.path.join(folder, b"good.asc"), 0)
    small_grid(os.path.join(folder, b"hang.asc"), 1)
    small_grid(os.path.join(folder, b"other.asc"), 2)
    batch = [tools["gridbin-batch"], "run", "-o", "out", "-j", "1"] + ANSWERS
    first = subprocess.Popen(batch + ["--gridbin", hanging, "good.asc", "hang.asc"], cwd=folder,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sleepers = []
    try:
        wait_until(lambda: os.listdir(marks), "the hanging grid did not start")
        sleepers = [int(name) for name in os.listdir(marks)]
        status, printed, _ = run(batch + ["other.asc"], folder)
        holder = f"pid {first.pid} on host {socket.gethostname()}".encode()
        check(status == 2 and printed == b"gridbin-batch: out/status is held by another batch: " + holder
              + b" (remove out/status/lock only if it has ended)\n", f"second batch: {status} {printed!r}")
        check(not os.path.exists(os.path.join(folder, b"out/other.asc")), "the second batch wrote an output")
        first.send_signal(signal.SIGTERM)
        printed, _ = first.communicate(timeout=60)
        check(first.returncode == 143 and printed == b"gridbin-batch: stopped by signal 15: the grids it was "
              b"running are missing\n", f"stopped batch: {first.returncode} {printed!r}")
        check(not any(running(pid) for pid in sleepers), "a gridbin of the stopped batch runs on")
        check(not os.path.exists(os.path.join(folder, b"out/status/lock")), "the stopped batch kept its lock")
    finally:
        for pid in sleepers:
            if running(pid):
                os.kill(pid, signal.SIGKILL)
        if first.poll() is None:
            first.kill()
    status, printed, _ = run([tools["gridbin-batch"], "collect", "-o", "out", "good.asc", "hang.asc"], folder)
    check(status == 1 and printed.startswith(b"2 grids: 1 done, 0 failed, 1 missing\n"), f"collect: {printed!r}")
    status, printed, _ = run(batch + ["good.asc", "hang.asc", "other.asc"], folder)
    check(status == 0 and printed.startswith(b"3 grids: 3 done, 0 failed, 0 missing\n"), f"after: {printed!r}")


def truth_outputs_and_inputs(tools, folder):
    """a/x, then b/x into the same output, then a/x again: a runs again; an output deleted runs
    again from the list to run again; a --list that is a folder is refused."""
    for sub, first in ((b"a", 0), (b"b", 4)):
        os.makedirs(os.path.join(folder, sub))
        small_grid(os.path.join(folder, sub, b"x.asc"), first)
    batch = [tools["gridbin-batch"], "run", "-o", "out"] + ANSWERS
    # b/x.asc, of the same output, cannot join a's batch; another batch (its own status folder)
    # writes it.
    status, printed, _ = run(batch + ["a/x.asc"], folder)
    check(status == 0, f"a/x.asc: {printed!r}")
    status, printed, _ = run(batch + ["b/x.asc"], folder)
    check(status == 2 and printed == b"gridbin-batch: two grids of the batch would write out/x.asc\n",
          f"b/x.asc into a's batch: {status} {printed!r}")
    for name, more in (("b/x.asc", ["--status", "other"]), ("a/x.asc", [])):
        status, printed, _ = run(batch + more + [name], folder)
        check(status == 0 and printed.startswith(b"1 grids: 1 done, 0 failed, 0 missing\n"), f"{name}: {printed!r}")
    with open(os.path.join(folder, b"out/x.asc"), "rb") as f:
        check(f.read().endswith(b"\n0\t1\n"), "out/x.asc does not hold the classes of a/x.asc")

    os.remove(os.path.join(folder, b"out/x.asc"))
    status, printed, _ = run([tools["gridbin-batch"], "collect", "-o", "out", "a/x.asc"], folder)
    check(status == 1 and printed.startswith(b"1 grids: 0 done, 0 failed, 1 missing\n"), f"deleted: {printed!r}")
    status, printed, _ = run(batch + ["--list", "out/status/failed.list"], folder)
    check(status == 0 and os.path.exists(os.path.join(folder, b"out/x.asc")), f"from the list: {printed!r}")

    status, printed, errors = run(batch + ["--list", "a"], folder)
    check(status == 2 and printed == b"gridbin-batch: cannot read the list a\n" and errors == b"",
          f"--list a folder: {status} {printed!r} {errors!r}")


def truth_mosaic(tools, folder):
    """Outputs the mosaic leaves out are named with the reason, and the status is 1: a name with
    a carriage return (quoted in the report, which CSV readers read back whole), a GeoTIFF of
    another coordinate system."""
    from osgeo import gdal, osr
    import numpy as np
    odd = b"c\r.asc"
    small_grid(os.path.join(folder, odd), 0)
    small_grid(os.path.join(folder, b"plain.asc"), 1)
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out"] + ANSWERS + [odd, b"plain.asc"], folder)
    check(status == 1 and printed.startswith(b"2 grids: 2 done, 0 failed, 0 missing\n")
          and printed.endswith(b"mosaic: out/mosaic.vrt (without 1 of the 2 outputs done)\n"
                               b"not in the mosaic: out/c\r.asc: a carriage return in its name\n"),
          f"carriage return: {status} {printed!r}")
    with open(os.path.join(folder, b"out/status/report.csv"), "rb") as f:
        check(b'\n"c\r.asc","out/c\r.asc",done,0,' in f.read(), "the name is not quoted in the report")
    rows = report_rows(folder)
    check(rows[odd][:4] == ["c\r.asc", "out/c\r.asc", "done", "0"], f"report row {rows.get(odd)}")

    geotiff = run([tools["gridbin"], b"plain.asc", b"probe.tif"] + ANSWERS, folder)[0] == 0
    with open(os.path.join(folder, b"probe.tif"), "rb") as f:
        if not (geotiff and f.read(2) in (b"II", b"MM")):
            return "no GeoTIFF case (this gridbin writes no GeoTIFF)"
    for name, epsg in (("p.tif", 4326), ("q.tif", 3857)):
        raster = gdal.GetDriverByName("GTiff").Create(os.path.join(folder.decode(), name), 2, 2, 1, gdal.GDT_Int16)
        raster.SetGeoTransform([0, 1, 0, 2, 0, -1])
        crs = osr.SpatialReference()
        crs.ImportFromEPSG(epsg)
        raster.SetProjection(crs.ExportToWkt())
        raster.GetRasterBand(1).WriteArray(np.full((2, 2), 200))
        raster = None
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "crs", "-of", "GTiff"] + ANSWERS
                             + ["p.tif", "q.tif"], folder)
    check(status == 1 and b"\nmosaic: crs/mosaic.vrt (without 1 of the 2 outputs done)\n"
          b"not in the mosaic: crs/q.tif: gdalbuildvrt does not support heterogeneous projection" in printed,
          f"another coordinate system: {status} {printed!r}")
    return "GeoTIFF of another coordinate system too"


def truth_nodata(tools, folder):
    """--nodata reaches every gridbin; the warning of classes at it is kept in the record and
    in the report's warning column, the grid done."""
    small_grid(os.path.join(folder, b"z.asc"), 0)
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out", "-f:d", "--nodata", "0"] + ANSWERS
                             + ["z.asc"], folder)
    check(status == 0 and printed.startswith(b"1 grids: 1 done, 0 failed, 0 missing\n"), f"--nodata: {printed!r}")
    import numpy as np
    header = np.fromfile(os.path.join(folder, b"out/z.dbl"), dtype="<f8", count=12)
    check(header[5] == 0, f"the output's nodata is {header[5]}")
    row = report_rows(folder)[b"z.asc"]
    check(row[2:4] == ["done", "0"] and row[5] == "" and row[12] == "warning: 1 cells of class 0 in out/z.dbl equal "
          "the output's nodata value and read as nodata; choose another with --nodata", f"report row {row}")
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out", "-f:d", "-a_nodata", "1"] + ANSWERS
                             + ["z.asc"], folder)
    check(status == 2 and b"holds the records of a batch with other answers or format" in printed,
          f"another nodata in the same status folder: {printed!r}")


def progress_run(tools, folder, stdout, more=()):
    """A batch of two grids, one held until the test lets it go (by a file), so that the progress
    shows one done and one running; returns the batch and what lets it go."""
    release = os.path.join(folder, b"release")
    held = os.path.join(folder, b"held-gridbin")
    with open(held, "wb") as f:
        f.write(b'#!/bin/sh\ncase "$1" in *hang*) while [ ! -e "' + release + b'" ]; do sleep 0.05; done ;; esac\n'
                b'exec "' + tools["gridbin"].encode() + b'" "$@"\n')
    os.chmod(held, 0o755)
    small_grid(os.path.join(folder, b"good.asc"), 0)
    small_grid(os.path.join(folder, b"hang.asc"), 1)
    command = [tools["gridbin-batch"], "run", "-o", "out", "-j", "2", "--gridbin", held] + ANSWERS + list(more) + [
        "good.asc", "hang.asc"]
    return subprocess.Popen(command, cwd=folder, stdout=stdout, stderr=subprocess.PIPE), release


def gather(stream, into):
    """Reads a pipe or a terminal into the list `into` until its end, in a thread of its own."""
    import threading

    def read():
        while True:
            try:
                got = os.read(stream, 65536)
            except OSError:  # a terminal whose other side has closed
                return
            if not got:
                return
            into.append(got)
    thread = threading.Thread(target=read, daemon=True)
    thread.start()
    return thread


def truth_progress(tools, folder):
    """The progress line: on a pipe, on standard error at most every few seconds, standard output
    as without it; on a terminal, one line redrawn in place and cleared before the summary; none
    with -q."""
    import pty
    progress = rb"gridbin-batch: 1 done, 0 failed, 1 running of 2, 0:\d\d elapsed, about 0:\d\d left"
    summary = b"2 grids: 2 done, 0 failed, 0 missing\n"
    os.makedirs(os.path.join(folder, b"pipe"))
    batch, release = progress_run(tools, os.path.join(folder, b"pipe"), subprocess.PIPE)
    errors = []
    reader = gather(batch.stderr.fileno(), errors)
    try:
        wait_until(lambda: re.search(progress + rb"\n", b"".join(errors)), "no progress line on standard error")
    finally:
        open(release, "w").close()
    printed = batch.stdout.read()
    batch.wait(timeout=60)
    reader.join(timeout=60)
    lines = b"".join(errors).split(b"\n")
    check(batch.returncode == 0 and printed.startswith(summary) and b"running" not in printed
          and lines[-1] == b"" and all(re.fullmatch(rb"gridbin-batch: \d done, 0 failed, \d running of 2, "
                                                    rb"0:\d\d elapsed(, about 0:\d\d left)?", line)
                                       for line in lines[:-1]),
          f"progress on a pipe: {batch.returncode} {printed!r} {errors!r}")

    for quiet in (False, True):
        sub = os.path.join(folder, b"quiet" if quiet else b"terminal")
        os.makedirs(sub)
        master, slave = pty.openpty()
        batch, release = progress_run(tools, sub, slave, ["-q"] if quiet else [])
        os.close(slave)
        shown = []
        reader = gather(master, shown)
        try:
            if not quiet:
                wait_until(lambda: re.search(rb"\r\x1b\[K" + progress, b"".join(shown)), "no progress line on a terminal")
        finally:
            open(release, "w").close()
        errors = batch.stderr.read()
        batch.wait(timeout=60)
        reader.join(timeout=60)
        os.close(master)
        text = b"".join(shown)
        if quiet:
            check(batch.returncode == 0 and text.startswith(summary.replace(b"\n", b"\r\n")) and errors == b"",
                  f"-q on a terminal: {text!r} {errors!r}")
        else:
            check(batch.returncode == 0 and errors == b"" and b"\r\x1b[K" + summary.replace(b"\n", b"\r\n") in text
                  and text.startswith(b"\r\x1b[Kgridbin-batch: 0 done, 0 failed, "),
                  f"progress on a terminal: {batch.returncode} {text!r} {errors!r}")
def truth_threads(tools, folder):
    """Each gridbin runs on one thread (--threads=1) unless --threads-per-grid says otherwise;
    0 leaves gridbin its own default, every CPU."""
    recording = os.path.join(folder, b"recording-gridbin")
    with open(recording, "wb") as f:
        f.write(b'#!/bin/sh\necho "$@" >> "' + os.path.join(folder, b"args.log") + b'"\n'
                b'exec "' + tools["gridbin"].encode() + b'" "$@"\n')
    os.chmod(recording, 0o755)
    small_grid(os.path.join(folder, b"t.asc"), 0)
    for given, passed in (([], b" --threads=1"), (["--threads-per-grid", "4"], b" --threads=4"),
                          (["--threads-per-grid=0"], None)):
        log = os.path.join(folder, b"args.log")
        if os.path.exists(log):
            os.remove(log)
        shutil.rmtree(os.path.join(folder, b"out"), ignore_errors=True)
        status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out", "-f:d", "--gridbin", recording]
                                 + given + ANSWERS + ["t.asc"], folder)
        # (no gridbin-vrt beside the recording gridbin: no mosaic, whatever the threads)
        check(printed.startswith(b"1 grids: 1 done, 0 failed, 0 missing\n"), f"--threads-per-grid {given}: {printed!r}")
        with open(log, "rb") as f:
            line = f.read()
        check(line.count(b"--threads") == (0 if passed is None else 1) and (passed is None or passed in line),
              f"gridbin given {line!r} for {given}")
    status, printed, _ = run([tools["gridbin-batch"], "run", "-o", "out", "--threads-per-grid", "x"] + ANSWERS
                             + ["t.asc"], folder)
    check(status != 0 and b"not a count for --threads-per-grid: x" in printed, f"a bad count: {printed!r}")


def truth(tools, example, folder):
    notes = []
    for case in (truth_collision_and_signal, truth_outputs_and_inputs, truth_mosaic, truth_nodata, truth_progress,
                 truth_threads):
        sub = os.path.join(folder, case.__name__.encode())
        os.makedirs(sub)
        notes.append(case(tools, sub) or "")
    print("truth: a second batch refused, SIGTERM stopping the whole batch, outputs and inputs changed since, "
          "the mosaic's left-outs named, --nodata and its warning, progress on a pipe and a terminal, gridbin's threads; " + "; ".join(n for n in notes if n))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("test", choices=["OneMachine", "Slurm", "Truth", "Bucket", "BucketSlurm"])
    options = parser.parse_args()
    try:
        from osgeo import gdal  # noqa: F401
        import numpy  # noqa: F401
    except ImportError:
        print("SKIPPED: gridbin-batch's tests need python3-gdal and python3-numpy")
        return 77
    if not shutil.which("gdalbuildvrt"):
        print("SKIPPED: gridbin-batch's mosaic needs gdalbuildvrt (gdal-bin)")
        return 77
    if options.test in ("Slurm", "BucketSlurm"):
        from slurm_cluster import missing_programs
        missing = missing_programs()
        if missing:
            print(f"SKIPPED: no Slurm here ({', '.join(missing)} missing: Debian's slurm-wlm and munge)")
            return 77
    if options.test in ("Bucket", "BucketSlurm"):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "interop"))
        from servers import require_servers
        require_servers(s3=True)
    gdal.UseExceptions()
    tools = {name: os.path.join(os.path.abspath(options.bin_dir), name) for name in ("gridbin", "gridbin-batch")}
    example = os.path.join(os.path.abspath(options.examples), "elev_lux.asc")
    with tempfile.TemporaryDirectory(prefix=f"gridbin_batch_{options.test}_") as folder:
        try:
            test = {"OneMachine": one_machine, "Slurm": slurm, "Truth": truth, "Bucket": bucket,
                    "BucketSlurm": bucket_slurm}[options.test]
            test(tools, example, os.fsencode(folder))
        except Failure as failure:
            print("FAIL:", failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
