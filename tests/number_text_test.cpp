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
#include <vector>

#include "grid/text/number_text.h"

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
    char text[64];
    char* end = text;
    for (int digits = 6; digits <= 17; ++digits) {
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        double back = 0;
        std::from_chars(text, end, back);
        if (!std::isfinite(value) || back == value)
            break;
    }
    return std::string(text, end);
}

TEST(FormatNumber, WritesTheFewestDigitsAsTryingEachPrecisionWould)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> spread(-1e7, 1e7);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(std::bit_cast<double>(random()));  // any bits, every exponent
        values.push_back(spread(random));
        values.push_back(std::round(spread(random)) / 100);  // two decimals
        values.push_back(std::ldexp(1.0, static_cast<int>(random() % 2000) - 1000));  // powers of two
        values.push_back(std::nextafter(std::ldexp(1.0, static_cast<int>(random() % 200) - 100), 0.0));
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 4000000) - 2000000));
    }
    for (double v : {0.0, -0.0, 9999.0, -9999.0, 10000.0, -10000.0, 9999.5, 999999.0, 1e6, 5e-324, -5e-324})
        values.push_back(v);
    for (double v : values) {
        if (std::isnan(v))
            continue;
        ASSERT_EQ(formatted_number(v), precision_by_precision(v)) << std::hexfloat << v;
    }
}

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
    EXPECT_TRUE(std::signbit(n.value));
    const std::string tiny = "4.9406564584124654e-324";
    EXPECT_EQ(grid::parse_number(tiny.data(), tiny.data() + tiny.size()).value, 5e-324);
}

TEST(ParseNumber, StopsAtTheEndOfTheRangeItIsGiven)
{
    const std::string text = "12345";
    const grid::ParsedNumber number = grid::parse_number(text.data(), text.data() + 3);
    EXPECT_EQ(number.value, 123);
    EXPECT_EQ(number.end, text.data() + 3);
}

}  // namespace
