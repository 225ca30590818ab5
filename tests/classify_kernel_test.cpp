// The classify kernel at every level of the vector lanes this machine runs (tests/lane_levels.h)
// against the scalar form, which is the rule as written: the same
// classes, the same six statistics and the same count of classes at the output's nodata value,
// compared bit for bit, over random cells and the values where a faster form would slip (signed
// zeros, subnormals, infinities, NaNs, nodata, huge quotients, cells on class boundaries, an
// output nodata other than the input's), in groups of every length, one group after another.
// The scalar kernel itself is checked against the rule on a few cells worked out by hand.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "grid/pipeline/classify_kernel.h"
#include "lane_levels.h"
#include "stats/running_stats.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr double biggest = std::numeric_limits<double>::max();

std::uint64_t bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

std::string shown(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%016llx)", v, static_cast<unsigned long long>(bits(v)));
    return text;
}

// Every field, bit for bit, then the six results derived from them.
void expect_same_stats(const RunningStats& scalar, const RunningStats& vector, const std::string& where)
{
    const double scalar_fields[] = {scalar.count, scalar.min, scalar.max, scalar.sum, scalar.sum_of_squares};
    const double vector_fields[] = {vector.count, vector.min, vector.max, vector.sum, vector.sum_of_squares};
    const char* const names[] = {"count", "min", "max", "sum", "sum_of_squares"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bits(scalar_fields[i]), bits(vector_fields[i]))
            << where << ": " << names[i] << " scalar " << shown(scalar_fields[i]) << " vector "
            << shown(vector_fields[i]);
    EXPECT_EQ(scalar.nodata_classes, vector.nodata_classes) << where << ": classes at the output's nodata";
    const StatsSummary a = stats_finish(scalar);
    const StatsSummary b = stats_finish(vector);
    const double summary_a[] = {a.cell_count, a.min_value, a.max_value, a.value_sum, a.mean_value, a.std_dev};
    const double summary_b[] = {b.cell_count, b.min_value, b.max_value, b.value_sum, b.mean_value, b.std_dev};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bits(summary_a[i]), bits(summary_b[i])) << where << ": summary slot " << i;
}

struct Rule {
    double nodata, lower_limit, class_width;
    bool all_but_nan_counted;  // statistics that count every value but NaN and -inf, nodata too
    std::vector<double> counted_before = {};  // added with stats_add before the first group
    std::optional<double> output_nodata = {};  // what nodata cells become; the input's nodata if none

    double written_nodata() const { return output_nodata.value_or(nodata); }
};

// Runs the scalar form and the kernel at `level` over `cells` in groups of the lengths `groups`
// cycles through, the statistics carried from group to group, and compares everything after
// each group; so too the statistics-free form at `level` and its scalar form, whose classes
// and count of classes at the output's nodata must be the full scalar form's.
void compare(grid::IsaLevel level, const Rule& r, const std::vector<double>& cells, const std::vector<std::int32_t>& groups,
             const std::string& what)
{
    // As the row pipeline sets it: the NaN cells of a NaN nodata take another output nodata.
    const grid::ClassRule rule{r.nodata, r.lower_limit, r.class_width, r.written_nodata(),
                               std::isnan(r.nodata) && bits(r.nodata) != bits(r.written_nodata())};
    RunningStats scalar_stats;
    stats_reset(scalar_stats, r.written_nodata());
    if (r.all_but_nan_counted) {
        scalar_stats.counted_above = -inf;
        scalar_stats.nodata = nan;
    }
    for (const double v : r.counted_before)
        stats_add(scalar_stats, v);
    RunningStats vector_stats = scalar_stats;
    std::vector<double> scalar_classes(cells.size());
    std::vector<double> vector_classes = cells;  // the vector kernel classifies in place
    std::vector<double> bare_classes = cells;    // the statistics-free form too
    std::vector<double> bare_scalar_classes(cells.size());
    std::int64_t bare_nodata_classes = 0;
    std::int64_t bare_scalar_nodata_classes = 0;
    std::size_t done = 0;
    for (std::size_t g = 0; done < cells.size(); ++g) {
        const auto count = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(groups[g % groups.size()]), cells.size() - done));
        grid::classify_cells_scalar(rule, cells.data() + done, scalar_classes.data() + done, count, scalar_stats);
        grid::classify_cells_at(level, rule, vector_classes.data() + done, vector_classes.data() + done, count,
                                vector_stats);
        grid::classify_cells_no_stats_at(level, rule, bare_classes.data() + done, bare_classes.data() + done, count,
                                         bare_nodata_classes);
        grid::classify_cells_no_stats_scalar(rule, cells.data() + done, bare_scalar_classes.data() + done, count,
                                             bare_scalar_nodata_classes);
        const std::string where = what + " at " + grid::isa_name(level) + " (nodata " + shown(r.nodata) + " to " + shown(r.written_nodata()) +
                                  ", lower " + shown(r.lower_limit) +
                                  ", width " + shown(r.class_width) + ", cells " + std::to_string(done) +
                                  "+" + std::to_string(count) + ")";
        for (std::size_t i = done; i < done + static_cast<std::size_t>(count); ++i)
            ASSERT_EQ(bits(scalar_classes[i]), bits(vector_classes[i]))
                << where << ": cell " << i << " " << shown(cells[i]) << " scalar " << shown(scalar_classes[i])
                << " vector " << shown(vector_classes[i]);
        for (std::size_t i = done; i < done + static_cast<std::size_t>(count); ++i) {
            ASSERT_EQ(bits(scalar_classes[i]), bits(bare_classes[i]))
                << where << ", without statistics: cell " << i << " " << shown(cells[i]) << " scalar "
                << shown(scalar_classes[i]) << " vector " << shown(bare_classes[i]);
            ASSERT_EQ(bits(scalar_classes[i]), bits(bare_scalar_classes[i]))
                << where << ", without statistics, scalar: cell " << i << " " << shown(cells[i]);
        }
        EXPECT_EQ(scalar_stats.nodata_classes, bare_nodata_classes) << where << ", without statistics";
        EXPECT_EQ(scalar_stats.nodata_classes, bare_scalar_nodata_classes) << where << ", without statistics, scalar";
        expect_same_stats(scalar_stats, vector_stats, where);
        if (::testing::Test::HasFailure())
            return;
        done += static_cast<std::size_t>(count);
    }
}

std::vector<double> edge_values(const Rule& r)
{
    std::vector<double> values = {0.0, -0.0, tiny, -tiny, 0x1p-1022, -0x1p-1022, 0x1.fffffffffffffp-1023,
                                  inf, -inf, nan, -nan, std::bit_cast<double>(0x7ff0000000000001ull),
                                  std::bit_cast<double>(0xfff8000000000123ull), biggest, -biggest, 1e300,
                                  -1e300, 0x1p53, 0x1p53 + 2, -0x1p53, 0x1p26, 0x1p26 + 1, 0x1p27, 1, -1,
                                  0.5, -0.5, 9.99, 10, 10.000000000000002, -9999, -9998, -10000,
                                  r.nodata, r.nodata, r.lower_limit, -r.lower_limit, r.written_nodata(),
                                  // cells whose class is the output's nodata value, and beside it
                                  r.lower_limit + r.written_nodata() * r.class_width,
                                  r.lower_limit + (r.written_nodata() + 0.5) * r.class_width};
    // Cells on and beside the class boundaries lower + k * width.
    for (int k = -3; k <= 3; ++k) {
        const double edge = r.lower_limit + k * r.class_width;
        values.push_back(edge);
        values.push_back(std::nextafter(edge, inf));
        values.push_back(std::nextafter(edge, -inf));
    }
    return values;
}

const Rule rules[] = {
    // nodata, lower limit, class width, threshold at -inf
    {-9999, 0, 10, false},
    {-9999, 3.3, 0.7, false},
    {-9999, -100, -0.3, false},
    {-9999, 0, -10, false},
    {-9999, -0.0, 10, false},
    {0, 0, 1, false},
    {-0.0, 0, 1, false},
    {nan, 0, 10, true},
    {nan, 0, 10, false},
    {-inf, 0, 10, false},
    {inf, 0, 10, false},
    {1e300, 0, 1e-300, false},
    {-9999, 0, tiny, false},
    {-9999, 0, 0, false},
    {-9999, 0, -0.0, false},
    {-9999, 0, inf, false},
    {-9999, inf, 10, false},
    {-9999, nan, 10, false},
    {-9999, 0, nan, false},
    {-9999, -1e308, 1e-10, false},
    {0.5, 0, 1, false},
    {-9999, 0, 1, true},
    {0.1, 0, 1, true},
    {-9999.3, 0, 1, true},
    // nodata, lower limit, class width, counted, counted before, output nodata
    {-9999, 0, 1, false, {}, 0},
    {-9999, 0, 10, false, {}, -1},
    {0, 0, 1, false, {}, -9999},
    {-9999, 0, 1, false, {}, -32768},
    {-32768, 0, 0.01, false, {}, 0},
    {-9999, 0, 1, false, {}, nan},
    {nan, 0, 10, false, {}, 0},
    {nan, 0, 10, false, {}, -9999},
    {nan, 0, 10, true, {}, -9999},
    {nan, 0, 1, false, {}, -nan},
    {nan, 0, 0, false, {}, 0},
    {0, 0, 1, false, {}, 0.5},
    {0, 0, 1, true, {}, 0.5},
    {-9999, 0, 1, true, {}, 3},
    {-9999, 0, 1, false, {}, -0.0},
    {-9999, 0, 1, false, {}, inf},
    {-9999, 0, 1, false, {}, -inf},
    {-9999, 0, 1, false, {}, -9998},
};

// Lengths around the four- and eight-cell widths and the sixteen cells of two vectors, and a
// large group.
const std::vector<std::int32_t> group_lengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 23, 24, 25, 31, 33, 64, 4096};

class ClassifyKernel : public ::testing::TestWithParam<grid::IsaLevel> {};

TEST_P(ClassifyKernel, VectorMatchesScalarOnEdgeValues)
{
    const grid::IsaLevel level = GetParam();
    std::mt19937_64 random(18);
    for (const Rule& r : rules) {
        const std::vector<double> edges = edge_values(r);
        // Each edge value alone, in every lane, and the whole list shuffled, many times.
        std::vector<double> cells;
        for (int round = 0; round < 64; ++round) {
            std::vector<double> shuffled = edges;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            cells.insert(cells.end(), shuffled.begin(), shuffled.end());
        }
        compare(level, r, cells, group_lengths, "edge values");
        for (const std::int32_t length : {1, 3, 4, 5, 8, 11}) {
            for (const double v : edges) {
                compare(level, r, std::vector<double>(static_cast<std::size_t>(length), v), {length}, "one value");
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// Statistics that other values fed before the kernel's first group: a sum that is not whole,
// or at 2^53, cannot take the lanes' sums in any order.
TEST_P(ClassifyKernel, VectorMatchesScalarAfterValuesCountedBefore)
{
    const grid::IsaLevel level = GetParam();
    std::mt19937_64 random(180);
    std::vector<double> cells(5000);
    for (double& v : cells)
        v = static_cast<double>(random() % 400000) / 100.0 - 1000;
    const std::vector<std::vector<double>> before = {
        {0.1}, {-0.25, 3}, {0x1p53}, {-0x1p53}, {0x1p26 + 0.5}, {1e17, -1e17}, {0x1p52 - 0.5}, {0.0}, {-0.0}, {2.5, 2.5}};
    for (const auto& values : before) {
        compare(level, Rule{-9999, 0, 10, false, values}, cells, {5, 64, 4096}, "counted before");
        compare(level, Rule{-9999, 0, 0.01, false, values}, cells, {4096}, "counted before");
    }
    // One by one, 2^52 - 0.5 + 1 rounds to the even 2^52 and then gains 1; at once, the sum
    // 2^52 + 1.5 rounds to 2^52 + 2.
    compare(level, Rule{-9999, 0, 1, false, {0x1p52 - 0.5}}, {1, 1, 0, 0}, {4}, "half below 2^52");
    // Squares beyond 2^53 from the least class alone (the greatest is small; nodata 0 counts
    // the negative classes): odd squares whose sums one by one round where the lanes' do not.
    std::vector<double> negative(7, -(0x1p26 + 1));
    negative.push_back(1);
    compare(level, Rule{0, 0, 1, false}, negative, {8}, "large negative classes");
}

TEST_P(ClassifyKernel, VectorMatchesScalarOnRandomCells)
{
    const grid::IsaLevel level = GetParam();
    std::mt19937_64 random(1818);
    std::uniform_int_distribution<int> two_decimals(-200000, 200000);
    for (const Rule& r : rules) {
        // Grid-like cells: two decimals with some nodata; then any 64 bits at all; then
        // whole-number cells whose sums cross 2^53.
        std::vector<double> grid_like(20000), any_bits(20000), large(20000);
        for (double& v : grid_like)
            v = random() % 20 == 0 ? r.nodata : two_decimals(random) / 100.0;
        for (double& v : any_bits)
            v = std::bit_cast<double>(random());
        for (double& v : large)
            v = random() % 7 == 0 ? r.nodata : std::ldexp(static_cast<double>(random() % 2000) - 1000, 40 + static_cast<int>(random() % 14));
        std::vector<std::int32_t> groups;
        for (int i = 0; i < 50; ++i)
            groups.push_back(static_cast<std::int32_t>(random() % 600));
        groups.push_back(4096);
        compare(level, r, grid_like, groups, "grid-like cells");
        compare(level, r, any_bits, groups, "any bits");
        compare(level, r, large, groups, "large whole cells");
    }
}

// Groups of every length from 0 to 40 (the vectors of four and eight, the pairs of them and the
// last cells), one after another, on edge values, signed zeros, NaN and nodata cells, classes
// equal to the output's nodata, negative and huge classes whose sums or squares pass 2^53,
// under output nodata values that the statistics' threshold leaves out alone (-9999, NaN) and
// ones it does not (0, 3, inf).
TEST_P(ClassifyKernel, VectorMatchesScalarInGroupsOfEveryLength)
{
    const grid::IsaLevel level = GetParam();
    std::vector<std::int32_t> every_length;
    for (std::int32_t length = 0; length <= 40; ++length)
        every_length.push_back(length);
    std::mt19937_64 random(2740);
    const Rule chosen[] = {{-9999, 0, 1, false},           {-9999, 0, 10, false, {}, 0},
                           {nan, 0, 10, false, {}, -9999}, {-9999, 0, 1, false, {}, nan},
                           {-9999, 0, 1, true, {}, 3},     {0, -5, 1, false, {}, inf},
                           {-9999, 0, 1, false, {}, -0.0}, {nan, 0, 1, true, {}, 0}};
    for (const Rule& r : chosen) {
        const std::vector<double> edges = edge_values(r);
        std::vector<double> cells;
        for (int i = 0; i < 6000; ++i) {
            switch (random() % 10) {
            case 0: cells.push_back(edges[random() % edges.size()]); break;
            case 1: cells.push_back(r.nodata); break;
            case 2: cells.push_back(random() % 2 ? 0.0 : -0.0); break;
            case 3: cells.push_back(r.lower_limit + r.written_nodata() * r.class_width); break;
            case 4: cells.push_back(nan); break;
            default: cells.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 400001) - 200000) / 100.0);
            }
        }
        compare(level, r, cells, every_length, "every group length");
        // Classes of 2^26 - 1, whose odd squares sum exactly twice and then pass 2^53, with
        // their negatives, and classes past 2^26 whose squares are not whole numbers of 53 bits.
        std::vector<double> big;
        for (int i = 0; i < 400; ++i) {
            const double magnitude = random() % 3 == 0 ? 0x1p26 + static_cast<double>(random() % 5) : 0x1p26 - 1;
            big.push_back(random() % 4 == 0 ? r.nodata : (random() % 2 ? magnitude : -magnitude));
        }
        compare(level, r, big, every_length, "squares near 2^53");
        std::vector<double> one_kind(400, 0x1p26 - 1);
        compare(level, r, one_kind, every_length, "odd squares near 2^53");
        compare(level, r, one_kind, {1}, "odd squares near 2^53, one at a time");
        if (::testing::Test::HasFailure())
            return;
    }
}

// The zero the running minimum and maximum keep is the first counted, +0 or -0, also when an
// earlier group set it; the vector form finds its value in lanes and must still keep that one.
TEST_P(ClassifyKernel, VectorKeepsTheFirstSignedZeroOfMinimumAndMaximum)
{
    const grid::IsaLevel level = GetParam();
    const Rule r{-9999, 0, 1, false};
    // Classes of 0 and -0 cells with lower limit 0: floor(0 / 1) = 0, floor(-0 / 1) = -0.
    const std::vector<std::vector<double>> rows = {
        {5, 3, -0.0, 0.0, 7, 0.0, -0.0, 2},
        {0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0},
        {-0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {-5, -3, 0.0, -0.0, -7, -0.0, 0.0, -2},
        {-9999, -9999, -9999, -9999, -0.0, -9999, -9999, 0.0},
        // the first zero in the second vector of sixteen cells, the other one in the last cells
        {4, 4, 4, 4, 4, 4, 4, 4, 4, -0.0, 4, 4, 4, 4, 4, 4, 0.0, 4},
        {-4, -4, -4, -4, -4, -4, -4, -4, -4, 0.0, -4, -4, -4, -4, -4, -4, -0.0, -4},
    };
    for (const auto& row : rows) {
        compare(level, r, row, {8}, "signed zeros");
        compare(level, r, row, {4}, "signed zeros in two groups");
        compare(level, r, row, {3}, "signed zeros in groups of three");
        compare(level, r, row, {static_cast<std::int32_t>(row.size())}, "signed zeros in one group");
    }
}

// A group of any length, from 0 to past two vectors of eight, writes its own classes and not
// one cell more: the last cells of a group are stored under a mask.
TEST_P(ClassifyKernel, VectorWritesNoClassPastTheGroup)
{
    const grid::ClassRule rule{-9999, 0, 10, -9999};
    const double untouched = std::bit_cast<double>(0x7ff4000000000badull);
    for (std::int32_t length = 0; length <= 40; ++length) {
        std::vector<double> cells(static_cast<std::size_t>(length) + 16);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<double>(i) * 10 + 5;
        std::vector<double> classes(cells.size(), untouched);
        RunningStats stats;
        stats_reset(stats, rule.output_nodata);
        grid::classify_cells_at(GetParam(), rule, cells.data(), classes.data(), length, stats);
        for (std::size_t i = 0; i < classes.size(); ++i) {
            const double expected = i < static_cast<std::size_t>(length) ? static_cast<double>(i) : untouched;
            ASSERT_EQ(bits(classes[i]), bits(expected)) << "length " << length << ", cell " << i;
        }
        // Classes 0 to length - 1: the cells after the group are not counted either.
        EXPECT_EQ(stats.count, length) << "length " << length;
        EXPECT_EQ(stats.sum, static_cast<double>(length) * (length - 1) / 2) << "length " << length;
        // The statistics-free form neither; the class -9999 of the first cell past the group
        // would be counted as at the output's nodata.
        std::vector<double> bare(cells.size(), untouched);
        std::vector<double> past = cells;
        past[static_cast<std::size_t>(length)] = -99985;
        std::int64_t nodata_classes = 0;
        grid::classify_cells_no_stats_at(GetParam(), rule, past.data(), bare.data(), length, nodata_classes);
        for (std::size_t i = 0; i < bare.size(); ++i)
            ASSERT_EQ(bits(bare[i]), bits(classes[i])) << "without statistics, length " << length << ", cell " << i;
        EXPECT_EQ(nodata_classes, 0) << "without statistics, length " << length;
    }
}

// The statistics-free form on grid-like rows with nodata, NaN, signed zeros and cells whose
// class is the output's nodata value, one group after another: the full form's classes and
// count of classes at the output's nodata.
TEST_P(ClassifyKernel, StatisticsFreeFormKeepsTheClassesAndTheNodataCount)
{
    std::mt19937_64 random(27);
    for (const grid::ClassRule rule : {grid::ClassRule{-9999, 0, 10, -9999}, grid::ClassRule{-9999, 0.5, 0.25, 3},
                                       grid::ClassRule{nan, 0, 10, -9999, true}, grid::ClassRule{0, -5, 1, -0.0}}) {
        std::vector<double> cells(30011);
        for (double& v : cells) {
            switch (random() % 8) {
            case 0: v = rule.nodata; break;
            case 1: v = nan; break;
            case 2: v = random() % 2 ? 0.0 : -0.0; break;
            case 3: v = rule.lower_limit + rule.output_nodata * rule.class_width; break;
            default: v = static_cast<double>(static_cast<std::int64_t>(random() % 400001) - 200000) / 100.0;
            }
        }
        std::vector<double> full = cells;
        std::vector<double> bare = cells;
        RunningStats stats;
        stats_reset(stats, rule.output_nodata);
        std::int64_t nodata_classes = 0;
        for (std::size_t done = 0; done < cells.size();) {
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(random() % 5000, cells.size() - done));
            grid::classify_cells_at(GetParam(), rule, full.data() + done, full.data() + done, count, stats);
            grid::classify_cells_no_stats_at(GetParam(), rule, bare.data() + done, bare.data() + done, count,
                                             nodata_classes);
            done += static_cast<std::size_t>(count);
        }
        for (std::size_t i = 0; i < cells.size(); ++i)
            ASSERT_EQ(bits(full[i]), bits(bare[i])) << "cell " << i << " " << shown(cells[i]);
        EXPECT_GT(nodata_classes, 1000);
        EXPECT_EQ(nodata_classes, stats.nodata_classes);
    }
}

}  // namespace

namespace {

// The scalar kernel by hand: input nodata 7 becomes the output's 0; classes of 0 (the cells
// 0 and 0.5; the class of -0 is -0, equal to 0 too) are counted as at the output's nodata and
// left out of the statistics with the nodata cells; -1 and 3 are counted.
TEST_P(ClassifyKernel, NodataCellsTakeTheOutputNodataAndClassesEqualToItAreCounted)
{
    const std::vector<double> cells = {7, 0, 0.5, -0.0, -1, 3, 7, nan};
    const grid::ClassRule rule{7, 0, 1, 0};
    for (const bool vector : {false, true}) {
        std::vector<double> classes(cells.size());
        RunningStats stats;
        stats_reset(stats, rule.output_nodata);
        if (vector)
            grid::classify_cells_at(GetParam(), rule, cells.data(), classes.data(), 8, stats);
        else
            grid::classify_cells_scalar(rule, cells.data(), classes.data(), 8, stats);
        const std::vector<double> expected = {0, 0, 0, -0.0, -1, 3, 0, nan};
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(bits(classes[i]), bits(expected[i])) << "cell " << i << (vector ? " at the level" : " scalar");
        EXPECT_EQ(stats.nodata_classes, 3);
        EXPECT_EQ(stats.count, 2);
        EXPECT_EQ(stats.min, -1);
        EXPECT_EQ(stats.max, 3);
        EXPECT_EQ(stats.sum, 2);
        std::vector<double> bare(cells.size());
        std::int64_t nodata_classes = 0;
        if (vector)
            grid::classify_cells_no_stats_at(GetParam(), rule, cells.data(), bare.data(), 8, nodata_classes);
        else
            grid::classify_cells_no_stats_scalar(rule, cells.data(), bare.data(), 8, nodata_classes);
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(bits(bare[i]), bits(expected[i])) << "cell " << i << (vector ? " at the level" : " scalar")
                                                        << " without statistics";
        EXPECT_EQ(nodata_classes, 3);
    }
}

INSTANTIATE_LANES(ClassifyKernel);

}  // namespace
