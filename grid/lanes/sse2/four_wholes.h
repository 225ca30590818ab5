#pragma once
// The parts of the whole-cell lanes (grid/lanes/whole_cells_lanes.h) that the SSE2 and the AVX2
// code share. Included only where GRIDBIN_X86_LANES is defined (grid/lanes/target.h).

#include <cstdint>

#include "grid/base/small_whole_text.h"
#include "grid/lanes/target.h"

namespace grid::whole_cells_detail {

// The four indexes into the table, two in each 64 bits, the first in the low half.
inline void write_four_entries(char*& out, std::uint64_t first_two, std::uint64_t last_two)
{
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(first_two));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(first_two >> 32));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(last_two));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(last_two >> 32));
}

// All-ones in each 32-bit lane whose index, taken unsigned, is within the table (at most twice
// the limit). SSE2 compares only signed, so the top bit is flipped on both sides.
inline __m128i in_table(__m128i index)
{
    const __m128i top_bit = _mm_set1_epi32(INT32_MIN);
    return _mm_cmpgt_epi32(_mm_set1_epi32(INT32_MIN + 2 * small_whole_limit + 1), _mm_xor_si128(index, top_bit));
}

// The four indexes of two 64-bit halves, the first in the low half of the first.
inline void unpack_indexes(std::uint64_t first_two, std::uint64_t last_two, std::uint32_t (&index)[4])
{
    index[0] = static_cast<std::uint32_t>(first_two);
    index[1] = static_cast<std::uint32_t>(first_two >> 32);
    index[2] = static_cast<std::uint32_t>(last_two);
    index[3] = static_cast<std::uint32_t>(last_two >> 32);
}

}  // namespace grid::whole_cells_detail
