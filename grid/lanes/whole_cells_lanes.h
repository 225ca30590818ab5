#pragma once
// The lanes that write the cells of a text row four at a time from the table of
// grid/base/small_whole_text.h (grid/text/whole_cells.h chooses among them): four cells checked
// together by vector operations, each then written with one eight-byte store.

#include <cstdint>

#include "grid/lanes/target.h"

namespace grid {

#ifdef GRIDBIN_X86_LANES
// Write cells[0], cells[1], ... each followed by a tab, four at a time, while four are left
// before `end`, all four are in the table (whole numbers from -9999 to 9999 other than -0) and
// the text has not reached `stop`. Advance `cells` past those written and return the end of the
// text, which may run up to 32 bytes past `stop`.
char* write_small_wholes_sse2(char* out, const double*& cells, const double* end, const char* stop);
char* write_small_wholes_avx2(char* out, const double*& cells, const double* end, const char* stop);

// The entries of values[0..3] in the table into index[0..3] when all four are in it; false,
// with index undefined, otherwise.
bool four_small_whole_entries_sse2(const double* values, std::uint32_t (&index)[4]);
bool four_small_whole_entries_avx2(const double* values, std::uint32_t (&index)[4]);
#endif

}  // namespace grid
