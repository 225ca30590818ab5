#!/usr/bin/env python3
"""Writes grid/text/powers_of_five.h: 5^q for q from -342 to 308 as 128-bit significands.

Each entry is the leading 128 bits of 5^q, truncated: the whole number m in [2^127, 2^128)
with m <= 5^q * 2^-e < m + 1, where e = floor(log2(5^q)) - 127. Run from the checkout:
    python3 grid/text/powers_of_five.py > grid/text/powers_of_five.h
tests/number_text_test.cpp checks every entry against big-integer arithmetic of its own.
"""

SMALLEST, LARGEST = -342, 308


def significand(q):
    if q >= 0:
        v = 5**q
        b = v.bit_length()
        return v << (128 - b) if b <= 128 else v >> (b - 128)
    d = 5**-q
    return (1 << (d.bit_length() + 127)) // d


def main():
    print("#pragma once")
    print("// Written by grid/text/powers_of_five.py: do not edit. 5^q for q from")
    print(f"// powers_of_five_smallest ({SMALLEST}) to powers_of_five_largest ({LARGEST}), each as")
    print("// its leading 128 bits, truncated: 5^q lies in [m, m + 1) * 2^(floor(log2(5^q)) - 127).")
    print()
    print("#include <cstdint>")
    print()
    print("namespace grid {")
    print()
    print("struct PowerOfFive {")
    print("    std::uint64_t high;")
    print("    std::uint64_t low;")
    print("};")
    print()
    print(f"inline constexpr int powers_of_five_smallest = {SMALLEST};")
    print(f"inline constexpr int powers_of_five_largest = {LARGEST};")
    print()
    print(f"inline constexpr PowerOfFive powers_of_five[{LARGEST - SMALLEST + 1}] = {{")
    for q in range(SMALLEST, LARGEST + 1):
        m = significand(q)
        assert 1 << 127 <= m < 1 << 128
        print(f"    {{0x{m >> 64:016x}, 0x{m & (2**64 - 1):016x}}},  // {q}")
    print("};")
    print()
    print("}  // namespace grid")


main()
