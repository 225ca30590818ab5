#!/usr/bin/env bash
# Installs, on Debian or Ubuntu, everything the tests need beyond a compiler and CMake:
# GoogleTest, GDAL (its development files, for gridbin's GeoTIFF support, and its Python and
# numpy bindings), QGIS's Python bindings, MinGW-w64 and Wine for the Windows build, clang and
# valgrind for the reliability runs, the benchmark's tools, Slurm for the batch command, and
# s3rver (from the npm registry), the S3 server that tests start.
# Installing needs root: run as root, or with sudo at hand (then sudo asks
# for the password).  Usage: bash tests/install_deps.sh
set -euo pipefail

# One group a line: its name, then its packages. Each group is installed in turn, so that a
# first install (several minutes) shows where it is.
groups=(
  "the build and its tests|cmake g++ make man-db libgtest-dev"
  # GDAL and numpy for Debian's /usr/bin/python3: the real clients of tests/interop, and the
  # renderer of the README's picture; libgdal-dev, so that gridbin is built with GeoTIFF
  # support (python3-gdal ships gdal_calc.py, the peer of bench/geotiff.sh).
  "GDAL and numpy|gdal-bin libgdal-dev python3-gdal python3-numpy"
  # QGIS's Python bindings, for the tests that open the outputs in QGIS itself (headless), and
  # qgis, which holds qgis_process, for the tests of the plugin's algorithms run from it.
  "QGIS|qgis python3-qgis qgis-providers"
  # The Windows build: MinGW-w64 to cross-build it, Wine to run its tests.
  "the Windows build|g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64"
  # The benchmark's smoke run builds the micro-benchmarks and reads peak memory.
  "the benchmark|libbenchmark-dev time"
  # The sanitizer, fuzz and memcheck runs; libclang-rt-dev holds the sanitizer runtimes of
  # whichever clang is the default one.
  "the sanitizers and memcheck|clang libclang-rt-dev valgrind"
  # A single-node Slurm cluster (with munge) for gridbin-batch's cluster test; GNU parallel,
  # the other runner of many jobs on one machine beside xargs.
  "Slurm|slurm-wlm munge parallel"
)

# Another package manager (unattended upgrades, a second install) may hold apt's lock: wait
# for it this many seconds instead of failing at once.
lock_timeout=${GRIDBIN_APT_LOCK_TIMEOUT:-900}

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

export DEBIAN_FRONTEND=noninteractive
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o "DPkg::Lock::Timeout=$lock_timeout")

# The package lists have a lock of their own, which apt-get update does not wait for.
echo "tests/install_deps.sh: apt-get update (waiting up to ${lock_timeout} s for apt's lock)"
waited=0
until "${apt_get[@]}" update; do
  if [ "$waited" -ge "$lock_timeout" ]; then
    echo "tests/install_deps.sh: apt-get update failed for ${lock_timeout} s" >&2
    exit 1
  fi
  echo "tests/install_deps.sh: apt-get update failed (another package manager at work?); again in 10 s"
  sleep 10
  waited=$((waited + 10))
done

# The Debian groups, then the npm step below.
count=$((${#groups[@]} + 1))
for i in "${!groups[@]}"; do
  name=${groups[$i]%%|*}
  read -r -a packages <<<"${groups[$i]#*|}"
  echo "tests/install_deps.sh: [$((i + 1))/$count] $name: apt-get install ${packages[*]}"
  "${apt_get[@]}" install -y --no-install-recommends "${packages[@]}"
done

# The S3 server of tests/interop/servers.py: s3rver, at the versions of
# tests/servers/package-lock.json, into tests/servers/node_modules (git-ignored), with the
# machine's npm. Some builds of Debian's nodejs package (NodeSource's) bring npm with them, and
# Debian's own npm package conflicts with those: it is installed only where no npm is present.
# A copy of the lock file in node_modules marks an install done, so a second run asks no registry.
servers=$(cd "$(dirname "$0")" && pwd)/servers
echo "tests/install_deps.sh: [$count/$count] the S3 server of the tests: s3rver into $servers/node_modules"
if ! command -v node >/dev/null 2>&1; then
  "${apt_get[@]}" install -y --no-install-recommends nodejs
fi
if ! command -v npm >/dev/null 2>&1; then
  "${apt_get[@]}" install -y --no-install-recommends npm
fi
stamp=$servers/node_modules/.gridbin-installed-lock
if [ -f "$stamp" ] && [ -f "$servers/node_modules/s3rver/bin/s3rver.js" ] && cmp -s "$stamp" "$servers/package-lock.json"; then
  echo "tests/install_deps.sh: s3rver $(sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$servers/node_modules/s3rver/package.json") already installed"
elif (cd "$servers" && npm ci --no-audit --no-fund); then
  cp "$servers/package-lock.json" "$stamp"
else
  echo "tests/install_deps.sh: npm could not install s3rver into $servers/node_modules (is the npm" \
    "registry reachable from here?); without it the tests that start an S3 server are skipped, and" \
    "fail under GRIDBIN_CI=1" >&2
  exit 1
fi
echo "tests/install_deps.sh: done"
