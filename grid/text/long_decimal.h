#pragma once
// Decimals of up to 19 significant digits at any power of ten, such as "1519.6597723093316"
// ("%.17g") or "7.131593950029957796e+01" ("%.18e"), correctly rounded with integer arithmetic
// only: the digits w times 10^q is w * 5^q * 2^q, and the product of w with the leading 128
// bits of 5^q (powers_of_five.h) gives the leading bits of the exact value, close enough to
// round it except in the rare cases where the bits below the double's could still carry into
// them (Eisel and Lemire's method, "Number Parsing at a Gigabyte per Second", 2021); the
// product with the leading 64 bits alone decides nearly every number. The rare cases,
// subnormal results and values beyond the double range are left to the general parser.

#include <bit>
#include <cstdint>

#include "grid/text/powers_of_five.h"

namespace grid {

namespace long_decimal_detail {

struct Product128 {
    std::uint64_t high;
    std::uint64_t low;
};

inline Product128 multiply(std::uint64_t a, std::uint64_t b)
{
#ifdef __SIZEOF_INT128__
    // __extension__: GCC's and clang's 128-bit integer, outside ISO C++.
    __extension__ using Unsigned128 = unsigned __int128;
    const Unsigned128 product = static_cast<Unsigned128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFu) + (low_high & 0xFFFFFFFFu);
    return {a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xFFFFFFFFu)};
#endif
}

// floor(log2(5^q)) for q from -342 to 308 (checked over the range in the tests).
constexpr int floor_log2_of_five(int q)
{
    return (q * 152170) >> 16;
}

// The rounding of w * m (w in [2^63, 2^64), m the 128 bits of 5^scale) from the whole 192-bit
// product P: its top word and, into `round_up`, whether the double's 53 bits at its top round
// up; false where P cannot tell.
inline bool round_full_product(std::uint64_t w, const PowerOfFive& m, int scale, std::uint64_t& top, bool& round_up)
{
    const Product128 upper = multiply(w, m.high);
    const Product128 lower = multiply(w, m.low);
    const std::uint64_t p0 = lower.low;
    const std::uint64_t p1 = upper.low + lower.high;
    const std::uint64_t p2 = upper.high + (p1 < upper.low ? 1 : 0);
    // The double's 53 bits are the top of p2; below them `tail`, then p1 and p0.
    const int shift = 10 + static_cast<int>(p2 >> 63);
    const std::uint64_t tail = p2 & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    top = p2;
    if (scale >= 0 && scale <= 55) {
        // P is the exact value: round to nearest, ties to even.
        round_up = tail > half || (tail == half && ((p1 | p0) != 0 || ((p2 >> shift) & 1) != 0));
        return true;
    }
    // The exact value lies in [P, P + 2^64), strictly above P: it can be on either side of the
    // midpoint only when P's bits below the double's are the midpoint's or just below it. A
    // carry past the double's last bit is what rounding up gives anyway.
    if ((tail == half - 1 && p1 == ~std::uint64_t{0}) || (tail == half && p1 == 0 && p0 == 0))
        return false;
    round_up = tail >= half;
    return true;
}

}  // namespace long_decimal_detail

// The double nearest to digits * 10^scale (ties to even), with its sign, for digits from 1 to
// 2^64 - 1 and a normal result: false, with `value` left alone, where the product cannot tell
// the rounding (about one in 2^54 of random digits), for a subnormal or infinite result and
// for a scale beyond the table. Bit for bit the value of a correctly rounded parser.
inline bool long_decimal(std::uint64_t digits, int scale, bool negative, double& value)
{
    using namespace long_decimal_detail;
    if (digits == 0 || scale < powers_of_five_smallest || scale > powers_of_five_largest)
        return false;
    // w = digits * 2^leading in [2^63, 2^64) and m = 5^scale's 128 bits in [2^127, 2^128):
    // their product P (192 bits, its top bit at 190 or 191) is at most 2^64 below w times
    // the exact significand of 5^scale, which is exact itself for 5^0 to 5^55.
    const int leading = std::countl_zero(digits);
    const std::uint64_t w = digits << leading;
    const PowerOfFive& m = powers_of_five[scale - powers_of_five_smallest];
    // P's top word is w * m.high's, or one more where the rest of P carries into it. So where
    // that word's bits below the double's are neither the midpoint nor just below it, the carry
    // cannot change the rounding (one carried past the double's last bit, from all ones, is what
    // rounding up gives anyway), and the one product decides it: nearly every number.
    std::uint64_t top = multiply(w, m.high).high;
    int shift = 10 + static_cast<int>(top >> 63);
    const std::uint64_t tail = top & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    bool round_up = tail > half;
    if (tail - (half - 1) <= 1) {
        if (!round_full_product(w, m, scale, top, round_up))
            return false;
        shift = 10 + static_cast<int>(top >> 63);
    }
    // The double's 53 bits are the top of `top`.
    std::uint64_t significand = (top >> shift) + (round_up ? 1 : 0);
    // The value is significand * 2^exponent.
    int exponent = shift + 1 + floor_log2_of_five(scale) + scale - leading;
    if (significand == std::uint64_t{1} << 53) {
        significand >>= 1;
        ++exponent;
    }
    const int biased = exponent + 52 + 1023;
    if (biased < 1 || biased > 2046)
        return false;
    const std::uint64_t bits = (std::uint64_t{negative} << 63) | (static_cast<std::uint64_t>(biased) << 52) |
                               (significand & ((std::uint64_t{1} << 52) - 1));
    value = std::bit_cast<double>(bits);
    return true;
}

}  // namespace grid
