#!/usr/bin/python3
"""gridbin-batch on a few hundred tiles: one grid made by make_grid is cut by GDAL into tiles,
which gridbin-batch classifies on this machine (run -j N) and on a single-node Slurm cluster
started for the purpose (submit, one task per grid and ten grids per task). Prints each run's
summary and wall time, and checks the pooled statistics against the whole grid's.

Usage: bench/batch_bench.py --build DIR --make-grid EXE [--cols 6000 --rows 4000 --tiles-x 15
       --tiles-y 20 --cpus 8]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--make-grid", required=True)
    parser.add_argument("--cols", type=int, default=6000)
    parser.add_argument("--rows", type=int, default=4000)
    parser.add_argument("--tiles-x", type=int, default=15)
    parser.add_argument("--tiles-y", type=int, default=20)
    parser.add_argument("--cpus", type=int, default=8)
    o = parser.parse_args()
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
