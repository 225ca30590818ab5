#!/usr/bin/env bash
# Prints a checksum of every output gridbin makes from the given grids: each input against
# each output encoding and several answer pairs, with the exit status and the standard
# output. Two builds that print the same list write the same bytes on every path.
# usage: bash bench/outputs.sh GRIDBIN WORKDIR INPUT...
set -uo pipefail
gridbin=$1 work=$2
shift 2
mkdir -p "$work"
answers=('0\n10\n' '100\n50\n' '0\n0.1\n' '-7.25\n-0.3\n' '0\n0\n' '1e300\n1e-300\n')
for input in "$@"; do
  for format in t s d; do
    for a in "${answers[@]}"; do
      out="$work/out.$format"
      rm -f "$out"
      printf "%b" "$a" | timeout 120 "$gridbin" "$input" "$out" "-f:$format" >"$work/stdout"
      status=$?
      stdout=$(sha256sum <"$work/stdout" | cut -c1-16)
      file=$(sha256sum <"$out" 2>/dev/null | cut -c1-16)
      echo "$(basename "$input") -f:$format answers=${a//\\n/,} status=$status stdout=$stdout file=${file:-none}"
    done
  done
done
rm -f "$work"/out.? "$work/stdout"
