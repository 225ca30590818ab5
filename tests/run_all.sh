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
