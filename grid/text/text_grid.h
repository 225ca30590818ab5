#pragma once
// The text encoding: six header lines of a keyword, a tab and a value (the keywords of the
// Esri ASCII raster layout), then one line per grid row of tab-separated values.
//
// Reading is loose. The header is the pairs of a word and a number before the first cell
// (the first word that reads wholly as a number, or is null, where a word is due). When every
// word is a keyword, in any letter case:
//   ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter, cellsize or dx and dy,
//   nodata_value (optional: text_default_nodata, -9999, when absent)
// the values are taken by keyword, in any order; each keyword at most once, and cellsize,
// when given, counts over dx and dy. When some word is not a keyword, the header must be
// exactly six pairs. Each keyword is still taken by name wherever it stands; an unknown word
// stands for the slot of its position in the order written below (ncols, nrows, xllcorner,
// yllcorner, cellsize, nodata_value) where no keyword names that slot (x: xllcorner or
// xllcenter, y: yllcorner or yllcenter, the cell size: cellsize, dx or dy), and the header is
// refused where one does; then the keyword rule above applies. A centre of the lower-left cell
// is held as the corner, half a cell (dx / 2, dy / 2) lower. Cells are numbers separated by any whitespace, and rows may span lines; a
// cell "null" (lower case, as some programs write a cell without data) is read, as GDAL reads
// it, as the lowest 64-bit value.
// Writing is exact:
//   ncols\t<integer>\nnrows\t<integer>\nxllcorner\t<n>\nyllcorner\t<n>\ncellsize\t<n>\n
//   nodata_value\t<n>\n, then each row as <n>\t<n>...<n>\n
// where <n> is a number as format_number writes it; cells that are not square write the two
// lines dx\t<n>\ndy\t<n>\n in place of the cellsize line. A row whose first cell begins with a
// letter ("nan", "inf") starts with one blank, so that GDAL does not take it for a header word.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "grid/base/grid_header.h"
#include "grid/base/row_batch.h"

namespace grid {

// The nodata value of a text header that states none (the layout's own default), so that
// every output states one.
constexpr double text_default_nodata = -9999;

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

// The longest word a text grid's reader reads whole; a longer one is cut, and is no number.
constexpr std::size_t text_longest_word = std::size_t{64} << 20;

// True when [first, last) begins with a header keyword in any letter case (ncols, nrows,
// xllcorner, xllcenter, yllcorner, yllcenter, cellsize, dx or dy; nodata_value, which GDAL
// does not take as the start of a grid either, is not one here) followed by a blank.
bool begins_with_header_keyword(const char* first, const char* last);

// Prepares reading `file` from its current position; takes no ownership.
TextInput text_input_open(std::FILE* file);

// The byte of the file `in` reads next (after read_text_header, the first cell's), or -1 when
// the file does not tell its position.
long long text_input_offset(const TextInput& in);

// Makes `in` read [first, last) of its block and nothing after it, as if the file ended there:
// a text read elsewhere (by a thread of the row pipeline) that ends at a blank or at the end of
// the file, or, with `word_cut`, inside a word longer than text_longest_word.
void text_input_in_block(TextInput& in, std::size_t first, std::size_t last, bool word_cut);

// Reads the header (see above) into slots 1-6 and `sides`, and leaves the input at the first
// cell. A centre coordinate is stored as value - dx / 2 (or dy / 2), computed in 64 bits once
// the whole header is read. False, with the header partly filled, when no rule fits: a word
// without a number after it, a keyword given twice, a required one missing, a header with
// unknown words that is not six pairs long or whose unknown word stands where a keyword names
// the slot of its position.
bool read_text_header(TextInput& input, GridHeader& header, CellSides& sides);

// The same for callers that need not know the cell sides (GridHeader::cellsize holds dx).
bool read_text_header(TextInput& input, GridHeader& header);

// Reads `count` cells into `row`. Returns how many were read: `count` unless a cell is not
// a number or the file ends first.
std::int32_t read_text_row(TextInput& input, double* row, std::int32_t count);

// Writes the header lines in one write; ncols and nrows as truncated integers, and dx and dy
// in place of cellsize when `sides` is not square. False on a short write.
bool write_text_header(std::FILE* file, const GridHeader& header, const CellSides& sides = {});

// Adds a row of `count` cells separated by tabs to `batch`. The last is followed by "\n"
// when `end_line`, else by "\t" (a header whose ncols is not a whole number). False when a
// write of the batch falls short (see row_batch.h for how far it got).
bool write_text_row(RowBatch& batch, const double* row, std::int32_t count, bool end_line);

// Adds the `count` cells of columns [first, first + count) of a row of `columns` cells, with
// the very bytes write_text_row writes for them, and ends the row when they reach its last
// column: a row made in pieces (a thread of the row pipeline making the cells of a range of the
// grid). A first column starts a line as in write_text_row (`end_line`, or the batch's first
// row). False when a write of the batch falls short.
bool write_text_row_part(RowBatch& batch, const double* cells, std::int32_t first, std::int32_t count,
                         std::int32_t columns, bool end_line);

// Adds `rows` rows of `columns` cells each, from `cells` on, as write_text_row adds them one
// by one, with the same bytes and the same writes of the batch; rows of one cell go without a
// turn through write_text_row for each. `done` is the rows added whole. False when a write of
// the batch falls short.
bool write_text_rows(RowBatch& batch, const double* cells, std::int32_t columns, std::int32_t rows, bool end_line,
                     std::int32_t& done);

}  // namespace grid
