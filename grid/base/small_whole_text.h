#pragma once
// The text of the whole numbers -9999 to 9999, which nearly every class value and nodata is: a
// table that the number formatter (grid/text/number_text.h) and the text writer's whole-cell
// lanes (grid/lanes/whole_cells_lanes.h) write from.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace grid {

// The table holds -small_whole_limit to small_whole_limit.
constexpr int small_whole_limit = 9999;

// The text of each number with a tab behind it ("-9999\t", "17\t"), in the first bytes of
// eight; the last byte holds how many of them the text and its tab take. A cell is then one
// load, one eight-byte store and an advance.
struct SmallWholeText {
    char bytes[8];
};
constexpr std::size_t small_whole_length_byte = 7;

struct SmallWholeNumbers {
    SmallWholeText text[2 * small_whole_limit + 1];  // -9999 first
};

constexpr SmallWholeNumbers make_small_whole_numbers()
{
    SmallWholeNumbers table{};
    for (int n = -small_whole_limit; n <= small_whole_limit; ++n) {
        char* const bytes = table.text[n + small_whole_limit].bytes;
        const int magnitude = n < 0 ? -n : n;
        const int digits = 1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000);
        const int sign = n < 0 ? 1 : 0;
        bytes[0] = '-';
        for (int i = sign + digits - 1, rest = magnitude; i >= sign; --i, rest /= 10)
            bytes[i] = static_cast<char>('0' + rest % 10);
        bytes[sign + digits] = '\t';
        bytes[small_whole_length_byte] = static_cast<char>(sign + digits + 1);
    }
    return table;
}

inline constexpr SmallWholeNumbers small_whole_numbers = make_small_whole_numbers();

// Writes the text and tab of entry `index` of the table (the number index - 9999) as eight
// bytes; returns the end of the text and tab.
inline char* write_small_whole_entry(char* out, std::uint32_t index)
{
    const SmallWholeText& text = small_whole_numbers.text[index];
    if constexpr (std::endian::native == std::endian::little) {
        // One load: the length is the top byte of the eight stored.
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.bytes, sizeof bytes);
        std::memcpy(out, &bytes, sizeof bytes);
        return out + (bytes >> (8 * small_whole_length_byte));
    } else {
        std::memcpy(out, text.bytes, sizeof text.bytes);
        return out + text.bytes[small_whole_length_byte];
    }
}

// The same for `whole`, -9999 to 9999.
inline char* write_small_whole(char* out, std::int32_t whole)
{
    return write_small_whole_entry(out, static_cast<std::uint32_t>(whole + small_whole_limit));
}

// The entry of `value` in the table into `index`, when it is a whole number from -9999 to 9999
// other than -0; false otherwise.
inline bool small_whole_index(double value, std::uint32_t& index)
{
    // False for infinities and NaN.
    if (!(std::fabs(value) <= small_whole_limit))
        return false;
    const auto whole = static_cast<std::int32_t>(value);
    // Compared bit for bit, so that -0 (whose whole number is 0) is not in the table.
    if (std::bit_cast<std::uint64_t>(static_cast<double>(whole)) != std::bit_cast<std::uint64_t>(value))
        return false;
    index = static_cast<std::uint32_t>(whole + small_whole_limit);
    return true;
}

}  // namespace grid
