#pragma once
// An input grid being read and an output grid being written, whatever their encoding: the one
// place that chooses between the text reader and writer (grid/text_grid.h) and the binary
// ones (grid/binary_grid.h). The caller opens and closes the files; none of these functions
// prints or ends the process.

#include <cstdint>
#include <cstdio>

#include "grid/binary_grid.h"
#include "grid/grid_header.h"
#include "grid/row_batch.h"
#include "grid/text_grid.h"

namespace grid {

struct GridReader {
    GridEncoding encoding = GridEncoding::text;
    std::FILE* file = nullptr;
    TextInput text;      // used by the text encoding
    BinaryInput binary;  // used by single and double, once the header is read
};

// Prepares reading `file`, standing at its start in `encoding` (as the probe left it); takes
// no ownership. A text grid is read unbuffered, since its reader does its own block reads.
GridReader grid_reader_open(std::FILE* file, GridEncoding encoding);

// Reads the header and leaves the reader at the first cell. `sides` is what a text header
// states; a binary header holds one cellsize, so its cells are square. False when the header
// is not one of the encoding (see read_text_header and read_binary_header).
bool read_grid_header(GridReader& reader, GridHeader& header, CellSides& sides);

// Reads up to `count` cells into `row`, the cells of consecutive rows following one another;
// a single grid goes through `narrow_row` (room for `count` floats, else unused). Returns how
// many were read: `count` unless a cell is not a number or the file ends first.
std::int32_t read_grid_cells(GridReader& reader, double* row, float* narrow_row, std::int32_t count);

// The most cells a file of `file_bytes` bytes can hold in `encoding`: a text cell takes at
// least one character and one blank.
long long most_cells_in(GridEncoding encoding, long long file_bytes);

// True for the encoding whose cells pass through a row of 32-bit floats (single).
bool uses_narrow_cells(GridEncoding encoding);

struct GridWriter {
    GridEncoding encoding = GridEncoding::text;
    RowBatch rows;          // rows on their way to the file
    bool end_line = true;   // text rows end in "\n" (else "\t", a header of fractional ncols)
};

// Prepares writing `file`, just opened (text mode for text), in `encoding`; takes no
// ownership. The file is made unbuffered: rows go to the system in batches of their own,
// whose writes tell exactly how far the file got (see row_batch.h).
GridWriter grid_writer_open(std::FILE* file, GridEncoding encoding);

// Writes the header in one write (narrowed for single; dx and dy in text when `sides` is not
// square). False on a short write.
bool write_grid_header(GridWriter& writer, const GridHeader& header, const CellSides& sides);

// Adds a row of `count` cells to the batch; a single grid is narrowed into `narrow_row`
// first. False when a write of the batch falls short: writer.rows then tells how far the
// file got. On a big-endian host a double row is left byte-swapped.
bool write_grid_row(GridWriter& writer, double* row, float* narrow_row, std::int32_t count);

}  // namespace grid
