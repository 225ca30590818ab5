# What the benchmarks share; sourced with `bench_dir` set, from the checkout's root. Sets `data`
# and `out` (the grids' and the outputs' folders), `gridbin` (GRIDBIN, else a Release build under
# bench_dir) and `make_grid`.
data=$bench_dir/data
out=$bench_dir/out
mkdir -p "$data" "$out"

if [[ -n ${GRIDBIN:-} ]]; then
  gridbin=$GRIDBIN
else
  cmake -S . -B "$bench_dir/build" -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_BENCH=ON -DGRIDBIN_TESTS=OFF >/dev/null
  cmake --build "$bench_dir/build" -j "${BENCH_JOBS:-4}" >/dev/null
  gridbin=$bench_dir/build/gridbin
fi
make_grid=$bench_dir/build/bench/make_grid
if [[ ! -x $make_grid ]]; then
  cmake -S . -B "$bench_dir/build" -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_BENCH=ON -DGRIDBIN_TESTS=OFF >/dev/null
  cmake --build "$bench_dir/build" -j "${BENCH_JOBS:-4}" --target make_grid >/dev/null
fi

# run_timed KEY COMMAND...: runs COMMAND with `answers` (if set) on its standard input, its
# outputs removed first, and appends its seconds to seconds[KEY].
declare -A seconds
run_timed() {
  local key=$1
  shift
  rm -f "$out"/*
  # No dirty pages of an earlier command still being written back.
  sync
  local start=$EPOCHREALTIME
  "$@" >/dev/null <<<"${answers:-}"
  local end=$EPOCHREALTIME
  seconds[$key]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') "
}

# warm_inputs FILE...: reads each file once, untimed, so that no command of the round pays for
# pages the system dropped from its cache since the last round (the first cp would otherwise read
# from the disk and every ratio of that round would be too low).
warm_inputs() {
  cat "$@" >/dev/null
}

# stats [DECIMALS] < "t1 t2 ..." : min median max
stats() {
  tr ' ' '\n' | grep . | sort -g | awk -v d="${1:-2}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    f = "%." d "f %." d "f %." d "f"; printf f, v[1], m, v[NR] }'
}

# ratios "a1 a2 ..." "b1 b2 ..." : a_i / b_i, round by round
ratios() { paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{ printf "%.4f ", $1 / $2 }'; }
