/*
 * Sends each step of reading or writing a grid to the text, binary or GDAL code, by the encoding
 * fixed when the reader or writer is opened. A reader goes through open, header, cells and close.
 * A writer goes through open, header, rows, pending rows and statistics, then gives back reserved
 * space and closes. Text and binary rows share one batch in the writer, while GDAL rows bypass it
 * and go to the dataset the header step creates, so that step must succeed before any GDAL row is
 * written.
 */
#include "grid/grid_file.h"

#include <algorithm>

#include "grid/binary/binary_layout.h"
#include "grid/base/byte_order.h"
#include "platform/platform.h"

namespace grid {

GridReader grid_reader_open(std::FILE* file, GridEncoding encoding)
{
    GridReader reader;
    reader.encoding = encoding;
    reader.file = file;
    if (encoding == GridEncoding::text) {
        std::setvbuf(file, nullptr, _IONBF, 0);
        reader.text = text_input_open(file);
    }
    return reader;
}

GridReader grid_reader_open(GdalInput* input, std::FILE* file)
{
    GridReader reader;
    reader.encoding = GridEncoding::gdal;
    reader.file = file;
    reader.gdal = input;
    return reader;
}

void grid_reader_close(GridReader& reader)
{
    // Only a raster that was opened: asking to close none would load GDAL.
    if (reader.gdal)
        gdal_input_close(reader.gdal);
    // Cleared so that a second close finds nothing to release.
    reader.gdal = nullptr;
}

bool read_grid_header(GridReader& reader, GridHeader& header, CellSides& sides)
{
    if (reader.encoding == GridEncoding::gdal) {
        // The raster is already open, so this branch has no failure to report; it also fills the
        // placement, which the other encodings leave at its default.
        gdal_input_header(*reader.gdal, header, sides, reader.placement);
        return true;
    }
    if (reader.encoding == GridEncoding::text)
        return read_text_header(reader.text, header, sides);
    // Resets whatever the caller passed in, since the binary header reader is not given the sides.
    sides = CellSides{};
    if (!read_binary_header(reader.file, reader.encoding, header))
        return false;
    // Opened only after the header has been consumed, because the cells are read from where the
    // file then stands.
    reader.binary = binary_input_open(reader.file);
    return true;
}

std::int32_t read_grid_cells(GridReader& reader, double* row, std::int32_t count)
{
    if (reader.encoding == GridEncoding::text)
        return read_text_row(reader.text, row, count);
    if (reader.encoding == GridEncoding::gdal)
        return gdal_read_cells(*reader.gdal, row, count, reader.error);
    return read_binary_row(reader.binary, reader.encoding, row, count);
}

long long most_cells_in(GridEncoding encoding, long long file_bytes)
{
    // The added 1 covers a last cell with no blank after it: "1 2" is 3 bytes, and 3 / 2 + 1 gives
    // its 2 cells.
    if (encoding == GridEncoding::text)
        return file_bytes / 2 + 1;
    // Half the range, so that a caller can still double the bound without overflow.
    if (encoding == GridEncoding::gdal)
        return INT64_MAX / 2;
    // The header's bytes are counted as if they were cells, so this is an upper bound and not the
    // exact count.
    return file_bytes / value_width(encoding);
}

GridWriter grid_writer_open(std::FILE* file, GridEncoding encoding)
{
    GridWriter writer;
    writer.encoding = encoding;
    std::setvbuf(file, nullptr, _IONBF, 0);
    writer.rows = row_batch_open(file);
    // Runs ahead of the batch's writes to allot space; grid_writer_release_reserved is its
    // counterpart at the end.
    writer.rows.before_write = platform::reserve_ahead;
    // Sized once here, so that narrowing a row needs no allocation; for the other encodings it
    // stays empty.
    if (encoding == GridEncoding::single)
        writer.narrow.resize(narrow_piece_values);
    return writer;
}

GridWriter grid_writer_open(const std::string& name, const GeoTiffOptions& options)
{
    GridWriter writer;
    writer.encoding = GridEncoding::gdal;
    writer.name = name;
    writer.tiff = options;
    return writer;
}

void grid_writer_release_reserved(GridWriter& writer)
{
    if (writer.rows.file)
        platform::release_reserved(writer.rows.file, writer.rows.reserved_end);
    // Forgets the old end, so that a later call does not pass it on again.
    writer.rows.reserved_end = -1;
}

void grid_writer_close(GridWriter& writer)
{
    if (writer.gdal)
        gdal_output_close(writer.gdal);
    writer.gdal = nullptr;
}

bool write_grid_header(GridWriter& writer, const GridHeader& header, const CellSides& sides)
{
    if (writer.encoding == GridEncoding::gdal) {
        GdalOutputResult created =
            gdal_output_create(writer.name, walk_count(header.ncols), walk_count(header.nrows), writer.tiff.type,
                               writer.tiff.creation_options, writer.placement, header.nodata_value,
                               writer.crs_unread);
        writer.gdal = created.output;
        writer.error = created.error;
        // A null output is the failure, and `error` then holds the reason; the row functions
        // dereference this pointer untested.
        return writer.gdal != nullptr;
    }
    if (writer.encoding != GridEncoding::text)
        return write_binary_header(writer.rows.file, writer.encoding, header);
    // The rows of a header whose ncols is not whole (2.5: two cells) end in a tab instead.
    writer.end_line = static_cast<double>(walk_count(header.ncols)) >= header.ncols;
    return write_text_header(writer.rows.file, header, sides);
}

bool write_grid_row(GridWriter& writer, double* row, std::int32_t count)
{
    if (writer.encoding == GridEncoding::text)
        return write_text_row(writer.rows, row, count, writer.end_line);
    if (writer.encoding == GridEncoding::gdal)
        return gdal_write_row(*writer.gdal, row, writer.bad_column, writer.error);
    return write_binary_row(writer.rows, writer.encoding, row, writer.narrow.data(), count);
}

bool write_grid_rows(GridWriter& writer, double* cells, std::int32_t columns, std::int32_t rows, std::int32_t& done)
{
    if (writer.encoding == GridEncoding::text)
        return write_text_rows(writer.rows, cells, columns, rows, writer.end_line, done);
    // The out-parameter is itself the loop counter, so on failure it already names the row that
    // failed. The offset is widened before multiplying: row 50000 of 50000 columns starts at cell
    // 2500000000, past the 32-bit range.
    for (done = 0; done < rows; ++done) {
        if (!write_grid_row(writer, cells + static_cast<std::ptrdiff_t>(done) * columns, columns))
            return false;
    }
    return true;
}

std::int32_t rows_in_place(const GridWriter& writer, std::int32_t columns)
{
    // A double row is the very bytes of the cells; the batch is 8-byte aligned, and every
    // double row keeps it so.
    const auto row_bytes = static_cast<std::size_t>(columns) * sizeof(double);
    // The test for columns <= 0 also keeps a zero row size from reaching the division below.
    if (writer.encoding != GridEncoding::double_ || columns <= 0 || row_bytes > batch_bytes)
        return 0;
    // Whole rows only, rounded down, and capped by the number of rows a batch may hold.
    return static_cast<std::int32_t>(std::min(batch_bytes / row_bytes, batch_rows));
}

// The room begins at the batch's `used` mark, where write_grid_rows_in_place looks for it again.
// Nothing may be added to or written from the batch between the two calls, or the cells would be
// taken from the wrong place.
double* grid_rows_room(GridWriter& writer, std::int32_t rows, std::int32_t columns)
{
    const auto cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    char* const room = batch_room(writer.rows, cells * sizeof(double), static_cast<std::size_t>(rows));
    return reinterpret_cast<double*>(room);
}

bool write_grid_rows_in_place(GridWriter& writer, std::int32_t rows, std::int32_t columns)
{
    const auto row_bytes = static_cast<std::size_t>(columns) * sizeof(double);
    double* const room = reinterpret_cast<double*>(writer.rows.bytes.data() + writer.rows.used);
    // Done before the rows join the batch, since joining may send them to the file at once. Read
    // no cell of the room as a number after this.
    convert_file_order(room, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    return batch_add_rows(writer.rows, static_cast<std::size_t>(rows), row_bytes);
}

bool write_pending_rows(GridWriter& writer)
{
    if (writer.encoding == GridEncoding::gdal)
        return gdal_flush_rows(*writer.gdal, writer.error);
    return batch_write(writer.rows);
}

std::int64_t grid_rows_written(const GridWriter& writer)
{
    // The output is null before the header is written and again after write_grid_statistics or a
    // close, so ask for the count before those.
    if (writer.encoding == GridEncoding::gdal)
        return writer.gdal ? gdal_rows_written(*writer.gdal) : 0;
    return writer.rows.rows_written;
}

std::uint64_t grid_values_written(const GridWriter& writer)
{
    if (writer.encoding == GridEncoding::text || writer.encoding == GridEncoding::gdal)
        return 0;
    // The division drops a value cut short: 10 bytes of 4-byte values count as 2.
    return writer.rows.row_bytes_written / static_cast<std::size_t>(value_width(writer.encoding));
}

// For a binary output, call write_pending_rows first: this step moves the file position back into
// the header, and rows still in the batch would then land in the wrong place.
bool write_grid_statistics(GridWriter& writer, const GridHeader& header)
{
    if (writer.encoding == GridEncoding::text)
        return true;
    if (writer.encoding == GridEncoding::gdal) {
        GdalOutput* output = writer.gdal;
        // Given up before the call, whatever its result, so that grid_writer_close does not close
        // the same output twice.
        writer.gdal = nullptr;
        return gdal_output_finish(output, header, writer.error);
    }
    return patch_statistics(writer.rows.file, writer.encoding, header);
}

}  // namespace grid
