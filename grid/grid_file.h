#pragma once
// An input grid being read and an output grid being written, whatever their encoding: the one
// place that chooses between the text reader and writer (grid/text/text_grid.h), the binary ones
// (grid/binary/binary_grid.h) and GDAL's (grid/gdal/gdal_grid.h: any raster GDAL reads, GeoTIFF written).
// The caller opens and closes the files (and calls grid_reader_close and grid_writer_close,
// which release GDAL's datasets); none of these functions prints or ends the process.
//
// This is the seam for another encoding: one more member in GridReader and GridWriter, one
// more branch in each function below. Everything above (the row pipeline, the driver) sees
// only rows of doubles, whole headers and plain true/false answers, and needs no change.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "grid/binary/binary_grid.h"
#include "grid/gdal/gdal_grid.h"
#include "grid/base/grid_header.h"
#include "grid/base/row_batch.h"
#include "grid/text/text_grid.h"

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

// Prepares reading a raster that GDAL has opened (grid/gdal/gdal_grid.h); takes ownership of
// `input`. `file`, when given, is the raster's file as the caller opened it (for its size).
GridReader grid_reader_open(GdalInput* input, std::FILE* file);

// Releases what a reader owns (GDAL's dataset); the caller's file stays open.
void grid_reader_close(GridReader& reader);

// Reads the header and leaves the reader at the first cell. `sides` is what a text header
// states; a binary header holds one cellsize, so its cells are square. False when the header
// is not one of the encoding (see read_text_header and read_binary_header).
bool read_grid_header(GridReader& reader, GridHeader& header, CellSides& sides);

// Reads up to `count` cells into `row`, the cells of consecutive rows following one another,
// as 64-bit values. Returns how many were read: `count` unless a cell is not a number or the
// file ends first. Allocates nothing beyond the reader's own block.
std::int32_t read_grid_cells(GridReader& reader, double* row, std::int32_t count);

// The most cells a file of `file_bytes` bytes can hold in `encoding`: a text cell takes at
// least one character and one blank; a raster GDAL reads may be compressed, and GDAL has
// checked its size, so its bytes set no bound.
long long most_cells_in(GridEncoding encoding, long long file_bytes);

// What a GeoTIFF output is made of beyond the input's header: its cell type and GDAL's
// creation options ("NAME=VALUE").
struct GeoTiffOptions {
    CellType type = CellType::float64;
    std::vector<std::string> creation_options;
};

struct GridWriter {
    GridEncoding encoding = GridEncoding::text;
    RowBatch rows;             // rows on their way to the file
    bool end_line = true;      // text rows end in "\n" (else "\t", a header of fractional ncols)
    std::vector<float> narrow; // single: the piece each row is narrowed through
    // gdal: the file by name, as GDAL creates it, and what goes into it
    std::string name;
    GeoTiffOptions tiff;
    Placement placement;           // set by the caller before the header is written
    GdalOutput* gdal = nullptr;    // owned, once the header is written
    bool crs_unread = false;       // the coordinate system given could not be read by GDAL
    std::int32_t bad_column = -1;  // the cell of a row its cell type cannot hold (0-based)
    std::string error;             // GDAL's message after a failure
};

// Prepares writing `file`, just opened (text mode for text), in `encoding`; takes no
// ownership. The file is made unbuffered: rows go to the system in batches of their own,
// whose writes tell exactly how far the file got (see row_batch.h).
GridWriter grid_writer_open(std::FILE* file, GridEncoding encoding);

// Prepares writing the GeoTIFF `name` through GDAL with `options`; GDAL creates the file when
// the header is written (the caller has opened it already, to know it by its file).
GridWriter grid_writer_open(const std::string& name, const GeoTiffOptions& options);

// Gives back the blocks of a text or binary output that its writes had allotted ahead of them
// and not filled; call it before the file is closed, whether the run succeeded or not. The
// file's bytes stay as they are.
void grid_writer_release_reserved(GridWriter& writer);

// Releases what a writer owns: a GeoTIFF not finished is closed as far as it was written.
void grid_writer_close(GridWriter& writer);

// Writes the header in one write (narrowed for single; dx and dy in text when `sides` is not
// square). A GeoTIFF is created then, of the header's whole columns and rows and its nodata,
// at writer.placement (`error` tells why GDAL could not create it). False on a short write.
bool write_grid_header(GridWriter& writer, const GridHeader& header, const CellSides& sides);

// Adds a row of `count` cells to the batch (narrowed for single). False when a write of the
// batch falls short: grid_rows_written then tells how far the file got (see also
// grid_values_written). On a big-endian host a double row is left byte-swapped. A GeoTIFF
// row with a cell its cell type cannot hold is not written: then `bad_column` names it.
bool write_grid_row(GridWriter& writer, double* row, std::int32_t count);

// Writes `rows` rows of `columns` cells from `cells` on, as write_grid_row one after the other
// would; `done` is the rows that went to the writer whole. False where write_grid_row would be,
// at the row `done`.
bool write_grid_rows(GridWriter& writer, double* cells, std::int32_t columns, std::int32_t rows, std::int32_t& done);

// The most rows of `columns` cells at a time that the writer takes in place (see
// grid_rows_room): 0 when it takes none, as for text and single outputs, which convert each
// cell, and for a row wider than a batch.
std::int32_t rows_in_place(const GridWriter& writer, std::int32_t columns);

// Room in the batch for `rows` rows of `columns` cells (rows at most rows_in_place), where
// cells can be read and classified in place and go to the file from. Null when a write of
// the batch, made to free the room, falls short.
double* grid_rows_room(GridWriter& writer, std::int32_t rows, std::int32_t columns);

// The first `rows` rows of the room, classified, join the batch (in the file's byte order).
// False when a write of the batch falls short (as write_grid_row).
bool write_grid_rows_in_place(GridWriter& writer, std::int32_t rows, std::int32_t columns);

// Writes every row still in the batch. False when the write falls short (as write_grid_row).
bool write_pending_rows(GridWriter& writer);

// Rows that have reached the file whole (for a GeoTIFF: that GDAL has taken).
std::int64_t grid_rows_written(const GridWriter& writer);

// After a short write of a binary output: the values of the row it stopped in that reached
// the file whole. 0 for text, which counts only rows.
std::uint64_t grid_values_written(const GridWriter& writer);

// After the last row: the statistics slots (cell_count to std_dev of `header`) written into
// the header where the encoding has them (single and double); text has none and gets true.
// A GeoTIFF gets them as band metadata beside GDAL's own statistics of its cells, and GDAL
// completes and closes it (see gdal_output_finish). False when the file cannot be
// repositioned (a pipe) or the write falls short. The writer writes nothing more after it.
bool write_grid_statistics(GridWriter& writer, const GridHeader& header);

}  // namespace grid
