#!/usr/bin/env bash
# Throughput benchmark of gridbin against gdal_translate and cp.
#
#   bash bench/run.sh            the full run: a 4000 x 4000 grid (~120 MB of text) and a grid
#                                of one column with as many cells, 7 rounds
#   bash bench/run.sh --smoke    a tiny grid, 2 rounds, no installs: shows the script works
#
# The full run installs what it lacks with apt-get (gdal-bin, time, valgrind, Google
# Benchmark), builds gridbin in Release with the benchmark tools, writes the grids, then
# times every command once per round, the commands interleaved so that a burst of load
# from elsewhere on the machine hits all of them alike, and reports medians. Each command
# starts from a synced page cache with its inputs cached, and writes into the cache: the
# figures are those of the page cache, not of the disk, for gridbin and cp alike. It also
# reports peak resident memory, instruction counts per cell (callgrind: the figure that
# other work on the machine does not move) and the micro-benchmarks.
#
# Environment: BENCH_DIR (default build-bench/ in the checkout) holds the build, the grids
# and the outputs; RUNS overrides the number of rounds; BENCH_JOBS the build jobs (4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true
bench_dir=${BENCH_DIR:-$root/build-bench}
jobs=${BENCH_JOBS:-4}
if $smoke; then
  runs=${RUNS:-2}
  bench_dir=${BENCH_DIR:-$root/build-bench-smoke}
  big=(60 50) short=(40 10) tall=(40 1000) narrow=(1 3000)
else
  runs=${RUNS:-7}
  big=(4000 4000) short=(400 1000) tall=(400 100000) narrow=(1 16000000)
fi
data=$bench_dir/data
out=$bench_dir/out
mkdir -p "$data" "$out"

# ---- tools ---------------------------------------------------------------------------
if ! $smoke; then
  missing=()
  command -v gdal_translate >/dev/null || missing+=(gdal-bin)
  [[ -x /usr/bin/time ]] || missing+=(time)
  command -v valgrind >/dev/null || missing+=(valgrind)
  [[ -e /usr/include/benchmark/benchmark.h ]] || missing+=(libbenchmark-dev)
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
have_gdal=false; command -v gdal_translate >/dev/null && have_gdal=true
have_time=false; [[ -x /usr/bin/time ]] && have_time=true
have_valgrind=false; command -v valgrind >/dev/null && ! $smoke && have_valgrind=true

# ---- build ---------------------------------------------------------------------------
cmake -S . -B "$bench_dir/build" -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_BENCH=ON -DGRIDBIN_TESTS=OFF >/dev/null
cmake --build "$bench_dir/build" -j "$jobs" >/dev/null
gridbin=$bench_dir/build/gridbin
make_grid=$bench_dir/build/bench/make_grid
micro=$bench_dir/build/bench/gridbin_micro_bench

# ---- grids ---------------------------------------------------------------------------
g=$data/grid_${big[0]}x${big[1]}
[[ -s $g.single ]] || "$make_grid" "${big[@]}" "$g.asc" "$g.double" "$g.single"
s=$data/grid_${short[0]}x${short[1]}
[[ -s $s.single ]] || "$make_grid" "${short[@]}" "$s.asc" "$s.double" "$s.single"
t=$data/grid_${tall[0]}x${tall[1]}
[[ -s $t.single ]] || "$make_grid" "${tall[@]}" "$t.asc" "$t.double" "$t.single"
# One column, as many cells as the big grid: what a row costs beyond its cells.
n=$data/grid_${narrow[0]}x${narrow[1]}
[[ -s $n.single ]] || "$make_grid" "${narrow[@]}" "$n.asc" "$n.double" "$n.single"

# ---- the commands --------------------------------------------------------------------
# name | input (for the cp ratio) | command; outputs go to $out and are removed before each run.
answers=$'0\n10\n'
names=() inputs=() commands=()
add() { names+=("$1"); inputs+=("$2"); commands+=("$3"); }
add "gridbin text->text"     "$g.asc"    "\"$gridbin\" \"$g.asc\" \"$out/o.asc\" >/dev/null <<<\"\$answers\""
add "gridbin text->double"   "$g.asc"    "\"$gridbin\" \"$g.asc\" \"$out/o.double\" -f:d >/dev/null <<<\"\$answers\""
add "gridbin double->double" "$g.double" "\"$gridbin\" \"$g.double\" \"$out/o.double\" -f:d >/dev/null <<<\"\$answers\""
add "gridbin single->single" "$g.single" "\"$gridbin\" \"$g.single\" \"$out/o.single\" -f:s >/dev/null <<<\"\$answers\""
add "gridbin double->text"   "$g.double" "\"$gridbin\" \"$g.double\" \"$out/o.asc\" >/dev/null <<<\"\$answers\""
add "1 column text->text"     "$n.asc"    "\"$gridbin\" \"$n.asc\" \"$out/o.asc\" >/dev/null <<<\"\$answers\""
add "1 column double->double" "$n.double" "\"$gridbin\" \"$n.double\" \"$out/o.double\" -f:d >/dev/null <<<\"\$answers\""
$have_gdal && add "gdal_translate AAIGrid" "$g.asc" "gdal_translate -q -of AAIGrid \"$g.asc\" \"$out/gdal.asc\""
add "cp text"   "$g.asc"    "cp \"$g.asc\" \"$out/cp.asc\""
add "cp double" "$g.double" "cp \"$g.double\" \"$out/cp.double\""
add "cp single" "$g.single" "cp \"$g.single\" \"$out/cp.single\""

declare -A samples
for ((round = 1; round <= runs; ++round)); do
  for i in "${!names[@]}"; do
    rm -f "$out"/*
    # Each command starts with no dirty pages of an earlier one still being written back.
    sync
    start=$EPOCHREALTIME
    eval "${commands[$i]}"
    end=$EPOCHREALTIME
    samples[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') "
  done
done
rm -f "$out"/*

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A medians
for i in "${!names[@]}"; do medians[$i]=$(median <<<"${samples[$i]}"); done
median_of() {
  for i in "${!names[@]}"; do
    if [[ ${names[$i]} == "$1" ]]; then echo "${medians[$i]}"; fi
  done
}
cp_of() {
  case $1 in
    *.asc) median_of "cp text" ;;
    *.double) median_of "cp double" ;;
    *.single) median_of "cp single" ;;
  esac
}
gdal=$($have_gdal && median_of "gdal_translate AAIGrid" || echo "")

# ---- report --------------------------------------------------------------------------
echo
echo "## gridbin benchmark ($(date -u +%Y-%m-%d))"
echo
echo "machine: $(nproc) CPUs, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1), load average $(cut -d' ' -f1-3 /proc/loadavg)"
disk_dev=$(df --output=source "$bench_dir" | tail -1)
echo "disk: $disk_dev ($(df -h --output=size "$bench_dir" | tail -1 | tr -d ' '), rotational=$(cat "/sys/block/$(basename "$disk_dev")/queue/rotational" 2>/dev/null || echo '?')), grids in $data"
echo "grid: ${big[0]} x ${big[1]}, text $(stat -c %s "$g.asc") bytes, double $(stat -c %s "$g.double"), single $(stat -c %s "$g.single"); $runs rounds, interleaved; answers 0 and 10"
echo
printf '| %-24s | %10s | %12s | %9s | %s\n' "command" "median s" "/ gdal" "/ cp" "all runs (s)"
printf '|%s|%s|%s|%s|%s\n' "--------------------------" "------------" "--------------" "-----------" "---"
for i in "${!names[@]}"; do
  m=${medians[$i]}
  c=$(cp_of "${inputs[$i]}")
  ratio_gdal=$([[ -n $gdal ]] && awk -v a="$m" -v b="$gdal" 'BEGIN { printf "%.3f (1/%.0f)", a / b, b / a }' || echo "-")
  ratio_cp=$(awk -v a="$m" -v b="$c" 'BEGIN { printf "%.2f", a / b }')
  printf '| %-24s | %10.3f | %12s | %9s | %s\n' "${names[$i]}" "$m" "$ratio_gdal" "$ratio_cp" "${samples[$i]}"
done

echo
echo "one column of ${narrow[1]} rows against ${big[0]} x ${big[1]}:" \
  "text->text $(awk -v a="$(median_of "1 column text->text")" -v b="$(median_of "gridbin text->text")" 'BEGIN { printf "%.2f", a / b }') x," \
  "double->double $(awk -v a="$(median_of "1 column double->double")" -v b="$(median_of "gridbin double->double")" 'BEGIN { printf "%.2f", a / b }') x"

if $have_time; then
  echo
  echo "peak resident memory (KiB):"
  rss() { rm -f "$out"/*; /usr/bin/time -f %M "$gridbin" "$@" 2>&1 >/dev/null <<<"$answers" | tail -1; }
  echo "  ${big[0]} x ${big[1]}: text->text $(rss "$g.asc" "$out/o.asc"), text->double $(rss "$g.asc" "$out/o.d" -f:d)," \
       "double->double $(rss "$g.double" "$out/o.d" -f:d), single->single $(rss "$g.single" "$out/o.s" -f:s)," \
       "double->text $(rss "$g.double" "$out/o.asc")"
  for path in "asc o.asc" "double o.d -f:d"; do
    read -r ext output format <<<"$path"
    a=$(rss "$s.$ext" "$out/$output" $format)
    b=$(rss "$t.$ext" "$out/$output" $format)
    echo "  ${short[0]} x ${short[1]} vs ${tall[0]} x ${tall[1]} ($ext->${output#o.}): $a vs $b, grows by $((b - a)) KiB"
  done
  rm -f "$out"/*
fi

if $have_valgrind; then
  echo
  echo "instructions per cell (callgrind, ${short[0]} x ${short[1]}, all threads, start-up included):"
  cells=$((short[0] * short[1]))
  for path in "asc o.asc" "asc o.d -f:d" "double o.d -f:d" "single o.s -f:s" "double o.asc"; do
    read -r ext output format <<<"$path"
    rm -f "$out"/*
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$gridbin" "$s.$ext" "$out/$output" $format \
      <<<"$answers" >/dev/null 2>"$out/cg.log"
    ir=$(sed -n 's/.*Collected : *//p' "$out/cg.log")
    echo "  $ext->${output#o.}: $((ir / cells))"
  done
  rm -f "$out"/*
fi

if [[ -x $micro ]]; then
  echo
  echo "micro-benchmarks (cells per second):"
  min_time=$($smoke && echo 0.01 || echo 0.5)
  "$micro" --benchmark_min_time="$min_time" 2>/dev/null | awk '/^BM_/ { sub("items_per_second=", "", $NF); print "  " $1 ": " $NF }'
fi
