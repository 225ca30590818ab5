#pragma once
// The lane that reads nearly every cell of a text grid: "[-]d{1,7}[.d{1,19}][e[+-]d{1,3}]" of at
// most 19 digits, such as "1657.69", "-9999", "7.131594e+01" or "1519.6597723093316", read eight
// characters at a time (and the exponent's few digits). It sits in a header so that the row reader inlines it
// (through parse_number, number_text.h); every other form goes the general way, which gives
// the same value for these.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "grid/base/byte_order.h"
#include "grid/text/long_decimal.h"

namespace grid {

// The characters parse_short_decimal may look at from its start.
constexpr long short_decimal_room = 32;

namespace short_decimal_detail {

// Eight characters as one little-endian word: the first character in the low byte.
inline std::uint64_t load_eight(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = swap_bytes_64(word);
    return word;
}

// How many of the eight characters of `word` are decimal digits before the first that is
// not. Each byte is tested at once: a digit neither borrows below '0' nor reaches past '9'
// (0x39 + 0x46 < 0x80), so the bytes before the first non-digit pass no carry to it.
inline int leading_digit_count(std::uint64_t word)
{
    const std::uint64_t not_digit =
        ((word + 0x4646464646464646ull) | (word - 0x3030303030303030ull)) & 0x8080808080808080ull;
    return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first `count` (1 to 7) digits of `word`: their values are moved up to the
// top (what follows them shifted out, zeros, that is leading zero digits, shifted in), then
// combined pairwise, in fours and whole.
inline std::uint64_t digits_value(std::uint64_t word, int count)
{
    word = (word - 0x3030303030303030ull) << (8 * (8 - count));
    word = (word * 10) + (word >> 8);
    word = (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return word;
}

// Where the first of the 32 characters at `p` that is a blank or a control character (at most
// ' ') stands, or 32 for none. A byte below 0x21 borrows in the subtraction and has its top bit
// clear; the bytes before the first such one borrow nothing, so the first flag is exact.
inline int first_blank(const char* p)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t tops = 0x8080808080808080ull;
    for (int at = 0; at < 32; at += 8) {
        const std::uint64_t word = load_eight(p + at);
        const std::uint64_t blank = (word - 0x21 * ones) & ~word & tops;
        if (blank != 0)
            return at + std::countr_zero(blank) / 8;
    }
    return 32;
}

}  // namespace short_decimal_detail

// The decimal m / 10^k with its sign, for a whole m of at most 2^53 and k <= 22. Both are
// exact doubles, so the one division is correctly rounded: the very value strtod gives for
// the digits. This holds only where doubles are evaluated in their own precision (not x87's
// extended one), which is why both fast paths exist only when FLT_EVAL_METHOD is 0.
inline double exact_decimal(std::uint64_t mantissa, int decimals, bool negative)
{
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Through a signed count, which converts in one instruction: the mantissa is below 2^63.
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(mantissa)) / powers_of_ten[decimals];
    // The sign set as a bit, not chosen by a branch: nodata cells come at random.
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | (std::uint64_t{negative} << 63));
}

// The decimal m * 10^scale with its sign, for a whole m of at most 2^53 and a scale from -22
// to 22: exact_decimal's quotient, or for a positive scale the one correctly rounded product of
// two exact doubles.
inline double exact_scaled_decimal(std::uint64_t mantissa, int scale, bool negative)
{
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (scale <= 0)
        return exact_decimal(mantissa, -scale, negative);
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(mantissa)) * powers_of_ten[scale];
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | (std::uint64_t{negative} << 63));
}

// Reads the number at `first` when it has the usual form, with an exponent of up to three
// digits or none, and is followed by anything but a continuation of a number (a point, an
// exponent, "x" of "0x"): its value into `value` and where it ends into `end`. Needs
// short_decimal_room readable characters from `first`, and reads a cell of more than seven
// digits after the point only where long_decimal_room are left before `last`; false when the
// text is of another form (which includes any that starts with "+" or a blank, and more than
// 19 digits).
// A whole number of at most 2^53 scaled by 10^-22 to 10^22 (the exponent less the digits after
// the point) is exact_scaled_decimal's, which takes nearly every usual cell; the rest, such as
// "%.17g" and "%.18e", long_decimal's (long_decimal.h).
inline bool parse_short_decimal(const char* first, const char*& end, double& value)
{
#if FLT_EVAL_METHOD == 0
    using namespace short_decimal_detail;
    static constexpr std::uint64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    constexpr int most_digits = 19;  // at most 10^19 - 1, which fits 64 bits
    // Where the cell ends is found from the blanks alone, so that finding the next cell does
    // not wait for the digits to be counted; the digits must then end there.
    const char* const cell_end = first + first_blank(first);
    const char* p = first;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const std::uint64_t whole_word = load_eight(p);
    const int whole_digits = leading_digit_count(whole_word);
    if (whole_digits == 0 || whole_digits == 8)
        return false;
    std::uint64_t mantissa = digits_value(whole_word, whole_digits);
    p += whole_digits;
    int decimals = 0;
    if (*p == '.') {
        const std::uint64_t fraction_word = load_eight(p + 1);
        decimals = leading_digit_count(fraction_word);
        if (decimals == 0)
            return false;
        mantissa = mantissa * scales[decimals] + digits_value(fraction_word, decimals);
        p += 1 + decimals;
        if (decimals == 8) {
            // The long forms: eight digits at a time, at most two words more.
            for (int more = 8; more == 8;) {
                const std::uint64_t word = load_eight(p);
                more = leading_digit_count(word);
                if (whole_digits + decimals + more > most_digits)
                    return false;
                if (more == 0)
                    break;
                mantissa = mantissa * scales[more] + digits_value(word, more);
                decimals += more;
                p += more;
            }
        }
    }
    int scale = -decimals;
    char next = static_cast<char>(*p | 0x20);
    if (next == 'e') {
        // An exponent of one to three digits, such as the "e+01" of "%.6e".
        const char* q = p + 1;
        const bool negative_exponent = *q == '-';
        q += *q == '-' || *q == '+' ? 1 : 0;
        const char* const exponent_start = q;
        int exponent = 0;
        while (q - exponent_start < 3 && *q >= '0' && *q <= '9')
            exponent = exponent * 10 + (*q++ - '0');
        if (q == exponent_start || (*q >= '0' && *q <= '9'))
            return false;
        scale += negative_exponent ? -exponent : exponent;
        p = q;
        next = static_cast<char>(*p | 0x20);
    }
    if (p != cell_end)
        return false;
    if (mantissa <= std::uint64_t{1} << 53 && scale >= -22 && scale <= 22) {
        end = cell_end;
        value = exact_scaled_decimal(mantissa, scale, negative);
        return true;
    }
    if (!long_decimal(mantissa, scale, negative, value))
        return false;
    end = cell_end;
    return true;
#else
    (void)first;
    (void)end;
    (void)value;
    return false;
#endif
}

}  // namespace grid
