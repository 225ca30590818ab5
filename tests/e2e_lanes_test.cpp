// gridbin with GRIDBIN_ISA set to each level of the vector lanes, and to names that are no
// level, gives byte for byte the outputs and messages of the run that chooses its own level: on
// grids large enough for every lane (rows of 64 characters and more, groups of four cells, one
// column of many rows), read as text and as binary, written as text, single and double.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_runner.h"

namespace {

// `columns` x `rows` cells: mostly two-decimal values, some nodata, and now and then a cell
// that is not plain (an exponent, a sign, a long mantissa, a lone point) or a long blank run.
std::string text_grid(int columns, int rows, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const char* const unusual[] = {"1e3", "+7", ".5", "5.", "-0", "12345678901.25", "0.000001", "-1234567.5"};
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t x = random();
            if (x % 23 == 0)
                text += "-9999";
            else if (x % 61 == 0)
                text += unusual[(x >> 8) % std::size(unusual)];
            else
                text += std::to_string(static_cast<int>((x >> 16) % 400000) - 100000) + "." +
                        std::to_string(10 + (x >> 40) % 90);
            text += c + 1 < columns ? ((x >> 50) % 17 == 0 ? "  \t " : " ") : "\n";
        }
    }
    return text;
}

// `columns` x `rows` cells in the long forms ("%.17g", "%.6e", "%.18e", "%.6f"), one in twenty
// nodata, of values with every bit of the double used.
std::string long_forms_grid(int columns, int rows, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const char* const formats[] = {"%.17g", "%.6e", "%.18e", "%.6f"};
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t x = random();
            char cell[64] = "-9999";
            if (x % 20 != 0)
                std::snprintf(cell, sizeof cell, formats[(x >> 8) % std::size(formats)],
                              static_cast<double>(random() >> 11) * 0x1p-53 * 2000.0 - 100.0);
            text += cell;
            text += c + 1 < columns ? " " : "\n";
        }
    }
    return text;
}

struct LaneRun {
    std::string name;
    std::string input_name;         // the input's file, the first argument
    std::string input;              // its bytes
    std::vector<std::string> args;  // after it; the first is the output
    std::string answers;
};

void PrintTo(const LaneRun& run, std::ostream* os)
{
    *os << run.name;
}

struct LaneOutcome {
    int status;
    std::string out;
    std::string file;  // the output's bytes
};

// Runs `run` with GRIDBIN_ISA set to `value` (unset when null).
LaneOutcome run_at(const LaneRun& run, const char* value)
{
    const std::string tag = value == nullptr ? "default" : (*value ? value : "empty");
    const auto dir = e2e::fresh_dir("lanes_" + run.name + "_" + tag);
    e2e::write_file(dir / run.input_name, run.input);
    std::vector<std::string> args = {run.input_name};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const std::string prefix = value == nullptr ? "env -u GRIDBIN_ISA" : "env GRIDBIN_ISA=" + e2e::quote(value);
    const e2e::Outcome outcome = e2e::run_gridbin(dir, args, run.answers, prefix);
    EXPECT_EQ(outcome.err, "") << run.name << " at " << tag;
    return {outcome.status, outcome.out, e2e::read_file(dir / run.args.front())};
}

// The run at every level and at names that are no level against the run without GRIDBIN_ISA;
// returns the latter.
LaneOutcome expect_every_level_as_default(const LaneRun& run)
{
    const LaneOutcome expected = run_at(run, nullptr);
    EXPECT_EQ(expected.status, 0) << run.name << ": " << expected.out;
    EXPECT_GT(expected.file.size(), 40000u) << run.name;
    for (const char* value : {"portable", "sse2", "avx2", "avx512", "", "AVX2", "no-such-level"}) {
        const LaneOutcome got = run_at(run, value);
        const std::string where = run.name + " with GRIDBIN_ISA=" + value;
        EXPECT_EQ(got.status, expected.status) << where;
        EXPECT_EQ(got.out, expected.out) << where;
        EXPECT_TRUE(got.file == expected.file)
            << where << ": the output differs from the default run's at byte "
            << std::mismatch(got.file.begin(), got.file.end(), expected.file.begin()).first - got.file.begin();
    }
    return expected;
}

const std::string& wide_grid()
{
    static const std::string grid = text_grid(400, 60, 24);
    return grid;
}

class LanesEndToEnd : public ::testing::TestWithParam<LaneRun> {};

TEST_P(LanesEndToEnd, EveryLevelGivesTheDefaultOutputsByteForByte)
{
    LaneRun run = GetParam();
    // A binary grid in: the double grid of the wide one.
    if (run.input_name == "in.dbl")
        run.input = run_at({"double_of_wide", "in.asc", wide_grid(), {"out.dbl", "-f:d"}, "0\n10\n"}, nullptr).file;
    const LaneOutcome expected = expect_every_level_as_default(run);
    if (run.name == "text_to_text_nodata_classes") {
        // The warning counts the cells written as 5 that were not nodata cells: the words after
        // the six header lines.
        const auto words = [](const std::string& text, const std::string& word) {
            std::istringstream in(text);
            std::string line;
            for (int i = 0; i < 6; ++i)
                std::getline(in, line);
            std::int64_t count = 0;
            for (std::string w; in >> w;)
                count += w == word;
            return count;
        };
        const std::int64_t count = words(expected.file, "5") - words(run.input, "-9999");
        ASSERT_GT(count, 100);
        EXPECT_NE(expected.out.find("warning: " + std::to_string(count) + " cells of class 5 in out.asc"),
                  std::string::npos)
            << expected.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LanesEndToEnd,
    ::testing::Values(LaneRun{"text_to_text", "in.asc", wide_grid(), {"out.asc"}, "0\n10\n"},
                      LaneRun{"text_to_text_fine", "in.asc", wide_grid(), {"out.asc"}, "-3.7\n0.3\n"},
                      // Classes at the output's nodata value: their count in the warning.
                      LaneRun{"text_to_text_nodata_classes", "in.asc", wide_grid(), {"out.asc", "--nodata", "5"},
                              "0\n10000\n"},
                      LaneRun{"text_to_single", "in.asc", wide_grid(), {"out.flt", "-f:s"}, "0\n10\n"},
                      LaneRun{"text_to_double", "in.asc", wide_grid(), {"out.dbl", "-f:d"}, "0\n10\n"},
                      LaneRun{"long_forms_to_double", "in.asc", long_forms_grid(300, 40, 27), {"out.dbl", "-f:d"},
                              "0\n0.001\n"},
                      LaneRun{"one_column_to_text", "in.asc", text_grid(1, 8000, 25), {"out.asc"}, "0\n10\n"},
                      LaneRun{"double_to_text", "in.dbl", "", {"out.asc"}, "-2\n3\n"}),
    [](const ::testing::TestParamInfo<LaneRun>& info) { return info.param.name; });

}  // namespace
