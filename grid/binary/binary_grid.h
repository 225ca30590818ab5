#pragma once
// Reading and writing the two binary encodings, laid out as grid/binary/binary_layout.h tells.
// None of these functions prints or ends the process; they report what they managed.

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "grid/binary/binary_layout.h"
#include "grid/base/grid_header.h"
#include "grid/base/row_batch.h"

namespace grid {

// Rounds to the nearest 32-bit float, ties to even; beyond the 32-bit range the result is
// an infinity of the same sign (defined here rather than left to the conversion).
float narrow_to_single(double value);

// Reads the twelve header values from the current position, widened exactly to 64 bits.
// False when the file holds fewer than twelve whole values.
bool read_binary_header(std::FILE* file, GridEncoding encoding, GridHeader& header);

// True when a file of `file_size` bytes is exactly a binary grid of `encoding` whose header holds
// `ncols` and `nrows`: both positive whole counts within the supported sizes
// (header_size_supported), and the file the header and ncols x nrows values of that width, no
// byte more or less. A `file_size` below 0 (unknown, as for a pipe) never fits.
bool binary_size_fits(double ncols, double nrows, GridEncoding encoding, long long file_size);

// Writes the twelve header values in one call (narrowed for single). False on a short write.
bool write_binary_header(std::FILE* file, GridEncoding encoding, const GridHeader& header);

// The rows of a binary grid being read, in large blocks, so that a narrow row costs a copy
// and not a call into the C library.
struct BinaryInput {
    std::FILE* file = nullptr;
    std::vector<char> block;
    std::size_t next = 0;    // first unread byte
    std::size_t filled = 0;  // end of the data in the block
};

// Prepares reading the rows of `file` from its current position; takes no ownership.
BinaryInput binary_input_open(std::FILE* file);

// Reads `count` values into `row`, widened exactly to 64 bits. Returns the number of whole
// values read: `count` unless the file ends or fails (the bytes of a value the file holds
// only in part are used up).
std::int32_t read_binary_row(BinaryInput& input, GridEncoding encoding, double* row, std::int32_t count);

// Widens `count` values of `encoding` that stand at `bytes` in the file's byte order into
// `cells`, exactly; `bytes` may be where `cells` starts (the values read into the cells' own
// room).
void widen_file_values(GridEncoding encoding, const char* bytes, double* cells, std::size_t count);

// Narrows `count` cells into `values` (narrow_to_single), in the file's byte order.
void narrow_to_file_order(const double* cells, float* values, std::size_t count);

// The floats a single row is narrowed through on its way to the batch, a piece at a time.
constexpr std::size_t narrow_piece_values = 1024;

// Adds a row of `count` values to `batch`; a single row is narrowed through `narrow_piece`
// (room for narrow_piece_values floats, else unused). False when a write of the batch falls
// short (see row_batch.h for how far it got). On a big-endian host a double row is left
// byte-swapped.
bool write_binary_row(RowBatch& batch, GridEncoding encoding, double* row, float* narrow_piece,
                      std::int32_t count);

// Rewrites slots 7-12 in place after the last row. False when the file cannot be
// repositioned (a pipe, a device) or the write falls short.
bool patch_statistics(std::FILE* file, GridEncoding encoding, const GridHeader& header);

}  // namespace grid
