#!/usr/bin/env bash
# Builds gridbin and runs every test suite. Usage: bash tests/run_all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
# The benchmark script on a tiny grid, so that it keeps working (its figures are not checked).
bash bench/run.sh --smoke >build/bench-smoke.log 2>&1 || { cat build/bench-smoke.log; exit 1; }
ctest --test-dir build --output-on-failure -j "$jobs"

# The Windows build, tested under Wine, wherever MinGW-w64 and Wine are installed (.ci/run
# installs them and sets GRIDBIN_REQUIRE_WINDOWS=1, so that there a missing one is an error).
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  bash tests/run_windows.sh
elif [ -n "${GRIDBIN_REQUIRE_WINDOWS:-}" ]; then
  echo "the Windows build needs g++-mingw-w64-x86-64 and wine" >&2
  exit 1
else
  echo "Windows build not tested: install g++-mingw-w64-x86-64 and wine to test it"
fi

# Reliability (README): a clang build with AddressSanitizer and UndefinedBehaviorSanitizer
# runs every test again and replays the fuzz corpus, the fuzz target then runs for a short
# bounded time, and valgrind runs the end-to-end cases on the build above. Outside CI a
# machine without clang or valgrind skips these with a note.
if command -v clang++ >/dev/null 2>&1; then
  CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGRIDBIN_SANITIZE=ON -DGRIDBIN_FUZZ=ON >/dev/null
  cmake --build build-sanitize -j "$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  rm -rf build-sanitize/fuzz-new && mkdir -p build-sanitize/fuzz-new
  ./build-sanitize/fuzz/gridbin_fuzz -max_total_time="${GRIDBIN_FUZZ_SECONDS:-60}" -max_len=8192 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-sanitize/ \
    build-sanitize/fuzz-new fuzz/corpus 2>build-sanitize/fuzz.log \
    || { tail -n 60 build-sanitize/fuzz.log; exit 1; }
  grep -E '^stat::number_of_executed_units' build-sanitize/fuzz.log || true
elif [ "${CI:-}" = true ]; then
  echo "clang++ is missing: the sanitizer and fuzz runs cannot be skipped in CI" >&2; exit 1
else
  echo "note: clang++ not found, sanitizer build and fuzzing skipped"
fi
if command -v valgrind >/dev/null 2>&1; then
  GRIDBIN_LAUNCHER="valgrind --error-exitcode=99 -q --leak-check=full --errors-for-leak-kinds=definite" \
    ctest --test-dir build --output-on-failure -j "$jobs" -R 'EndToEnd|FaultTable|PipeInput'
elif [ "${CI:-}" = true ]; then
  echo "valgrind is missing: the memcheck run cannot be skipped in CI" >&2; exit 1
else
  echo "note: valgrind not found, memcheck run skipped"
fi
