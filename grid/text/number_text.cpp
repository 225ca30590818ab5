#include "grid/text/number_text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "grid/base/byte_order.h"

namespace grid {
namespace {

// The rare forms from_chars does not take (hexadecimal, and values beyond the double range,
// which strtod turns into infinities or denormals) go through strtod on a terminated copy.
ParsedNumber parse_with_strtod(const char* first, const char* last)
{
    const char* token_end = first;
    while (token_end != last && !is_blank(*token_end) && *token_end != '\0')
        ++token_end;
    const std::string token(first, token_end);
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    const auto consumed = static_cast<std::size_t>(end - token.c_str());
    if (consumed == 0)
        return {first, false, 0.0};
    return {first + consumed, true, value};
}

bool starts_hexadecimal(const char* p, const char* last)
{
    if (p != last && *p == '-')
        ++p;
    return last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64 && !defined(_WIN32)
// Decimals of up to 19 digits that Clinger's path does not take, such as "1519.6597723093316"
// ("%.17g") or "7.131593950029957796e+01" ("%.18e"), in the 64-bit precision of long double:
// the digits make a whole number below 2^63 and the power of ten, at most 10^27, is exact
// there, so one division (or product) gives L, the exact value correctly rounded to 64 bits.
// Rounding L to a double gives the correctly rounded value except when L is itself a
// midpoint between two doubles (the eleven bits below the double's ending 10000000000): a
// midpoint has 54 bits, so one between the exact value and L would lie nearer to the exact
// value than L does. Those few are left to the general parser.
bool long_decimal(std::uint64_t mantissa, int scale, bool negative, const char* end, ParsedNumber& number)
{
    static constexpr long double powers_of_ten[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (mantissa >= std::uint64_t{1} << 63 || scale < -27 || scale > 27 || mantissa == 0)
        return false;
    const auto whole = static_cast<long double>(static_cast<std::int64_t>(mantissa));
    const long double rounded = scale < 0 ? whole / powers_of_ten[-scale] : whole * powers_of_ten[scale];
    std::uint64_t significand;
    std::memcpy(&significand, &rounded, sizeof significand);
    if ((significand & 0x7FF) == 0x400)
        return false;
    const auto magnitude = static_cast<double>(rounded);
    number = {end, true, negative ? -magnitude : magnitude};
    return true;
}
#else
bool long_decimal(std::uint64_t, int, bool, const char*, ParsedNumber&)
{
    return false;
}
#endif

// Decimals such as "1657.69", "-9999" or "7.131594e+01" that the inline lane does not take:
// digits that make a whole number of at most 2^53, scaled by a power of ten from 10^-22 to
// 10^22 (the exponent less the digits after the point), have exact_decimal's value
// (short_decimal.h), or the one correctly rounded product of two exact doubles for a
// positive scale: Clinger's fast path (W. D. Clinger, "How to Read Floating Point Numbers
// Accurately", 1990). Anything else (more digits, a larger scale, ".5", "5.", "1e", an
// exponent of more than four digits) is left to the general parser, which gives the same
// value for these.
bool parse_plain_decimal(const char* first, const char* last, ParsedNumber& number)
{
#if FLT_EVAL_METHOD == 0
    constexpr int most_digits = 19;  // at most 10^19 - 1, which fits 64 bits
    constexpr std::uint64_t most_exact = std::uint64_t{1} << 53;
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative)
        ++p;
    const char* const digits_start = p;
    // At most most_digits digits are summed, so that the mantissa cannot wrap around.
    const char* const digits_limit = last - p > most_digits ? p + most_digits : last;
    std::uint64_t mantissa = 0;
    while (p != digits_limit && *p >= '0' && *p <= '9')
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const auto whole_digits = static_cast<int>(p - digits_start);
    if (whole_digits == 0 || (p != last && *p >= '0' && *p <= '9'))
        return false;
    int decimals = 0;
    if (p != last && *p == '.') {
        const char* const fraction_start = ++p;
        const char* const fraction_limit =
            last - p > most_digits - whole_digits ? p + (most_digits - whole_digits) : last;
        while (p != fraction_limit && *p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        decimals = static_cast<int>(p - fraction_start);
        if (decimals == 0 || (p != last && *p >= '0' && *p <= '9'))
            return false;
    }
    int scale = -decimals;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative_exponent = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        const char* const exponent_start = p;
        const char* const exponent_limit = last - p > 4 ? p + 4 : last;
        int exponent = 0;
        while (p != exponent_limit && *p >= '0' && *p <= '9')
            exponent = exponent * 10 + (*p++ - '0');
        if (p == exponent_start || (p != last && *p >= '0' && *p <= '9'))
            return false;
        scale += negative_exponent ? -exponent : exponent;
    }
    if (p != last && (*p == '.' || *p == 'e' || *p == 'E'))
        return false;
    if (mantissa > most_exact || scale < -22 || scale > 22)
        return long_decimal(mantissa, scale, negative, p, number);
    if (scale <= 0) {
        number = {p, true, exact_decimal(mantissa, -scale, negative)};
        return true;
    }
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(mantissa)) * powers_of_ten[scale];
    number = {p, true, negative ? -magnitude : magnitude};
    return true;
#else
    (void)first;
    (void)last;
    (void)number;
    return false;
#endif
}

// `whole` is `value` as an integer, below 10^6 in magnitude; a zero keeps its sign. Written
// without branches on the digits, which is what makes it fast on rows of varied classes.
// May write up to eight bytes past the sign (the caller's room of max_number_chars holds
// them; what follows the digits is overwritten later).
char* write_whole_number(char* out, std::int32_t whole, double value)
{
    const bool negative = std::signbit(value);
    *out = '-';
    out += negative ? 1 : 0;
    auto magnitude = static_cast<std::uint32_t>(negative ? -whole : whole);
    if (magnitude <= static_cast<std::uint32_t>(small_whole_limit))
        return write_small_whole(out, static_cast<std::int32_t>(magnitude)) - 1;
    const int length = 5 + (magnitude >= 100000);
    // The six digit characters, the first in the low byte; then a leading zero dropped.
    std::uint64_t characters = 0;
    for (int i = 0; i < 6; ++i) {
        characters |= static_cast<std::uint64_t>('0' + magnitude % 10) << (8 * (5 - i));
        magnitude /= 10;
    }
    characters >>= 8 * (6 - length);
    if constexpr (std::endian::native == std::endian::big)
        characters = swap_bytes_64(characters);
    std::memcpy(out, &characters, sizeof characters);
    return out + length;
}

}  // namespace

ParsedNumber parse_number_in_full(const char* first, const char* last)
{
    const char* p = first;
    if (p != last && *p == '+') {
        ++p;
        // from_chars would accept the second sign of "+-5"; strtod does not.
        if (p != last && (*p == '-' || *p == '+'))
            return {first, false, 0.0};
    }
    if (starts_hexadecimal(p, last))
        return parse_with_strtod(first, last);
    if (ParsedNumber number; parse_plain_decimal(p, last, number))
        return number;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(p, last, value, std::chars_format::general);
    if (ec == std::errc())
        return {end, true, value};
    if (ec == std::errc::result_out_of_range)
        return parse_with_strtod(first, last);
    return {first, false, 0.0};
}

// The significant digits of the shortest text that reads back as `value` (finite).
int shortest_digits(double value)
{
    char text[max_number_chars];
    const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    int digits = 0;
    for (const char* p = text; p != end && *p != 'e'; ++p)
        digits += *p >= '0' && *p <= '9' ? 1 : 0;
    return digits;
}

char* format_number_in_full(char* out, double value)
{
    char* const limit = out + max_number_chars;
    // Whole numbers below 10^6, which "%lg" writes as plain digits. (The comparison is false
    // for infinities and NaN.)
    if (std::fabs(value) < 1e6) {
        const auto whole = static_cast<std::int32_t>(value);
        if (static_cast<double>(whole) == value)
            return write_whole_number(out, whole, value);
    }
    if (!std::isfinite(value))
        return std::to_chars(out, limit, value, std::chars_format::general, 6).ptr;
    // No text of fewer digits than the shortest reads back, so the search starts there. The
    // correctly rounded text of that many digits nearly always reads back too; only beside a
    // power of two, where the values below lie closer than those above, may it take one more.
    char* end = out;
    for (int digits = std::max(6, shortest_digits(value)); digits <= 17; ++digits) {
        end = std::to_chars(out, limit, value, std::chars_format::general, digits).ptr;
        if (parse_number(out, end).value == value)
            break;
    }
    return end;
}

std::string formatted_number(double value)
{
    char text[max_number_chars];
    return std::string(text, format_number(text, value));
}

}  // namespace grid
