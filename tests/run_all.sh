#!/usr/bin/env bash
# Builds gridbin and runs every test suite, one line per stage: what ran, how many passed, how
# long it took. Each stage's full output goes to build/logs/<stage>.log.
#
#   bash tests/run_all.sh      (tests/install_deps.sh installs what the stages need)
#
# After the Release build the stages run in one lane, one after another with every job, while
# those that need little CPU run alongside with a few jobs (the CTest run, whose Slurm test mostly
# waits; the Windows stage, whose cases wait on Wine; the picture and benchmark smokes; fuzzing
# on one CPU): a line is printed as its stage ends. A failing stage starts no further stage; once
# the stages still running have ended, each failed stage shows the end of its log (for CTest, the
# output of the tests that failed) and the run ends with status 1.
#
# A stage whose tools are missing (MinGW-w64 and Wine, clang, valgrind, GDAL) is skipped with
# a note. GRIDBIN_CI=1 (set by .ci/run) is the one switch of a CI run: every stage and every
# test is required, and every build treats compiler warnings as errors (GRIDBIN_WERROR).
# GRIDBIN_FUZZ_SECONDS sets the fuzzing time (60); GRIDBIN_JOBS the jobs of the lane (default:
# the number of CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${GRIDBIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=build/logs
mkdir -p "$logs"
# The names of the stages that failed, one a line, appended by whichever stage fails.
failures=$logs/failed-stages
rm -f "$failures"
run_start=$SECONDS

required=${GRIDBIN_CI:-}
werror=OFF
[ -n "$required" ] && werror=ON
# run_windows.sh configures its own build, with the same choice.
export GRIDBIN_WERROR=$werror

# The outcome of the last stage, for its line: "N of M passed", or what else it did.
summary=""

# run_stage NAME DESCRIPTION COMMAND...: runs COMMAND with its output in build/logs/NAME.log and
# prints one line; a failure is noted in $failures and returns 1.
run_stage() {
  local name=$1 what=$2
  shift 2
  local log=$logs/$name.log start=$SECONDS status=0
  summary=""
  "$@" >"$log" 2>&1 </dev/null || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -ne 0 ]; then
    echo "$name" >>"$failures"
    printf '%-10s %s: FAILED (status %d) after %d s; full log: %s\n' "$name" "$what" "$status" "$took" "$log"
    return 1
  fi
  count_passed "$log"
  printf '%-10s %s: %s (%d s)\n' "$name" "$what" "${summary:-done}" "$took"
}

# stage NAME DESCRIPTION COMMAND...: the next stage of the lane; after a failure, anywhere, the
# run ends instead.
stage() {
  [ -s "$failures" ] && finish
  run_stage "$@" || finish
}

# alongside HANDLE COMMAND...: runs COMMAND (run_stage, or a function of several) in the
# background, beside the lane; wait_for HANDLE waits for it to end.
declare -A alongside_pids
alongside() {
  [ -s "$failures" ] && finish
  local handle=$1
  shift
  "$@" &
  alongside_pids[$handle]=$!
}
wait_for() {
  wait "${alongside_pids[$1]}" || true
}

# Waits for the stages running alongside, then ends the run: with the failures of the failed
# stages and status 1, or with status 0.
finish() {
  wait
  if [ -s "$failures" ]; then
    local name
    while read -r name; do
      [ -f "$logs/$name.log" ] || continue
      echo "--- $name: the end of $logs/$name.log"
      show_failure "$logs/$name.log"
    done <"$failures"
    echo "FAILED: $(tr '\n' ' ' <"$failures" | sed 's/ $//') after $((SECONDS - run_start)) s" \
      "(no stage was started after the first failure); logs in $logs/"
    exit 1
  fi
  echo "all stages passed in $((SECONDS - run_start)) s; logs in $logs/"
  exit 0
}

# What passed, from CTest's and GoogleTest's summaries in the log.
count_passed() {
  local log=$1 line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    local total skipped
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    skipped=$(grep -cE '^\s*[0-9]+ - .*\(Skipped\)' "$log" || true)
    summary="$((total - skipped)) of $total tests passed"
    [ "$skipped" -gt 0 ] && summary+=", $skipped skipped ($(grep -E '\(Skipped\)' "$log" | sed -E 's/^\s*[0-9]+ - ([^ ]+).*/\1/' | tr '\n' ' ' | sed 's/ $//'))"
  fi
  local gtest
  gtest=$(awk '/^\[  PASSED  \] [0-9]+ test/ { n += $4; found = 1 } END { if (found) print n }' "$log")
  if [ -n "$gtest" ]; then
    [ -n "$summary" ] && summary+="; "
    summary+="$gtest GoogleTest cases passed"
  fi
  local units
  units=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
  [ -n "$units" ] && summary="$units inputs run, no fault"
  return 0
}

# The failing part of a log: for CTest the output of each failed test, else its last lines.
show_failure() {
  local log=$1
  if grep -qE '\*\*\*(Failed|Exception|Timeout)|\(Failed\)' "$log"; then
    # A failed test's output follows its status line, up to the next status line.
    awk '/Test +#[0-9]+: / { show = /\*\*\*(Failed|Exception|Timeout)/ }
         show { print; if (++shown > 400) exit }' "$log"
    grep -A 30 'The following tests FAILED' "$log" || true
  else
    tail -n 60 "$log"
  fi
}

# skip NAME WHY [REQUIRED]: one line for a stage that cannot run here; an error if required.
skip() {
  if [ -n "${3:-}" ]; then
    printf '%-10s FAILED: %s, and this run requires it\n' "$1" "$2"
    echo "$1" >>"$failures"
    finish
  fi
  printf '%-10s skipped: %s\n' "$1" "$2"
}

configure_and_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_REQUIRE_TESTS=ON -DGRIDBIN_WERROR="$werror" &&
    cmake --build build -j "$jobs"
}
stage build "Release build with the tests" configure_and_build

# The levels of the vector lanes this machine runs: the lanes' unit tests run at each of them
# (GRIDBIN_ISA forces a lower one, doc/DEVELOPING.md).
printf '%-10s %s\n' lanes "$(./build/tests/gridbin_lane_levels)"

# GeoTIFF support needs GDAL's development files (libgdal-dev); a CI run requires it, so that the
# GeoTIFF tests run rather than skip.
if ./build/gridbin --version | grep -q '^GDAL support: GDAL '; then
  printf '%-10s %s\n' gdal "$(./build/gridbin --version | sed -n 's/^GDAL support: //p')"
else
  skip gdal "gridbin is built without GDAL support (libgdal-dev not found): GeoTIFF tests skip" "$required"
fi

# CTest on the Release build runs alongside the lane: batch.Slurm (a COST of its own starts it
# first) spends most of its 100-odd seconds waiting out a task's time limit, so a few jobs
# suffice for it and every other test in that time.
run_ctest() {
  # A stage's command runs as the left side of ||, where set -e does not stop at a failure.
  ctest --test-dir build --output-on-failure -j "$((jobs / 4 + 2))" || return
  if [ -n "$required" ] && grep -qE '\(Skipped\)' "$logs/ctest.log"; then
    echo "tests were skipped, and this run requires every one"
    return 1
  fi
}
alongside ctest run_stage ctest "unit, end-to-end, README, install, GDAL/QGIS and Slurm tests (CTest)" run_ctest

# The README's picture is made from gridbin's real output; it must not drift from it. The
# benchmark scripts run on a tiny grid, so that they keep working (their figures are not
# checked); they build in a folder of their own (build-bench-smoke), here with two jobs.
picture=""
if [ -x /usr/bin/python3 ] && command -v gdaldem >/dev/null && /usr/bin/python3 -c 'import osgeo, numpy' 2>/dev/null; then
  picture=yes
else
  skip picture "the README picture needs gdal-bin, python3-gdal and python3-numpy" "$required"
fi
bench_tif=""
if command -v gdal_calc.py >/dev/null && [ -x /usr/bin/time ] && ./build/gridbin --version | grep -q '^GDAL support: GDAL '; then
  bench_tif=yes
else
  skip bench-tif "the GeoTIFF benchmark needs gdal_calc.py (python3-gdal), /usr/bin/time and GDAL support" "$required"
fi
picture_and_benchmarks() {
  if [ -n "$picture" ]; then
    run_stage picture "README picture made again and compared with doc/elev_lux_classes.png" \
      /usr/bin/python3 doc/readme_picture.py --gridbin build/gridbin --examples examples --check \
      --fresh "$logs/fresh_elev_lux_classes.png" doc/elev_lux_classes.png || return 1
  fi
  run_stage bench "benchmark scripts on a tiny grid (bench/run.sh, bench/ratios.sh and bench/threads.sh --smoke)" \
    env BENCH_JOBS=2 bash -c 'bash bench/run.sh --smoke && bash bench/ratios.sh --smoke && bash bench/threads.sh --smoke' || return 1
  if [ -n "$bench_tif" ]; then
    run_stage bench-tif "GeoTIFF benchmark against gdal_calc.py on a small grid (bench/geotiff.sh --smoke)" \
      env BENCH_JOBS=2 bash bench/geotiff.sh --smoke
  fi
}
alongside benchmarks picture_and_benchmarks

# The Windows build, tested under Wine, wherever MinGW-w64 and Wine are installed. It runs
# alongside, with half the jobs: its cases wait mostly on Wine starting processes, each shard
# of them takes a third of a CPU or so.
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  alongside windows run_stage windows "Windows build; unit and end-to-end cases under Wine" \
    env GRIDBIN_JOBS=$((jobs / 2 > 2 ? jobs / 2 : 2)) bash tests/run_windows.sh
else
  skip windows "the Windows build needs g++-mingw-w64-x86-64 and wine" "$required"
fi

# Reliability (doc/DEVELOPING.md): a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer runs every test again (but batch.Slurm, whose minute of waiting runs
# on the Release build only) and replays the fuzz corpus, the fuzz target then runs for a bounded
# time beside it, and valgrind runs the end-to-end cases on the Release build.
if command -v clang++ >/dev/null 2>&1; then
  sanitize_build() {
    CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGRIDBIN_SANITIZE=ON -DGRIDBIN_FUZZ=ON -DGRIDBIN_REQUIRE_TESTS=ON -DGRIDBIN_WERROR="$werror" &&
      cmake --build build-sanitize -j "$jobs"
  }
  stage sanitize "clang build with ASan and UBSan" sanitize_build
  fuzz() {
    rm -rf build-sanitize/fuzz-new && mkdir -p build-sanitize/fuzz-new
    ./build-sanitize/fuzz/gridbin_fuzz -max_total_time="${GRIDBIN_FUZZ_SECONDS:-60}" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-sanitize/ \
      build-sanitize/fuzz-new fuzz/corpus
  }
  alongside fuzz run_stage fuzz "libFuzzer for ${GRIDBIN_FUZZ_SECONDS:-60} s" fuzz
  stage san-ctest "every test but batch.Slurm under ASan and UBSan (CTest)" \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
else
  skip sanitize "clang++ not found: sanitizer build and fuzzing" "$required"
fi

if command -v valgrind >/dev/null 2>&1; then
  memcheck() {
    GRIDBIN_E2E_WORK="$PWD/build/tests/memcheck_work" GRIDBIN_LAUNCHER="valgrind --error-exitcode=99 -q --leak-check=full --errors-for-leak-kinds=definite" \
      ctest --test-dir build --output-on-failure -j "$jobs" -L '^(e2e|faults)$' -LE '^scripted$'
  }
  # Its CTest run shares build/ with the first one (the install and the build without GDAL
  # among its cases), so it starts when that one has ended.
  wait_for ctest
  stage valgrind "end-to-end and fault cases under valgrind memcheck (CTest labels e2e, faults)" memcheck
else
  skip valgrind "valgrind not found: memcheck run" "$required"
fi
finish
