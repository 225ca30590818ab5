#!/usr/bin/env bash
# One large grid on 1, 2, 4 and 8 threads (--threads N) against cp of the same input: a
# 12000 x 12000 grid of two-decimal cells with one in twenty nodata (bench/make_grid), text->text,
# text->double and double->double. Every command runs once per round, the commands interleaved,
# and each gridbin time is divided by the cp time of its input in the same round; the report
# gives the min, median and max of those ratios over the rounds, the peak memory of each thread
# count (/usr/bin/time) and the load before and after.
#
#   bash bench/threads.sh              5 rounds on the full grid
#   bash bench/threads.sh --smoke      a small grid, 2 rounds, the threads forced onto it
#
# Environment: GRIDBIN (a built gridbin; else one is built in Release under BENCH_DIR), BENCH_DIR
# (default build-bench/ in the checkout, which bench/run.sh shares), RUNS (rounds), SIZE (the
# grid's side), BENCH_JOBS (build jobs, 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true
bench_dir=${BENCH_DIR:-$root/build-bench}
if $smoke; then
  runs=${RUNS:-2}
  bench_dir=${BENCH_DIR:-$root/build-bench-smoke}
  side=${SIZE:-300}
  # The threads take grids from 64 MiB on; the smoke grid is far smaller.
  export GRIDBIN_THREADS_SPLIT=0,65536
else
  runs=${RUNS:-5}
  side=${SIZE:-12000}
fi
source bench/timing.sh

g=$data/grid_${side}x${side}
[[ -s $g.single ]] || "$make_grid" "$side" "$side" "$g.asc" "$g.double" "$g.single"
threads=(1 2 4 8)
# name | input kind | input | output | format option
pairs=(
  "text->text|text|$g.asc|o.asc|"
  "text->double|text|$g.asc|o.double|-f:d"
  "double->double|double|$g.double|o.double|-f:d"
)
declare -A inputs=([text]=$g.asc [double]=$g.double)
limits=(-l 0 -w 10 -q)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 0; round < runs; ++round)); do
  warm_inputs "${inputs[@]}"
  for kind in text double; do
    run_timed "cp $kind" cp "${inputs[$kind]}" "$out/cp"
  done
  for pair in "${pairs[@]}"; do
    IFS='|' read -r name _ input output format <<<"$pair"
    for t in "${threads[@]}"; do
      # shellcheck disable=SC2086
      run_timed "$name $t" "$gridbin" "$input" "$out/$output" $format "${limits[@]}" --threads "$t"
    done
  done
done
rm -f "$out"/*

# The outputs of every thread count are the same bytes.
for pair in "${pairs[@]}"; do
  IFS='|' read -r name _ input output format <<<"$pair"
  sums=""
  for t in "${threads[@]}"; do
    rm -f "$out/$output"
    # shellcheck disable=SC2086
    "$gridbin" "$input" "$out/$output" $format "${limits[@]}" --threads "$t" >/dev/null
    sums+="$(cksum <"$out/$output")|"
  done
  [[ $(tr '|' '\n' <<<"$sums" | grep . | sort -u | wc -l) == 1 ]] || { echo "$name: outputs differ"; exit 1; }
done
rm -f "$out"/*


echo
echo "## One grid on threads ($(date -u '+%Y-%m-%d %H:%M') UTC)"
echo
echo "machine: $(nproc) CPUs, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1);" \
  "load average before $load_before"
echo "grid: $side x $side (text $(stat -c %s "$g.asc") bytes, double $(stat -c %s "$g.double")); $runs rounds," \
  "interleaved; answers 0 and 10; outputs the same bytes on every thread count"
for kind in text double; do
  read -r lo mid hi <<<"$(stats 3 <<<"${seconds[cp $kind]}")"
  echo "cp $kind: min $lo s, median $mid s, max $hi s"
done
echo
printf '| %-16s | %-7s | %-16s | %-20s | %s\n' "gridbin" "threads" "median s" "/ cp: min median max" "peak KiB"
printf '|%s|%s|%s|%s|%s\n' "------------------" "---------" "------------------" "----------------------" "---"
for pair in "${pairs[@]}"; do
  IFS='|' read -r name kind input output format <<<"$pair"
  for t in "${threads[@]}"; do
    read -r _ mid _ <<<"$(stats 3 <<<"${seconds[$name $t]}")"
    read -r lo rmid hi <<<"$(ratios "${seconds[$name $t]}" "${seconds[cp $kind]}" | stats)"
    peak=""
    if [[ -x /usr/bin/time ]]; then
      rm -f "$out"/*
      # shellcheck disable=SC2086
      peak=$(/usr/bin/time -f %M "$gridbin" "$input" "$out/$output" $format "${limits[@]}" --threads "$t" 2>&1 >/dev/null | tail -1)
    fi
    printf '| %-16s | %-7s | %-16s | %-20s | %s\n' "$name" "$t" "$mid" "$lo $rmid $hi" "$peak"
  done
done
rm -f "$out"/*
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
