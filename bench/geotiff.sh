#!/usr/bin/env bash
# GeoTIFF to GeoTIFF, side by side: gridbin against gdal_calc.py doing the same classification.
#
#   bash bench/geotiff.sh            a 4000 x 4000 Float32 GeoTIFF (5 % nodata -9999) into Float64
#                                    classes (lower limit 100, width 50): uncompressed, with
#                                    DEFLATE on input and output, and tiled (256 x 256) with
#                                    DEFLATE on both, of a noisy field and (smooth) of a smooth
#                                    elevation field, 5 rounds
#   bash bench/geotiff.sh --smoke    a 300 x 200 grid, 2 rounds: shows the script works
#
# The case "cog" writes a Cloud Optimized GeoTIFF: gridbin -of COG (DEFLATE, NEAREST overviews)
# against gdal_calc.py followed by gdal_translate -of COG -co COMPRESS=DEFLATE
# -co RESAMPLING=NEAREST, timed and measured as one command (its peak memory is the larger of
# the two).
#
# gridbin runs as it does by default, its codecs on every usable CPU; "gridbin-t1" is the same
# run given --threads 1. gdal_calc.py runs as it does by default, and (uncompressed, tiled and
# smooth) as "calc-ALL" given --co NUM_THREADS=ALL_CPUS with GDAL_NUM_THREADS=ALL_CPUS.
#
# Each round runs every command once, interleaved, so that load from elsewhere on the machine
# hits them alike; each run is timed by /usr/bin/time -v (wall clock and peak resident memory).
# The report gives, per case, min / median / max of each command, the ratio of the medians
# (gridbin / gdal_calc) and the ratios of each round, and checks that both outputs hold the same
# cells. Needs GDAL's Python (python3-gdal, which ships gdal_calc.py), numpy and a gridbin built
# with GDAL (BENCH_DIR/build, made here as bench/run.sh makes it).
#
# Environment: BENCH_DIR (build-bench/ in the checkout), RUNS (rounds), BENCH_JOBS (build jobs),
# BASELINE (another gridbin, run as "before" in the same rounds, its output checked to be the same
# bytes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true
if $smoke; then
  runs=${RUNS:-2} size=(300 200) bench_dir=${BENCH_DIR:-$root/build-bench-smoke}
else
  runs=${RUNS:-5} size=(4000 4000) bench_dir=${BENCH_DIR:-$root/build-bench}
fi
python=/usr/bin/python3
calc=$(command -v gdal_calc.py || command -v gdal_calc || true)
if [[ -z $calc || ! -x /usr/bin/time ]] || ! "$python" -c 'import osgeo, numpy' 2>/dev/null; then
  echo "bench/geotiff.sh needs gdal_calc.py (python3-gdal), numpy and /usr/bin/time" >&2
  exit 1
fi
data=$bench_dir/geotiff
mkdir -p "$data"

cmake -S . -B "$bench_dir/build" -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_BENCH=ON -DGRIDBIN_TESTS=OFF \
  -DGRIDBIN_GDAL=ON >/dev/null
cmake --build "$bench_dir/build" -j "${BENCH_JOBS:-4}" --target gridbin >/dev/null
gridbin=$bench_dir/build/gridbin

# The same cells uncompressed and with DEFLATE: elevations with two decimals, 5 % nodata.
"$python" - "$data" "${size[@]}" <<'PY'
import os, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder, columns, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(4000)
cells = (rng.random((rows, columns)) * 900 + 50).round(2).astype(np.float32)
cells[rng.random(cells.shape) < 0.05] = -9999
# An elevation field: long waves and a slope, no noise (DEFLATE packs it far tighter).
y, x = np.mgrid[0:rows, 0:columns].astype(np.float64) / max(rows, columns)
smooth = (500 + 300 * np.sin(6 * x) * np.cos(4 * y) + 200 * x + 100 * np.sin(17 * (x + y))).round(2)
smooth = smooth.astype(np.float32)
smooth[cells == -9999] = -9999
for name, options, values in [("plain", [], cells), ("deflate", ["COMPRESS=DEFLATE"], cells),
                              ("tiled", ["COMPRESS=DEFLATE", "TILED=YES"], cells),
                              ("smooth", ["COMPRESS=DEFLATE", "TILED=YES"], smooth)]:
    path = os.path.join(folder, f"in_{name}.tif")
    if os.path.exists(path):
        continue
    dataset = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Float32, options)
    dataset.SetGeoTransform((500000.0, 30.0, 0.0, 5600000.0, 0.0, -30.0))
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(-9999)
    band.WriteArray(values)
    dataset = None
PY

expression="numpy.where(A==-9999,-9999,floor((A-100.0)/50.0))"
# case | gridbin's creation options | gdal_calc's
cases=("plain||" "deflate|-co COMPRESS=DEFLATE|--co COMPRESS=DEFLATE"
  "tiled|-co COMPRESS=DEFLATE -co TILED=YES|--co COMPRESS=DEFLATE --co TILED=YES"
  "smooth|-co COMPRESS=DEFLATE -co TILED=YES|--co COMPRESS=DEFLATE --co TILED=YES"
  "cog|-of COG|cog")
# The cases also run on one thread (gridbin) and on every CPU (gdal_calc.py).
threaded_cases=" plain tiled smooth "

# The peer of the case "cog": gdal_calc.py into a GeoTIFF, then gdal_translate to a COG.
cat >"$data/calc_then_cog.sh" <<SH
set -e
"$python" "$calc" -A "\$1" --outfile="\$2.whole.tif" --calc="$expression" --type=Float64 --NoDataValue=-9999 --quiet
gdal_translate -q -of COG -co COMPRESS=DEFLATE -co RESAMPLING=NEAREST "\$2.whole.tif" "\$2"
rm -f "\$2.whole.tif"
SH

# timed NAME COMMAND...: one run; appends "NAME seconds kilobytes" to $data/times.
timed() {
  local name=$1 log=$data/time.log
  shift
  sync
  /usr/bin/time -v -o "$log" "$@" >/dev/null
  local wall kb
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  echo "$name $wall $kb" >>"$data/times"
}

rm -f "$data/times"
for ((round = 1; round <= runs; round++)); do
  for row in "${cases[@]}"; do
    IFS='|' read -r name own peer <<<"$row"
    input=$data/in_$name.tif
    [[ $name == cog ]] && input=$data/in_plain.tif
    # Both start with their input in the page cache.
    cat "$input" >/dev/null
    rm -f "$data/gridbin_$name.tif"
    # shellcheck disable=SC2086
    timed "$name:gridbin" "$gridbin" "$input" "$data/gridbin_$name.tif" --lower-limit 100 --class-width 50 $own
    if [[ -n ${BASELINE:-} ]]; then
      rm -f "$data/before_$name.tif"
      # shellcheck disable=SC2086
      timed "$name:before" "$BASELINE" "$input" "$data/before_$name.tif" --lower-limit 100 --class-width 50 $own
    fi
    rm -f "$data/calc_$name.tif"
    if [[ $peer == cog ]]; then
      timed "$name:gdal_calc" bash "$data/calc_then_cog.sh" "$input" "$data/calc_$name.tif"
      continue
    fi
    # shellcheck disable=SC2086
    timed "$name:gdal_calc" "$python" "$calc" -A "$input" --outfile="$data/calc_$name.tif" --calc="$expression" \
      --type=Float64 --NoDataValue=-9999 --quiet $peer
    [[ $threaded_cases == *" $name "* ]] || continue
    rm -f "$data/gridbin1_$name.tif"
    # shellcheck disable=SC2086
    timed "$name:gridbin-t1" "$gridbin" "$input" "$data/gridbin1_$name.tif" --lower-limit 100 --class-width 50 \
      --threads 1 $own
    rm -f "$data/calcall_$name.tif"
    # shellcheck disable=SC2086
    timed "$name:calc-ALL" env GDAL_NUM_THREADS=ALL_CPUS "$python" "$calc" -A "$input" \
      --outfile="$data/calcall_$name.tif" --calc="$expression" --type=Float64 --NoDataValue=-9999 --quiet $peer \
      --co NUM_THREADS=ALL_CPUS
  done
done

# The two outputs hold the same cells, type and nodata; gridbin's are the same bytes on one thread.
for row in "${cases[@]}"; do
  IFS='|' read -r name _ _ <<<"$row"
  [[ -z ${BASELINE:-} ]] || cmp "$data/gridbin_$name.tif" "$data/before_$name.tif"
  if [[ $threaded_cases == *" $name "* ]]; then
    cmp "$data/gridbin_$name.tif" "$data/gridbin1_$name.tif"
    "$python" - "$data/gridbin_$name.tif" "$data/calcall_$name.tif" <<'PY'
import sys
import numpy as np
from osgeo import gdal
datasets = [gdal.Open(p) for p in sys.argv[1:3]]
assert np.array_equal(*(d.GetRasterBand(1).ReadAsArray() for d in datasets)), "gridbin and gdal_calc disagree"
PY
  fi
  "$python" - "$data/gridbin_$name.tif" "$data/calc_$name.tif" <<'PY'
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
datasets = [gdal.Open(p) for p in sys.argv[1:3]]  # kept open while their bands are read
a, b = (d.GetRasterBand(1) for d in datasets)
assert a.DataType == b.DataType == gdal.GDT_Float64, (a.DataType, b.DataType)
assert a.GetNoDataValue() == b.GetNoDataValue() == -9999
assert np.array_equal(a.ReadAsArray(), b.ReadAsArray()), "gridbin and gdal_calc disagree"
if datasets[1].GetMetadata("IMAGE_STRUCTURE").get("LAYOUT") == "COG":
    from osgeo_utils.samples.validate_cloud_optimized_geotiff import validate
    assert validate(datasets[0], True, True)[0] == [], "gridbin's COG is not valid"
    assert a.GetOverviewCount() == b.GetOverviewCount(), (a.GetOverviewCount(), b.GetOverviewCount())
PY
done

"$python" - "$data/times" "$runs" "${size[@]}" <<'PY'
import statistics, sys
times, runs, columns, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
seen = {}
for line in open(times):
    name, wall, kb = line.split()
    seen.setdefault(name, []).append((float(wall), int(kb)))
print(f"GeoTIFF {columns} x {rows} Float32 -> Float64 classes, {runs} rounds (seconds min / median / max; peak MiB)")
def median(runs_):
    return statistics.median(w for w, _ in runs_)
for case in ["plain", "deflate", "tiled", "smooth", "cog"]:
    own = seen[case + ":gridbin"]
    whos = ["gridbin", "before", "gridbin-t1", "gdal_calc", "calc-ALL"]
    for who in whos:
        if case + ":" + who not in seen:
            continue
        runs_ = seen[case + ":" + who]
        walls = [w for w, _ in runs_]
        label = "calc+COG" if case == "cog" and who == "gdal_calc" else who
        print(f"  {case:8} {label:11} {min(walls):6.2f} / {median(runs_):6.2f} / {max(walls):6.2f} s"
              f"   peak {max(k for _, k in runs_) / 1024:6.1f} MiB")
    for who in ["before", "gdal_calc", "calc-ALL"]:
        if case + ":" + who not in seen:
            continue
        peer = seen[case + ":" + who]
        ratios = [p[0] / o[0] for o, p in zip(own, peer)]
        print(f"  {case:8} {who} / gridbin: {median(peer) / median(own):.2f}x of the medians;"
              f" per round {' '.join(f'{r:.2f}' for r in ratios)}")
PY
echo "load average (1, 5, 15 min) at the end: $(cut -d' ' -f1-3 /proc/loadavg); CPUs usable: $(nproc)"
