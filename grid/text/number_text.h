#pragma once
// Decimal numbers as text grids and console answers hold them, in the C locale.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "grid/base/blanks.h"
#include "grid/base/small_whole_text.h"
#include "grid/text/short_decimal.h"

namespace grid {

// What a number read from text gave.
struct ParsedNumber {
    const char* end;  // first character not consumed; `first` when nothing was read
    bool ok;
    double value;
};

// Reads the longest number at the very start of [first, last) as the C library's strtod
// does in the C locale: optional sign (a "+" too), decimal or hexadecimal digits, an
// optional exponent, inf, infinity, nan and nan(...), in any case. The value is correctly
// rounded (exactly, without from_chars, for up to 19 digits and a small enough power of ten:
// number_text.cpp); out-of-range values give an infinity or a (denormal or zero) result as
// strtod.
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

// True when the whole word [first, last) is one number, with nothing before or after it (no
// blank either) and not empty; `value` then gets it, and is left alone otherwise.
inline bool parse_number_word(const char* first, const char* last, double& value)
{
    if (first == last)
        return false;
    const ParsedNumber number = parse_number(first, last);
    if (!number.ok || number.end != last)
        return false;
    value = number.value;
    return true;
}

// The most characters format_number writes (no terminating zero).
constexpr std::size_t max_number_chars = 32;

// Writes `value` as printf's "%lg" would in the C locale, except that a value "%lg" would
// not read back exactly is written with the fewest significant digits, 7 to 17, that do,
// in the same %g style. Infinities and NaN are "inf", "-inf", "nan", "-nan" everywhere.
// `out` needs max_number_chars of room; returns the end of what was written.
char* format_number_in_full(char* out, double value);

namespace number_text_detail {

// The usual class value, a whole number from -9999 to 9999 other than -0, with the tab after
// it: false, with nothing written, for any other value. Writes eight bytes, whatever the end
// it gives.
inline bool format_small_whole(char*& out, double value)
{
    std::uint32_t index = 0;
    if (!small_whole_index(value, index))
        return false;
    out = write_small_whole_entry(out, index);
    return true;
}

}  // namespace number_text_detail

// The same, the usual class value inline.
inline char* format_number(char* out, double value)
{
    char* end = out;
    if (number_text_detail::format_small_whole(end, value))
        return end - 1;
    return format_number_in_full(out, value);
}

// The same followed by a tab. Writes up to max_number_chars + 1 bytes, whatever the end it
// gives.
inline char* format_number_and_tab(char* out, double value)
{
    if (number_text_detail::format_small_whole(out, value))
        return out;
    out = format_number_in_full(out, value);
    *out++ = '\t';
    return out;
}

// The same number as a string, for messages and documents.
std::string formatted_number(double value);

}  // namespace grid
