/*
 * Checks how the encoding of a grid is told from its first bytes and, where those do not settle
 * it, from the size of the file. Small builders make byte images of text, single and double
 * headers; tables of such images go to classify_grid_bytes, and each row names the expected
 * encoding or nullopt. The last test uses real streams, where the read position counts as well.
 * Together the rows fix the order of the checks: text, double -9999, single -9999, then the size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "grid/detect.h"
#include "test_files.h"

namespace {

using grid::GridEncoding;
using Bytes = std::vector<unsigned char>;

// Both patterns hold the low byte first, as the grids do. The last four bytes of this one are the
// upper half of the value, which the first test copies alone to build a header that two encodings
// fit.
const unsigned char double_minus_9999[] = {0x00, 0x00, 0x00, 0x00, 0x80, 0x87, 0xC3, 0xC0};
const unsigned char single_minus_9999[] = {0x00, 0x3C, 0x1C, 0xC6};

// The buffer is zero outside the pattern. Nothing is checked: offset + length must not exceed
// size, which is why the cut rows pass a shorter length, 7 for a pattern at 40 in 47 bytes.
Bytes with_at(std::size_t size, std::size_t offset, const unsigned char* pattern, std::size_t length)
{
    Bytes bytes(size, 0);
    std::memcpy(bytes.data() + offset, pattern, length);
    return bytes;
}

// Copies the characters without a terminating zero, so text("nco") is three bytes and the input
// ends right after them.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(ClassifyGridBytes, TestsTextThenDoubleThenSingle)
{
    Bytes single_looking_double = with_at(48, 20, single_minus_9999, 4);
    // slot 11 +0.0 and slot 12 with the bit pattern C0C38780 make bytes 40-47 a 64-bit -9999.
    std::memcpy(single_looking_double.data() + 44, double_minus_9999 + 4, 4);
    // Carries both signs at once, the word ncol and a 64-bit -9999 at byte 40, so its row fails if
    // the text check does not come first.
    Bytes ncol_with_minus_9999 = with_at(48, 40, double_minus_9999, 8);
    std::memcpy(ncol_with_minus_9999.data(), "ncol", 4);
    Bytes double_nodata_nan = with_at(96, 40, double_minus_9999, 8);
    // Byte 47 is the top byte of the value at 40; with it changed, the eight bytes no longer match
    // -9999.
    double_nodata_nan[47] = 0x7F;
    Bytes single_minus_9999_5 = with_at(48, 20, single_minus_9999, 4);
    // One more bit in the second byte adds 512 / 1024 = 0.5 to the magnitude, so a comparison that
    // dropped the fraction would be caught.
    single_minus_9999_5[21] = 0x3E;

    // bytes, expected encoding
    const struct { const char* name; Bytes bytes; std::optional<GridEncoding> expected; } cases[] = {
        {"ncols text", text("ncols 3\nnrows 2\n"), GridEncoding::text},
        {"four bytes ncol", text("ncol"), GridEncoding::text},
        {"ncol wins over -9999", ncol_with_minus_9999, GridEncoding::text},
        {"upper case", text("NCOLS 3\nNROWS 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata -9999\n"), GridEncoding::text},
        {"byte order mark", text("\xEF\xBB\xBFncols 3\n"), std::nullopt},
        {"blank line first", text("\nncols 3\n"), std::nullopt},
        {"empty", Bytes{}, std::nullopt},
        {"three bytes nco", text("nco"), std::nullopt},
        {"double", with_at(96, 40, double_minus_9999, 8), GridEncoding::double_},
        {"double header only 48 bytes", with_at(48, 40, double_minus_9999, 8), GridEncoding::double_},
        {"double cut at 47 bytes", with_at(47, 40, double_minus_9999, 7), std::nullopt},
        {"double nodata not -9999", double_nodata_nan, std::nullopt},
        {"single", with_at(48, 20, single_minus_9999, 4), GridEncoding::single},
        {"single 24 bytes", with_at(24, 20, single_minus_9999, 4), GridEncoding::single},
        {"single cut at 23 bytes", with_at(23, 20, single_minus_9999, 3), std::nullopt},
        {"single nodata -9999.5", single_minus_9999_5, std::nullopt},
        {"single whose bytes 40-47 are a double -9999", single_looking_double, GridEncoding::double_},
        // a header keyword in any case, followed by a blank
        {"Ncols mixed case", text("Ncols 3\n"), GridEncoding::text},
        {"nrows first", text("nrows 2\nncols 3\n"), GridEncoding::text},
        {"XLLCORNER tab", text("XLLCORNER\t0\n"), GridEncoding::text},
        {"xllcenter", text("xllcenter 0\n"), GridEncoding::text},
        {"YLLCORNER", text("YLLCORNER 0\n"), GridEncoding::text},
        {"yllCenter", text("yllCenter 0\n"), GridEncoding::text},
        {"CELLSIZE crlf", text("CELLSIZE\r\n1\n"), GridEncoding::text},
        {"dx", text("dx 1\n"), GridEncoding::text},
        {"DY", text("DY 1\n"), GridEncoding::text},
        {"keyword alone, no blank after it", text("NCOLS"), std::nullopt},
        {"keyword run on", text("NCOLSX 3\n"), std::nullopt},
        {"nodata_value first", text("NODATA_value -9999\nncols 3\n"), std::nullopt},
        {"comment line first", text("# ncols 3\n"), std::nullopt},
        {"blank before the keyword", text(" NCOLS 3\n"), std::nullopt},
        {"dxy", text("dxy 1\n"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::classify_grid_bytes(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

// The first bytes of a binary grid whose header holds `ncols`, `nrows` and nodata -32768.
Bytes binary_header(bool single, double ncols, double nrows)
{
    // Nodata is the sixth slot, at byte 5 * 8 = 40 in a double header and 5 * 4 = 20 in a single
    // one; the twelve slots take 96 or 48 bytes.
    const double slots[12] = {ncols, nrows, 0, 0, 1, -32768, 0, 0, 0, 0, 0, 0};
    Bytes bytes;
    for (double slot : slots) {
        unsigned char raw[8];
        const float narrow = static_cast<float>(slot);
        single ? std::memcpy(raw, &narrow, 4) : std::memcpy(raw, &slot, 8);
        bytes.insert(bytes.end(), raw, raw + (single ? 4 : 8));
    }
    return bytes;
}

// The nodata -32768 fails both -9999 checks, so only the size can decide: header plus ncols *
// nrows cells, 96 + 6 * 8 = 144 bytes for a 3 x 2 double grid and 48 + 6 * 4 = 72 for a single
// one. One byte or cell off, or an ncols that is not a positive whole number within 32 bits, gives
// nullopt.
TEST(ClassifyGridBytes, TellsABinaryGridByItsSizeAfterTheNodataTests)
{
    const Bytes double_grid = binary_header(false, 3, 2);
    const Bytes single_grid = binary_header(true, 3, 2);
    Bytes double_minus_9999_other_size = double_grid;
    std::memcpy(double_minus_9999_other_size.data() + 40, double_minus_9999, 8);
    // bytes, file size, expected encoding
    const struct { const char* name; Bytes bytes; long long file_size; std::optional<GridEncoding> expected; } cases[] = {
        {"double 3 x 2", double_grid, 96 + 6 * 8, GridEncoding::double_},
        {"single 3 x 2", single_grid, 48 + 6 * 4, GridEncoding::single},
        {"double one cell short", double_grid, 96 + 5 * 8, std::nullopt},
        {"double one byte over", double_grid, 96 + 6 * 8 + 1, std::nullopt},
        {"double as many cells as a 2 x 3", binary_header(false, 2, 3), 96 + 6 * 8, GridEncoding::double_},
        {"double header only", double_grid, 96, std::nullopt},
        {"single one cell over", single_grid, 48 + 7 * 4, std::nullopt},
        {"size unknown (a pipe)", double_grid, -1, std::nullopt},
        {"ncols 0", binary_header(false, 0, 2), 96, std::nullopt},
        {"nrows negative", binary_header(false, 3, -2), 96 + 6 * 8, std::nullopt},
        {"ncols not whole", binary_header(false, 1.5, 4), 96 + 6 * 8, std::nullopt},
        {"ncols NaN", binary_header(false, NAN, 2), 96 + 6 * 8, std::nullopt},
        {"ncols beyond 32 bits", binary_header(false, 2147483648.0, 1), 96 + 2147483648LL * 8, std::nullopt},
        {"the most columns", binary_header(false, 2147483647.0, 4), 96 + 2147483647LL * 4 * 8, GridEncoding::double_},
        // the -9999 tests come first and stay as they were
        {"double -9999, any size", double_minus_9999_other_size, 1000, GridEncoding::double_},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::classify_grid_bytes(c.bytes.data(), c.bytes.size(), c.file_size), c.expected) << c.name;
    // Left out, the size counts as unknown, as with -1 above.
    EXPECT_EQ(grid::classify_grid_bytes(double_grid.data(), double_grid.size()), std::nullopt);
}

#ifndef _WIN32
TEST(DetectInputEncoding, RefusesAPipeThatCannotGiveItsFirstBytesAgain)
{
    // A grid from a pipe, here a text one: the bytes the probe reads cannot be read again, so a
    // pipe is refused whatever it holds.
    std::FILE* pipe = popen("printf 'ncols 1\\nnrows 1\\n'", "r");
    ASSERT_NE(pipe, nullptr);
    GridEncoding encoding = GridEncoding::double_;
    EXPECT_EQ(grid::detect_input_encoding(pipe, "unused", encoding), grid::ProbeResult::not_repositionable);
    EXPECT_NE(pipe, nullptr);
    pclose(pipe);

    // The length 4 is given because the pattern starts with a zero byte, at which a plain C string
    // would end. The bytes of 1 after it keep bytes 40-47 from reading as a double -9999.
    std::FILE* file = testing_files::file_with(std::string(20, 0) + std::string("\x00\x3C\x1C\xC6", 4) + std::string(80, 1));
    EXPECT_EQ(grid::detect_input_encoding(file, "unused", encoding), grid::ProbeResult::recognised);
    EXPECT_EQ(encoding, GridEncoding::single);
    // The header is read from the start afterwards, so the probe must leave the position there.
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}
#endif

}  // namespace
