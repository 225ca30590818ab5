#!/usr/bin/python3
"""gridbin-batch on a few hundred tiles: one grid made by make_grid is cut by GDAL into tiles,
which gridbin-batch classifies on this machine (run -j N) and on a single-node Slurm cluster
started for the purpose (submit, one task per grid and ten grids per task). Prints each run's
summary and wall time, and checks the pooled statistics against the whole grid's.

With --many N: what the batch itself costs, on N generated tiny grids (2 x 1 cells, text) on
every CPU: medians of interleaved rounds of plain `xargs -P` of gridbin alone, `run`, the same
run with everything done, and `collect` with nothing changed, against goals scaled by 15 / the
usable CPUs; and the batch process's peak memory at N / 5 and N grids. Prints a Markdown table.
--smoke runs it on 300 grids, one round, and fails only when the batch does not end done.

Usage: bench/batch_bench.py --build DIR --make-grid EXE [--cols 6000 --rows 4000 --tiles-x 15
       --tiles-y 20 --cpus 8]
       bench/batch_bench.py --build DIR --many 100000 [--rounds 3] | --smoke
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "batch"))

ANSWERS = ["--lower-limit", "0", "--class-width", "10"]


def summary(printed):
    return printed.decode().split("\n")[:2]


def statistics(printed):
    match = re.search(r"statistics of \d+ grids: (.*)\n", printed.decode())
    return match.group(1) if match else None


def tiny_grids(count, folder):
    """count 2 x 1 text grids, 1000 a folder, side by side; their names, one a line, in `list`."""
    names = []
    for i in range(count):
        name = f"grids/{i // 1000:04d}/g{i:07d}.asc"
        if i % 1000 == 0:
            os.makedirs(os.path.join(folder, os.path.dirname(name)))
        with open(os.path.join(folder, name), "w") as f:
            f.write(f"ncols 2\nnrows 1\nxllcorner {2 * i}\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
                    f"{100 + i % 7} {300 + i % 11}\n")
        names.append(name)
    with open(os.path.join(folder, "list"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    return names


def timed(command, folder):
    """Wall seconds, exit status, standard output and peak memory (KiB, the process and those it
    waited for) of one command. The memory is measured by /usr/bin/time: a program started from
    Python counts Python's own memory as its peak (the copy it was started from)."""
    started = time.perf_counter()
    peak = os.path.join(folder, "peak")
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak] + command, cwd=folder, capture_output=True)
    took = time.perf_counter() - started
    with open(peak) as f:
        kib = int(f.read().split()[-1])
    return took, child.returncode, child.stdout, kib


def many(o):
    import shutil
    import statistics as stats
    batch = os.path.abspath(os.path.join(o.build, "gridbin-batch"))
    gridbin = os.path.abspath(os.path.join(o.build, "gridbin"))
    cpus = len(os.sched_getaffinity(0))
    scale = 15 / cpus
    count = 300 if o.smoke else o.many
    rounds = 1 if o.smoke else o.rounds
    with tempfile.TemporaryDirectory(prefix="gridbin_batch_many_") as folder:
        names = tiny_grids(count, folder)
        with open(os.path.join(folder, "plain.args"), "wb") as f:
            for name in names:
                f.write(f"{name}\0plain/{os.path.basename(name)}\0--lower-limit=100\0--class-width=50\0".encode())
        run = [batch, "run", "-o", "out", "-l", "100", "-w", "50", "--list", "list"]
        times = {"plain": [], "run": [], "done": [], "collect": []}
        memory = {}
        for _ in range(rounds):
            for what in ("out", "plain"):
                shutil.rmtree(os.path.join(folder, what), ignore_errors=True)
            os.makedirs(os.path.join(folder, "plain"))
            took, status, _, _ = timed(["xargs", "-0", "-n", "4", "-P", str(cpus), "-a", "plain.args", gridbin], folder)
            times["plain"].append(took)
            took, status, printed, _ = timed(run, folder)
            times["run"].append(took)
            if status != 0 or not printed.startswith(f"{count} grids: {count} done".encode()):
                print(f"FAIL: run ended {status}: {printed[:300]!r}")
                return 1
            took, status, printed, memory["done"] = timed(run, folder)
            times["done"].append(took)
            took, status, printed, memory["collect"] = timed([batch, "collect", "-o", "out"], folder)
            times["collect"].append(took)
            if status != 0:
                print(f"FAIL: collect ended {status}: {printed[:300]!r}")
                return 1
        # The same batch at a fifth of the grids, for the memory per grid.
        small = count // 5
        with open(os.path.join(folder, "small.list"), "w") as f:
            f.write("".join(n + "\n" for n in names[:small]))
        _, _, _, small_done = timed([batch, "run", "-o", "small", "-l", "100", "-w", "50", "--list", "small.list"],
                                    folder)
        _, _, _, small_done = timed([batch, "run", "-o", "small", "-l", "100", "-w", "50", "--list", "small.list"],
                                    folder)
        m = {k: stats.median(v) for k, v in times.items()}
        overhead = (m["run"] - m["plain"]) / count * 1000
        rows = [("plain xargs -P of gridbin", m["plain"], ""),
                ("run", m["run"], f"overhead {overhead:.3f} ms per grid, goal <= {0.5 * scale:.2f}"),
                ("run, everything done", m["done"], f"goal <= {3 * scale * count / 100000:.2f} s at this size "
                                                   f"({3 * scale:.1f} s at 100,000)"),
                ("collect, nothing changed", m["collect"], f"goal <= {3 * scale * count / 100000:.2f} s at this size "
                                                          f"({3 * scale:.1f} s at 100,000)")]
        print(f"{count} grids of 2 x 1 cells (text), {cpus} CPUs, median of {rounds} interleaved rounds\n")
        print("| step | seconds | |\n|---|---:|---|")
        for what, seconds, note in rows:
            print(f"| {what} | {seconds:.2f} | {note} |")
        per_grid = (memory["done"] - small_done) * 1024 / (count - small)
        print(f"\npeak memory of the batch, everything done: {small_done / 1024:.1f} MiB at {small} grids, "
              f"{memory['done'] / 1024:.1f} MiB at {count} ({per_grid:.0f} bytes a grid more); "
              f"collect {memory['collect'] / 1024:.1f} MiB")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--make-grid")
    parser.add_argument("--many", type=int)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--cols", type=int, default=6000)
    parser.add_argument("--rows", type=int, default=4000)
    parser.add_argument("--tiles-x", type=int, default=15)
    parser.add_argument("--tiles-y", type=int, default=20)
    parser.add_argument("--cpus", type=int, default=8)
    o = parser.parse_args()
    if o.many or o.smoke:
        return many(o)
    o.make_grid = os.path.abspath(o.make_grid)
    from osgeo import gdal
    import numpy as np
    from slurm_cluster import SlurmCluster
    gdal.UseExceptions()
    batch = os.path.abspath(os.path.join(o.build, "gridbin-batch"))
    gridbin = os.path.abspath(os.path.join(o.build, "gridbin"))
    with tempfile.TemporaryDirectory(prefix="gridbin_batch_bench_") as folder:
        os.chdir(folder)
        subprocess.run([o.make_grid, str(o.cols), str(o.rows), "whole.asc"], check=True)
        subprocess.run([gridbin, "whole.asc", "whole.dbl", "-f:d"] + ANSWERS, check=True, capture_output=True)
        whole = np.fromfile("whole.dbl", dtype="<f8", count=12)[6:12]
        source = gdal.Open("whole.asc")
        os.makedirs("tiles")
        names = []
        w, h = o.cols // o.tiles_x, o.rows // o.tiles_y
        for j in range(o.tiles_y):
            for i in range(o.tiles_x):
                name = f"tiles/tile {j:02d} {i:02d}.asc"
                gdal.Translate(name, source, format="AAIGrid", srcWin=[i * w, j * h, w, h])
                names.append(name)
        with open("tiles.list", "w") as f:
            f.write("".join(n + "\n" for n in names))
        size = sum(os.path.getsize(n) for n in names)
        print(f"{len(names)} tiles of {w} x {h} cells, {size / 1e6:.0f} MB of text; whole grid's statistics "
              f"{', '.join(repr(float(v)) for v in whole)}")

        started = time.time()
        done = subprocess.run([batch, "run", "-o", "local", "-f:d", "-j", str(o.cpus), "--list", "tiles.list"]
                              + ANSWERS, capture_output=True)
        print(f"run -j {o.cpus}: {time.time() - started:.2f} s, status {done.returncode}: {summary(done.stdout)}")
        print(f"  pooled: {statistics(done.stdout)}")
        started = time.time()
        again = subprocess.run([batch, "run", "-o", "local", "-f:d", "-j", str(o.cpus), "--list", "tiles.list"]
                               + ANSWERS, capture_output=True)
        print(f"run again (all done): {time.time() - started:.2f} s: {summary(again.stdout)[0]}")

        with SlurmCluster(os.path.join(folder, "slurm"), cpus=o.cpus) as cluster:
            # one grid a task, ten, and submit's default (one task per 100 grids) with CPUS / 2 each
            for tasks in (len(names), len(names) // 10, None):
                out = f"slurm{tasks}"
                started = time.time()
                more = ["--tasks", str(tasks)] if tasks else ["--cpus-per-task", str(o.cpus // 2)]
                done = subprocess.run([batch, "submit", "-o", out, "-f:d", "--list", "tiles.list"] + more + ANSWERS,
                                      capture_output=True, env=cluster.environment)
                collect = re.search(rb"collect job (\d+)", done.stdout).group(1).decode()
                while subprocess.run(["squeue", "-h", "-j", collect], capture_output=True, text=True,
                                     env=cluster.environment).stdout.strip():
                    time.sleep(0.2)
                took = time.time() - started
                with open(f"{out}/status/slurm/collect-{collect}.out", "rb") as f:
                    printed = f.read()
                shown = done.stdout.decode().split("\n")[0].split(" of ")[1].split(" for ")[0]
                print(f"slurm, {shown} on {o.cpus} CPUs{'' if tasks else f' ({o.cpus // 2} a task)'}: "
                      f"{took:.2f} s from submit to the collect job's end: {summary(printed)}")
                print(f"  pooled: {statistics(printed)}")
                with open(f"{out}/status/report.csv", newline="") as f:
                    seconds = [float(row["seconds"]) for row in csv.DictReader(f)]
                print(f"  gridbin per tile: median {sorted(seconds)[len(seconds) // 2]:.3f} s, "
                      f"sum {sum(seconds):.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
