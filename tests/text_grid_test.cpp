#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grid/lanes/exact_decimals_lanes.h"
#include "grid/text/number_text.h"
#include "grid/text/plain_cells.h"
#include "grid/text/text_grid.h"
#include "lane_levels.h"
#include "test_files.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// The cells the general parser reads from `text`, one after another, up to the first word
// that is no number: the reference for the row reader and its lanes.
std::vector<double> general_parser_cells(const std::string& text)
{
    std::vector<double> cells;
    const char* p = text.data();
    const char* const last = p + text.size();
    for (;;) {
        while (p != last && grid::is_blank(*p))
            ++p;
        if (p == last)
            break;
        const grid::ParsedNumber number = grid::parse_number_in_full(p, last);
        if (!number.ok)
            break;
        cells.push_back(number.value);
        p = number.end;
    }
    return cells;
}

// A row of up to `columns` cells read from `text` from its 17th character on (the 16 before it
// are there for the lanes to load) as the row reader reads it: `lane` wherever it takes the
// cells, the general parser for each word it stops at, up to a word that is no number.
struct LaneRow {
    std::vector<double> cells;  // `columns` of them, the first `read` read
    std::int32_t read = 0;
    int lane_cells = 0;  // of them, those the lane took
};

LaneRow read_row_with_lane(grid::IsaLevel lane, const std::string& text, std::int32_t columns)
{
    LaneRow got;
    got.cells.resize(static_cast<std::size_t>(columns));
    const char* const begin = text.data();
    const char* const limit = begin + text.size();
    const char* p = begin + 16;
    std::int32_t column = 0;
    while (column < columns) {
        const std::int32_t start = column;
        column = grid::read_plain_cells(lane, p, begin, limit, got.cells.data(), column, columns);
        got.lane_cells += column - start;
        while (p != limit && grid::is_blank(*p))
            ++p;
        if (column == columns || p == limit)
            break;
        const grid::ParsedNumber number = grid::parse_number_in_full(p, limit);
        if (!number.ok)
            break;
        got.cells[static_cast<std::size_t>(column++)] = number.value;
        p = number.end;
    }
    got.read = column;
    return got;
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
        // every word a keyword: taken by keyword, in any order
        {"ncols 3 nrows 2 yllcenter 10 xllcenter 20 cellsize 2 nodata_value -9999", 19, 9},
        // with an unknown word too: a keyword is read by name wherever it stands
        {"ncols 3 nrows 2 yllcenter 10 xllcenter 20 cellsize 2 nodata -9999", 19, 9},
        // other words, even near misses, are skipped unread
        {"ncols 3 nrows 2 xllcentre 10 yllcenter: 20 cellsize 2 nodata_value -9999", 10, 20},
        {"ncols 3 nrows 2 xllcente 10 xyllcenter 20 cellsize 2 nodata_value -9999", 10, 20},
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

struct HeaderRow {
    const char* text;
    bool ok;
    double ncols, nrows, x, y, cellsize, nodata;
    grid::CellSides sides;
};

ReadOutcome read_header_and_sides(const std::string& text, grid::CellSides& sides)
{
    std::FILE* file = file_with(text);
    grid::TextInput input = grid::text_input_open(file);
    ReadOutcome outcome{};
    sides = {false, -1, -1};
    outcome.header_ok = grid::read_text_header(input, outcome.header, sides);
    double cell = 0;
    outcome.counts.push_back(grid::read_text_row(input, &cell, 1));
    outcome.cells.push_back(cell);
    std::fclose(file);
    return outcome;
}

TEST(ReadTextHeader, TakesKeywordsInAnyCaseAndOrderElseSixPairsByPosition)
{
    const grid::CellSides square = {true, 0.5, 0.5};
    // text (followed by the cell 7), read?, ncols nrows xllcorner yllcorner cellsize nodata, sides
    const HeaderRow rows[] = {
        {"NCOLS 3 NROWS 2 XLLCORNER 10 YLLCORNER 20 CELLSIZE 0.5 NODATA_VALUE -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"Ncols 3 nRows 2 XllCorner 10 yllcorner 20 CellSize 0.5 NoData_Value -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"nodata_value -1 cellsize 0.5 yllcorner 20 xllcorner 10 nrows 2 ncols 3", true, 3, 2, 10, 20, 0.5, -1, square},
        // no nodata_value: the layout's default
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 cellsize 0.5", true, 3, 2, 10, 20, 0.5, -9999, square},
        // dx and dy: equal is the cellsize; unequal cells keep both, cellsize holds dx
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 dx 0.5 dy 0.5", true, 3, 2, 10, 20, 0.5, -9999, square},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 DY 0.25 DX 0.5", true, 3, 2, 10, 20, 0.5, -9999, {false, 0.5, 0.25}},
        // centres move by half of their own side
        {"ncols 3 nrows 2 xllcenter 10 yllcenter 20 dx 0.5 dy 0.25", true, 3, 2, 9.75, 19.875, 0.5, -9999,
         {false, 0.5, 0.25}},
        {"ncols 3 nrows 2 xllcorner 10 yllcenter 20 cellsize 0.5", true, 3, 2, 10, 19.75, 0.5, -9999, square},
        // a cellsize counts over dx and dy, as GDAL reads it
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 cellsize 0.5 dx 1 dy 2", true, 3, 2, 10, 20, 0.5, -9999, square},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 cellsize 0.5 dx 1", true, 3, 2, 10, 20, 0.5, -9999, square},
        // an unknown word: six pairs, each unknown word in the slot of its position, each
        // keyword by name wherever it stands
        {"ncols 3 nrows 2 xll 10 yll 20 cs 0.5 nd -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"NROWS 2 NCOLS 3 XLLCORNER 10 YLLCORNER 20 CELLSIZE 0.5 NODATA -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"ncols 3 nrows 2 yllcorner 20 xllcorner 10 cellsize 0.5 nodata -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"ncols 3 nrows 2 cellsize 0.5 xllcorner 10 yllcorner 20 nd -1", true, 3, 2, 10, 20, 0.5, -1, square},
        {"cols 3 nrows 2 xllcorner 10 yllcorner 20 dx 0.5 dy 0.25", true, 3, 2, 10, 20, 0.5, -9999,
         {false, 0.5, 0.25}},
        // refused: a keyword twice, one missing, a keyword without a number, pairs that fit
        // neither rule
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 cellsize 0.5 ncols 3", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10 xllcenter 10 yllcorner 20 cellsize 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 yllcorner 20 cellsize 0.5 nodata_value -1", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 xllcorner 10 yllcorner 20 cellsize 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 nodata_value -1", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 dx 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner yllcorner 20 cellsize 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10x yllcorner 20 cellsize 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xll 10 yll 20 cs 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xll 10 yll 20 cs 0.5 nd -1 extra 1", false, 0, 0, 0, 0, 0, 0, {}},
        // an unknown word where a keyword names its slot; a keyword is never another one
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 nodata_value -1 cs 0.5", false, 0, 0, 0, 0, 0, 0, {}},
        {"nrows 2 cols 3 xllcorner 10 yllcorner 20 cellsize 0.5 nd -1", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 dx 0.5 nodata -1", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 xllcenter 2 nd -1", false, 0, 0, 0, 0, 0, 0, {}},
        // decimal commas and comment lines are not read
        {"ncols 3 nrows 2 xllcorner 10 yllcorner 20 cellsize 0,5", false, 0, 0, 0, 0, 0, 0, {}},
        {"ncols 3 nrows 2\n# from a model\nxllcorner 10 yllcorner 20 cellsize 0.5", false, 0, 0, 0, 0, 0, 0, {}},
    };
    for (const HeaderRow& row : rows) {
        grid::CellSides sides;
        const ReadOutcome o = read_header_and_sides(std::string(row.text) + "\n7\n", sides);
        ASSERT_EQ(o.header_ok, row.ok) << row.text;
        if (!row.ok)
            continue;
        const grid::GridHeader& h = o.header;
        EXPECT_EQ((std::vector<double>{h.ncols, h.nrows, h.xllcorner, h.yllcorner, h.cellsize, h.nodata_value}),
                  (std::vector<double>{row.ncols, row.nrows, row.x, row.y, row.cellsize, row.nodata}))
            << row.text;
        EXPECT_EQ(sides.square, row.sides.square) << row.text;
        EXPECT_EQ(sides.dx, row.sides.dx) << row.text;
        EXPECT_EQ(sides.dy, row.sides.dy) << row.text;
        // the header ends at the first cell, which is read next
        EXPECT_EQ(o.counts, (std::vector<std::int32_t>{1})) << row.text;
        EXPECT_EQ(o.cells, (std::vector<double>{7})) << row.text;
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

TEST(ReadTextRow, ReadsNullAsTheLowestValueAsGdalDoes)
{
    const double lowest = std::numeric_limits<double>::lowest();
    // The header ends at a null, which is a cell; only the lower-case word is one.
    const ReadOutcome o = read_grid("ncols 3 nrows 2 xllcorner 0 yllcorner 0 cellsize 1\nnull 2 3\n4 null null\n", 3, 2);
    ASSERT_TRUE(o.header_ok);
    EXPECT_EQ(o.header.nodata_value, -9999);
    EXPECT_EQ(o.counts, (std::vector<std::int32_t>{3, 3}));
    EXPECT_EQ(o.cells, (std::vector<double>{lowest, 2, 3, 4, lowest, lowest}));
    EXPECT_EQ(read_grid(header_3x2 + "1 NULL 3 4 5 6", 3, 2).counts, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(read_grid(header_3x2 + "1 nullx 3 4 5 6", 3, 2).counts, (std::vector<std::int32_t>{1, 0}));
    EXPECT_FALSE(read_grid("ncols 3 nrows 2 xllcorner null yllcorner 0 cellsize 1 1 2 3 4 5 6", 3, 2).header_ok);
}

TEST(ReadTextRow, ReadsNumbersThatStraddleTheReadBlocks)
{
    // Enough cells that the 256 KiB read blocks end inside numbers many times.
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

// Cells of every form and length at every position of the reader's 64-character windows,
// read as the general parser reads them one by one: the plain lane, where it is used, must
// give the same values and hand every other cell on untouched. Once with plain cells of up
// to 17 digits, once of up to 8 (as nearly all cells of a grid are), so that runs of plain
// cells follow one another across the windows' ends.
TEST(ReadTextRow, ReadsEveryCellAsTheGeneralParserDoes)
{
    for (const std::uint64_t most_digits : {17u, 8u}) {
        std::mt19937_64 random(64 + most_digits);
        const char* const unusual[] = {"1e5", "+7", ".5", "5.", "-.5", "0x1p3", "inf", "-nan", "00012.50", "-0",
                                       "0", "1.5e-3", "123456789012345678", "1234567890123456", "-123456789012345",
                                       "12345678.1234567", "9007199254740993", "-9999", "-9999.0", "7.",
                                       "1.5.5", "2-3"};
        const char* const blanks[] = {" ", "\t", "\n", "\r\n", "  ", "\v", " \f "};
        std::string cells;
        for (int i = 0; i < 60000; ++i) {
            const std::uint64_t r = random();
            std::string cell;
            if (r % 5 == 0) {
                cell = unusual[(r >> 8) % std::size(unusual)];
            } else {
                // A plain decimal of 1 to most_digits digits, a point anywhere or none, a sign or none.
                const int digits = 1 + static_cast<int>((r >> 8) % most_digits);
                const int point = static_cast<int>((r >> 16) % static_cast<std::uint64_t>(digits + 2));
                if ((r >> 24) % 4 == 0)
                    cell += '-';
                for (int d = 0; d < digits; ++d) {
                    if (d == point && d > 0)
                        cell += '.';
                    cell += static_cast<char>('0' + (random() % 10));
                }
            }
            cells += cell;
            cells += blanks[(r >> 32) % std::size(blanks)];
        }
        // The general parser, cell by cell, as the reference; it stops where the row would.
        const std::vector<double> expected = general_parser_cells(cells);
        ASSERT_GT(expected.size(), 1000u);
        // Rows of several lengths, so that rows end at every position as well.
        for (const std::int32_t columns : {1, 3, 64, 1000}) {
            const auto rows = static_cast<int>(expected.size() / static_cast<std::size_t>(columns));
            const std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                                     "\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n" + cells;
            const ReadOutcome o = read_grid(text, columns, rows);
            ASSERT_EQ(o.cells.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
            for (std::size_t i = 0; i < o.cells.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(o.cells[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << "cell " << i << " of rows of " << columns << ", plain cells of up to " << most_digits
                    << " digits";
        }
    }
}

// Words that look nearly plain, each placed after 1 to 80 plain cells so that it meets the
// reader's 64-character windows at every offset: the row reads exactly what the general
// parser reads, cell by cell, and stops where it stops.
TEST(ReadTextRow, ReadsWordsNearlyPlainAsTheGeneralParserDoes)
{
    const char* const words[] = {"-", ".", "-.", "--5", "5-", "1..5", "+", "e5", "-e", ".-5", "5.-", "1.2.3", "-0.",
                                 "-.0", "..", "0-", "-5-", "5.5-", "x", "123456789012345", "1234567890123456",
                                 "-12345678901234", "-123456789012345", "1.23456789012345", "1.234567890123456",
                                 "12345678901234.", "-1234567890123.5", "9.", ".9", "-0", "00000000000000000001"};
    const char* const plain[] = {"1657.69", "-9999", "12.5", "0", "730.1", "-3.25", "88", "1006.60"};
    for (const char* word : words) {
        for (int before = 1; before <= 80; ++before) {
            std::string cells;
            for (int i = 0; i < before; ++i)
                cells += std::string(plain[static_cast<std::size_t>(i * 5 + before) % std::size(plain)]) + (i % 3 == 0 ? "\t" : " ");
            cells += word;
            cells += " 4.5 6\n";
            const std::vector<double> expected = general_parser_cells(cells);
            const std::int32_t columns = before + 8;
            const ReadOutcome o = read_grid("ncols " + std::to_string(columns) +
                                                "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + cells,
                                            columns, 1);
            ASSERT_EQ(o.counts.size(), 1u);
            ASSERT_EQ(o.cells.size(), expected.size()) << word << " after " << before;
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(o.cells[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << word << " after " << before << ", cell " << i;
        }
    }
}

// Cells of every shape grids are written in ("%.0f", "%.1f", "%.6f", "%.17g", "%.6e", "%.18e",
// signs and leading zeros among them, one in twenty "-9999"), with blanks and CRLF line
// ends between them, and what strtod reads from each: the reference, independent of the
// reader's own parser.
struct ShapedCells {
    std::string text;
    std::vector<double> values;
};

ShapedCells shaped_cells(int count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    const char* const formats[] = {"%.0f", "%.1f", "%.6f", "%.17g", "%.6e", "%.18e", "%.2f", "%.19g"};
    const char* const prefixes[] = {"", "", "", "", "-", "+", "00", "-0"};
    const char* const blanks[] = {" ", " ", "\t", "\r\n", "\n", "  "};
    ShapedCells cells{std::string(16, ' '), {}};
    for (int i = 0; i < count; ++i) {
        const std::uint64_t r = random();
        char text[64];
        if (r % 20 == 0) {
            std::snprintf(text, sizeof text, "-9999");
        } else {
            const double value = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53, static_cast<int>((r >> 8) % 90) - 40);
            std::snprintf(text, sizeof text, formats[(r >> 16) % std::size(formats)], value);
        }
        const std::string cell = std::string(r % 20 == 0 ? "" : prefixes[(r >> 24) % std::size(prefixes)]) + text;
        cells.values.push_back(std::strtod(cell.c_str(), nullptr));
        cells.text += cell;
        cells.text += blanks[(r >> 32) % std::size(blanks)];
    }
    return cells;
}

// The row reader over every shape, in rows of several lengths: strtod's values, bit for bit.
TEST(ReadTextRow, ReadsEveryShapeAsStrtodBitForBit)
{
    const ShapedCells cells = shaped_cells(60000, 27);
    for (const std::int32_t columns : {1, 5, 64, 3000}) {
        const auto rows = static_cast<int>(cells.values.size() / static_cast<std::size_t>(columns));
        const std::string text = "ncols " + std::to_string(columns) + "\r\nnrows " + std::to_string(rows) +
                                 "\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 1\r\nnodata_value -9999\r\n" + cells.text;
        const ReadOutcome o = read_grid(text, columns, rows);
        ASSERT_EQ(o.cells.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        for (std::size_t i = 0; i < o.cells.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(o.cells[i]), std::bit_cast<std::uint64_t>(cells.values[i]))
                << "cell " << i << " of rows of " << columns;
    }
}

// The plain-cell lanes at every level this processor runs (tests/lane_levels.h).
class PlainCells : public ::testing::TestWithParam<grid::IsaLevel> {};

// Each lane this processor runs, not only the widest, over the same text: plain cells short and
// long, nearly plain words and the unusual forms, at every offset of the windows, read with the
// general parser wherever the lane stops, give what the general parser alone gives. At a level
// without a lane (portable, sse2) the general parser reads them all.
TEST_P(PlainCells, EveryLaneReadsAsTheGeneralParser)
{
    const grid::IsaLevel lane = GetParam();
    std::mt19937_64 random(2026);
    const char* const unusual[] = {"1e5", "+7", ".5", "5.", "-.5", "0x1p3", "inf", "-0", "1.5.5", "2-3", "5-5",
                                   "123456789012345", "1234567890123456", "-12345678901234", "12345678.1", "-1234567.",
                                   "12345678", "-1234567", "1234.5678", "9.9.9", "00000000000000000001"};
    const char* const blanks[] = {" ", "\t", "\n", "\r\n", "  ", " \v "};
    // Whole numbers alone as well: windows without a point, of short cells only, and of short
    // cells with a longer one (8, 9 and more characters, signs and leading zeros among them),
    // and cells glued to the one before ("2-3": the lane starts at "-3", without a blank before).
    const char* const unusual_wholes[] = {"-0", "0", "00000000", "-0000000", "99999999", "-9999999", "123456789",
                                          "-12345678", "-9999", "00000000000000000001", "+7", "1e5", "2-3",
                                          "5-5"};
    // And whole numbers of one or two digits: windows of up to 32 cells.
    // And short decimals, windows of cells of up to 8 characters: points at every place (".5",
    // "5."), signs, cells of 8 characters, and now and then a cell of another form among them
    // (longer, of 15 characters, an exponent, glued to the one before).
    const char* const unusual_short[] = {"-1234567.123456", "123456789012.34", "1.23456789012345", "12345678",
                                         "-1234567", "1234567.", ".1234567", "-.123456", "-0.0", "-0.", "1e5", "+7",
                                         "2-3", "1.5.5", "-12345.6", "99999.99"};
    enum class Text { decimals, wholes, tiny_wholes, short_decimals };
    for (const Text kind : {Text::decimals, Text::wholes, Text::tiny_wholes, Text::short_decimals}) {
        const bool wholes = kind == Text::wholes || kind == Text::tiny_wholes;
        const unsigned most_digits = kind == Text::tiny_wholes ? 2u : 7u;
        std::string text(16, ' ');
        for (int i = 0; i < 40000; ++i) {
            const std::uint64_t r = random();
            if (kind == Text::short_decimals) {
                if (r % 16 == 0) {
                    text += unusual_short[(r >> 8) % std::size(unusual_short)];
                } else {
                    // 1 to 7 digits, the point before any of them, after the last or nowhere.
                    const int digits = 1 + static_cast<int>((r >> 8) % 7);
                    const int point = static_cast<int>((r >> 16) % static_cast<std::uint64_t>(digits + 2));
                    if ((r >> 24) % 4 == 0)
                        text += '-';
                    for (int d = 0; d < digits; ++d) {
                        if (d == point)
                            text += '.';
                        text += static_cast<char>('0' + (random() % 10));
                    }
                    if (point == digits)
                        text += '.';
                }
            } else if (r % 7 == 0) {
                text += wholes ? unusual_wholes[(r >> 8) % std::size(unusual_wholes)]
                               : unusual[(r >> 8) % std::size(unusual)];
            } else {
                const int digits =
                    1 + static_cast<int>((r >> 8) % (r % 3 == 0 && kind != Text::tiny_wholes ? (wholes ? 8u : 14u)
                                                                                           : most_digits));
                const int point =
                    wholes ? digits : static_cast<int>((r >> 16) % static_cast<std::uint64_t>(digits + 2));
                if ((r >> 24) % 4 == 0)
                    text += '-';
                for (int d = 0; d < digits; ++d) {
                    if (d == point && d > 0)
                        text += '.';
                    text += static_cast<char>('0' + (random() % 10));
                }
            }
            text += blanks[(r >> 32) % std::size(blanks)];
        }
        // Every word of it is a number: the reference reads it to the end.
        const std::vector<double> expected = general_parser_cells(text);
        ASSERT_GE(expected.size(), 40000u);
        {
            // Rows of several lengths, so that rows end at every position of the windows as well.
            for (const std::int32_t columns : {1, 7, 64, 5000}) {
                std::vector<double> cells;
                std::vector<double> row(static_cast<std::size_t>(columns));
                const char* const begin = text.data();
                const char* const limit = begin + text.size();
                const char* p = begin + 16;
                std::int32_t column = 0;
                int lane_cells = 0;
                while (p != limit) {
                    const std::int32_t before = column;
                    column = grid::read_plain_cells(lane, p, begin, limit, row.data(), column, columns);
                    lane_cells += column - before;
                    if (column < columns) {
                        while (p != limit && grid::is_blank(*p))
                            ++p;
                        if (p == limit)
                            break;
                        const grid::ParsedNumber number = grid::parse_number_in_full(p, limit);
                        ASSERT_TRUE(number.ok);
                        row[static_cast<std::size_t>(column++)] = number.value;
                        p = number.end;
                    }
                    if (column == columns) {
                        cells.insert(cells.end(), row.begin(), row.end());
                        column = 0;
                    }
                }
                cells.insert(cells.end(), row.begin(), row.begin() + column);
                ASSERT_EQ(cells.size(), expected.size());
                for (std::size_t i = 0; i < cells.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(cells[i]), std::bit_cast<std::uint64_t>(expected[i]))
                        << "cell " << i << ", lane " << grid::isa_name(lane) << ", rows of " << columns;
                // The lane itself read nearly all of them, where there is one.
                if (grid::plain_cells_lane(lane) == grid::IsaLevel::portable)
                    EXPECT_EQ(lane_cells, 0);
                else
                    EXPECT_GT(lane_cells, static_cast<int>(expected.size() * 3 / 4)) << grid::isa_name(lane);
            }
        }
    }
}

// The bytes 0x0E to 0x1F are no blanks: a cell holding one ends the row where the general
// parser stops ("12", then a word that is no number), in the row reader and in each lane the
// processor runs, with the control byte in front of, inside and behind a cell that follows 1
// to 80 plain cells (a row long enough for the lanes' 64-character windows).
TEST_P(PlainCells, EndsAtAControlByteInACellAsTheGeneralParserDoes)
{
    const grid::IsaLevel lane = GetParam();
    const char* const plain[] = {"1657.69", "-9999", "12.5", "0", "730.1", "-3.25", "88", "1006.60"};
    for (int control = 0x0e; control <= 0x1f; ++control) {
        const std::string c(1, static_cast<char>(control));
        for (const std::string& word : {"12" + c + "5", c + "5", "5" + c, "-1.5" + c}) {
            for (int before = 1; before <= 80; ++before) {
                std::string cells(16, ' ');
                for (int i = 0; i < before; ++i)
                    cells += std::string(plain[static_cast<std::size_t>(i * 3 + before) % std::size(plain)]) + " ";
                cells += word + " 4.5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29\n";
                const std::vector<double> expected = general_parser_cells(cells);
                ASSERT_LE(expected.size(), static_cast<std::size_t>(before + 1));
                const std::int32_t columns = before + 40;
                const ReadOutcome o = read_grid("ncols " + std::to_string(columns) +
                                                    "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + cells,
                                                columns, 1);
                ASSERT_EQ(o.cells.size(), expected.size()) << control << " in " << word << " after " << before;
                {
                    // The lane, and the general parser wherever it stops, up to the first word
                    // that is no number.
                    std::vector<double> row(static_cast<std::size_t>(columns));
                    const char* const begin = cells.data();
                    const char* const limit = begin + cells.size();
                    const char* p = begin + 16;
                    std::int32_t column = 0;
                    while (column < columns) {
                        column = grid::read_plain_cells(lane, p, begin, limit, row.data(), column, columns);
                        while (p != limit && grid::is_blank(*p))
                            ++p;
                        const grid::ParsedNumber number = grid::parse_number_in_full(p, limit);
                        if (column == columns || !number.ok)
                            break;
                        row[static_cast<std::size_t>(column++)] = number.value;
                        p = number.end;
                    }
                    ASSERT_EQ(static_cast<std::size_t>(column), expected.size())
                        << control << " in " << word << " after " << before << ", lane " << grid::isa_name(lane);
                    for (std::size_t i = 0; i < expected.size(); ++i)
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(expected[i]))
                            << control << " in " << word << " after " << before << ", cell " << i;
                }
            }
        }
    }
}

// Every byte value beside short cells (whole numbers, short decimals with points at every
// place, signs, cells of 8 characters; and whole numbers alone): alone as a word, inside,
// before and after a cell, and as the 16 characters before the text (which a lane may load
// with its first cells), after 1 to 24 cells so that it meets the lanes' 64-character windows
// at every offset, in a row longer than them and in one that ends just before the word. Each
// lane this processor runs, with the general parser wherever it stops, reads what the general
// parser alone reads, up to the first word that is no number, and the lane itself reads the
// cells before the word.
TEST_P(PlainCells, ReadsEveryByteBesideShortCellsAsTheGeneralParser)
{
    const grid::IsaLevel lane = GetParam();
    const std::vector<std::string> mixed = {"1657", "-9999",    "730.1",  "-3.25",   "12345678", "-1234567",
                                            ".5",   "-.25",     "5.",     "1970.00", "0",        "-0",
                                            "88",   "1234567.", "479.56", "-12.5"};
    // Windows without a point as well.
    const std::vector<std::string> wholes = {"1657", "-9999", "730", "-3", "12345678", "-1234567", "0", "-0", "88"};
    const char* const blanks[] = {" ", " ", "\r\n", "\t", "\n"};
    for (const std::vector<std::string>& short_cells : {mixed, wholes}) {
        for (int byte = 0; byte < 256; ++byte) {
            const std::string b(1, static_cast<char>(byte));
            for (const std::string& word : {b, "12" + b + "5", b + "5", "5" + b, "-" + b + "1"}) {
                for (int before = 1; before <= 24; ++before) {
                    std::string cells = std::string(16, static_cast<char>(byte)) + " ";
                    for (int i = 0; i < before; ++i)
                        cells += short_cells[static_cast<std::size_t>(i * 5 + before + byte) % short_cells.size()] +
                                 blanks[static_cast<std::size_t>(i + byte) % std::size(blanks)];
                    cells += word;
                    for (int i = 0; i < 16; ++i)
                        cells += " " + short_cells[static_cast<std::size_t>(i + before) % short_cells.size()];
                    cells += "\r\n";
                    const std::vector<double> all = general_parser_cells(cells.substr(16));
                    for (const std::int32_t columns : {before + 40, before}) {
                        const std::vector<double> expected(
                            all.begin(),
                            all.begin() + std::min<std::ptrdiff_t>(columns, static_cast<std::ptrdiff_t>(all.size())));
                        const LaneRow got = read_row_with_lane(lane, cells, columns);
                        const std::vector<double>& row = got.cells;
                        const std::int32_t column = got.read;
                        const int lane_cells = got.lane_cells;
                        const std::string where = "byte " + std::to_string(byte) + " in \"" + word + "\" after " +
                                                  std::to_string(before) + ", rows of " + std::to_string(columns) +
                                                  ", lane " + grid::isa_name(lane);
                        ASSERT_EQ(static_cast<std::size_t>(column), expected.size()) << where;
                        for (std::size_t i = 0; i < expected.size(); ++i)
                            ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(expected[i]))
                                << where << ", cell " << i;
                        // The lane itself read the cells before the word.
                        if (grid::plain_cells_lane(lane) != grid::IsaLevel::portable) {
                            EXPECT_GE(lane_cells, std::min(before, columns)) << where;
                        }
                    }
                }
            }
        }
    }
}

// Runs of plain cells of 9 to 15 characters ("%.6f") and runs of short ones (up to 8
// characters: whole numbers and short decimals), each of 0 to 20 cells, so that the windows
// meet every mix of them at every offset, with a word of another form or an edge of the forms
// (8, 9, 15 and 16 characters, a second point, a sign inside) after them: each lane this
// processor runs, with the general parser wherever it stops, reads what the general parser
// alone reads, up to the first word that is no number, and the lane itself reads the runs.
TEST_P(PlainCells, ReadsRunsOfLongAndShortCellsAsTheGeneralParser)
{
    const grid::IsaLevel lane = GetParam();
    const char* const long_cells[] = {"71.315940", "-1320.123879", "1519.659772", "90.6717510", "-0.000001",
                                      "123456789012345", "-12345678.1234", "100000000"};
    const char* const short_cells[] = {"1657", "-9999", "730.12", "-3.25", "12345678", "-1234567", ".5", "5.",
                                       "-0", "88", "1970.00", "0"};
    const char* const edges[] = {"1234567890123456", "-123456789012345", "12345678.1.5", "1.5.5", "2-3",
                                 "1e5", "x", "-", "12345678", "123456789", "-0.000000", "1"};
    const char* const blanks[] = {" ", "\r\n", "\t", " ", "\n"};
    for (const char* edge : edges) {
        for (int longs = 0; longs <= 20; ++longs) {
            for (int shorts = 0; shorts <= 20; ++shorts) {
                std::string cells(16, ' ');
                int i = 0;
                // Starting with either run.
                for (int run = 0; run < 6; ++run) {
                    const bool long_run = (run + longs + shorts) % 2 == 0;
                    for (int j = 0; j < (long_run ? longs : shorts); ++j, ++i)
                        cells += std::string(long_run ? long_cells[static_cast<std::size_t>(i + shorts) % std::size(long_cells)]
                                                      : short_cells[static_cast<std::size_t>(i + longs) % std::size(short_cells)]) +
                                 blanks[static_cast<std::size_t>(i) % std::size(blanks)];
                }
                const int before = i;
                cells += edge;
                for (int j = 0; j < 24; ++j)
                    cells += std::string(" ") + long_cells[static_cast<std::size_t>(j) % std::size(long_cells)];
                cells += "\n";
                const std::vector<double> all = general_parser_cells(cells);
                const auto columns = static_cast<std::int32_t>(all.size());
                const LaneRow got = read_row_with_lane(lane, cells, columns);
                const std::vector<double>& row = got.cells;
                const std::int32_t column = got.read;
                const int lane_cells = got.lane_cells;
                const std::string where = std::string(edge) + " after runs of " + std::to_string(longs) + " and " +
                                          std::to_string(shorts) + ", lane " + grid::isa_name(lane);
                ASSERT_EQ(column, columns) << where;
                for (std::size_t c = 0; c < all.size(); ++c)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(row[c]), std::bit_cast<std::uint64_t>(all[c]))
                        << where << ", cell " << c;
                if (grid::plain_cells_lane(lane) != grid::IsaLevel::portable) {
                    EXPECT_GE(lane_cells, before) << where;
                }
            }
        }
    }
}

// The long forms ("%.17g", "%.6e", "%.18e") with their edges among them, each edge word after 1
// to 40 long cells so that it meets the lanes' 64-character windows at every offset: each lane
// this processor runs, with the general parser wherever it stops, reads what the general parser
// alone reads, up to the first word that is no number, and the lane itself takes nearly every
// long cell (AVX2 and AVX-512).
TEST_P(PlainCells, ReadsTheLongFormsAndTheirEdgesAsTheGeneralParser)
{
    const grid::IsaLevel lane = GetParam();
    const char* const long_cells[] = {"71.315939500299578", "7.131594e+01", "7.131593950029957796e+01",
                                      "-9999", "1519.6597723093316", "3.415528e+02", "1.320123878880245456e+03",
                                      "-2.5E-07", "90.671751021904839", "0.000000e+00"};
    const char* const edges[] = {
        "1234567890123456789", "12345678901234567890", "1.234567890123456789", "12.34567890123456789",
        "1.234567890123456789e+05", "0.0000000000000000001", "00000000000000000001.5", "-0000000000000000001",
        "9007199254740993", "9007199254740993e1", "9007199254740992e-1", "1e22", "1e23", "1e-22", "1e-23",
        "1.7976931348623157e+308", "1.7976931348623159e+308", "2.2250738585072014e-308",
        "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324", "1e-400", "1e400",
        "1e-999", "1e999", "1.5e1234", "1.5e0001", "1.5e001", "-0.000000e+00", "-0", "0e0", "1E5", "1e+5",
        "1e-5", "-1e-5", "+1.5e5", "1.5e+-5", "1.5e--5", "1.5e5e5", "1e", "1e+", "1e-", "e5", "-e5", "1.e5",
        ".1e5", "1.5e5.5", "1.5e5-", "1-5", "-", ".", "-.", "1..5", "1.5.", "inf", "-nan", "0x1p3",
        "7.131593950029957796e+01x", "123456789012345678e-330", "9999999999999999999e288",
        "1.000000000000000000e+00", "4.503599627370497e15", "-1.5e+0", "1.5E+00"};
    for (const char* edge : edges) {
        for (int before = 1; before <= 40; ++before) {
            std::string cells(16, ' ');
            for (int i = 0; i < before; ++i)
                cells += std::string(long_cells[static_cast<std::size_t>(i * 3 + before) % std::size(long_cells)]) +
                         (i % 4 == 0 ? "\t" : " ");
            cells += edge;
            for (int i = 0; i < 12; ++i)
                cells += std::string(" ") + long_cells[static_cast<std::size_t>(i + before) % std::size(long_cells)];
            cells += "\r\n";
            const std::vector<double> expected = general_parser_cells(cells);
            const auto columns = static_cast<std::int32_t>(before + 20);
            const LaneRow got = read_row_with_lane(lane, cells, columns);
            const std::vector<double>& row = got.cells;
            const std::int32_t column = got.read;
            const int lane_cells = got.lane_cells;
            ASSERT_EQ(static_cast<std::size_t>(column), expected.size())
                << edge << " after " << before << ", lane " << grid::isa_name(lane);
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << edge << " after " << before << ", cell " << i << ", lane " << grid::isa_name(lane);
            // The long cells before the edge word are the lane's (but the last few, in a window
            // of fewer than 64 characters before the end).
            if (grid::plain_cells_lane(lane) != grid::IsaLevel::portable && before > 8) {
                EXPECT_GE(lane_cells, before - 4) << edge << " after " << before;
            }
        }
    }
}

// The decimal-cell lanes alone, without the general parser: each edge of the long forms that
// the lanes read (19 digits, leading zeros, signs, capital marks, exponents of one to three
// digits) after 1 to 40 long cells, so that it meets the 64-character windows at every offset
// and line ends (LF, CRLF) lie before and after it, is read by the lane itself with the
// general parser's value, as are the long cells after it; and the lane stops exactly at a word
// it leaves to the general parser: of another form, of more than 19 digits or an exponent of
// four, and the values only the general parser tells (subnormals, "1e-400", beyond the largest
// double).
TEST_P(PlainCells, TakesTheLongFormsAndTheirEdgesInTheLaneAlone)
{
    const grid::IsaLevel lane = GetParam();
    // At a level without a lane (portable, sse2) the general parser reads them all.
    const bool has_lane = grid::plain_cells_lane(lane) != grid::IsaLevel::portable;
    const char* const long_cells[] = {"71.315939500299578", "7.131594e+01", "7.131593950029957796e+01",
                                      "-9999", "1519.6597723093316", "3.415528e+02", "1.320123878880245456e+03",
                                      "-2.5E-07", "90.671751021904839", "0.000000e+00", "-7.131593950029957796e-01"};
    enum class Edge { taken, left, either };
    const std::pair<Edge, std::vector<const char*>> edges[] = {
        {Edge::taken,
         {"1234567890123456789", "-1234567890123456789", "1.234567890123456789", "-12.34567890123456789",
          "1.234567890123456789e+05", "-9.999999999999999999e-99", "-0000000000000000001", "0000000000000000000",
          "9007199254740993", "9007199254740993e1", "9007199254740992e-1", "1e22", "1e23", "1e-22", "1e-23",
          "1.7976931348623157e+308", "2.2250738585072014e-308", "1.5e001", "-0.000000e+00", "-0", "0e0", "1E5",
          "1e+5", "1e-5", "-1e-5", "1.000000000000000000e+00", "4.503599627370497e15", "-1.5e+0", "1.5E+00",
          "9999999999999999999e288", "9999999999999999999", "123456789012345678e-300"}},
        {Edge::left,
         {"12345678901234567890", "1.2345678901234567890", "-12345678901234567890e-5", "1.8446744073709551615e19",
          "1.5e1234", "1.5e0001", "+1.5e5", "1.5e+-5", "1.5e5e5", "1e", "1e+", "e5", "1.e5", ".1e5", "1.5e5.5",
          "1-5", "1..5", "inf", "0x1p3", "1.5.", "-", "1.7976931348623159e+308", "2.2250738585072011e-308",
          "4.9406564584124654e-324", "2.4703282292062327e-324", "1e-400", "1e400", "1e-999", "1e999",
          "123456789012345678e-330"}},
        // Twenty digits with a leading zero: the AVX2 lane takes them (their value fits), the
        // AVX-512 lane counts the digits.
        {Edge::either, {"0.0000000000000000001", "00000000000000000001.5"}}};
    for (const auto& [kind, words] : edges) {
        for (const char* edge : words) {
            for (int before = 1; before <= 40; ++before) {
                std::string cells(16, ' ');
                for (int i = 0; i < before; ++i)
                    cells += std::string(long_cells[static_cast<std::size_t>(i * 3 + before) % std::size(long_cells)]) +
                             (i % 5 == 4 ? "\r\n" : i % 4 == 0 ? "\t" : " ");
                cells += edge;
                cells += before % 2 == 0 ? "\r\n" : " ";
                for (int i = 0; i < 8; ++i)
                    cells += std::string(long_cells[static_cast<std::size_t>(i + before) % std::size(long_cells)]) +
                             (i % 3 == 1 ? "\r\n" : " ");
                // More than 64 characters after the cells counted on.
                cells += std::string(80, ' ') + "1\n";
                const std::vector<double> expected = general_parser_cells(cells);
                const auto columns = static_cast<std::int32_t>(expected.size());
                std::vector<double> row(expected.size());
                const char* const begin = cells.data();
                const char* const limit = begin + cells.size();
                const char* p = begin + 16;
                const std::int32_t column = grid::read_plain_cells(lane, p, begin, limit, row.data(), 0, columns);
                if (!has_lane)
                    ASSERT_EQ(column, 0) << edge << " after " << before << ", lane " << grid::isa_name(lane);
                else if (kind == Edge::taken || (kind == Edge::either && column > before))
                    ASSERT_EQ(column, before + 9) << edge << " after " << before << ", lane " << grid::isa_name(lane);
                else
                    ASSERT_EQ(column, before) << edge << " after " << before << ", lane " << grid::isa_name(lane);
                if (has_lane && column == before) {
                    while (grid::is_blank(*p))
                        ++p;
                    ASSERT_TRUE(std::string_view(p).starts_with(edge)) << edge << " after " << before;
                }
                for (std::int32_t i = 0; i < column; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(row[static_cast<std::size_t>(i)]),
                              std::bit_cast<std::uint64_t>(expected[static_cast<std::size_t>(i)]))
                        << edge << " after " << before << ", cell " << i << ", lane " << grid::isa_name(lane);
            }
        }
    }
}

#ifndef _WIN32
// The long forms in a text that ends where a page without access begins: each lane this
// processor runs reads what the general parser reads and no character at or after the text's
// end, whichever cell of them meets the last 64 characters and wherever in them it ends.
TEST_P(PlainCells, ReadsNoCharacterAfterTheEndOfTheLongForms)
{
    const grid::IsaLevel lane = GetParam();
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* const end = static_cast<char*>(mapped) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    const char* const long_cells[] = {"71.315939500299578", "7.131594e+01", "7.131593950029957796e+01", "-9999",
                                      "1519.6597723093316", "-2.5E-07", "1.320123878880245456e+03", "1e5"};
    for (int tail = 0; tail < 64; ++tail) {
        for (std::size_t shift = 0; shift < std::size(long_cells); ++shift) {
            std::string cells(16, ' ');
            for (int i = 0; cells.size() < 200; ++i)
                cells += std::string(long_cells[(static_cast<std::size_t>(i) + shift) % std::size(long_cells)]) + " ";
            cells += std::string(static_cast<std::size_t>(tail), ' ');
            const std::vector<double> expected = general_parser_cells(cells);
            char* const begin = end - cells.size();
            std::copy(cells.begin(), cells.end(), begin);
            const auto columns = static_cast<std::int32_t>(expected.size());
            std::vector<double> row(expected.size());
            const char* p = begin + 16;
            std::int32_t column = 0;
            while (column < columns) {
                column = grid::read_plain_cells(lane, p, begin, end, row.data(), column, columns);
                while (p != end && grid::is_blank(*p))
                    ++p;
                if (column == columns || p == end)
                    break;
                const grid::ParsedNumber number = grid::parse_number_in_full(p, end);
                ASSERT_TRUE(number.ok) << "tail " << tail << ", cell " << column;
                row[static_cast<std::size_t>(column++)] = number.value;
                p = number.end;
            }
            ASSERT_EQ(column, columns) << "tail " << tail << ", lane " << grid::isa_name(lane);
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << "tail " << tail << ", shift " << shift << ", cell " << i << ", lane " << grid::isa_name(lane);
        }
    }
    munmap(mapped, 2 * page);
}
#endif

// Each lane this processor runs over every shape, with the inline parser wherever the lane
// stops: strtod's values, bit for bit.
TEST_P(PlainCells, ReadsEveryShapeAsStrtodBitForBit)
{
    const grid::IsaLevel lane = GetParam();
    const ShapedCells cells = shaped_cells(40000, 2027);
    const char* const begin = cells.text.data();
    const char* const limit = begin + cells.text.size();
    std::vector<double> row(cells.values.size());
    const auto count = static_cast<std::int32_t>(row.size());
    const char* p = begin + 16;
    std::int32_t column = 0;
    while (column < count) {
        column = grid::read_plain_cells(lane, p, begin, limit, row.data(), column, count);
        if (column == count)
            break;
        while (p != limit && grid::is_blank(*p))
            ++p;
        const grid::ParsedNumber number = grid::parse_number(p, limit);
        ASSERT_TRUE(number.ok) << "cell " << column;
        row[static_cast<std::size_t>(column++)] = number.value;
        p = number.end;
    }
    for (std::size_t i = 0; i < row.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(cells.values[i]))
            << "cell " << i << ", lane " << grid::isa_name(lane);
}

// Grids of "%.6e" and the short forms, whose batches the exact path takes whole, with one edge
// of the exact path (digits of 2^53 and 2^53 + 1, powers of ten 10^22 and 10^23 either way,
// signed zeros) or of the long forms (19 and 20 digits, halfway cases, the ends of the range,
// subnormals, "1e-400"; zero beyond 10^-22 and a halfway case below 10^0 are the general
// parser's) at every place of a batch of 64 and of its groups of four and eight:
// each lane this processor runs, with the general parser wherever it stops, reads what the
// general parser alone reads, and the lane itself takes every cell but those only the general
// parser tells.
TEST_P(PlainCells, ReadsTheExactPathsEdgesAmongExactCellsAsTheGeneralParser)
{
    const grid::IsaLevel lane = GetParam();
    const bool has_lane = grid::plain_cells_lane(lane) != grid::IsaLevel::portable;
    const char* const exact_cells[] = {"7.131594e+01", "-3.415528e+02", "1.320124e+03", "-9999", "5.449002e-01",
                                       "1.519660E+03", "9.067175e+00", "-0.000000e+00"};
    const char* const taken[] = {
        "9007199254740992", "-9007199254740992", "9007199254740991", "9007199254740993", "-9007199254740993",
        "9007199254740992e22", "9007199254740992e-22", "9007199254740993e-22", "9007199254740991e23",
        "1e22", "1e23", "-1e-22", "1e-23", "1e+022", "1e-023", "0e-22", "-0e22", "0000000000000000001e22",
        "9007199254740995", "9007199254740997e-22", "1.5e-22", "2.5e22",
        "1234567890123456789", "-9999999999999999999e-22", "9999999999999999999e22", "1.7976931348623157e+308",
        "2.2250738585072014e-308", "123456789012345678e-300", "9999999999999999999e288"};
    const char* const left[] = {"12345678901234567890", "1.7976931348623159e+308", "2.2250738585072011e-308",
                                "4.9406564584124654e-324", "2.4703282292062327e-324", "1e-400", "1e400",
                                "123456789012345678e-330", "0e-400", "0e-23",
                                "4.5035996273704985e15"};
    for (const bool is_left : {false, true}) {
        for (const char* edge : is_left ? std::vector<const char*>(std::begin(left), std::end(left))
                                        : std::vector<const char*>(std::begin(taken), std::end(taken))) {
            for (int before = 0; before <= 70; ++before) {
                std::string cells(16, ' ');
                for (int i = 0; i < before; ++i)
                    cells += std::string(exact_cells[static_cast<std::size_t>(i + before) % std::size(exact_cells)]) +
                             (i % 7 == 6 ? "\r\n" : " ");
                cells += edge;
                for (int i = 0; i < 70; ++i)
                    cells += std::string(" ") + exact_cells[static_cast<std::size_t>(i * 3 + before) % std::size(exact_cells)];
                cells += std::string(80, ' ') + "1\n";
                const std::vector<double> expected = general_parser_cells(cells);
                const auto columns = static_cast<std::int32_t>(expected.size());
                ASSERT_EQ(columns, before + 72) << edge;
                const LaneRow got = read_row_with_lane(lane, cells, columns);
                const std::vector<double>& row = got.cells;
                const std::int32_t column = got.read;
                const int lane_cells = got.lane_cells;
                ASSERT_EQ(column, columns) << edge << " after " << before << ", lane " << grid::isa_name(lane);
                for (std::size_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(row[i]), std::bit_cast<std::uint64_t>(expected[i]))
                        << edge << " after " << before << ", cell " << i << ", lane " << grid::isa_name(lane);
                // The last cell is the reader's: fewer than 64 characters follow it.
                if (has_lane) {
                    EXPECT_EQ(lane_cells, columns - (is_left ? 2 : 1)) << edge << " after " << before;
                }
            }
        }
    }
}

#ifdef GRIDBIN_X86_LANES
// The exact-value lane of each level (AVX-512, AVX2), on the arrays the decimal-cell lanes hand
// back: for every count from 1 to 64, digits and powers of ten at and beside the exact path's
// bounds (2^53 and 2^53 + 1, 10^22 and 10^23 either way, zero, 10^19 - 1 and 2^63 past the
// signed range) and at random, with random signs: each cell it takes has strtod's value of its
// text bit for bit, it leaves exactly the others, and it writes nothing past the count.
TEST_P(PlainCells, ExactValuesLaneTakesTheExactPathAsStrtod)
{
    using Lane = std::uint64_t (*)(const grid::DecimalCells&, int, double*);
    const grid::IsaLevel level = GetParam();
    const grid::IsaLevel lane_level = grid::plain_cells_lane(level);
    const Lane lane = lane_level == grid::IsaLevel::avx512 ? grid::exact_decimal_values_avx512
                      : lane_level == grid::IsaLevel::avx2 ? grid::exact_decimal_values_avx2
                                                           : nullptr;
    if (lane == nullptr)
        return;
    constexpr std::uint64_t two_53 = std::uint64_t{1} << 53;
    const std::uint64_t edge_digits[] = {0, 1, 7131594, two_53 - 1, two_53, two_53 + 1, two_53 + 2,
                                         (std::uint64_t{1} << 52) - 1, std::uint64_t{1} << 52, 9999999999999999999u,
                                         std::uint64_t{1} << 63, ~std::uint64_t{0}};
    const std::int64_t edge_scales[] = {0, 1, -1, 15, -15, 16, -16, 22, -22, 23, -23, 308, -342, 1000, -1000};
    std::mt19937_64 random(53);
    const double sentinel = std::bit_cast<double>(std::uint64_t{0x7FF8DEADBEEF0001});
    for (int count = 1; count <= grid::DecimalCells::most; ++count) {
        for (int round = 0; round < 8; ++round) {
            grid::DecimalCells cells;
            for (int i = 0; i < grid::DecimalCells::room; ++i) {
                const std::uint64_t r = random();
                cells.digits[i] = r % 3 == 0   ? edge_digits[(r >> 8) % std::size(edge_digits)]
                                  : r % 3 == 1 ? (r >> 10) % (two_53 + 3)
                                               : random() >> (r >> 58);
                cells.scale[i] = r % 2 == 0 ? edge_scales[(r >> 16) % std::size(edge_scales)]
                                            : static_cast<std::int64_t>((r >> 20) % 49) - 24;
                cells.negative[i] = static_cast<std::uint8_t>((r >> 30) & 1);
                cells.end[i] = nullptr;
            }
            std::vector<double> out(grid::DecimalCells::room, sentinel);
            const std::uint64_t left = lane(cells, count, out.data());
            for (int i = 0; i < count; ++i) {
                const bool exact = cells.digits[i] <= two_53 && cells.scale[i] >= -22 && cells.scale[i] <= 22;
                char text[64];
                std::snprintf(text, sizeof text, "%s%llue%lld", cells.negative[i] ? "-" : "",
                              static_cast<unsigned long long>(cells.digits[i]), static_cast<long long>(cells.scale[i]));
                ASSERT_EQ((left >> i) & 1, exact ? 0u : 1u) << text << ", cell " << i << " of " << count;
                if (exact) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(out[static_cast<std::size_t>(i)]),
                              std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)))
                        << text << ", cell " << i << " of " << count;
                }
            }
            if (count < 64) {
                ASSERT_EQ(left >> count, 0u) << "bits past the count " << count;
            }
            for (int i = count; i < grid::DecimalCells::room; ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(out[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint64_t>(sentinel))
                    << "past the count " << count << ", entry " << i;
        }
    }
}
#endif

INSTANTIATE_LANES(PlainCells);

TEST(ReadTextRow, ReadsAWordLongerThanAReadBlockAsOneNumber)
{
    // Leading zeros make numbers of any length; 3 MiB of them span several 256 KiB blocks.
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

TEST(WriteText, WritesDxAndDyInPlaceOfCellsizeForCellsThatAreNotSquare)
{
    grid::GridHeader h;
    h.ncols = 2;
    h.nrows = 1;
    h.xllcorner = 10;
    h.yllcorner = 19.875;
    h.cellsize = 0.5;
    h.nodata_value = -9999;
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(grid::write_text_header(file, h, {false, 0.5, 0.25}));
    EXPECT_TRUE(grid::write_text_header(file, h, {true, 0.5, 0.5}));
    EXPECT_EQ(contents(file), "ncols\t2\nnrows\t1\nxllcorner\t10\nyllcorner\t19.875\ndx\t0.5\ndy\t0.25\n"
                              "nodata_value\t-9999\n"
                              "ncols\t2\nnrows\t1\nxllcorner\t10\nyllcorner\t19.875\ncellsize\t0.5\n"
                              "nodata_value\t-9999\n");
    std::fclose(file);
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

// A cell of a row as the general formatter writes it alone, with what follows it.
std::string reference_cell(double value, bool first_on_line, char separator)
{
    char text[grid::max_number_chars];
    std::string cell(text, grid::format_number_in_full(text, value));
    if (first_on_line && cell[0] >= 'a' && cell[0] <= 'z')
        cell.insert(cell.begin(), ' ');
    return cell + separator;
}

// Rows of edge and random class values through the writer, with its four-at-a-time lane and
// its flushes of the batch, against the same rows written cell by cell by the general
// formatter: every byte the same, and after each row the batch as the rows say (the file and
// the batch hold every byte so far, the rows wholly in the file are counted as written, less
// than a batch is pending).
TEST(WriteText, WritesEveryRowAsTheGeneralFormatterDoes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = {0, -0.0, 1, -1, 9999, -9999, 10000, -10000, 9998, -9998, 9999.5, -9999.5,
                            0.5, -0.5, 1e6, -1e6, 999999, 123456, -2147483648.0, 2147483648.0, 4294967296.0,
                            nan, -nan, inf, -inf, 4.9e-324, -4.9e-324, 2.2250738585072009e-308, 1e300,
                            -1.7976931348623157e308, 9007199254740993.0, 0.1, 1e-7};
    std::mt19937_64 random(2026);
    // Each kind of row: the usual classes (the lane's own), those mixed with every other kind
    // of value, and values the general formatter writes at their longest.
    const auto value = [&](int kind) {
        const std::uint64_t r = random();
        if (kind == 0)
            return r % 20 == 0 ? -9999.0 : static_cast<double>(r % 200);
        if (kind == 2)
            return -std::ldexp(1.0 + static_cast<double>(r >> 12) * 0x1p-52, -1000 + static_cast<int>(r % 7));
        switch (r % 8) {
        case 0: return edges[(r >> 8) % std::size(edges)];
        case 1: return std::bit_cast<double>(random());
        case 2: return static_cast<double>((r >> 8) % 20000) - 10000 + static_cast<double>((r >> 40) % 4) * 0.25;
        case 3: return static_cast<double>((r >> 8) % 40001) - 20000;
        default: return static_cast<double>((r >> 8) % 19999) - 9999;
        }
    };
    struct Row {
        std::vector<double> cells;
        bool end_line;
    };
    std::vector<Row> rows;
    for (int round = 0; round < 3000; ++round) {
        for (int length = 0; length <= 9; ++length) {
            Row row{{}, round % 7 != 3};
            for (int i = 0; i < length; ++i)
                row.cells.push_back(value(round % 3 == 0 ? 0 : 1));
            rows.push_back(row);
        }
    }
    // Long rows that cross the 1 MiB mark where a batch is written, a whole group of the
    // longest values among them; rows of every length in between move where the marks fall.
    for (const int kind : {0, 1, 2, 0}) {
        for (const std::size_t length : {std::size_t{250003}, std::size_t{70001}, std::size_t{4097}}) {
            Row row{{}, true};
            for (std::size_t i = 0; i < length; ++i)
                row.cells.push_back(value(kind));
            rows.push_back(row);
        }
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    grid::RowBatch batch = grid::row_batch_open(file);
    std::string expected;
    std::vector<std::size_t> row_ends;
    for (const Row& row : rows) {
        const bool starts_line = row.end_line || expected.empty();
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            const bool last = i + 1 == row.cells.size();
            expected += reference_cell(row.cells[i], i == 0 && starts_line, last && row.end_line ? '\n' : '\t');
        }
        row_ends.push_back(expected.size());
        ASSERT_TRUE(grid::write_text_row(batch, row.cells.data(), static_cast<std::int32_t>(row.cells.size()),
                                         row.end_line));
        const auto in_file = static_cast<std::size_t>(std::ftell(file));
        ASSERT_EQ(in_file + batch.used, expected.size()) << "after row " << row_ends.size();
        ASSERT_LT(batch.used, grid::batch_bytes);
        // Rows ending before the file's end are in it whole; rows ending just there (an empty
        // one after the last write) may still be pending.
        const auto before = std::lower_bound(row_ends.begin(), row_ends.end(), in_file) - row_ends.begin();
        const auto at = std::upper_bound(row_ends.begin(), row_ends.end(), in_file) - row_ends.begin();
        ASSERT_GE(batch.rows_written, before) << "after row " << row_ends.size();
        ASSERT_LE(batch.rows_written, at) << "after row " << row_ends.size();
        ASSERT_EQ(static_cast<std::size_t>(batch.rows_written) + batch.row_ends.size(), row_ends.size());
    }
    ASSERT_TRUE(grid::batch_write(batch));
    ASSERT_GT(expected.size(), std::size_t{8} << 20);
    const std::string bytes = contents(file);
    std::fclose(file);
    ASSERT_EQ(bytes.size(), expected.size());
    const auto differs = std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first - bytes.begin();
    ASSERT_TRUE(bytes == expected) << "first difference at byte " << differs << ": \""
                               << bytes.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(differs - 20, 0)), 40)
                               << "\" against \""
                               << expected.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(differs - 20, 0)), 40)
                               << "\"";
}

// Rows of one cell (a grid of one column) go through write_text_rows a group at a time, four at
// once where they can: the same bytes as each row written alone by the general formatter (the
// blank before "nan" and "inf", "-0", values beyond the table), and after each group the batch
// as the rows say.
TEST(WriteText, WritesRowsOfOneCellAsRowByRow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double unusual[] = {-0.0, nan, -nan, inf, -inf, 10000, -10000, 0.5, 1e300, 9999, -9999, 123456.75};
    std::mt19937_64 random(1);
    std::vector<double> cells;
    for (int i = 0; i < 600000; ++i) {
        const std::uint64_t r = random();
        cells.push_back(r % 13 == 0 ? unusual[(r >> 8) % std::size(unusual)] : static_cast<double>(r % 250) - 20);
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    grid::RowBatch batch = grid::row_batch_open(file);
    std::string expected;
    std::size_t next = 0;
    while (next < cells.size()) {
        // Groups of 0 to 9 rows, and now and then one of thousands.
        const std::uint64_t r = random();
        std::size_t group = r % 50 == 0 ? 4096 + (r >> 8) % 70000 : (r >> 8) % 10;
        group = std::min(group, cells.size() - next);
        for (std::size_t i = 0; i < group; ++i)
            expected += reference_cell(cells[next + i], true, '\n');
        std::int32_t done = -1;
        ASSERT_TRUE(grid::write_text_rows(batch, cells.data() + next, 1, static_cast<std::int32_t>(group), true, done));
        ASSERT_EQ(done, static_cast<std::int32_t>(group));
        next += group;
        const auto in_file = static_cast<std::size_t>(std::ftell(file));
        ASSERT_EQ(in_file + batch.used, expected.size()) << "after row " << next;
        ASSERT_LT(batch.used, grid::batch_bytes);
        ASSERT_EQ(static_cast<std::size_t>(batch.rows_written) + batch.row_ends.size(), next);
        ASSERT_LE(batch.row_ends.size(), grid::batch_rows);
        if (!batch.row_ends.empty()) {
            ASSERT_EQ(batch.row_ends.back(), batch.used);
        }
    }
    ASSERT_TRUE(grid::batch_write(batch));
    const std::string bytes = contents(file);
    std::fclose(file);
    ASSERT_TRUE(bytes == expected) << "first difference at byte "
                                   << std::mismatch(bytes.begin(), bytes.end(), expected.begin()).first - bytes.begin();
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
