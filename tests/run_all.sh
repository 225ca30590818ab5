#!/usr/bin/env bash
# Builds gridbin and runs every test suite, one line per stage: what ran, how many passed, how
# long it took. Each stage's full output goes to build/logs/<stage>.log; a failing stage shows
# the end of its log (for CTest, the output of the tests that failed) and ends the run.
#
#   bash tests/run_all.sh      (tests/install_deps.sh installs what the stages need)
#
# A stage whose tools are missing (MinGW-w64 and Wine, clang, valgrind, GDAL) is skipped with
# a note. GRIDBIN_CI=1 (set by .ci/run) is the one switch of a CI run: every stage and every
# test is required, and every build treats compiler warnings as errors (GRIDBIN_WERROR).
# GRIDBIN_FUZZ_SECONDS sets the fuzzing time (60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
logs=build/logs
mkdir -p "$logs"

required=${GRIDBIN_CI:-}
werror=OFF
[ -n "$required" ] && werror=ON
# run_windows.sh configures its own build, with the same choice.
export GRIDBIN_WERROR=$werror

# The outcome of the last stage, for its line: "N of M passed", or what else it did.
summary=""

# stage NAME DESCRIPTION COMMAND...: runs COMMAND with its output in build/logs/NAME.log and
# prints one line; a failure prints the end of the log and stops the run.
stage() {
  local name=$1 what=$2
  shift 2
  local log=$logs/$name.log start=$SECONDS status=0
  summary=""
  "$@" >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  if [ "$status" -ne 0 ]; then
    printf '%-10s %s: FAILED (status %d) after %d s; full log: %s\n' "$name" "$what" "$status" "$took" "$log"
    show_failure "$log"
    exit 1
  fi
  count_passed "$log"
  printf '%-10s %s: %s (%d s)\n' "$name" "$what" "${summary:-done}" "$took"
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
    exit 1
  fi
  printf '%-10s skipped: %s\n' "$1" "$2"
}

configure_and_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_REQUIRE_TESTS=ON -DGRIDBIN_WERROR="$werror" &&
    cmake --build build -j "$jobs"
}
stage build "Release build with the tests" configure_and_build

# GeoTIFF support needs GDAL's development files (libgdal-dev); a CI run requires it, so that the
# GeoTIFF tests run rather than skip.
if ./build/gridbin --version | grep -q '^GDAL support: GDAL '; then
  printf '%-10s %s\n' gdal "$(./build/gridbin --version | sed -n 's/^GDAL support: //p')"
else
  skip gdal "gridbin is built without GDAL support (libgdal-dev not found): GeoTIFF tests skip" "$required"
fi

# The README's picture is made from gridbin's real output; it must not drift from it.
if [ -x /usr/bin/python3 ] && command -v gdaldem >/dev/null && /usr/bin/python3 -c 'import osgeo, numpy' 2>/dev/null; then
  stage picture "README picture made again and compared with doc/elev_lux_classes.png" \
    /usr/bin/python3 doc/readme_picture.py --gridbin build/gridbin --examples examples --check \
    --fresh "$logs/fresh_elev_lux_classes.png" doc/elev_lux_classes.png
else
  skip picture "the README picture needs gdal-bin, python3-gdal and python3-numpy" "$required"
fi

# The benchmark scripts on a tiny grid, so that they keep working (their figures are not checked).
stage bench "benchmark scripts on a tiny grid (bench/run.sh and bench/ratios.sh --smoke)" \
  bash -c 'bash bench/run.sh --smoke && bash bench/ratios.sh --smoke'
if command -v gdal_calc.py >/dev/null && [ -x /usr/bin/time ] && ./build/gridbin --version | grep -q '^GDAL support: GDAL '; then
  stage bench-tif "GeoTIFF benchmark against gdal_calc.py on a small grid (bench/geotiff.sh --smoke)" \
    bash bench/geotiff.sh --smoke
else
  skip bench-tif "the GeoTIFF benchmark needs gdal_calc.py (python3-gdal), /usr/bin/time and GDAL support" "$required"
fi

run_ctest() {
  ctest --test-dir build --output-on-failure -j "$jobs"
  if [ -n "$required" ] && grep -qE '\(Skipped\)' "$logs/ctest.log"; then
    echo "tests were skipped, and this run requires every one"
    return 1
  fi
}
stage ctest "unit, end-to-end, README, install and GDAL/QGIS tests (CTest)" run_ctest

# The Windows build, tested under Wine, wherever MinGW-w64 and Wine are installed.
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  stage windows "Windows build; unit and end-to-end cases under Wine" bash tests/run_windows.sh
else
  skip windows "the Windows build needs g++-mingw-w64-x86-64 and wine" "$required"
fi

# Reliability (doc/DEVELOPING.md): a clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer runs every test again and replays the fuzz corpus, the fuzz target
# then runs for a bounded time, and valgrind runs the end-to-end cases on the Release build.
if command -v clang++ >/dev/null 2>&1; then
  sanitize_build() {
    CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGRIDBIN_SANITIZE=ON -DGRIDBIN_FUZZ=ON -DGRIDBIN_REQUIRE_TESTS=ON -DGRIDBIN_WERROR="$werror" &&
      cmake --build build-sanitize -j "$jobs"
  }
  stage sanitize "clang build with ASan and UBSan" sanitize_build
  stage san-ctest "every test under ASan and UBSan (CTest)" ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  fuzz() {
    rm -rf build-sanitize/fuzz-new && mkdir -p build-sanitize/fuzz-new
    ./build-sanitize/fuzz/gridbin_fuzz -max_total_time="${GRIDBIN_FUZZ_SECONDS:-60}" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-sanitize/ \
      build-sanitize/fuzz-new fuzz/corpus
  }
  stage fuzz "libFuzzer for ${GRIDBIN_FUZZ_SECONDS:-60} s" fuzz
else
  skip sanitize "clang++ not found: sanitizer build and fuzzing" "$required"
fi

if command -v valgrind >/dev/null 2>&1; then
  memcheck() {
    GRIDBIN_E2E_WORK="$PWD/build/tests/memcheck_work" GRIDBIN_LAUNCHER="valgrind --error-exitcode=99 -q --leak-check=full --errors-for-leak-kinds=definite" \
      ctest --test-dir build --output-on-failure -j "$jobs" -L '^(e2e|faults)$' -LE '^scripted$'
  }
  stage valgrind "end-to-end and fault cases under valgrind memcheck (CTest labels e2e, faults)" memcheck
else
  skip valgrind "valgrind not found: memcheck run" "$required"
fi
echo "all stages passed; logs in $logs/"
