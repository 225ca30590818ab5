#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid/text/long_decimal.h"
#include "grid/text/number_text.h"
#include "grid/text/powers_of_five.h"

namespace {

using grid::formatted_number;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FormatNumber, WritesWhatPercentLgWritesWhenThatReadsBack)
{
    // value, text
    const struct { double value; const char* text; } cases[] = {
        {25, "25"},          {-9999, "-9999"},   {0, "0"},          {-0.0, "-0"},
        {999999, "999999"},  {1e6, "1e+06"},     {-1e6, "-1e+06"},  {0.5, "0.5"},
        {1e-5, "1e-05"},     {123.25, "123.25"}, {1e100, "1e+100"}, {-32768, "-32768"},
        {inf, "inf"},        {-inf, "-inf"},     {nan, "nan"},      {-nan, "-nan"},
        {2.5e-7, "2.5e-07"}, {-3.4e38, "-3.4e+38"}, {5e-324, "4.94066e-324"},
        {10000, "10000"},    {100000, "100000"}, {-100000, "-100000"}, {-999999, "-999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted_number(c.value), c.text) << c.value;
}

// At six digits 1234567 would be 1.23457e+06, which reads back as 1234570, so a seventh digit is
// needed. Near 1e21 neighbouring doubles lie 131072 apart: 1e21 + 262144 is two steps up and shows
// only in the 17th digit. The odd 12345678901234567 is no double, since the spacing there is 2,
// and is already stored as ...568.
TEST(FormatNumber, AddsDigitsUntilTheValueReadsBackExactly)
{
    const struct { double value; const char* text; } cases[] = {
        {1234567, "1234567"},
        {3456789.5, "3456789.5"},
        {5.741666666667, "5.741666666667"},
        {49.441666666667, "49.441666666667"},
        {0.008333333333, "0.008333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.7, "123456.7"},
        {12345678901234567.0, "12345678901234568"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2147483647, "-2147483647"},
        {1e21 + 262144, "1.0000000000000003e+21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted_number(c.value), c.text) << c.text;
}

TEST(FormatNumber, EveryFiniteValueReadsBack)
{
    // The largest double is a hard case: cut to ten digits it rounds up to 1.797693135e+308, which
    // is out of range. 4503599627370497 is 2^52 + 1, where doubles lie 1 apart and all sixteen
    // digits matter.
    const double values[] = {0.1, 2.0 / 3.0, 1e-300, 1.7976931348623157e308, 6.02214076e23,
                             -0.000123456789, 4503599627370497.0};
    for (double v : values) {
        const std::string text = formatted_number(v);
        EXPECT_EQ(grid::parse_number(text.data(), text.data() + text.size()).value, v) << text;
    }
}

// The rule as it reads: "%lg" at 6 significant digits, then one more until it reads back.
// The C++ library's correctly rounded forms stand for printf and strtod, whose rounding
// differs between C libraries.
std::string precision_by_precision(double value)
{
    // The longest text at 17 digits has 24 characters: a sign, 17 digits, a point and an exponent
    // such as e-308.
    char text[64];
    char* end = text;
    // Seventeen significant digits identify every finite double, so the last pass is sure to
    // match.
    for (int digits = 6; digits <= 17; ++digits) {
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        // from_chars leaves its target alone when the text is out of range. A text rounded past
        // the largest double therefore leaves 0 here, fails the comparison and gets another digit.
        double back = 0;
        std::from_chars(text, end, back);
        // An infinity has no digits to add, so the first text is final.
        if (!std::isfinite(value) || back == value)
            break;
    }
    return std::string(text, end);
}

TEST(FormatNumber, WritesTheFewestDigitsAsTryingEachPrecisionWould)
{
    // The fixed seed repeats the same draws on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(std::bit_cast<double>(random()));  // any bits, every exponent
        values.push_back(spread(random));
        // Up to 100000 in size, so a value such as 49441.67 needs seven digits, one more than the
        // first try.
        values.push_back(std::round(spread(random)) / 100);  // two decimals
        // Exponents run from -1000 to 999, which keeps these inside the range of normal doubles.
        values.push_back(std::ldexp(1.0, static_cast<int>(random() % 2000) - 1000));  // powers of two
        // The neighbour just below a power of two, where the spacing of doubles halves.
        values.push_back(std::nextafter(std::ldexp(1.0, static_cast<int>(random() % 200) - 100), 0.0));
        // The cast to a signed type has to come before the subtraction, or small remainders would
        // wrap to huge unsigned numbers.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 4000000) - 2000000));
    }
    for (double v : {0.0, -0.0, 9999.0, -9999.0, 10000.0, -10000.0, 9999.5, 999999.0, 1e6, 5e-324, -5e-324})
        values.push_back(v);
    for (double v : values) {
        // Libraries may spell a NaN in their own way, so the reference is no measure for it; the
        // fixed table covers NaN.
        if (std::isnan(v))
            continue;
        // Stops at the first mismatch and prints the value in hexadecimal, which shows its exact
        // bits.
        ASSERT_EQ(formatted_number(v), precision_by_precision(v)) << std::hexfloat << v;
    }
}

// Reading takes the longest number at the start and leaves the rest: "12abc" gives 12 after 2
// characters, and "0x1p3" is 1 times 2^3. A value out of range is still ok, with infinity or 0 as
// its value. Without a number, as in "+-5" with its second sign, nothing is consumed, not even the
// first sign.
TEST(ParseNumber, ReadsAsStrtodDoes)
{
    // text, ok, value, characters consumed
    const struct { const char* text; bool ok; double value; int consumed; } cases[] = {
        {"25", true, 25, 2},
        {"-10.5", true, -10.5, 5},
        {"+7", true, 7, 2},
        {"1e3", true, 1000, 3},
        {"1E-2", true, 0.01, 4},
        {".5", true, 0.5, 2},
        {"5.", true, 5, 2},
        {"12abc", true, 12, 2},
        {"0x1p3", true, 8, 5},
        {"-0x10", true, -16, 5},
        {"1e400", true, inf, 5},
        {"-1e400", true, -inf, 6},
        {"1e-400", true, 0, 6},
        {"inf", true, inf, 3},
        {"-Infinity", true, -inf, 9},
        {"+INF", true, inf, 4},
        {"5.741666666667", true, 5.741666666667, 14},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
        {"+", false, 0, 0},
        {"+-5", false, 0, 0},
        {"-", false, 0, 0},
        {".", false, 0, 0},
        {"e5", false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const grid::ParsedNumber number = grid::parse_number(text.data(), text.data() + text.size());
        EXPECT_EQ(number.ok, c.ok) << c.text;
        EXPECT_EQ(number.end - text.data(), c.consumed) << c.text;
        // The value is checked only on success; for a refused text the test expects nothing of it.
        if (c.ok) {
            EXPECT_EQ(number.value, c.value) << c.text;
        }
    }
}

TEST(ParseNumber, ReadsTwentyDigitsBeyondSixtyFourBitsWhole)
{
    // Twenty digits no longer fit a 64-bit integer: a value at or above 2^64 wraps there, and
    // only the limit of digits on the exact lane keeps it from reading as the remainder.
    const double two_64 = 18446744073709551616.0;
    // Wrapped at 64 bits, the first three would read as 0, 1 and 5. Doubles lie 4096 apart just
    // above 2^64, so all three round to 2^64 itself. The nineteen nines still fit in 64 bits, and
    // the case with a point has twenty digits as well.
    const struct { const char* text; double value; } cases[] = {
        {"18446744073709551616", two_64},
        {"18446744073709551617", two_64},
        {"18446744073709551621", two_64},
        {"-18446744073709551616", -two_64},
        {"36893488147419103232", 2 * two_64},
        {"1844674407370955161.6", 1844674407370955161.6},
        {"99999999999999999999", 1e20},
        {"9999999999999999999", 9999999999999999999.0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const grid::ParsedNumber number = grid::parse_number(text.data(), text.data() + text.size());
        EXPECT_TRUE(number.ok) << c.text;
        EXPECT_EQ(number.end, text.data() + text.size()) << c.text;
        EXPECT_EQ(number.value, c.value) << c.text;
    }
    EXPECT_EQ(grid::formatted_number(two_64), "1.8446744073709552e+19");
}

TEST(ParseNumber, ReadsNanAndDenormals)
{
    const std::string nan_text = "nan";
    EXPECT_TRUE(std::isnan(grid::parse_number(nan_text.data(), nan_text.data() + 3).value));
    const std::string negative_nan = "-nan";
    const grid::ParsedNumber n = grid::parse_number(negative_nan.data(), negative_nan.data() + 4);
    EXPECT_TRUE(n.ok);
    EXPECT_TRUE(std::isnan(n.value));
    // A NaN cannot be compared by value, so the sign is read from its sign bit.
    EXPECT_TRUE(std::signbit(n.value));
    // All 17 digits of the smallest denormal, which the short literal 5e-324 names too.
    const std::string tiny = "4.9406564584124654e-324";
    EXPECT_EQ(grid::parse_number(tiny.data(), tiny.data() + tiny.size()).value, 5e-324);
}

// What the C library's strtod reads from the start of `text` (the rule parse_number follows).
grid::ParsedNumber strtod_number(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const bool ok = end != text.c_str();
    return {ok ? text.data() + (end - text.c_str()) : text.data(), ok, ok ? value : 0.0};
}

// parse_number against strtod on `text` (with a blank after it, and without, and with room
// enough after it for the inline lane), bit for bit.
void expect_as_strtod(const std::string& text)
{
    for (const std::string& t : {text, text + " 1", text + "\t" + std::string(grid::short_decimal_room, '7')}) {
        const grid::ParsedNumber expected = strtod_number(t);
        const grid::ParsedNumber got = grid::parse_number(t.data(), t.data() + t.size());
        ASSERT_EQ(got.ok, expected.ok) << t;
        ASSERT_EQ(got.end - t.data(), expected.end - t.data()) << t;
        if (expected.ok) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(expected.value)) << t;
        }
    }
}

// `digits` with a point before the digit at `at`, then `tail`, character by character.
std::string with_point(const std::string& digits, std::size_t at, const std::string& tail)
{
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i == at)
            text.push_back('.');
        text.push_back(digits[i]);
    }
    for (const char c : tail)
        text.push_back(c);
    return text;
}

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Every shape of number grids are written in (whole, one and six decimals, "%.17g", "%.6e",
// "%.18e" and 16 to 21 digits), over the whole range and the range of usual values, with
// signs and leading zeros: each reads as strtod reads it, bit for bit.
TEST(ParseNumber, ReadsEveryShapeAsStrtodBitForBit)
{
    std::mt19937_64 random(27);
    const char* const formats[] = {"%.0f", "%.1f", "%.6f", "%.17g", "%.6e", "%.18e", "%.16e", "%.19e", "%.20e",
                                   "%.15g", "%.16g", "%.19g", "%.20g", "%.18g"};
    const char* const prefixes[] = {"", "", "", "-", "+", "00", "-000", "+0"};
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t r = random();
        double value;
        if (r % 3 == 0) {
            // Any finite double.
            do {
                value = std::bit_cast<double>(random());
            } while (!std::isfinite(value));
        } else if (r % 3 == 1) {
            // A usual value: a magnitude from 1e-30 to 1e30.
            value = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53, static_cast<int>(random() % 200) - 100);
        } else {
            value = static_cast<double>(random() >> 11) * 0x1p-53 * 2000.0;
        }
        std::string text = printed(formats[(r >> 8) % std::size(formats)], std::fabs(value));
        if (text.size() > 40)
            continue;
        expect_as_strtod(prefixes[(r >> 16) % std::size(prefixes)] + text);
        if (HasFatalFailure())
            return;
    }
}

// Decimal texts of 1 to 21 digits, a point anywhere or none, an exponent near zero, near the
// ends of the range or beyond it, in every spelling: as strtod.
TEST(ParseNumber, ReadsMantissasAndExponentsAsStrtodBitForBit)
{
    std::mt19937_64 random(2027);
    const int far_exponents[] = {-400, -345, -330, -325, -324, -323, -310, -308, -307, -300, 300, 305, 308, 309, 310, 400};
    const char* const exponent_marks[] = {"e", "E", "e+", "e-", "E+", "E-", "e0", "e-0", "e+00"};
    for (int i = 0; i < 400000; ++i) {
        const std::uint64_t r = random();
        const int digits = 1 + static_cast<int>((r >> 8) % 21);
        const int point = static_cast<int>((r >> 16) % static_cast<std::uint64_t>(digits + 2));
        std::string text = (r >> 24) % 4 == 0 ? "-" : "";
        const bool nines = (r >> 26) % 8 == 0;
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += '.';
            text += static_cast<char>(nines ? '9' : '0' + (random() % 10));
        }
        switch ((r >> 30) % 4) {
        case 0: break;
        case 1:
            text = with_point(text, text.size(), exponent_marks[(r >> 34) % std::size(exponent_marks)]);
            text = with_point(text, text.size(), std::to_string(static_cast<int>((r >> 40) % 36)));
            break;
        default: {
            const int exponent = (r >> 30) % 4 == 2 ? static_cast<int>((r >> 40) % 71) - 35
                                                    : far_exponents[(r >> 40) % std::size(far_exponents)];
            text = with_point(with_point(text, text.size(), "e"), text.size() + 1, std::to_string(exponent));
        }
        }
        expect_as_strtod(text);
        if (HasFatalFailure())
            return;
    }
}

// The edges: midpoints between two doubles (the only values 64-bit precision cannot round
// twice safely), their neighbours, 2^53 and 2^63 and around, subnormals, the ends of the
// range, signed zeros and leading zeros.
TEST(ParseNumber, ReadsTheEdgesAsStrtodBitForBit)
{
    std::mt19937_64 random(53);
    for (int i = 0; i < 20000; ++i) {
        // A double at or above 2^53, whole, and the midpoint to the next, below 2^63.
        const int n = 53 + static_cast<int>(random() % 10);
        const std::uint64_t step = std::uint64_t{1} << (n - 52);
        const std::uint64_t low = (std::uint64_t{1} << n) + (random() % (std::uint64_t{1} << 52)) * step;
        const std::uint64_t midpoint = low + step / 2;
        for (const std::uint64_t m : {midpoint, midpoint - 1, midpoint + 1, low}) {
            const std::string digits = std::to_string(m);
            const std::string scientific =
                with_point(with_point(digits, 1, "e+"), digits.size() + 3, std::to_string(digits.size() - 1));
            const std::string one_place = with_point(digits, digits.size() - 1, "e1");
            for (const std::string& text :
                 {digits, "-" + digits, digits + ".0", digits + "e0", "0" + digits, scientific, one_place}) {
                expect_as_strtod(text);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    const char* const edges[] = {
        "9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995", "9223372036854775807",
        "9223372036854775808", "9223372036854775809", "18446744073709551615", "18446744073709551616",
        "1e-400", "-1e-400", "0e-400", "1e400", "-1e400", "0e400", "4.9406564584124654e-324", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "2.2250738585072011e-308", "2.2250738585072014e-308", "2.2250738585072012e-308",
        "1.7976931348623157e308", "1.7976931348623158e+308", "1.7976931348623159e308", "-1.7976931348623157e+308",
        "-0", "-0.0", "-0e5", "+0", "0.000000", "-0.000000", "0.000000e+00", "-0.000000000000000000e+00",
        "000000000000000000001", "0000000000000000000.5", "1.000000000000000000e-22", "1.000000000000000000e+22",
        "1.000000000000000000e-23", "1.000000000000000000e+23", "1.000000000000000000e-27", "1.000000000000000000e+27",
        "1.000000000000000000e-28", "1.000000000000000000e+28", "123456789012345678e-45", "1e-5", "1e22", "1e23",
        "0.1", "0.3", "1e0000", "1e00005",
        // 19 and 20 digits at the ends of the range, subnormals, beyond the range, signs and
        // leading zeros.
        "9999999999999999999", "-9999999999999999999", "99999999999999999999", "1000000000000000000",
        "1844674407370955161e289", "1797693134862315708e290", "1797693134862315807e290",
        "-1.797693134862315807e+308", "9999999999999999999e-343", "9999999999999999999e-328",
        "2225073858507201136e-326", "2.225073858507201136e-308", "2.225073858507200889e-308",
        "4.940656458412465442e-324", "2.470328229206232720e-324", "1e-400", "-1e-400", "1e309", "-1e309",
        "1e-343", "1e-342", "1e308", "1e-307", "-0.000000000000000000e+00", "+1.519659772309331600e+03",
        "-1519.6597723093316", "0001519.6597723093316", "-0000000000000000001519.6597723093316",
        "0.00015196597723093316", "1519.65977230933160000", "1.519659772309331600e+3",
        "1.5196597723093316e+03x", "1.5196597723093316e+03.5", "1.5196597723093316,1", "-1.5e-3000", "1.5e99999",
        "1.5e999999", "7.131593950029957796e+01", "7.131593950029957796E-01", "1.5e", "1.5e+", "1.5e-x", "5.e3", ".5e3", "1e5.5", "1e5e5", "12e-1x"};
    for (const char* edge : edges) {
        expect_as_strtod(edge);
        if (HasFatalFailure())
            return;
    }
}

// "[-]DIGITSeSCALE": the number long_decimal is given, as a parser reads it.
std::string digits_times_ten_to(std::uint64_t digits, int scale, bool negative)
{
    std::string text = negative ? "-" : "";
    text += std::to_string(digits);
    text += 'e';
    text += std::to_string(scale);
    return text;
}

// Beside the general parser: for digits of 1 to 20 figures at every power of ten the table
// holds and a little beyond, long_decimal gives from_chars' value bit for bit or leaves the
// number, and leaves only the rare ones it must (besides subnormal and infinite results).
TEST(LongDecimal, RoundsAsFromCharsOrLeavesTheNumber)
{
    std::mt19937_64 random(19);
    int left = 0;
    int normal = 0;
    for (int i = 0; i < 600000; ++i) {
        const std::uint64_t r = random();
        std::uint64_t digits = random();
        // Every length of digits, a power of ten and its neighbours, 2^53 and 2^64 - 1.
        switch (r % 8) {
        case 0: digits %= 10; break;
        case 1: digits %= 100000000; break;
        case 2: digits = (digits % 9000000000000000000u) + 1000000000000000000u; break;
        case 3: digits = 1; for (int k = static_cast<int>((r >> 8) % 20); k > 0; --k) digits *= 10; digits += (r >> 16) % 3 - 1; break;
        case 4: digits = (std::uint64_t{1} << 53) + (r >> 16) % 3 - 1; break;
        case 5: digits = ~std::uint64_t{0} - (r >> 16) % 2; break;
        default: break;
        }
        if (digits == 0)
            digits = 1;
        const int scale = static_cast<int>((r >> 24) % 700) - 350;
        const bool negative = (r >> 40) % 2 == 1;
        const std::string text = digits_times_ten_to(digits, scale, negative);
        double expected = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        double value = 0.25;
        const bool read = grid::long_decimal(digits, scale, negative, value);
        const bool is_normal = ec == std::errc() && std::isnormal(expected);
        if (read) {
            ASSERT_TRUE(is_normal) << text;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
        } else {
            ASSERT_EQ(value, 0.25) << text;
        }
        if (is_normal) {
            ++normal;
            left += read ? 0 : 1;
        }
    }
    EXPECT_GT(normal, 400000);
    EXPECT_LT(left, normal / 10000) << "left to the general parser";
}

// The numbers where the rest of the product may carry into the bits below the double's of the
// product with the leading 64 bits of 5^scale: those bits just below the midpoint or at it (the
// whole product decides) and all ones (a carry into the double's last bit). Found among random
// digits at every scale, scales where the table's power is exact among them; long_decimal gives
// from_chars' value bit for bit or leaves the number, and there are enough of each kind.
TEST(LongDecimal, RoundsAsFromCharsWhereTheLeadingProductCannotTell)
{
    std::mt19937_64 random(23);
    int found[3] = {0, 0, 0};  // just below the midpoint, at it, all ones
    int read = 0;
    for (int i = 0; i < 3000000 && (found[0] < 200 || found[1] < 200 || found[2] < 200); ++i) {
        const std::uint64_t r = random();
        std::uint64_t digits = random() >> (r % 40);
        if (digits == 0)
            digits = 1;
        // Every scale of the table, from its smallest to its largest power.
        const int scale = static_cast<int>((r >> 8) % (grid::powers_of_five_largest - grid::powers_of_five_smallest + 1)) +
                          grid::powers_of_five_smallest;
        const int leading = std::countl_zero(digits);
        const grid::PowerOfFive& m = grid::powers_of_five[scale - grid::powers_of_five_smallest];
        const std::uint64_t top = grid::long_decimal_detail::multiply(digits << leading, m.high).high;
        const int shift = 10 + static_cast<int>(top >> 63);
        const std::uint64_t tail = top & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        const int kind = tail == half - 1 ? 0 : tail == half ? 1 : tail == (std::uint64_t{1} << shift) - 1 ? 2 : -1;
        if (kind < 0)
            continue;
        ++found[kind];
        const bool negative = (r >> 20) % 2 == 1;
        const std::string text = digits_times_ten_to(digits, scale, negative);
        double expected = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        double value = 0.25;
        if (grid::long_decimal(digits, scale, negative, value)) {
            ++read;
            ASSERT_EQ(ec, std::errc()) << text;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
        } else {
            ASSERT_EQ(value, 0.25) << text;
        }
    }
    EXPECT_GE(found[0], 200);
    EXPECT_GE(found[1], 200);
    EXPECT_GE(found[2], 200);
    EXPECT_GT(read, 400);
}

// The exact midpoints between two doubles, and their neighbours one unit of the last of 19
// digits away, at scales where the table's power is exact and where it is not.
TEST(LongDecimal, RoundsMidpointsToEven)
{
    // 2^54 + 1 and 2^54 + 3 times 2^k are midpoints; times 5^-q they need the scale.
    for (const std::uint64_t m : {(std::uint64_t{1} << 54) + 1, (std::uint64_t{1} << 54) + 3, (std::uint64_t{1} << 55) + 2,
                                  (std::uint64_t{1} << 60) + 64, (std::uint64_t{1} << 60) + 192}) {
        for (const std::uint64_t digits : {m - 1, m, m + 1}) {
            for (const int scale : {0, 1, 5, 27, 55, 56, -1, -5, -20}) {
                const std::string text = std::to_string(digits) + "e" + std::to_string(scale);
                double expected = 0.0;
                std::from_chars(text.data(), text.data() + text.size(), expected);
                double value = 0.0;
                if (grid::long_decimal(digits, scale, false, value)) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
                }
                expect_as_strtod(text);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// Whole numbers as 32-bit limbs, least significant first: enough arithmetic to check the
// table of powers of five exactly.
using Limbs = std::vector<std::uint32_t>;

// `a` without its leading zero limbs.
Limbs trimmed(Limbs a)
{
    while (!a.empty() && a.back() == 0)
        a.pop_back();
    return a;
}

Limbs times(Limbs a, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : a) {
        carry += static_cast<std::uint64_t>(limb) * factor;
        limb = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0)
        a.push_back(static_cast<std::uint32_t>(carry));
    return a;
}

Limbs product(const Limbs& a, const Limbs& b)
{
    Limbs out(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            carry += static_cast<std::uint64_t>(a[i]) * b[j] + out[i + j];
            out[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        out[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    return trimmed(std::move(out));
}

// a * 2^bits
Limbs shifted(const Limbs& a, int bits)
{
    Limbs out(static_cast<std::size_t>(bits / 32), 0);
    std::uint64_t carry = 0;
    for (const std::uint32_t limb : a) {
        carry |= static_cast<std::uint64_t>(limb) << (bits % 32);
        out.push_back(static_cast<std::uint32_t>(carry));
        carry >>= 32;
    }
    out.push_back(static_cast<std::uint32_t>(carry));
    return trimmed(std::move(out));
}

bool less(const Limbs& a, const Limbs& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

int bit_length(const Limbs& a)
{
    return a.empty() ? 0 : 32 * static_cast<int>(a.size() - 1) + static_cast<int>(std::bit_width(a.back()));
}

// The entry m, plus one when `plus`.
Limbs limbs_of(const grid::PowerOfFive& m, bool plus)
{
    Limbs out;
    std::uint64_t carry = plus ? 1 : 0;
    for (const std::uint64_t word : {m.low, m.high}) {
        for (const int half : {0, 32}) {
            carry += (word >> half) & 0xFFFFFFFFu;
            out.push_back(static_cast<std::uint32_t>(carry));
            carry >>= 32;
        }
    }
    out.push_back(static_cast<std::uint32_t>(carry));
    return trimmed(std::move(out));
}

// Each entry m of the table for 5^q, with e = floor(log2(5^q)) - 127 (floor_log2_of_five's,
// checked too, and floor_log2_of_ten's): m * 2^e <= 5^q < (m + 1) * 2^e, in exact arithmetic, and m has 128 bits.
TEST(LongDecimal, PowersOfFiveAreTheLeading128BitsExactly)
{
    ASSERT_EQ(std::size(grid::powers_of_five), grid::powers_of_five_largest - grid::powers_of_five_smallest + 1);
    Limbs five_to_the{1};
    for (int q = 0; q <= -grid::powers_of_five_smallest; ++q) {
        // 5^q as a whole number.
        const int length = bit_length(five_to_the);
        for (const int sign : {1, -1}) {
            const int power = sign * q;
            if (power > grid::powers_of_five_largest || (q == 0 && sign == -1))
                continue;
            const grid::PowerOfFive& m = grid::powers_of_five[power - grid::powers_of_five_smallest];
            ASSERT_EQ(m.high >> 63, 1u) << power;
            // floor(log2(5^power)): length - 1 for 5^q, -length for 5^-q (q > 0).
            const int floor_log2 = sign > 0 ? length - 1 : -length;
            ASSERT_EQ(grid::long_decimal_detail::floor_log2_of_five(power), floor_log2) << power;
            // floor(log2(10^power)) = floor(log2(5^power)) + power, 2^power being exact.
            ASSERT_EQ(grid::long_decimal_detail::floor_log2_of_ten(power), floor_log2 + power) << power;
            const int e = floor_log2 - 127;
            const Limbs low = limbs_of(m, false);
            const Limbs high = limbs_of(m, true);
            if (sign > 0) {
                // m * 2^e <= 5^q < (m + 1) * 2^e, both sides times 2^-e where e < 0.
                const Limbs scaled = e >= 0 ? five_to_the : shifted(five_to_the, -e);
                const Limbs low_side = e >= 0 ? shifted(low, e) : low;
                const Limbs high_side = e >= 0 ? shifted(high, e) : high;
                ASSERT_FALSE(less(scaled, low_side)) << power;
                ASSERT_TRUE(less(scaled, high_side)) << power;
            } else {
                // m * 2^e <= 5^-q < (m + 1) * 2^e: m * 5^q <= 2^-e < (m + 1) * 5^q.
                const Limbs two_to_the = shifted(Limbs{1}, -e);
                ASSERT_FALSE(less(two_to_the, product(low, five_to_the))) << power;
                ASSERT_TRUE(less(two_to_the, product(high, five_to_the))) << power;
            }
        }
        five_to_the = times(five_to_the, 5);
    }
}

TEST(ParseNumber, StopsAtTheEndOfTheRangeItIsGiven)
{
    const std::string text = "12345";
    // The digit 4 follows directly after the range. Reading on to the string's own end would give
    // 12345.
    const grid::ParsedNumber number = grid::parse_number(text.data(), text.data() + 3);
    EXPECT_EQ(number.value, 123);
    EXPECT_EQ(number.end, text.data() + 3);
}

}  // namespace
