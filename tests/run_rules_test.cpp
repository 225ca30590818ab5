/*
 * Checks the rules that turn command-line words, cell values and header counts into what a run
 * works with. Most tests walk a table that pairs inputs with expected results, so a new case is a
 * new row. They share no state: each builds its own arguments, options or header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/gridbin/run.h"
#include "grid/base/cell_rule.h"
#include "grid/base/grid_header.h"

namespace {

using grid::GridEncoding;

// The cases fit one rule: the word must contain -f:, and the letter after its first colon decides,
// d for double, s for single, else text. So x:d-f: gives double, but a:b-f:s gives text because b
// follows the first colon.
TEST(ParseFormatOption, LooksAtTheThirdArgumentOnly)
{
    // third argument, encoding
    const struct { const char* option; GridEncoding encoding; } cases[] = {
        {"-f:d", GridEncoding::double_}, {"-f:double", GridEncoding::double_},
        {"x-f:d", GridEncoding::double_}, {"-f:s", GridEncoding::single},
        {"-f:single", GridEncoding::single}, {"-f:t", GridEncoding::text},
        {"-f:", GridEncoding::text},      {"-f:S", GridEncoding::text},
        {"-F:s", GridEncoding::text},     {"a:b-f:s", GridEncoding::text},
        {"s", GridEncoding::text},        {"-f:x", GridEncoding::text},
        {"", GridEncoding::text},         {"d:-f:", GridEncoding::text},
        {"x:d-f:", GridEncoding::double_},
    };
    for (const auto& c : cases) {
        // The count passed below is 4, so the trailing -f:s lies past the end; reading it would
        // turn the text cases into single.
        const char* argv[] = {"gridbin", "in", "out", c.option, "-f:s"};
        EXPECT_EQ(app::parse_format_option(4, argv), c.encoding) << c.option;
    }
    const char* two[] = {"gridbin", "in", "out"};
    EXPECT_EQ(app::parse_format_option(3, two), GridEncoding::text);
    const char* fourth[] = {"gridbin", "in", "out", "z", "-f:d"};
    EXPECT_EQ(app::parse_format_option(5, fourth), GridEncoding::text);
}

// Without a limit or width option, only the first word after the names can set the format and
// later words are ignored. Once either option appears, both are needed, once each and with a
// value, and a second format or an unknown word is refused. The form x-f:d passes only as the
// first word.
TEST(ParseOptions, TakesTheAnswersAndAFormatAnywhereAfterTheNames)
{
    // arguments after the two names, parsed?, encoding, lower limit and class width words ("-" none)
    const struct { std::vector<const char*> args; bool ok; GridEncoding encoding; const char* lower; const char* width; }
        // An option takes the next word as its value whatever it looks like: in -w -l -l -w the
        // width is -l and the lower limit -w.
        cases[] = {
            {{}, true, GridEncoding::text, "-", "-"},
            {{"-f:d", "ignored", "-f:s"}, true, GridEncoding::double_, "-", "-"},
            {{"ignored", "-f:d"}, true, GridEncoding::text, "-", "-"},
            {{"--lower-limit", "1", "--class-width", "2"}, true, GridEncoding::text, "1", "2"},
            {{"--lower-limit=-1", "--class-width=", "-f:s"}, true, GridEncoding::single, "-1", ""},
            {{"x-f:d", "-w", "-l", "-l", "-w"}, true, GridEncoding::double_, "-w", "-l"},
            {{"-l", "-f:d", "-w", "2"}, true, GridEncoding::text, "-f:d", "2"},
            {{"-l", "1"}, false, GridEncoding::text, "-", "-"},
            {{"-w", "1", "-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "x-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "-f:d", "-f:d"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "-l", "1"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w"}, false, GridEncoding::text, "-", "-"},
            {{"-l", "1", "-w", "2", "--class-width"}, false, GridEncoding::text, "-", "-"},
            {{"-L", "1", "-w", "2"}, false, GridEncoding::text, "-", "-"},
            {{"--lower-limitx=1", "-w", "2"}, false, GridEncoding::text, "-", "-"},
        };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"gridbin", "in", "out"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        app::Options options;
        const bool ok = app::parse_options(static_cast<int>(argv.size()), argv.data(), options) == app::OptionsParse::ok;
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(ok, c.ok) << shown << " ... " << c.args.size();
        // Both names are expected even after a refused parse; the other fields are compared only
        // on success.
        EXPECT_EQ(options.input_name, "in");
        EXPECT_EQ(options.output_name, "out");
        if (!ok)
            continue;
        EXPECT_EQ(options.output_encoding, c.encoding) << shown;
        EXPECT_EQ(options.lower_limit.value_or("-"), c.lower) << shown;
        EXPECT_EQ(options.class_width.value_or("-"), c.width) << shown;
    }
}

// The class is floor((value - lower) / width) in double arithmetic, with no rounding correction:
// 0.3 / 0.1 comes out just below 3, so its class is 2. Flooring also sends -5 / 10 to -1, and a
// zero width gives a signed infinity.
TEST(ClassifyCell, TakesTheFloorOfTheQuotientAsComputed)
{
    const double inf = std::numeric_limits<double>::infinity();
    // value, lower limit, class width, class
    const struct { double v, lower, width, expected; } cases[] = {
        {25, 0, 10, 2},   {10, 0, 10, 1},     {9.999, 0, 10, 0}, {-5, 0, 10, -1},
        {-10, 0, 10, -1}, {-10.5, 0, 10, -2}, {25, 0, -10, -3},  {0.3, 0, 0.1, 2},
        {5, 0, 0, inf},   {-5, 0, 0, -inf},   {inf, 0, 10, inf}, {150, 100, 25, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::classify_cell(c.v, -9999, c.lower, c.width), c.expected) << c.v;
}

TEST(ClassifyCell, KeepsNodataSignedZeroAndNan)
{
    // Nodata is tested before any arithmetic; otherwise this cell would become class -1000 and the
    // next one -inf.
    EXPECT_EQ(grid::classify_cell(-9999, -9999, 0, 10), -9999);
    EXPECT_EQ(grid::classify_cell(-9999, -9999, 1e9, 0), -9999);
    const double zero_negative_width = grid::classify_cell(5, -9999, 5, -10);
    // 0 / -10 is -0.0, which compares equal to 0, so the sign needs its own check.
    EXPECT_EQ(zero_negative_width, 0);
    EXPECT_TRUE(std::signbit(zero_negative_width));
    EXPECT_FALSE(std::signbit(grid::classify_cell(5, -9999, 5, 10)));
    EXPECT_TRUE(std::isnan(grid::classify_cell(5, -9999, 5, 0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(grid::classify_cell(nan, -9999, 0, 10)));
    // A NaN nodata value matches no cell, not even a NaN one.
    EXPECT_TRUE(std::isnan(grid::classify_cell(nan, nan, 0, 10)));
    EXPECT_EQ(grid::classify_cell(25, nan, 0, 10), 2);
}

TEST(HeaderSize, RefusesCountsThatDoNotFitThirtyTwoBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // ncols, nrows, supported
    const struct { double ncols, nrows; bool supported; } cases[] = {
        {3, 2, true},           {0, 0, true},           {-0.5, 1, true},        {nan, nan, true},
        {2147483647, 1, true},  {2147483647.5, 1, false}, {2147483648, 1, false}, {-1, 1, false},
        {-1e300, 1, false},     {1e300, 1, false},      {inf, 1, false},        {-inf, 1, false},
        {1, 2147483647, true},  {1, 2147483648, false}, {1, -5, true},          {1, -2147483648.0, true},
        {1, -2147483649.0, false}, {1, inf, false},     {1, -inf, false},
    };
    for (const auto& c : cases) {
        grid::GridHeader header;
        header.ncols = c.ncols;
        header.nrows = c.nrows;
        EXPECT_EQ(grid::header_size_supported(header), c.supported) << c.ncols << " " << c.nrows;
    }
}

// The walked count is the truncated one with negatives raised to 0: -5.9 truncates to -5 and walks
// 0 steps. NaN must give 0 explicitly, since converting it to int is undefined in C++.
TEST(HeaderSize, CountsTruncateTowardZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // header value, truncated, walked
    const struct { double value; int truncated, walked; } cases[] = {
        {3.7, 3, 3}, {0, 0, 0}, {-0.5, 0, 0}, {nan, 0, 0}, {-5.9, -5, 0}, {2147483647, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid::truncate_count(c.value), c.truncated) << c.value;
        EXPECT_EQ(grid::walk_count(c.value), c.walked) << c.value;
    }
}

}  // namespace
