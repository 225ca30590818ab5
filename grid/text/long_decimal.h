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

// floor(log2(10^q)), that is floor_log2_of_five(q) + q, for q from -342 to 308.
constexpr int floor_log2_of_ten(int q)
{
    return (q * (152170 + 65536)) >> 16;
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
    // Its leading bit is at 63 or 62; moved to 63, the double's 53 bits and the rounding bit
    // are the first 54, the bits below them bits 0 to 9 (bit 0 zero where it moved).
    int upper = static_cast<int>(top >> 63);
    const std::uint64_t normal = top << (upper ^ 1);
    std::uint64_t significand;
    // The bits below the double's from just below the midpoint to just above it (0x3FE to
    // 0x401 of eleven): the cases the one product cannot tell and the two beside them, so that
    // one test serves both positions. Not the bits near all zeros or all ones, which is where
    // "%.17g" and "%.18e" of a double put them.
    if (((normal - 0x3FE) & 0x7FF) < 4) {
        bool round_up = false;
        if (!round_full_product(w, m, scale, top, round_up))
            return false;
        upper = static_cast<int>(top >> 63);
        significand = (top >> (10 + upper)) + (round_up ? 1 : 0);
    } else {
        // Rounded up where the rounding bit is set: never a midpoint here.
        significand = ((normal >> 10) + 1) >> 1;
    }
    // The value is significand * 2^exponent, exponent = 11 + upper + floor(log2(10^scale)) -
    // leading, and the significand in [2^52, 2^53]: added to the biased exponent less one, its
    // bit 52 makes it whole, and 2^53 (rounded up from all ones) carries into it as it must.
    // Only results of an exponent field from 1 to 2046 are normal doubles; a biased exponent
    // below 1 wraps the field to 0 or past 2046, but for 0 rounded up to 2^53: 2^-1022, the
    // smallest normal double, which rounding to the subnormals' fewer bits gives as well.
    const int biased = 11 + upper + floor_log2_of_ten(scale) - leading + 1075;
    const std::uint64_t bits = (static_cast<std::uint64_t>(biased - 1) << 52) + significand;
    if ((bits >> 52) - 1 >= 2046)
        return false;
    value = std::bit_cast<double>(bits | (std::uint64_t{negative} << 63));
    return true;
}

}  // namespace grid
