// The text encoding written: the header, then rows of cells, a tab after each.
#include "grid/text/text_grid.h"

#include <cinttypes>
#include <cstring>

#include "grid/text/number_text.h"
#include "grid/text/whole_cells.h"

namespace grid {
namespace {

bool write_all(std::FILE* file, const char* data, std::size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}

}  // namespace

bool write_text_header(std::FILE* file, const GridHeader& header, const CellSides& sides)
{
    // Two counts and five lines of a keyword and a number at most.
    char text[2 * 32 + 5 * (16 + max_number_chars)];
    char* p = text;
    p += std::snprintf(p, 64, "ncols\t%" PRId32 "\nnrows\t%" PRId32 "\n",
                       truncate_count(header.ncols), truncate_count(header.nrows));
    struct Line { const char* keyword; double value; };
    const Line square[] = {{"xllcorner\t", header.xllcorner}, {"yllcorner\t", header.yllcorner},
                           {"cellsize\t", header.cellsize}, {"nodata_value\t", header.nodata_value}};
    const Line oblong[] = {{"xllcorner\t", header.xllcorner}, {"yllcorner\t", header.yllcorner},
                           {"dx\t", sides.dx}, {"dy\t", sides.dy},
                           {"nodata_value\t", header.nodata_value}};
    const Line* const lines = sides.square ? square : oblong;
    const int line_count = sides.square ? 4 : 5;
    for (int i = 0; i < line_count; ++i) {
        const std::size_t length = std::strlen(lines[i].keyword);
        std::memcpy(p, lines[i].keyword, length);
        p = format_number(p + length, lines[i].value);
        *p++ = '\n';
    }
    return write_all(file, text, static_cast<std::size_t>(p - text));
}

namespace {

// The first cell of a line and its tab. GDAL takes a word that starts a line with a letter
// ("nan", "inf") for a header keyword and then misreads the cells; a blank before it keeps it
// a cell.
inline char* format_line_start_and_tab(char* p, double value)
{
    if (number_text_detail::format_small_whole(p, value))
        return p;
    char* const cell = p;
    p = format_number_in_full(p, value);
    *p++ = '\t';
    if (*cell >= 'a' && *cell <= 'z') {
        std::memmove(cell + 1, cell, static_cast<std::size_t>(p - cell));
        *cell = ' ';
        ++p;
    }
    return p;
}

}  // namespace

bool write_text_row(RowBatch& out, const double* row, std::int32_t count, bool end_line)
{
    // The cells between the first and the last go four at a time (grid/text/whole_cells.h), the
    // mark checked once for each four; those four, or a cell with a blank before it and its
    // separator, always fit behind the mark. The batch is then written up to three cells later
    // than cell by cell, but always inside the same row, so the rows that reach the file
    // whole, and what a write that falls short reports, do not change.
    static_assert(batch_slack >= 4 * (max_number_chars + 2));
    char* const start = out.bytes.data();
    char* const flush_mark = start + batch_bytes;
    char* p = start + out.used;
    // A row written without a line end runs on; only the first then starts a line.
    const bool starts_line = end_line || (out.rows_written == 0 && out.row_ends.empty());
    // After each cell: the batch written once it is full.
    const auto written = [&] {
        if (p < flush_mark)
            return true;
        out.used = static_cast<std::size_t>(p - start);
        if (!batch_write(out))
            return false;
        p = start + out.used;
        return true;
    };
    // The first cell and the last are the ones with more to them; the loop between only
    // writes cells and their tabs.
    std::int32_t column = 0;
    if (count > 0) {
        p = starts_line ? format_line_start_and_tab(p, row[0]) : format_number_and_tab(p, row[0]);
        // The last cell's tab becomes the line end before the batch can take it.
        if (count == 1 && end_line)
            p[-1] = '\n';
        if (!written())
            return false;
        column = 1;
    }
    if (count - column > 4) {
        const double* cell = row + column;
        const double* const last = row + count - 1;
        while (last - cell >= 4) {
            p = write_whole_cells(p, cell, last, flush_mark);
            if (!written())
                return false;
        }
        column = static_cast<std::int32_t>(cell - row);
    }
    for (; column + 1 < count; ++column) {
        p = format_number_and_tab(p, row[column]);
        if (!written())
            return false;
    }
    if (column < count) {
        p = format_number_and_tab(p, row[column]);
        if (end_line)
            p[-1] = '\n';
        if (!written())
            return false;
    }
    out.used = static_cast<std::size_t>(p - start);
    return batch_end_row(out);
}

bool write_text_row_part(RowBatch& out, const double* cells, std::int32_t first, std::int32_t count,
                         std::int32_t columns, bool end_line)
{
    char* const start = out.bytes.data();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t column = first + i;
        char* p = start + out.used;
        const bool starts_line = column == 0 && (end_line || (out.rows_written == 0 && out.row_ends.empty()));
        p = starts_line ? format_line_start_and_tab(p, cells[i]) : format_number_and_tab(p, cells[i]);
        if (column + 1 == columns && end_line)
            p[-1] = '\n';
        out.used = static_cast<std::size_t>(p - start);
        if (out.used >= batch_bytes && !batch_write(out))
            return false;
    }
    if (first + count < columns)
        return true;
    return batch_end_row(out);
}

namespace {

// A row of one cell that ends a line: its text and line end at p, the end returned.
inline char* write_one_cell_row(char* p, double cell)
{
    p = format_line_start_and_tab(p, cell);
    p[-1] = '\n';
    return p;
}

// Rows of one cell that end lines, four at a time: their ends added to the batch together and
// the batch written once they reach its mark (or its count of rows), a few rows later than
// row by row. The bytes that reach the file, and where a write that falls short stops, do not
// depend on where the batch is cut (see row_batch.h).
bool write_one_cell_rows(RowBatch& out, const double* cells, std::int32_t rows, std::int32_t& done)
{
    static_assert(batch_slack >= 4 * (max_number_chars + 2));
    char* const start = out.bytes.data();
    char* p = start + out.used;
    std::int32_t row = 0;
    for (; rows - row >= 4; row += 4) {
        // The four ends go straight to the batch (through a copy they would be read back
        // before their stores are done, which costs more than the cells).
        const std::size_t pending = out.row_ends.size();
        out.row_ends.resize(pending + 4);
        std::size_t* const ends = out.row_ends.data() + pending;
        if (std::uint32_t entries[4]; four_small_whole_entries(cells + row, entries)) {
            for (int i = 0; i < 4; ++i) {
                p = write_small_whole_entry(p, entries[i]);
                p[-1] = '\n';
                ends[i] = static_cast<std::size_t>(p - start);
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                p = write_one_cell_row(p, cells[row + i]);
                ends[i] = static_cast<std::size_t>(p - start);
            }
        }
        out.used = static_cast<std::size_t>(p - start);
        if (out.used >= batch_bytes || pending + 8 > batch_rows) {
            if (!batch_write(out))
                return false;
            p = start + out.used;
        }
        done = row + 4;
    }
    for (; row < rows; ++row) {
        p = write_one_cell_row(p, cells[row]);
        out.used = static_cast<std::size_t>(p - start);
        if (!batch_end_row(out))
            return false;
        p = start + out.used;
        done = row + 1;
    }
    return true;
}

}  // namespace

bool write_text_rows(RowBatch& out, const double* cells, std::int32_t columns, std::int32_t rows, bool end_line,
                     std::int32_t& done)
{
    done = 0;
    if (columns == 1 && end_line)
        return write_one_cell_rows(out, cells, rows, done);
    for (std::int32_t row = 0; row < rows; ++row) {
        if (!write_text_row(out, cells + static_cast<std::ptrdiff_t>(row) * columns, columns, end_line))
            return false;
        done = row + 1;
    }
    return true;
}

}  // namespace grid
