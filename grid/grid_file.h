#pragma once
// An input grid being read and an output grid being written, whatever their encoding: the one
// place that chooses between the text reader and writer (grid/text_grid.h), the binary ones
// (grid/binary_grid.h) and GDAL's (grid/gdal_grid.h). The caller opens and closes the files
// (and, for GDAL, calls grid_reader_close and grid_writer_close); none of these functions
// prints or ends the process.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "grid/binary_grid.h"
#include "grid/gdal_grid.h"
#include "grid/grid_header.h"
#include "grid/row_batch.h"
#include "grid/text_grid.h"

namespace grid {

struct GridReader {
    GridEncoding encoding = GridEncoding::text;
    std::FILE* file = nullptr;
    TextInput text;      // used by the text encoding
    BinaryInput binary;  // used by single and double, once the header is read
    GdalInput* gdal = nullptr;  // used by gdal; owned
    Placement placement;        // gdal: where the raster lies, as GDAL tells it
    std::string error;          // gdal: GDAL's message after a read that fell short
};

// Prepares reading `file`, standing at its start in `encoding` (as the probe left it); takes
// no ownership. A text grid is read unbuffered, since its reader does its own block reads.
GridReader grid_reader_open(std::FILE* file, GridEncoding encoding);

// Prepares reading a raster that GDAL has opened; takes ownership of `input`.
GridReader grid_reader_open(GdalInput* input);

// Releases what a reader owns (GDAL's dataset); the caller's file stays open.
void grid_reader_close(GridReader& reader);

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

// What a GeoTIFF output is made of beyond the input's header: its cell type and GDAL's
// creation options ("NAME=VALUE"), and where its cells lie.
struct GeoTiffOptions {
    CellType type = CellType::float64;
    std::vector<std::string> creation_options;
};

struct GridWriter {
    GridEncoding encoding = GridEncoding::text;
    RowBatch rows;          // rows on their way to the file
    bool end_line = true;   // text rows end in "\n" (else "\t", a header of fractional ncols)
    // gdal: the file by name, as GDAL creates it, and what goes into it
    std::string name;
    GeoTiffOptions tiff;
    Placement placement;
    GdalOutput* gdal = nullptr;    // owned, once the header is written
    bool crs_unread = false;       // the coordinate system given could not be read by GDAL
    std::int32_t bad_column = -1;  // the cell a row could not hold in the output's type
    std::string error;             // GDAL's message after a failure
};

// Prepares writing `file`, just opened (text mode for text), in `encoding`; takes no
// ownership. The file is made unbuffered: rows go to the system in batches of their own,
// whose writes tell exactly how far the file got (see row_batch.h).
GridWriter grid_writer_open(std::FILE* file, GridEncoding encoding);

// Prepares writing the GeoTIFF `name` through GDAL, with `options` and `placement`; the
// file is created when the header is written.
GridWriter grid_writer_open(const std::string& name, const GeoTiffOptions& options, const Placement& placement);

// Releases what a writer owns: a GeoTIFF not yet finished is closed as far as it was written.
void grid_writer_close(GridWriter& writer);

// Writes the header in one write (narrowed for single; dx and dy in text when `sides` is not
// square). A GeoTIFF is created then, of the header's whole columns and rows and nodata, at
// the writer's placement (`error` tells why GDAL could not create it). False on a short write.
bool write_grid_header(GridWriter& writer, const GridHeader& header, const CellSides& sides);

// Adds a row of `count` cells to the batch; a single grid is narrowed into `narrow_row`
// first. False when a write of the batch falls short: grid_rows_written (and writer.rows)
// then tells how far the file got. On a big-endian host a double row is left byte-swapped.
// A GeoTIFF row that its cell type cannot hold is not written: then `bad_column` is set.
bool write_grid_row(GridWriter& writer, double* row, float* narrow_row, std::int32_t count);

// Writes the rows still pending. False when a write falls short.
bool write_pending_grid_rows(GridWriter& writer);

// Rows that have reached the file whole (for a GeoTIFF: handed to GDAL).
std::int64_t grid_rows_written(const GridWriter& writer);

// Completes a GeoTIFF: its metadata (GDAL's statistics of the cells written, and gridbin's
// from `header` slots 7-12), then GDAL closes it. False, with `error` set, when GDAL could not.
bool finish_gdal_grid(GridWriter& writer, const GridHeader& header);

}  // namespace grid
