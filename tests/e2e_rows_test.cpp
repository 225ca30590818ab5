// End-to-end cases of the row loop on larger grids: a write that fails in the middle of the
// grid (a file size limit, so it hits at a known byte) names the row, and for single the
// column, that it hit, after the dots of the rows before it, even when a short row follows;
// a short row after good writes is reported with every row before it written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"

#ifndef _WIN32

namespace {

constexpr int columns = 100;
constexpr int rows = 40;
// 4 KiB, a whole number of stdio buffers; the expectations follow from the size written.
constexpr int limit_kib = 4;
using e2e::prompts;

// `data_rows` rows of `columns` cells of 15 (class 1 for lower limit 0 and width 10).
std::string grid_text(int data_rows)
{
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < data_rows; ++r) {
        for (int c = 0; c < columns; ++c)
            text += c + 1 < columns ? "15 " : "15\n";
    }
    return text;
}

struct Outcome {
    int status;
    std::string out;
    std::string file;
};

// Runs gridbin on in.asc with a limit on the size of the files it writes (0: none); writes
// past it fail as on a full disk.
Outcome run_limited(const std::string& name, const std::string& input, const std::string& output,
                    const std::string& format, int limit)
{
    const auto dir = e2e::fresh_dir(name);
    e2e::write_file(dir / "in.asc", input);
    std::vector<std::string> args = {"in.asc", output};
    if (!format.empty())
        args.push_back(format);
    const e2e::Outcome run =
        e2e::run_gridbin(dir, args, "0\n10\n", limit > 0 ? e2e::size_limit_prefix(limit) : "");
    EXPECT_EQ(run.err, "");
    return {run.status, run.out, e2e::read_file(dir / output)};
}

std::string dots(int count)
{
    return std::string(static_cast<std::size_t>(count), '.');
}

TEST(RowsEndToEnd, SingleWriteFailingMidGridNamesRowAndColumn)
{
    // 48 header bytes and rows of 400: in 4096 bytes ten rows fit, then 12 values of row 11.
    for (const int data_rows : {rows, 30}) {
        const Outcome o =
            run_limited("rows_single_limit", grid_text(data_rows), "out.flt", "-f:s", limit_kib);
        const auto limit = static_cast<int>(o.file.size());
        ASSERT_EQ(limit, 4096);
        const int rows_fitting = (limit - 48) / 400;
        // Under Wine a write cut short by the size limit fails as a whole: the C library then
        // counts none of the row's values as written, though the file holds the first ones.
        const int values_fitting = e2e::windows_expected() ? 0 : (limit - 48) % 400 / 4;
        EXPECT_EQ(o.status, 6);
        EXPECT_EQ(o.out, e2e::text_mode(prompts + dots(rows_fitting) + "error writing row " +
                             std::to_string(rows_fitting + 1) + ", col " +
                             std::to_string(values_fitting + 1) + " in out.flt\n"));
    }
}

TEST(RowsEndToEnd, DoubleWriteFailingMidGridNamesRow)
{
    // 96 header bytes and rows of 800: in 4096 bytes five rows fill the limit exactly.
    for (const int data_rows : {rows, 30}) {
        const Outcome o =
            run_limited("rows_double_limit", grid_text(data_rows), "out.dbl", "-f:d", limit_kib);
        const auto limit = static_cast<int>(o.file.size());
        ASSERT_EQ(limit, 4096);
        const int rows_fitting = (limit - 96) / 800;
        EXPECT_EQ(o.status, 6);
        EXPECT_EQ(o.out, e2e::text_mode(prompts + dots(rows_fitting) + "error writing row " +
                             std::to_string(rows_fitting + 1) + " in out.dbl\n"));
    }
}

TEST(RowsEndToEnd, TextWriteFailingMidGridNamesRow)
{
    const Outcome full = run_limited("rows_text_full", grid_text(rows), "out.asc", "", 0);
    ASSERT_EQ(full.status, 0);
    const std::size_t header = full.file.find("\n1\t") + 1;
    // "1\t" ... "1\n", where Windows' text mode writes each "\n" as "\r\n"
    const std::size_t row_bytes = 2 * columns + (e2e::windows_expected() ? 1 : 0);
    ASSERT_EQ(full.file.size(), header + rows * row_bytes);
    for (const int data_rows : {rows, 30}) {
        const Outcome o = run_limited("rows_text_limit", grid_text(data_rows), "out.asc", "", limit_kib);
        const std::size_t limit = o.file.size();
        ASSERT_EQ(limit, 4096);
        const auto rows_fitting = static_cast<int>((limit - header) / row_bytes);
        EXPECT_EQ(o.status, 6);
        EXPECT_EQ(o.out, e2e::text_mode(prompts + dots(rows_fitting) + "error writing row " +
                             std::to_string(rows_fitting + 1) + " in out.asc\n"));
        EXPECT_EQ(o.file, full.file.substr(0, limit));
    }
}

TEST(RowsEndToEnd, ShortRowAfterGoodWritesKeepsEveryRowBefore)
{
    const Outcome full = run_limited("rows_short_full", grid_text(rows), "out.asc", "", 0);
    const std::size_t header = full.file.find("\n1\t") + 1;
    for (const char* format : {"", "-f:s", "-f:d"}) {
        SCOPED_TRACE(format);
        const Outcome o = run_limited("rows_short", grid_text(30) + "15 15", "out", format, 0);
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(o.out, e2e::text_mode(prompts + dots(30) + "error reading from in.asc in row 31 (2 values read)\n"));
        const std::size_t text_row_bytes = 2 * columns + (e2e::windows_expected() ? 1 : 0);
        const std::size_t expected_size = *format == '\0' ? header + 30 * text_row_bytes
                                          : format[3] == 's' ? 48 + 30 * 4 * columns
                                                             : 96 + 30 * 8 * columns;
        EXPECT_EQ(o.file.size(), expected_size);
    }
}

}  // namespace
#endif
