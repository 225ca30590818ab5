#pragma once
// The text encoding: six header lines of a keyword, a tab and a value (the keywords of the
// Esri ASCII raster layout), then one line per grid row of tab-separated values.
//
// Reading is loose: the header is six pairs of a word (skipped unread) and a number, taken
// by position; cells are numbers separated by any whitespace, and rows may span lines.
// The one exception: a third or fourth word that is xllcenter or yllcenter (in any case)
// marks its value as the centre of the lower-left cell, held as the corner, half a cell lower.
// Writing is exact:
//   ncols\t<integer>\nnrows\t<integer>\nxllcorner\t<n>\nyllcorner\t<n>\ncellsize\t<n>\n
//   nodata_value\t<n>\n, then each row as <n>\t<n>...<n>\n
// where <n> is a number as format_number writes it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "grid/grid_header.h"
#include "grid/row_batch.h"

namespace grid {

// A text grid being read, in large blocks. The data in [next, usable) always ends at
// whitespace (or at the end of the file), so a number never straddles two blocks; the block
// grows for a longer word, and only a word beyond 64 MiB is cut (and is no number).
struct TextInput {
    std::FILE* file = nullptr;
    std::vector<char> block;
    std::size_t next = 0;    // first unread character
    std::size_t usable = 0;  // end of the complete words in the block
    std::size_t filled = 0;  // end of the data in the block
    bool at_end = false;     // the file has delivered its last byte
    bool word_cut = false;   // [next, usable) ends inside a word too long to be read whole
};

// Prepares reading `file` from its current position; takes no ownership.
TextInput text_input_open(std::FILE* file);

// Reads the six header values into slots 1-6. A centre coordinate (see above) is stored as
// value - cellsize / 2, computed in 64 bits once all six are read. False when a value cannot
// be read (not a number, or the end of the file), leaving the header partly filled.
bool read_text_header(TextInput& input, GridHeader& header);

// Reads `count` cells into `row`. Returns how many were read: `count` unless a cell is not
// a number or the file ends first.
std::int32_t read_text_row(TextInput& input, double* row, std::int32_t count);

// Writes the six header lines in one write; ncols and nrows as truncated integers. False on
// a short write.
bool write_text_header(std::FILE* file, const GridHeader& header);

// Adds a row of `count` cells separated by tabs to `batch`. The last is followed by "\n"
// when `end_line`, else by "\t" (a header whose ncols is not a whole number). False when a
// write of the batch falls short (see row_batch.h for how far it got).
bool write_text_row(RowBatch& batch, const double* row, std::int32_t count, bool end_line);

}  // namespace grid
