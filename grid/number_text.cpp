#include "grid/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace grid {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

char* write_whole_number(char* out, double value)
{
    if (value == 0.0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    return std::to_chars(out, out + max_number_chars, static_cast<std::int64_t>(value)).ptr;
}

}  // namespace

ParsedNumber parse_number(const char* first, const char* last)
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
    double value = 0.0;
    const auto [end, ec] = std::from_chars(p, last, value, std::chars_format::general);
    if (ec == std::errc())
        return {end, true, value};
    if (ec == std::errc::result_out_of_range)
        return parse_with_strtod(first, last);
    return {first, false, 0.0};
}

char* format_number(char* out, double value)
{
    char* const limit = out + max_number_chars;
    if (!std::isfinite(value))
        return std::to_chars(out, limit, value, std::chars_format::general, 6).ptr;
    // Nearly every class value is a small whole number, which "%lg" writes as plain digits.
    if (std::fabs(value) < 1e6 && value == std::floor(value))
        return write_whole_number(out, value);
    char* end = out;
    for (int digits = 6; digits <= 17; ++digits) {
        end = std::to_chars(out, limit, value, std::chars_format::general, digits).ptr;
        if (parse_number(out, end).value == value)
            break;
    }
    return end;
}

}  // namespace grid
