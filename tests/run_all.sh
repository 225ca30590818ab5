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
