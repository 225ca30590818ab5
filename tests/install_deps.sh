#!/usr/bin/env bash
# Installs, on Debian or Ubuntu, everything the tests need beyond a compiler and CMake:
# GoogleTest, GDAL with its Python and numpy bindings, QGIS's Python bindings, MinGW-w64 and
# Wine for the Windows build, clang and valgrind for the reliability runs, and the
# benchmark's tools. Installing needs root: run as root, or with sudo at hand (then sudo asks
# for the password).  Usage: bash tests/install_deps.sh
set -euo pipefail

packages=(
  cmake g++ make man-db libgtest-dev
  # GDAL and numpy for Debian's /usr/bin/python3: the real clients of tests/interop, and the
  # renderer of the README's picture.
  gdal-bin python3-gdal python3-numpy
  # QGIS's Python bindings, for the test that opens the outputs in QGIS itself (headless).
  python3-qgis qgis-providers
  # The Windows build: MinGW-w64 to cross-build it, Wine to run its tests.
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  # The benchmark's smoke run builds the micro-benchmarks and reads peak memory.
  libbenchmark-dev time
  # The sanitizer, fuzz and memcheck runs; libclang-rt-dev holds the sanitizer runtimes of
  # whichever clang is the default one.
  clang libclang-rt-dev valgrind
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  echo "tests/install_deps.sh: installing Debian packages needs root; asking sudo"
  as_root=(sudo)
else
  echo "tests/install_deps.sh: installing Debian packages needs root, and sudo is not installed;" \
    "run it as root" >&2
  exit 1
fi

echo "tests/install_deps.sh: apt-get install ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
