#pragma once
// The text writer's whole cells: a row's cells written four at a time. Nearly every class value
// and nodata is a whole number from -9999 to 9999; four such cells are checked together (by a
// vector lane, grid/lanes/whole_cells_lanes.h, where the processor runs one) and each is then
// written from the table of grid/base/small_whole_text.h with one eight-byte store. Any other
// four go through format_number_and_tab one by one, so the text is format_number_and_tab's
// either way.

#include <cstdint>

#include "grid/lanes/isa.h"

namespace grid {

// Writes cells[0], cells[1], ... each followed by a tab, as format_number_and_tab does, four at
// a time, while four are left before `end` and the text has not reached `stop`. Advances
// `cells` past those written and returns the end of the text, which may run up to
// 4 * (max_number_chars + 1) bytes past `stop`. Runs at lane_level().
char* write_whole_cells(char* out, const double*& cells, const double* end, const char* stop);

// The same at `level`, which must be one this processor runs (supported_levels()): its lane or
// the next lower one there is (avx2, sse2, portable).
char* write_whole_cells_at(IsaLevel level, char* out, const double*& cells, const double* end, const char* stop);

// Puts the entries of values[0..3] in the table (write_small_whole_entry) into index[0..3] when
// all four are whole numbers from -9999 to 9999 other than -0, by the check of
// write_whole_cells; false, with index undefined, otherwise.
bool four_small_whole_entries(const double* values, std::uint32_t (&index)[4]);

// The same at `level`, as write_whole_cells_at.
bool four_small_whole_entries_at(IsaLevel level, const double* values, std::uint32_t (&index)[4]);

}  // namespace grid
