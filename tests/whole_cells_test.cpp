// The text writer's four-at-a-time lane at every level this machine runs (tests/lane_levels.h:
// portable, SSE2, AVX2, and AVX-512, which takes the AVX2 lane) against the general formatter: every value that is not a whole
// number from -9999 to 9999 other than -0, in every lane of a group of four usual ones, must
// send the four the general way; where the lane stops for the batch's mark; random rows against
// the portable lane.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/text/number_text.h"
#include "grid/text/whole_cells.h"
#include "lane_levels.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The values at the lane's edges: in the table, beside it, and each thing a check of four
// could let through (the sign of zero, fractions, values beyond 32 bits, NaN, infinities).
const double edges[] = {0, -0.0, 1, -1, 9999, -9999, 9998, -9998, 10000, -10000, 10001, -10001, 19998, 19999,
                        -19999, 9999.5, -9999.5, 0.5, -0.5, 1e-300, -4.9e-324, 4.9e-324, 2.2250738585072009e-308,
                        1e6, -1e6, 2147483647, -2147483647, 2147483648.0, -2147483648.0, -2147483649.0,
                        4294967296.0, 4294977295.0, -4294957297.0, 1e300, -1.7976931348623157e308, nan, -nan,
                        inf, -inf};

std::string general_text(const std::vector<double>& values, std::size_t count)
{
    std::string text;
    char cell[grid::max_number_chars];
    for (std::size_t i = 0; i < count; ++i) {
        text.append(cell, grid::format_number_in_full(cell, values[i]));
        text += '\t';
    }
    return text;
}

// The text of `values` at `level`, with no mark in the way; the cells taken must be every
// group of four.
std::string lane_text(grid::IsaLevel level, const std::vector<double>& values)
{
    std::vector<char> out(values.size() * (grid::max_number_chars + 1) + 8);
    const double* cells = values.data();
    char* const start = out.data();
    char* const end = grid::write_whole_cells_at(level, start, cells, values.data() + values.size(),
                                                 start + out.size());
    EXPECT_EQ(static_cast<std::size_t>(cells - values.data()), values.size() - values.size() % 4);
    return std::string(start, end);
}

class WholeCells : public ::testing::TestWithParam<grid::IsaLevel> {};

TEST_P(WholeCells, EveryFormWritesEachValueAsTheGeneralFormatterDoes)
{
    const grid::IsaLevel level = GetParam();
    // Each edge value in each lane of a group whose other three are in the table, then after
    // it a group of the edges four by four; and random runs of usual classes with some of any
    // kind among them.
    std::vector<double> values;
    for (const double edge : edges) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int i = 0; i < 4; ++i)
                values.push_back(i == lane ? edge : static_cast<double>(lane * 997 - 1999 + i));
        }
    }
    values.insert(values.end(), std::begin(edges), std::end(edges));
    std::mt19937_64 random(44);
    while (values.size() < 40003) {
        const std::uint64_t r = random();
        if (r % 16 == 0)
            values.push_back(edges[(r >> 8) % std::size(edges)]);
        else if (r % 16 == 1)
            values.push_back(std::bit_cast<double>(random()));
        else
            values.push_back(static_cast<double>((r >> 8) % 20001) - 10000);
    }
    const std::string expected = general_text(values, values.size() - values.size() % 4);
    const std::string text = lane_text(level, values);
    EXPECT_TRUE(text == expected) << grid::isa_name(level) << ": first difference at byte "
                                  << std::mismatch(text.begin(), text.end(), expected.begin()).first - text.begin();
    // The check of four that the one-cell rows take, group by group.
    for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
        std::uint32_t index[4];
        bool in_table = true;
        for (std::size_t j = 0; j < 4; ++j)
            in_table = in_table && grid::small_whole_index(values[i + j], index[j]);
        std::uint32_t lane_index[4];
        ASSERT_EQ(grid::four_small_whole_entries_at(level, values.data() + i, lane_index), in_table)
            << grid::isa_name(level) << ", cells " << i << " to " << i + 3;
        if (in_table) {
            for (std::size_t j = 0; j < 4; ++j)
                ASSERT_EQ(lane_index[j], index[j]) << grid::isa_name(level) << ", cell " << i + j;
        }
    }
}

// The lane writes whole groups until its text reaches the mark: the group before the last it
// wrote ends before the mark, the last reaches it (unless the cells ran out first).
TEST_P(WholeCells, StopsAtTheFirstGroupThatReachesTheMark)
{
    const grid::IsaLevel level = GetParam();
    std::vector<double> values;
    std::mt19937_64 random(45);
    for (int i = 0; i < 203; ++i)
        values.push_back(i % 9 == 4 ? -1.2345678901234567e-300 : static_cast<double>(random() % 20001) - 10000);
    std::vector<std::size_t> group_ends{0};  // where the text of each group of four ends
    for (std::size_t taken = 4; taken <= values.size(); taken += 4)
        group_ends.push_back(general_text(values, taken).size());
    const std::string all = general_text(values, values.size() - values.size() % 4);
    for (std::size_t mark = 0; mark <= all.size() + 1; ++mark) {
        std::vector<char> out(all.size() + grid::max_number_chars * 4 + 8);
        const double* cells = values.data();
        char* const end = grid::write_whole_cells_at(level, out.data(), cells, values.data() + values.size(),
                                                     out.data() + mark);
        const auto groups = static_cast<std::size_t>(cells - values.data()) / 4;
        ASSERT_EQ(static_cast<std::size_t>(cells - values.data()), groups * 4);
        const auto written = static_cast<std::size_t>(end - out.data());
        ASSERT_EQ(written, group_ends[groups]) << grid::isa_name(level) << ", mark at " << mark;
        ASSERT_EQ(std::string(out.data(), written), all.substr(0, written));
        // Stopped at the first group that reaches the mark, or with fewer than four left.
        ASSERT_TRUE(groups == 0 || group_ends[groups - 1] < mark) << grid::isa_name(level) << ", mark at " << mark;
        ASSERT_TRUE(written >= mark || groups == group_ends.size() - 1) << grid::isa_name(level) << ", mark at " << mark;
    }
}

// Random rows, cell for cell and byte for byte as the portable lane writes them: every length
// up to five steps of sixteen (so that a row ends at every offset of a step and of a group),
// classes of every digit count and sign, nodata values, and now and then a value the lanes
// must not take (-0, a fraction, one just past the table) at any place, with the mark at any
// byte or out of the way. Nothing is stored past the mark's bound of write_whole_cells.
TEST_P(WholeCells, RandomRowsAsThePortableLane)
{
    const grid::IsaLevel level = GetParam();
    const double usual[] = {0, 1, -1, 9, -9, 10, -10, 99, -99, 100, -100, 999, -999, 1000, -1000, 9999, -9999};
    const double unusual[] = {-0.0, 0.5, -0.5, 10000, -10000, 9999.5, -9999.5, -3.4028234663852886e38, nan, inf};
    std::mt19937_64 random(46);
    const std::size_t bound = 4 * (grid::max_number_chars + 1);
    for (int row = 0; row < 6000; ++row) {
        const std::size_t count = static_cast<std::size_t>(row % 81);
        std::vector<double> values(count);
        for (double& value : values) {
            const std::uint64_t r = random();
            if (r % 64 == 0)
                value = unusual[(r >> 8) % std::size(unusual)];
            else if (r % 4 == 0)
                value = usual[(r >> 8) % std::size(usual)];
            else
                value = static_cast<double>(static_cast<int>((r >> 8) % 19999) - 9999);
        }
        const std::size_t room = count * 6 + 2 * bound;
        const std::size_t mark = random() % 3 == 0 ? room - bound : static_cast<std::size_t>(random() % (count * 6 + 1));
        std::vector<char> expected(room, '#');
        std::vector<char> text(room, '#');
        const double* expected_cells = values.data();
        const double* cells = values.data();
        char* const expected_end = grid::write_whole_cells_at(grid::IsaLevel::portable, expected.data(), expected_cells,
                                                              values.data() + count, expected.data() + mark);
        char* const end = grid::write_whole_cells_at(level, text.data(), cells, values.data() + count, text.data() + mark);
        const auto written = static_cast<std::size_t>(end - text.data());
        ASSERT_EQ(cells - values.data(), expected_cells - values.data()) << grid::isa_name(level) << ", row " << row;
        ASSERT_EQ(written, static_cast<std::size_t>(expected_end - expected.data()))
            << grid::isa_name(level) << ", row " << row;
        ASSERT_EQ(std::string(text.data(), written), std::string(expected.data(), written))
            << grid::isa_name(level) << ", row " << row;
        ASSERT_TRUE(std::all_of(text.begin() + static_cast<std::ptrdiff_t>(std::max(written, mark + bound)), text.end(),
                                [](char c) { return c == '#'; }))
            << grid::isa_name(level) << ", row " << row << ": stored past the mark's bound";
    }
}

// Every edge value at every place of rows of 8 to 20 usual cells (so at each place of a step of
// eight and of the four after it), with the mark at every byte: the text is the general
// formatter's, the lane takes groups of four until the first that reaches the mark, and
// nothing is stored past the mark's bound.
TEST_P(WholeCells, EveryEdgeAtEveryPlaceOfAStepWithTheMarkAtEveryByte)
{
    const grid::IsaLevel level = GetParam();
    const double usual[] = {7, -9999, 9999, 0, 42, -1, 1000, -123, 9, 10, -9998, 100};
    const std::size_t bound = 4 * (grid::max_number_chars + 1);
    for (std::size_t count = 8; count <= 20; ++count) {
        for (std::size_t place = 0; place <= count; ++place) {
            for (const double edge : edges) {
                std::vector<double> values(count);
                for (std::size_t i = 0; i < count; ++i)
                    values[i] = usual[(i * 5 + count) % std::size(usual)];
                if (place < count)
                    values[place] = edge;
                const std::string all = general_text(values, count);
                std::vector<std::size_t> group_ends{0};
                for (std::size_t taken = 4; taken <= count; taken += 4)
                    group_ends.push_back(general_text(values, taken).size());
                for (std::size_t mark = 0; mark <= all.size() + 1; ++mark) {
                    std::vector<char> out(all.size() + 2 * bound, '#');
                    const double* cells = values.data();
                    char* const end =
                        grid::write_whole_cells_at(level, out.data(), cells, values.data() + count, out.data() + mark);
                    std::size_t groups = 0;
                    while (groups + 1 < group_ends.size() && group_ends[groups] < mark)
                        ++groups;
                    const auto written = static_cast<std::size_t>(end - out.data());
                    const std::string where = std::string(grid::isa_name(level)) + ", " + std::to_string(count) +
                                              " cells, edge " + std::to_string(edge) + " at " + std::to_string(place) +
                                              ", mark " + std::to_string(mark);
                    ASSERT_EQ(static_cast<std::size_t>(cells - values.data()), groups * 4) << where;
                    ASSERT_EQ(std::string(out.data(), written), all.substr(0, group_ends[groups])) << where;
                    ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(std::max(written, mark + bound)),
                                            out.end(), [](char c) { return c == '#'; }))
                        << where << ": stored past the mark's bound";
                }
            }
        }
    }
}

INSTANTIATE_LANES(WholeCells);

}  // namespace
