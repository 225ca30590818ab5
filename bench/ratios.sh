#!/usr/bin/env bash
# gridbin against cp of the same input, side by side: each encoding pair on a 4000 x 4000 grid
# of two-decimal cells with one in twenty nodata, the grid of one column with the same cells,
# and text->text and text->double on 3000 x 3000 grids of each shape numbers are written in, gridbin on
# one thread (--threads 1; bench/threads.sh times the threads). Every command runs once per round, the commands interleaved, and each gridbin time
# is divided by the cp time of the same round; the report gives the min, median and max of
# those ratios over the rounds, the targets beside them, the peak memory and the load.
#
#   bash bench/ratios.sh              7 rounds on the full grids
#   bash bench/ratios.sh --smoke      a small grid, 2 rounds: shows the script works
#
# Environment: GRIDBIN (a built gridbin; else one is built in Release under BENCH_DIR),
# BASELINE (another gridbin, say of another commit, timed in the same rounds for the
# "/ baseline" columns, its time against gridbin's; both run with --threads 1, which any
# gridbin from 2027 on takes), BENCH_DIR (default build-bench/ in the checkout, which
# bench/run.sh shares), RUNS (rounds), BENCH_JOBS (build jobs, 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

smoke=false
[[ "${1:-}" == "--smoke" ]] && smoke=true
bench_dir=${BENCH_DIR:-$root/build-bench}
if $smoke; then
  runs=${RUNS:-2}
  bench_dir=${BENCH_DIR:-$root/build-bench-smoke}
  big=(300 200) narrow=(1 60000) shaped=(300 200)
else
  runs=${RUNS:-7}
  big=(4000 4000) narrow=(1 16000000) shaped=(3000 3000)
fi
source bench/timing.sh
baseline=${BASELINE:-}

g=$data/grid_${big[0]}x${big[1]}
[[ -s $g.single ]] || "$make_grid" "${big[@]}" "$g.asc" "$g.double" "$g.single"
n=$data/grid_${narrow[0]}x${narrow[1]}
[[ -s $n.single ]] || "$make_grid" "${narrow[@]}" "$n.asc" "$n.double" "$n.single"
# The shapes numbers are written in (bench/make_grid.cpp), each against cp of its own file.
shapes=(whole one six g17 e6 e18 one-crlf)
declare -A cp_files=([text]=$g.asc [double]=$g.double [single]=$g.single)
for shape in "${shapes[@]}"; do
  s=$data/shape_${shape}_${shaped[0]}x${shaped[1]}.asc
  [[ -s $s ]] || "$make_grid" --shape "$shape" "${shaped[@]}" "$s"
  cp_files[$shape]=$s
done

# name | cp it is divided by | input | output | format option | target (ratio to cp, or "")
pairs=(
  "text->text|text|$g.asc|o.asc||1.5"
  "text->double|text|$g.asc|o.double|-f:d|2.5"
  "text->single|text|$g.asc|o.single|-f:s|"
  "double->double|double|$g.double|o.double|-f:d|1.1"
  "double->text|double|$g.double|o.asc||"
  "double->single|double|$g.double|o.single|-f:s|"
  "single->single|single|$g.single|o.single|-f:s|"
  "single->text|single|$g.single|o.asc||"
  "1 column text->text|text|$n.asc|o.asc||"
  "1 column double->double|double|$n.double|o.double|-f:d|"
)
for shape in "${shapes[@]}"; do
  pairs+=("$shape text->text|$shape|${cp_files[$shape]}|o.asc||2.5"
    "$shape text->double|$shape|${cp_files[$shape]}|o.double|-f:d|2.5")
done
answers=$'0\n10\n'

for ((round = 0; round < runs; ++round)); do
  warm_inputs "${cp_files[@]}" "$n.asc" "$n.double"
  for kind in "${!cp_files[@]}"; do
    run_timed "cp $kind" cp "${cp_files[$kind]}" "$out/cp"
  done
  for pair in "${pairs[@]}"; do
    IFS='|' read -r name _ input output format _ <<<"$pair"
    # shellcheck disable=SC2086
    run_timed "$name" "$gridbin" "$input" "$out/$output" $format --threads 1
    # shellcheck disable=SC2086
    [[ -n $baseline ]] && run_timed "baseline $name" "$baseline" "$input" "$out/$output" $format --threads 1
  done
done
rm -f "$out"/*

echo
echo "## gridbin against cp ($(date -u '+%Y-%m-%d %H:%M') UTC)"
echo
echo "machine: $(nproc) CPUs, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1);" \
  "load average before $(cut -d' ' -f1-3 /proc/loadavg)"
echo "grid: ${big[0]} x ${big[1]} (text $(stat -c %s "$g.asc") bytes, double $(stat -c %s "$g.double")," \
  "single $(stat -c %s "$g.single")) and ${narrow[0]} x ${narrow[1]}; the shapes ${shaped[0]} x ${shaped[1]}" \
  "(whole, one decimal, six decimals, %.17g, %.6e, %.18e, one decimal with CRLF); $runs rounds, interleaved;" \
  "answers 0 and 10"
for kind in text double single "${shapes[@]}"; do
  read -r lo mid hi <<<"$(stats 3 <<<"${seconds[cp $kind]}")"
  echo "cp $kind: min $lo s, median $mid s, max $hi s"
done
echo
printf '| %-24s | %-20s | %-7s | %s\n' "gridbin" "/ cp: min median max" "target" \
  "$([[ -n $baseline ]] && echo "/ baseline: min median max" || echo "")"
printf '|%s|%s|%s|%s\n' "--------------------------" "----------------------" "---------" "---"
for pair in "${pairs[@]}"; do
  IFS='|' read -r name cp_kind _ _ _ target <<<"$pair"
  read -r lo mid hi <<<"$(ratios "${seconds[$name]}" "${seconds[cp $cp_kind]}" | stats)"
  verdict=""
  [[ -n $target ]] && verdict="<= $target $(awk -v m="$mid" -v t="$target" 'BEGIN { print (m <= t) ? "met" : "MISSED" }')"
  against=""
  if [[ -n $baseline ]]; then
    read -r blo bmid bhi <<<"$(ratios "${seconds[$name]}" "${seconds[baseline $name]}" | stats)"
    against="$blo $bmid $bhi"
  fi
  printf '| %-24s | %-20s | %-7s | %s\n' "$name" "$lo $mid $hi" "$verdict" "$against"
done
square=$(ratios "${seconds[1 column text->text]}" "${seconds[text->text]}" | stats)
square_d=$(ratios "${seconds[1 column double->double]}" "${seconds[double->double]}" | stats)
echo
echo "one column against the square grid (min median max; target <= 1.5):" \
  "text->text $square, double->double $square_d"
if [[ -x /usr/bin/time ]]; then
  rss() { rm -f "$out"/*; /usr/bin/time -f %M "$gridbin" "$@" --threads 1 2>&1 >/dev/null <<<"$answers" | tail -1; }
  echo "peak resident memory (KiB): text->text $(rss "$g.asc" "$out/o.asc"), double->double" \
    "$(rss "$g.double" "$out/o.double" -f:d), text->double $(rss "$g.asc" "$out/o.double" -f:d)"
  rm -f "$out"/*
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
