#!/usr/bin/env bash
# Cross-builds gridbin.exe and the unit tests for 64-bit Windows with MinGW-w64, checks that
# gridbin.exe needs no DLL beyond Windows' own, and runs under Wine the unit tests and the
# native build's end-to-end cases against gridbin.exe, with the Windows expectations
# (GRIDBIN_E2E_PLATFORM=windows). Needs the native build in build/ (tests/run_all.sh makes it
# first) and Debian's g++-mingw-w64-x86-64 and wine. GRIDBIN_WERROR=ON (tests/run_all.sh sets it
# in CI) makes compiler warnings errors; GRIDBIN_JOBS (default: the number of CPUs) sets the build
# jobs and the number of case runs under Wine at once.  Usage: bash tests/run_windows.sh
set -euo pipefail
# Wine maps parts of its memory at fixed addresses; with the address space laid out at random, a
# start now and then finds one taken ("failed to map the shared user data: c0000018") and the
# case fails before gridbin runs. The cases run with the randomisation off (inherited by every
# program started below), so every start finds the same layout.
if [ -z "${GRIDBIN_FIXED_LAYOUT:-}" ] && command -v setarch >/dev/null && setarch -R true 2>/dev/null; then
  export GRIDBIN_FIXED_LAYOUT=1
  exec setarch -R bash "$0" "$@"
fi
cd "$(dirname "$0")/.."
jobs=${GRIDBIN_JOBS:-$(nproc 2>/dev/null || echo 2)}
source_dir=$(pwd)

# A private Wine prefix: no display, only error messages (a failed run shows them), and no
# offer to install Mono or Gecko.
# Wine turns command-line bytes and Unix file names into UTF-16 by the locale, so it needs a
# UTF-8 one (as Windows itself needs nothing: its command line is UTF-16 already).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gridbin_windows.XXXXXX")
export WINEPREFIX="$scratch/wine" WINEDEBUG=fixme-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT
mkdir -p "$WINEPREFIX"
# Debian's wine wrapper prints a hint about 32-bit Wine into every run's standard error unless
# all messages are off; the 64-bit loader it hands over to is called directly instead.
wine=wine
if [ -x /usr/lib/wine/wine64 ]; then
  export WINELOADER=/usr/lib/wine/wine64
  wine=$WINELOADER
fi
# Making the prefix takes Wine some 20 s of mostly one CPU: it runs beside the build.
(
  start=$(date +%s)
  wineboot -i >/dev/null 2>&1
  wineserver -w
  echo "Wine prefix ready in $(($(date +%s) - start)) s"
) &
prefix_pid=$!

# The Windows build goes without GDAL (GeoTIFF support), as its README section says. It is
# configured as documented, GRIDBIN_GDAL left at AUTO (a cache of an older configure may hold
# another value): a host with libgdal-dev must not hand
# the cross build its Linux GDAL, and the configure says that it found none for the target.
configured=$(cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DGRIDBIN_GDAL=AUTO \
  -DGRIDBIN_GTEST_SOURCE=/usr/src/googletest -DGRIDBIN_WERROR="${GRIDBIN_WERROR:-OFF}")
if ! grep -qx -- '-- GDAL not found for the target (Windows; .*): text and binary grids only' <<<"$configured"; then
  echo "the Windows configure did not say that it found no GDAL for the target:" >&2
  echo "$configured" >&2
  exit 1
fi
cmake --build build-windows -j "$jobs"

# Statically linked: the only DLLs are parts of Windows itself.
dlls=$(x86_64-w64-mingw32-objdump -p build-windows/gridbin.exe | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
echo "gridbin.exe imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll | shell32.dll) ;;
    *) echo "gridbin.exe needs $dll, which is not part of Windows" >&2; exit 1 ;;
  esac
done
wait "$prefix_pid"
# One wineserver and one set of Wine's background services for all the runs below. The
# services outlive the program that starts them, so they are started here, away from the
# output pipes of the tests (which would otherwise stay open until the server ends).
wineserver -p
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

ctest --test-dir build-windows --output-on-failure

# The runner makes its case folders under GRIDBIN_E2E_WORK, here the private scratch folder,
# away from any other run of the same cases: these are the native build's test programs, whose
# folders are otherwise those of the native run, and a case run twice at once in one folder
# deletes the other's output (gridbin's standard output then reads back empty). TMPDIR stays as
# it is: Wine keeps its server's socket under it, and another TMPDIR would start a second
# wineserver, one without the services started above and out of reach of the `wineserver -k`
# at the end.
export GRIDBIN_E2E_WORK="$scratch/work"
export GRIDBIN_E2E_PLATFORM=windows GRIDBIN_LAUNCHER="$wine" \
  GRIDBIN_EXE="$source_dir/build-windows/gridbin.exe" GRIDBIN_VRT_EXE="$source_dir/build-windows/gridbin-vrt.exe"
# Every end-to-end and fault case, against the Windows programs under Wine. A case waits mostly
# on Wine starting a process, so each suite runs split in GoogleTest's shards, one per job, each
# case in one shard; the shards' output follows in turn, the failed ones last.
failed=0
for suite in gridbin_e2e_tests gridbin_e2e_stream_tests gridbin_e2e_fault_tests gridbin_e2e_scripted_fault_tests; do
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "build/tests/$suite" --gtest_brief=1 \
      >"$scratch/$suite.$shard.log" 2>&1 &
    pids+=($!)
  done
  failed_shards=()
  for ((shard = 0; shard < jobs; shard++)); do
    if wait "${pids[$shard]}"; then
      cat "$scratch/$suite.$shard.log"
    else
      failed_shards+=("$shard")
    fi
  done
  for shard in "${failed_shards[@]}"; do
    echo "$suite, shard $shard of $jobs (GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard): FAILED"
    cat "$scratch/$suite.$shard.log"
    failed=1
  done
done
exit "$failed"
