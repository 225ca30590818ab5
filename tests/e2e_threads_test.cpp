// A grid's rows on several threads give byte for byte what one thread gives: the output file,
// its header statistics, the --statistics line, standard output (messages and progress marks)
// and the status. Each case runs with --threads 1 and then, with the threads forced onto small
// grids (GRIDBIN_THREADS_SPLIT: no least size, ranges of a few bytes), on 2, 3, 8 and 64
// threads, at the portable and the AVX2 lane, with ranges cut at every kind of place: inside
// rows, at their ends, at a word that is no number, at the end of the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e_runner.h"

namespace {

struct ThreadRun {
    ThreadRun(std::string name_, std::string input_name_, std::string input_, std::vector<std::string> args_,
              std::string prefix_ = "", int status_ = 0)
        : name(std::move(name_)), input_name(std::move(input_name_)), input(std::move(input_)),
          args(std::move(args_)), prefix(std::move(prefix_)), status(status_)
    {
    }
    std::string name;
    std::string input_name;         // the input's file, the first argument
    std::string input;              // its bytes
    std::vector<std::string> args;  // after it; the first is the output
    std::string prefix;             // a shell prefix (a size limit)
    int status = 0;                 // what the one-thread run ends with
    bool statistics_file = true;    // --statistics asked for (without it a text output keeps none)
};

void PrintTo(const ThreadRun& run, std::ostream* os)
{
    *os << run.name;
}

struct ThreadOutcome {
    int status = -1;
    std::string out;
    std::string file;        // the output's bytes
    std::string statistics;  // the --statistics line
};

const std::vector<std::string> answers = {"-l", "-20", "-w", "7"};

ThreadOutcome run_with(const ThreadRun& run, const std::string& tag, const std::string& threads,
                       const std::string& environment)
{
    const auto dir = e2e::fresh_dir("threads_" + run.name + "_" + tag);
    e2e::write_file(dir / run.input_name, run.input);
    std::vector<std::string> args = {run.input_name};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (std::find(args.begin(), args.end(), "-w") == args.end())
        args.insert(args.end(), answers.begin(), answers.end());
    args.insert(args.end(), {"--threads", threads});
    if (run.statistics_file)
        args.insert(args.end(), {"--statistics", "stats.txt"});
    const std::string prefix = "env -u GRIDBIN_ISA -u GRIDBIN_THREADS_SPLIT " + environment + " " + run.prefix;
    const e2e::Outcome outcome = e2e::run_gridbin(dir, args, "", prefix);
    EXPECT_EQ(outcome.err, "") << run.name << " " << tag;
    const std::string output = run.args.front();
    ThreadOutcome got{outcome.status, outcome.out, "", ""};
    if (output != "/dev/full")
        got.file = e2e::read_file(dir / output);
    if (std::filesystem::exists(dir / "stats.txt"))
        got.statistics = e2e::read_file(dir / "stats.txt");
    return got;
}

std::string mismatch_at(const std::string& got, const std::string& expected)
{
    const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return "differs at byte " + std::to_string(at.first - got.begin()) + " (" + std::to_string(got.size()) +
           " bytes against " + std::to_string(expected.size()) + ")";
}

// `cells` of a grid: two decimals mostly, nodata, now and then another form of number.
std::vector<std::string> cells_of(std::int64_t count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const char* const unusual[] = {"1e3", "+7", ".5", "5.", "-0", "0", "12345.678901234567", "-1.5e-3", "null"};
    std::vector<std::string> cells;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint64_t x = random();
        if (x % 19 == 0)
            cells.push_back("-9999");
        else if (x % 23 == 0)
            cells.push_back(unusual[(x >> 8) % std::size(unusual)]);
        else
            cells.push_back(std::to_string(static_cast<int>((x >> 16) % 4000) - 500) + "." +
                            std::to_string(10 + (x >> 40) % 90));
    }
    return cells;
}

std::string header(const std::string& columns, int rows)
{
    return "ncols " + columns + "\nnrows " + std::to_string(rows) +
           "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
}

// The cells as rows of `columns`, blanks of a few kinds between them, `line_end` after each row.
std::string rows_of(const std::vector<std::string>& cells, int columns, const std::string& line_end = "\n")
{
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        text += cells[i];
        if ((i + 1) % static_cast<std::size_t>(columns) == 0 || i + 1 == cells.size())
            text += line_end;
        else
            text += i % 11 == 3 ? " \t " : " ";
    }
    return text;
}

std::string text_grid(int columns, int rows, std::uint64_t seed, const std::string& line_end = "\n")
{
    return header(std::to_string(columns), rows) + rows_of(cells_of(std::int64_t{columns} * rows, seed), columns, line_end);
}

// A grid whose cell `at` (0-based, in cell order) is `word` instead.
std::string text_grid_with(int columns, int rows, std::uint64_t seed, std::int64_t at, const std::string& word)
{
    std::vector<std::string> cells = cells_of(std::int64_t{columns} * rows, seed);
    cells[static_cast<std::size_t>(at)] = word;
    return header(std::to_string(columns), rows) + rows_of(cells, columns);
}

class ThreadsEndToEnd : public ::testing::TestWithParam<ThreadRun> {};

TEST_P(ThreadsEndToEnd, EveryThreadCountGivesTheOneThreadRunByteForByte)
{
    ThreadRun run = GetParam();
    // A binary grid in: the text grid's classes at another rule, in that encoding.
    if (run.input_name == "in.dbl" || run.input_name == "in.flt") {
        const std::string format = run.input_name == "in.dbl" ? "-f:d" : "-f:s";
        const ThreadRun made{"made_" + run.name, "in.asc", run.input, {run.input_name, format}};
        run.input = run_with(made, "input", "1", "").file;
        ASSERT_FALSE(run.input.empty());
        if (run.name.find("cut") != std::string::npos)
            run.input.resize(run.input.size() - 2 * 8 * 13 - 5);
    }
    const ThreadOutcome expected = run_with(run, "one", "1", "");
    EXPECT_EQ(expected.status, run.status) << run.name << ": " << expected.out;
    struct Variant {
        const char* threads;
        const char* window;
        const char* lane;
    };
    const Variant variants[] = {{"2", "1", ""},    {"3", "5", ""},   {"8", "13", "portable"}, {"8", "64", "avx2"},
                                {"64", "7", ""},   {"4", "100000", ""}};
    for (const Variant& v : variants) {
        std::string environment = std::string("GRIDBIN_THREADS_SPLIT=0,") + v.window;
        if (*v.lane)
            environment += std::string(" GRIDBIN_ISA=") + v.lane;
        const std::string tag = std::string("t") + v.threads + "_w" + v.window + "_" + v.lane;
        const ThreadOutcome got = run_with(run, tag, v.threads, environment);
        const std::string where = run.name + " on " + v.threads + " threads, ranges of " + v.window + " bytes " + v.lane;
        EXPECT_EQ(got.status, expected.status) << where;
        EXPECT_EQ(got.out, expected.out) << where;
        EXPECT_TRUE(got.file == expected.file) << where << ": the output " << mismatch_at(got.file, expected.file);
        EXPECT_EQ(got.statistics, expected.statistics) << where;
    }
}

const std::string& square_grid()
{
    static const std::string grid = text_grid(37, 41, 7);
    return grid;
}

std::vector<ThreadRun> thread_runs()
{
    const int c = 37;
    const int r = 41;
    const std::string limit = e2e::size_limit_prefix(3);
    std::vector<ThreadRun> runs = {
        {"text_to_text", "in.asc", square_grid(), {"out.asc"}},
        {"text_to_single", "in.asc", square_grid(), {"out.flt", "-f:s"}},
        {"text_to_double", "in.asc", square_grid(), {"out.dbl", "-f:d"}},
        {"text_to_text_quiet", "in.asc", square_grid(), {"out.asc", "-q"}},
        // No statistic kept but the count of classes at the output's nodata value (its warning).
        {"text_to_text_nodata_classes_only", "in.asc", square_grid(), {"out.asc", "--nodata", "3"}},
        {"double_to_text_nodata_classes_only", "in.dbl", square_grid(), {"out.asc", "--nodata", "3"}},
        {"crlf_to_text", "in.asc", text_grid(c, r, 8, "\r\n"), {"out.asc"}},
        {"one_column_to_text", "in.asc", text_grid(1, 700, 9), {"out.asc"}},
        {"one_column_to_single", "in.asc", text_grid(1, 700, 9), {"out.flt", "-f:s"}},
        {"wide_rows_to_text", "in.asc", text_grid(900, 3, 10), {"out.asc"}},
        // Rows ending in a tab: a header whose ncols is not whole.
        {"fractional_ncols_to_text", "in.asc", header("37.5", r) + rows_of(cells_of(37 * r, 11), 37), {"out.asc"}},
        // A word of two numbers ("1-2"), a word that is no number at the grid's first cell, in
        // the middle of a row, first and last of a row, last of the grid.
        {"two_numbers_in_a_word", "in.asc", text_grid_with(c, r, 12, 100, "1-2"), {"out.asc"}},
        {"bad_first_cell", "in.asc", text_grid_with(c, r, 13, 0, "-x"), {"out.asc"}, "", 5},
        {"bad_in_a_row", "in.asc", text_grid_with(c, r, 14, 20 * c + 17, "1.2.3x"), {"out.asc"}, "", 5},
        {"bad_first_of_a_row", "in.asc", text_grid_with(c, r, 15, 30 * c, "abc"), {"out.dbl", "-f:d"}, "", 5},
        {"bad_last_of_a_row", "in.asc", text_grid_with(c, r, 16, 30 * c - 1, "--1"), {"out.flt", "-f:s"}, "", 5},
        {"bad_last_cell", "in.asc", text_grid_with(c, r, 17, c * r - 1, "nul"), {"out.asc"}, "", 5},
        {"bad_in_one_column", "in.asc", text_grid_with(1, 700, 18, 333, "-"), {"out.asc"}, "", 5},
        // The file ends early: in a row, and at a row's end.
        {"last_row_short", "in.asc", header("37", r) + rows_of(cells_of(c * r - 5, 19), c), {"out.asc"}, "", 5},
        {"last_row_missing", "in.asc", header("37", r) + rows_of(cells_of(c * (r - 1), 20), c), {"out.dbl", "-f:d"}, "", 5},
        {"no_cells", "in.asc", header("37", r), {"out.asc"}, "", 5},
        // Words after the last cell are never read, numbers or not.
        {"text_after_the_last_cell", "in.asc", square_grid() + "1 2 3 words -- x\n\n  ", {"out.asc"}},
        {"words_after_the_last_cell", "in.asc", square_grid() + "ncols abc", {"out.flt", "-f:s"}},
        // Classes beyond 2^26 (a width of 1e-7): statistics added one by one.
        {"huge_classes", "in.asc", square_grid(), {"out.dbl", "-f:d", "--nodata", "-1"}},
        // Zeros of both signs: the first counted stays the minimum and maximum.
        {"signed_zeros", "in.asc", "", {"out.dbl", "-f:d"}},
        {"double_to_double", "in.dbl", square_grid(), {"out.dbl", "-f:d"}},
        {"double_to_text", "in.dbl", square_grid(), {"out.asc"}},
        {"single_to_single", "in.flt", square_grid(), {"out.flt", "-f:s"}},
        {"single_to_text", "in.flt", square_grid(), {"out.asc"}},
        {"double_cut_to_text", "in.dbl", square_grid(), {"out.asc"}, "", 5},
        // A write that falls short: the row (and value) it stops in.
        {"text_to_text_full", "in.asc", square_grid(), {"out.asc"}, limit, 6},
        {"text_to_single_full", "in.asc", square_grid(), {"out.flt", "-f:s"}, limit, 6},
        {"double_to_double_full", "in.dbl", square_grid(), {"out.dbl", "-f:d"}, limit, 6},
        {"text_to_full_device", "in.asc", square_grid(), {"/dev/full", "-f:d"}, "", 6},
    };
    for (ThreadRun& run : runs) {
        if (run.name.ends_with("_only"))
            run.statistics_file = false;
        if (run.name == "huge_classes")
            run.args.insert(run.args.end(), {"-l", "0", "-w", "1e-7"});
        if (run.name == "signed_zeros") {
            // Half the zeros negative, in runs that the ranges cut.
            std::vector<std::string> zeros(48, "0");
            for (std::size_t i = 0; i < zeros.size(); ++i)
                zeros[i] = (i / 5) % 2 ? "-0" : "0";
            run.input = header("6", 8) + rows_of(zeros, 6);
            run.args.insert(run.args.end(), {"-l", "0", "-w", "1"});
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadsEndToEnd, ::testing::ValuesIn(thread_runs()),
                         [](const ::testing::TestParamInfo<ThreadRun>& info) { return info.param.name; });

}  // namespace
