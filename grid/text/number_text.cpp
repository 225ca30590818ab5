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
#include "grid/text/long_decimal.h"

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

// Adds the decimal digits at `p` to `mantissa`, eight at a time while eight characters are
// left, and counts them into `count`; stops at the first character that is not a digit, or
// returns nullptr where they would make more than 19 digits (beyond 64 bits).
const char* read_digits(const char* p, const char* last, std::uint64_t& mantissa, int& count)
{
    using namespace short_decimal_detail;
    static constexpr std::uint64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    constexpr int most_digits = 19;  // at most 10^19 - 1, which fits 64 bits
    while (last - p >= 8) {
        const std::uint64_t word = load_eight(p);
        const int digits = leading_digit_count(word);
        if (digits == 0)
            return p;
        if (count + digits > most_digits)
            return nullptr;
        mantissa = mantissa * scales[digits] + digits_value(word, digits);
        count += digits;
        p += digits;
        if (digits < 8)
            return p;
    }
    for (; p != last && *p >= '0' && *p <= '9'; ++p) {
        if (count == most_digits)
            return nullptr;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++count;
    }
    return p;
}

// Decimals such as "1657.69", "-9999", "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01" that the inline lane does not take: up to 19 significant digits
// (leading zeros do not count) scaled by a power of ten (the exponent less the digits after
// the point). A whole number of at most 2^53 scaled by 10^-22 to 10^22 has exact_decimal's
// value (short_decimal.h), or the one correctly rounded product of two exact doubles for a
// positive scale: Clinger's fast path (W. D. Clinger, "How to Read Floating Point Numbers
// Accurately", 1990); the others long_decimal's (long_decimal.h). Anything else (more digits,
// ".5", "5.", "1e", an exponent of more than five digits, the few values long_decimal leaves)
// is left to the general parser, which gives the same value for these.
bool parse_plain_decimal(const char* first, const char* last, ParsedNumber& number)
{
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative)
        ++p;
    const char* const whole_start = p;
    while (p != last && *p == '0')
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    p = read_digits(p, last, mantissa, digits);
    if (p == nullptr || p == whole_start)
        return false;
    int decimals = 0;
    if (p != last && *p == '.') {
        const char* const fraction_start = ++p;
        if (digits == 0)
            while (p != last && *p == '0')
                ++p;
        p = read_digits(p, last, mantissa, digits);
        if (p == nullptr || p == fraction_start)
            return false;
        decimals = static_cast<int>(p - fraction_start);
    }
    int scale = -decimals;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative_exponent = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+'))
            ++p;
        const char* const exponent_start = p;
        const char* const exponent_limit = last - p > 5 ? p + 5 : last;
        int exponent = 0;
        while (p != exponent_limit && *p >= '0' && *p <= '9')
            exponent = exponent * 10 + (*p++ - '0');
        if (p == exponent_start || (p != last && *p >= '0' && *p <= '9'))
            return false;
        scale += negative_exponent ? -exponent : exponent;
    }
    if (p != last && (*p == '.' || *p == 'e' || *p == 'E'))
        return false;
    if (mantissa == 0) {
        number = {p, true, negative ? -0.0 : 0.0};
        return true;
    }
#if FLT_EVAL_METHOD == 0
    if (mantissa <= std::uint64_t{1} << 53 && scale >= -22 && scale <= 22) {
        number = {p, true, exact_scaled_decimal(mantissa, scale, negative)};
        return true;
    }
#endif
    double value;
    if (!long_decimal(mantissa, scale, negative, value))
        return false;
    number = {p, true, value};
    return true;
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
