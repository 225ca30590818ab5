#pragma once
// Decimal numbers as text grids and console answers hold them, in the C locale.

#include <cstddef>
#include <string>

#include "grid/short_decimal.h"

namespace grid {

// What a number read from text gave.
struct ParsedNumber {
    const char* end;  // first character not consumed; `first` when nothing was read
    bool ok;
    double value;
};

// The whitespace of the C locale, which separates the words and numbers of text grids and
// console answers: blank, and tab to carriage return (\t \n \v \f \r).
inline bool is_blank(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

// Reads the longest number at the very start of [first, last) as the C library's strtod
// does in the C locale: optional sign (a "+" too), decimal or hexadecimal digits, an
// optional exponent, inf, infinity, nan and nan(...), in any case. The value is correctly
// rounded; out-of-range values give an infinity or a (denormal or zero) result as strtod.
// Does not skip leading whitespace and never fails by exception; only the rare forms left to
// strtod (hexadecimal, out of range) take a terminated copy of their word.
ParsedNumber parse_number_in_full(const char* first, const char* last);

// The same, with the usual cell ("1657.69", "-9999") read inline (see short_decimal.h).
inline ParsedNumber parse_number(const char* first, const char* last)
{
    const char* end = first;
    double value = 0.0;
    if (last - first >= short_decimal_room && parse_short_decimal(first, end, value))
        return {end, true, value};
    return parse_number_in_full(first, last);
}

// The most characters format_number writes (no terminating zero).
constexpr std::size_t max_number_chars = 32;

// Writes `value` as printf's "%lg" would in the C locale, except that a value "%lg" would
// not read back exactly is written with the fewest significant digits, 7 to 17, that do,
// in the same %g style. Infinities and NaN are "inf", "-inf", "nan", "-nan" everywhere.
// `out` needs max_number_chars of room; returns the end of what was written.
char* format_number(char* out, double value);

// The same number as a string, for messages and documents.
std::string formatted_number(double value);

}  // namespace grid
