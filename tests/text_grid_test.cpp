#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "grid/text_grid.h"
#include "test_files.h"

namespace {

using testing_files::contents;
using testing_files::file_with;

struct ReadOutcome {
    bool header_ok;
    grid::GridHeader header;
    std::vector<std::int32_t> counts;  // values read per row
    std::vector<double> cells;
};

ReadOutcome read_grid(const std::string& text, std::int32_t columns, int rows)
{
    std::FILE* file = file_with(text);
    grid::TextInput input = grid::text_input_open(file);
    ReadOutcome outcome{};
    outcome.header_ok = grid::read_text_header(input, outcome.header);
    std::vector<double> row(static_cast<std::size_t>(columns > 0 ? columns : 1));
    for (int r = 0; r < rows && outcome.header_ok; ++r) {
        const std::int32_t got = grid::read_text_row(input, row.data(), columns);
        outcome.counts.push_back(got);
        outcome.cells.insert(outcome.cells.end(), row.begin(), row.begin() + got);
    }
    std::fclose(file);
    return outcome;
}

const std::string header_3x2 = "ncols 3\nnrows 2\nxllcorner 1.5\nyllcorner -2\ncellsize 0.25\nNODATA_value -9999\n";

TEST(ReadTextHeader, TakesValuesByPositionAndSkipsTheWords)
{
    const ReadOutcome o = read_grid(
        "ncols 95\nNROWS 90\nxllcorner    5.741666666667\n whatever\t49.441666666667\r\ncellsize "
        "0.008333333333 NODATA_value -32768\n",
        0, 0);
    ASSERT_TRUE(o.header_ok);
    EXPECT_EQ(o.header.ncols, 95);
    EXPECT_EQ(o.header.nrows, 90);
    EXPECT_EQ(o.header.xllcorner, 5.741666666667);
    EXPECT_EQ(o.header.yllcorner, 49.441666666667);
    EXPECT_EQ(o.header.cellsize, 0.008333333333);
    EXPECT_EQ(o.header.nodata_value, -32768);
    EXPECT_EQ(o.header.cell_count, 0);
}

TEST(ReadTextHeader, FailsOnAValueThatIsNotANumberOrMissing)
{
    const char* cases[] = {
        "ncols 3\nnrows x\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n",
        "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value",
        "ncols 3\nnrows 2\nxllcorner 0\n",
        "ncols",
        "ncols 3 nrows 2 xllcorner 0 yllcorner 0 cellsize 1 -9999",
    };
    for (const char* text : cases)
        EXPECT_FALSE(read_grid(text, 0, 0).header_ok) << text;
}

TEST(ReadTextHeader, HoldsACentreOfTheLowerLeftCellAsItsCorner)
{
    // the six header lines, then the xllcorner and yllcorner held
    const struct { const char* header; double x, y; } cases[] = {
        {"ncols 3 nrows 2 xllcenter 10 yllcenter 20 cellsize 2 nodata_value -9999", 9, 19},
        {"ncols 3 nrows 2 XLLCENTER 10 YllCenter 20 cellsize 2 nodata_value -9999", 9, 19},
        {"ncols 3 nrows 2 xllcorner 10 yllcenter 20 cellsize 2 nodata_value -9999", 10, 19},
        {"ncols 3 nrows 2 xllcenter 10 yllcorner 20 cellsize 2 nodata_value -9999", 9, 20},
        // by position, like every other word: either keyword marks either coordinate
        {"ncols 3 nrows 2 yllcenter 10 xllcenter 20 cellsize 2 nodata_value -9999", 9, 19},
        // other words, even near misses or the keyword in another slot, are skipped unread
        {"ncols 3 nrows 2 xllcentre 10 yllcenter: 20 cellsize 2 nodata_value -9999", 10, 20},
        {"ncols 3 nrows 2 xllcente 10 xyllcenter 20 cellsize 2 nodata_value -9999", 10, 20},
        {"xllcenter 3 yllcenter 2 xllcorner 10 yllcorner 20 xllcenter 2 yllcenter -9999", 10, 20},
        // the cellsize read after the coordinates is the one that counts; a negative one
        // moves the corner the other way
        {"ncols 3 nrows 2 xllcenter 10 yllcenter 20 cellsize -1 nodata_value -9999", 10.5, 20.5},
        // exact where the decimal values are: 0.1 - 0.2 / 2 and a large coordinate
        {"ncols 3 nrows 2 xllcenter 0.1 yllcenter 3456789.25 cellsize 0.2 nodata_value -9999", 0, 3456789.15},
        {"ncols 3 nrows 2 xllcenter 1e300 yllcenter -5 cellsize inf nodata_value -9999", -INFINITY, -INFINITY},
    };
    for (const auto& c : cases) {
        const ReadOutcome o = read_grid(c.header, 0, 0);
        ASSERT_TRUE(o.header_ok) << c.header;
        EXPECT_EQ(o.header.xllcorner, c.x) << c.header;
        EXPECT_EQ(o.header.yllcorner, c.y) << c.header;
        EXPECT_EQ(o.header.ncols, 3) << c.header;
        EXPECT_EQ(o.header.nodata_value, -9999) << c.header;
    }
}

TEST(ReadTextHeader, ReadsCellsRightAfterACentreHeader)
{
    const ReadOutcome o = read_grid("ncols 2\r\nnrows 1\r\nxllcenter 0.5\r\nyllcenter 0.5\r\ncellsize 1\r\n"
                                    "NODATA_value -9999\r\n7 8\r\n",
                                    2, 1);
    ASSERT_TRUE(o.header_ok);
    EXPECT_EQ(o.header.xllcorner, 0);
    EXPECT_EQ(o.header.yllcorner, 0);
    EXPECT_EQ(o.cells, (std::vector<double>{7, 8}));
}

TEST(ReadTextRow, ReadsAnyWhitespaceAcrossLines)
{
    const ReadOutcome o = read_grid(header_3x2 + " 1 2\n3\r\n\t4 5 6 trailing words", 3, 2);
    EXPECT_EQ(o.counts, (std::vector<std::int32_t>{3, 3}));
    EXPECT_EQ(o.cells, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(ReadTextRow, ReportsHowManyCellsOfTheRowWereRead)
{
    // grid text after the header, values read in row 1 and row 2
    const struct { const char* cells; std::int32_t first, second; } cases[] = {
        {"1 2 3 4 5 6", 3, 3},
        {"1 2 3 4 x 6", 3, 1},
        {"1 2 3 4", 3, 1},
        {"1 2 3", 3, 0},
        {"1 abc 3 4 5 6", 1, 0},
        {"1 2 3 4 5 6x", 3, 3},
        {"1 2 3 4 5 +-6", 3, 2},
    };
    for (const auto& c : cases) {
        const ReadOutcome o = read_grid(header_3x2 + c.cells, 3, 2);
        ASSERT_GE(o.counts.size(), 1u);
        EXPECT_EQ(o.counts[0], c.first) << c.cells;
        if (o.counts[0] == 3) {
            ASSERT_EQ(o.counts.size(), 2u);
            EXPECT_EQ(o.counts[1], c.second) << c.cells;
        }
    }
}

TEST(ReadTextRow, ReadsNumbersThatStraddleTheReadBlocks)
{
    // Enough cells that the 1 MiB read blocks end inside numbers many times.
    std::string text = "ncols 200000\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
    std::vector<double> expected;
    for (int i = 0; i < 200000; ++i) {
        const double v = i * 1.25 - 77777.125;
        expected.push_back(v);
        text += std::to_string(v) + (i % 7 == 0 ? "\n" : " ");
    }
    const ReadOutcome o = read_grid(text, 200000, 1);
    ASSERT_EQ(o.counts, (std::vector<std::int32_t>{200000}));
    EXPECT_EQ(o.cells, expected);
}

TEST(ReadTextRow, ReadsAWordLongerThanAReadBlockAsOneNumber)
{
    // Leading zeros make numbers of any length; 3 MiB of them span several 1 MiB blocks.
    const std::string zeros(std::size_t{3} << 20, '0');
    const std::string header_values[] = {"ncols " + zeros + "2", "nrows 1", "xllcorner 0", "yllcorner 0",
                                         "cellsize 1", "nodata_value -" + zeros + "9999"};
    std::string text;
    for (const std::string& line : header_values)
        text += line + "\n";
    const ReadOutcome o = read_grid(text + zeros + "7 " + zeros + "8.5\n", 2, 1);
    ASSERT_TRUE(o.header_ok);
    EXPECT_EQ(o.header.ncols, 2);
    EXPECT_EQ(o.header.nodata_value, -9999);
    ASSERT_EQ(o.counts, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(o.cells, (std::vector<double>{7, 8.5}));
}

TEST(ReadTextRow, RefusesAWordBeyondTheLongestReadWhole)
{
    // A number word of over 64 MiB is not read as its first part: the row ends before it.
    const std::string text = header_3x2 + "1 2 3\n4 " + std::string((std::size_t{64} << 20) + 10, '5') + " 6\n";
    const ReadOutcome o = read_grid(text, 3, 2);
    EXPECT_EQ(o.counts, (std::vector<std::int32_t>{3, 1}));
}

TEST(ReadTextRow, RefusesAGluedNumberRunningIntoAWordBeyondTheLongestReadWhole)
{
    // "1-000..." is the number 1 followed by the word "-000...", cut at 64 MiB: the fast loop
    // over the block must refuse the cut word as read_number does.
    const std::string text = header_3x2 + "1-" + std::string(std::size_t{70} << 20, '0') + " 5 7\n";
    const ReadOutcome o = read_grid(text, 3, 1);
    EXPECT_EQ(o.counts, (std::vector<std::int32_t>{1}));
}

std::string written(const grid::GridHeader& header, const std::vector<std::vector<double>>& rows,
                    std::int32_t columns, bool end_line)
{
    std::FILE* file = std::tmpfile();
    grid::RowBatch batch = grid::row_batch_open(file);
    EXPECT_TRUE(grid::write_text_header(file, header));
    for (const auto& row : rows)
        EXPECT_TRUE(grid::write_text_row(batch, row.data(), columns, end_line));
    EXPECT_TRUE(grid::batch_write(batch));
    EXPECT_EQ(batch.rows_written, static_cast<std::int64_t>(rows.size()));
    std::string bytes = contents(file);
    std::fclose(file);
    return bytes;
}

TEST(WriteText, WritesTheExactLayout)
{
    grid::GridHeader h;
    h.ncols = 3;
    h.nrows = 2;
    h.xllcorner = 3456789.5;
    h.yllcorner = 1e6;
    h.cellsize = 0.008333333333;
    h.nodata_value = -9999;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(written(h, {{2, -0.0, -9999}, {1234567, inf, -inf}}, 3, true),
              "ncols\t3\nnrows\t2\nxllcorner\t3456789.5\nyllcorner\t1e+06\ncellsize\t0.008333333333\n"
              "nodata_value\t-9999\n2\t-0\t-9999\n1234567\tinf\t-inf\n");
}

TEST(WriteText, TruncatesCountsAndEndsNoLineForAFractionalNcols)
{
    grid::GridHeader h;
    h.ncols = 3.7;
    h.nrows = -2.5;
    h.cellsize = 1;
    h.nodata_value = -9999;
    EXPECT_EQ(written(h, {{1, 2, 3}, {4, 5, 6}}, 3, false),
              "ncols\t3\nnrows\t-2\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
              "1\t2\t3\t4\t5\t6\t");
}

TEST(WriteText, WritesRowsLongerThanItsBuffer)
{
    const std::vector<double> row(300000, -123456.0);
    grid::GridHeader h;
    h.ncols = 300000;
    h.nrows = 1;
    std::string expected;
    for (int i = 0; i < 300000; ++i)
        expected += i + 1 < 300000 ? "-123456\t" : "-123456\n";
    EXPECT_EQ(written(h, {row}, 300000, true),
              "ncols\t300000\nnrows\t1\nxllcorner\t0\nyllcorner\t0\ncellsize\t0\nnodata_value\t0\n" +
                  expected);
}

#ifndef _WIN32
TEST(WriteText, ReportsAFullDisk)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    grid::RowBatch batch = grid::row_batch_open(full);
    EXPECT_FALSE(grid::write_text_header(full, grid::GridHeader{}));
    const double row[] = {1, 2};
    EXPECT_TRUE(grid::write_text_row(batch, row, 2, true));  // not written yet
    EXPECT_FALSE(grid::batch_write(batch));
    EXPECT_EQ(batch.rows_written, 0);
    EXPECT_EQ(batch.row_bytes_written, 0u);
    std::fclose(full);
}
#endif

}  // namespace
