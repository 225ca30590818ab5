/*
 * Tests reading and writing of binary grids: byte swapping, narrowing of doubles to floats, the
 * twelve-slot header, rows of cells, and the rewriting of the header's statistics once rows follow
 * it. The header tests share one sample header and its expected bytes in both widths, so a written
 * file is compared byte for byte as well as read back. Row tests write through a batch over a file
 * and read through an input over one. The files are temporary streams, except for the pipes used
 * to make repositioning fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "grid/binary/binary_grid.h"
#include "grid/base/byte_order.h"
#include "test_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using grid::GridEncoding;
using testing_files::contents;
using testing_files::file_with;

// Copies the object's memory as it stands, so the result is in the host's byte order.
std::string bytes_of(const void* data, std::size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

TEST(ByteOrder, SwapReversesTheBytesOfEachValue)
{
    EXPECT_EQ(grid::swap_bytes_32(0x11223344u), 0x44332211u);
    EXPECT_EQ(grid::swap_bytes_64(0x1122334455667788ull), 0x8877665544332211ull);
    // -9999 as stored in a file, and as a big-endian host holds it before the swap.
    double values[] = {-9999.0};
    grid::swap_value_bytes(values, 1);
    std::uint64_t bits;
    std::memcpy(&bits, values, 8);
    // -9999.0 is 0xC0C3878000000000, and reversing its eight bytes gives this pattern. Copying to
    // an integer compares the exact bits, not a numeric value.
    EXPECT_EQ(bits, 0x00000000'8087C3C0ull);
    grid::swap_value_bytes(values, 1);
    EXPECT_EQ(values[0], -9999.0);
    float singles[] = {-9999.0f, 1.0f};
    grid::swap_value_bytes(singles, 2);
    std::uint32_t single_bits[2];
    std::memcpy(single_bits, singles, 8);
    // -9999.0f is 0xC61C3C00 and 1.0f is 0x3F800000. Each is reversed within its own four bytes
    // and the two keep their places in the array.
    EXPECT_EQ(single_bits[0], 0x003C1CC6u);
    EXPECT_EQ(single_bits[1], 0x0000803Fu);
}

// Floats just above 1 are 2^-23 apart, so 1 + 2^-24 is halfway between two of them and goes to the
// even one, 1. Adding 2^-40 breaks the tie upward. At the top, 0x1.ffffffp127 is halfway between
// the largest float and 2^128, so it becomes infinity.
TEST(NarrowToSingle, RoundsToNearestTiesToEvenAndOverflowsToInfinity)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    // value, narrowed
    const struct { double value; float narrowed; } cases[] = {
        {1.0, 1.0f},
        {0.1, 0.1f},
        {1.0 + 0x1p-24, 1.0f},                // tie: to even
        {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f}, // tie: to even, upward
        {1.0 + 0x1p-24 + 0x1p-40, 1.0f + 0x1p-23f},
        {0x1.fffffefffffffp127, max},         // just under the overflow threshold
        {0x1.ffffffp127, inf},                // the tie at the threshold goes up
        {-1e39, -inf},
        {1e300, inf},
        {-9999, -9999.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::narrow_to_single(c.value), c.narrowed) << c.value;
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    EXPECT_TRUE(std::isnan(grid::narrow_to_single(std::numeric_limits<double>::quiet_NaN())));
}

// The values follow slot order. Only 0.1 has no exact binary form, so it is the slot that comes
// back changed from the single width.
grid::GridHeader sample_header()
{
    return grid::header_from_slots({3, 2, 0.5, -1.25, 10, -9999, 4, 1, 2, 3, 0.1, 6});
}

// The sample header as the files hold it, slot by slot: little-endian IEEE 754 values of 64
// and of 32 bits.
const std::string sample_double_bytes(
    "\x00\x00\x00\x00\x00\x00\x08\x40"  // ncols 3
    "\x00\x00\x00\x00\x00\x00\x00\x40"  // nrows 2
    "\x00\x00\x00\x00\x00\x00\xE0\x3F"  // xllcorner 0.5
    "\x00\x00\x00\x00\x00\x00\xF4\xBF"  // yllcorner -1.25
    "\x00\x00\x00\x00\x00\x00\x24\x40"  // cellsize 10
    "\x00\x00\x00\x00\x80\x87\xC3\xC0"  // nodata -9999
    "\x00\x00\x00\x00\x00\x00\x10\x40"  // 4 cells counted
    "\x00\x00\x00\x00\x00\x00\xF0\x3F"  // minimum 1
    "\x00\x00\x00\x00\x00\x00\x00\x40"  // maximum 2
    "\x00\x00\x00\x00\x00\x00\x08\x40"  // sum 3
    "\x9A\x99\x99\x99\x99\x99\xB9\x3F"  // mean 0.1
    "\x00\x00\x00\x00\x00\x00\x18\x40",  // deviation 6
    96);
// The length is passed because the bytes contain zeros: without it the string would end at the
// first one. Twelve slots of 4 bytes make 48, and of 8 bytes make 96.
const std::string sample_single_bytes(
    "\x00\x00\x40\x40"  // ncols 3
    "\x00\x00\x00\x40"  // nrows 2
    "\x00\x00\x00\x3F"  // xllcorner 0.5
    "\x00\x00\xA0\xBF"  // yllcorner -1.25
    "\x00\x00\x20\x41"  // cellsize 10
    "\x00\x3C\x1C\xC6"  // nodata -9999
    "\x00\x00\x80\x40"  // 4 cells counted
    "\x00\x00\x80\x3F"  // minimum 1
    "\x00\x00\x00\x40"  // maximum 2
    "\x00\x00\x40\x40"  // sum 3
    "\xCD\xCC\xCC\x3D"  // mean 0.1
    "\x00\x00\xC0\x40",  // deviation 6
    48);

const std::string& sample_bytes(GridEncoding encoding)
{
    return encoding == GridEncoding::single ? sample_single_bytes : sample_double_bytes;
}

TEST(BinaryHeader, RoundTripsTwelveValuesInEachWidth)
{
    for (GridEncoding encoding : {GridEncoding::single, GridEncoding::double_}) {
        std::FILE* file = std::tmpfile();
        ASSERT_TRUE(grid::write_binary_header(file, encoding, sample_header()));
        ASSERT_EQ(contents(file), sample_bytes(encoding));
        // Reading has to start at the first slot, wherever the write and the comparison left the
        // position.
        std::rewind(file);
        grid::GridHeader back;
        ASSERT_TRUE(grid::read_binary_header(file, encoding, back));
        const grid::HeaderSlots expected = grid::header_to_slots(sample_header());
        const grid::HeaderSlots got = grid::header_to_slots(back);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // A single file holds each slot rounded to float, so the expected value takes the same
            // trip: 0.1 comes back as about 0.10000000149.
            const double want = encoding == GridEncoding::single ? double(float(expected[i])) : expected[i];
            EXPECT_EQ(got[i], want) << i;
        }
        std::fclose(file);
    }
}

TEST(BinaryHeader, FailsOnFewerThanTwelveValues)
{
    // One byte short of twelve doubles. The single case cuts it to 47 bytes, so both widths offer
    // eleven whole values and a partial twelfth.
    const std::string bytes(95, '\0');
    for (GridEncoding encoding : {GridEncoding::single, GridEncoding::double_}) {
        const std::size_t whole = 12u * static_cast<unsigned>(grid::value_width(encoding));
        std::FILE* file = file_with(bytes.substr(0, whole - 1));
        grid::GridHeader header;
        EXPECT_FALSE(grid::read_binary_header(file, encoding, header));
        std::fclose(file);
    }
}

TEST(BinaryRow, ReportsWholeValuesReadAndWritten)
{
    // These values are exact in float too, so one array serves as the expected result for both
    // widths.
    const double cells[] = {1.5, -2, 3};
    std::string double_bytes = bytes_of(cells, sizeof cells);
    const float narrow[] = {1.5f, -2.0f, 3.0f};
    std::string single_bytes = bytes_of(narrow, sizeof narrow);
    // encoding, file bytes, values expected
    const struct { GridEncoding encoding; std::string bytes; std::int32_t expected; } cases[] = {
        {GridEncoding::double_, double_bytes, 3},
        {GridEncoding::double_, double_bytes.substr(0, 23), 2},
        {GridEncoding::double_, "", 0},
        {GridEncoding::single, single_bytes, 3},
        {GridEncoding::single, single_bytes.substr(0, 9), 2},
    };
    // A value cut short is not counted: 23 bytes hold two doubles and 7 spare bytes, 9 bytes hold
    // two floats and 1 spare. An empty file gives 0.
    for (const auto& c : cases) {
        std::FILE* file = file_with(c.bytes);
        double row[3] = {};
        grid::BinaryInput input = grid::binary_input_open(file);
        EXPECT_EQ(grid::read_binary_row(input, c.encoding, row, 3), c.expected);
        for (std::int32_t i = 0; i < c.expected; ++i)
            EXPECT_EQ(row[i], cells[i]);
        std::fclose(file);
    }
    for (GridEncoding encoding : {GridEncoding::single, GridEncoding::double_}) {
        std::FILE* file = std::tmpfile();
        double row[] = {1.5, -2, 3};
        std::vector<float> scratch(grid::narrow_piece_values);
        grid::RowBatch batch = grid::row_batch_open(file);
        EXPECT_TRUE(grid::write_binary_row(batch, encoding, row, scratch.data(), 3));
        EXPECT_TRUE(grid::batch_write(batch));
        // Compared only after batch_write, so the test does not rely on write_binary_row alone
        // having put the bytes in the file.
        EXPECT_EQ(contents(file), encoding == GridEncoding::single ? single_bytes : double_bytes);
        std::fclose(file);
    }
}

TEST(BinaryRow, ReadsRowsAcrossItsBlocksAndRowsLongerThanABlock)
{
    // Narrow rows that straddle the 1 MiB read blocks, then one row of 3 MiB, then a value
    // the file holds only in part.
    std::vector<double> values;
    for (int i = 0; i < 300000; ++i)
        values.push_back(i * 0.5);
    std::string bytes = bytes_of(values.data(), values.size() * sizeof(double));
    std::FILE* file = file_with(bytes + bytes + "1234");
    grid::BinaryInput input = grid::binary_input_open(file);
    // Each row takes 24 bytes, which does not divide 1,048,576: row 43690, counting from 0, has 16
    // bytes before that boundary and 8 after it. The values are all different, so a slip in
    // position shows up.
    for (std::size_t i = 0; i < values.size(); i += 3) {
        double row[3] = {};
        ASSERT_EQ(grid::read_binary_row(input, GridEncoding::double_, row, 3), 3);
        ASSERT_EQ(row[0], values[i]);
        ASSERT_EQ(row[2], values[i + 2]);
    }
    std::vector<double> wide(values.size() + 1);
    // The same input carries on at the second copy of the values. One value too many is requested,
    // and the 4 bytes left over are only half a double, so the count stops at 300000.
    EXPECT_EQ(grid::read_binary_row(input, GridEncoding::double_, wide.data(), 300001), 300000);
    EXPECT_EQ(wide[299999], values.back());
    std::fclose(file);
}

TEST(PatchStatistics, RewritesSlotsSevenToTwelveInPlace)
{
    for (GridEncoding encoding : {GridEncoding::single, GridEncoding::double_}) {
        std::FILE* file = std::tmpfile();
        grid::GridHeader header = sample_header();
        // Clears slots 7 to 9 so that the header on file differs from the sample until it is
        // patched.
        header.cell_count = header.min_value = header.max_value = 0;
        ASSERT_TRUE(grid::write_binary_header(file, encoding, header));
        double row[] = {7, 8, 9};
        std::vector<float> scratch(grid::narrow_piece_values);
        grid::RowBatch batch = grid::row_batch_open(file);
        grid::write_binary_row(batch, encoding, row, scratch.data(), 3);
        grid::batch_write(batch);
        const std::string before = contents(file);
        // Leaves the position after the row, so the patch has to find slot 7 itself, at byte 24 or
        // 48 by width.
        std::fseek(file, 0, SEEK_END);
        ASSERT_TRUE(grid::patch_statistics(file, encoding, sample_header()));
        const std::string after = contents(file);
        const std::string& header_bytes = sample_bytes(encoding);
        // The first six slots and the row's bytes must survive: only the header may differ from
        // the earlier contents.
        EXPECT_EQ(after, header_bytes + before.substr(header_bytes.size()));
        std::fclose(file);
    }
}

#ifndef _WIN32
// A pipe has no position to seek to, so the patch must report failure. The stream comes from popen
// and is therefore closed with pclose.
TEST(PatchStatistics, FailsOnAnOutputThatCannotBeRepositioned)
{
    std::FILE* pipe = popen("cat > /dev/null", "w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(grid::patch_statistics(pipe, GridEncoding::double_, sample_header()));
    pclose(pipe);
}
#else
TEST(PatchStatistics, FailsOnAnOutputThatCannotBeRepositioned)
{
    int ends[2];
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
    std::FILE* pipe = _fdopen(ends[1], "wb");
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(grid::patch_statistics(pipe, GridEncoding::double_, sample_header()));
    // Closing the stream also closes ends[1], which it took over, so only the read end is left to
    // close.
    std::fclose(pipe);
    _close(ends[0]);
}
#endif

}  // namespace
