#pragma once
// The lane that writes the cells of a text row four at a time. Nearly every class value and
// nodata is a whole number from -9999 to 9999; four such cells are checked together by vector
// operations (SSE2, part of every x86-64, or AVX2 where the processor has it, asked once at
// run time: grid/cpu_features.h) and each is then written from the table of number_text.h
// with one eight-byte store. Any other four go through format_number_and_tab one by one, so
// the text is format_number_and_tab's either way.

#include <cstdint>

namespace grid {

// Writes cells[0], cells[1], ... each followed by a tab, as format_number_and_tab does, four at
// a time, while four are left before `end` and the text has not reached `stop`. Advances
// `cells` past those written and returns the end of the text, which may run up to
// 4 * (max_number_chars + 1) bytes past `stop`.
char* write_whole_cells(char* out, const double*& cells, const double* end, const char* stop);

// Puts the entries of values[0..3] in the table of number_text.h (write_small_whole_entry)
// into index[0..3] when all four are whole numbers from -9999 to 9999 other than -0, by the same
// check as write_whole_cells; false, with index undefined, otherwise.
bool four_small_whole_entries(const double* values, std::uint32_t (&index)[4]);

// The forms write_whole_cells chooses from (the best this build and processor have), for
// tests that hold each to the same text.
enum class WholeCellsForm { portable, sse2, avx2 };

// True when `form` is built in and runs on this processor (portable always is).
bool whole_cells_form_available(WholeCellsForm form);

// write_whole_cells in the given form, which must be available.
char* write_whole_cells_in(WholeCellsForm form, char* out, const double*& cells, const double* end,
                           const char* stop);

}  // namespace grid
