#include "grid/grid_file.h"

#include "grid/binary_layout.h"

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

bool read_grid_header(GridReader& reader, GridHeader& header, CellSides& sides)
{
    if (reader.encoding == GridEncoding::text)
        return read_text_header(reader.text, header, sides);
    sides = CellSides{};
    if (!read_binary_header(reader.file, reader.encoding, header))
        return false;
    reader.binary = binary_input_open(reader.file);
    return true;
}

std::int32_t read_grid_cells(GridReader& reader, double* row, std::int32_t count)
{
    if (reader.encoding == GridEncoding::text)
        return read_text_row(reader.text, row, count);
    return read_binary_row(reader.binary, reader.encoding, row, count);
}

long long most_cells_in(GridEncoding encoding, long long file_bytes)
{
    if (encoding == GridEncoding::text)
        return file_bytes / 2 + 1;
    return file_bytes / value_width(encoding);
}

GridWriter grid_writer_open(std::FILE* file, GridEncoding encoding)
{
    GridWriter writer;
    writer.encoding = encoding;
    std::setvbuf(file, nullptr, _IONBF, 0);
    writer.rows = row_batch_open(file);
    if (encoding == GridEncoding::single)
        writer.narrow.resize(narrow_piece_values);
    return writer;
}

bool write_grid_header(GridWriter& writer, const GridHeader& header, const CellSides& sides)
{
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
    return write_binary_row(writer.rows, writer.encoding, row, writer.narrow.data(), count);
}

bool write_pending_rows(GridWriter& writer)
{
    return batch_write(writer.rows);
}

std::uint64_t grid_values_written(const GridWriter& writer)
{
    if (writer.encoding == GridEncoding::text)
        return 0;
    return writer.rows.row_bytes_written / static_cast<std::size_t>(value_width(writer.encoding));
}

bool write_grid_statistics(GridWriter& writer, const GridHeader& header)
{
    if (writer.encoding == GridEncoding::text)
        return true;
    return patch_statistics(writer.rows.file, writer.encoding, header);
}

}  // namespace grid
