#include "grid/text_grid.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "grid/number_text.h"
#include "grid/plain_cells.h"
#include "grid/whole_cells.h"

namespace grid {
namespace {

constexpr std::size_t input_block_size = std::size_t{1} << 20;
// The longest word read whole; the input block grows up to this size for it.
constexpr std::size_t longest_word = std::size_t{64} << 20;

// Keeps the unread tail, reads more behind it and finds where the complete words end. A
// word longer than the block makes the block grow until the word fits (numbers may carry any
// number of leading zeros), up to longest_word; only a longer word is handed on cut, and then
// fails to read as a number. False when nothing more can be had.
bool refill(TextInput& in)
{
    if (in.at_end)
        return false;
    const std::size_t tail = in.filled - in.next;
    std::memmove(in.block.data(), in.block.data() + in.next, tail);
    in.next = 0;
    in.filled = tail;
    for (;;) {
        if (in.filled == in.block.size() && in.block.size() < longest_word)
            in.block.resize(std::min(in.block.size() * 2, longest_word));
        const std::size_t got =
            std::fread(in.block.data() + in.filled, 1, in.block.size() - in.filled, in.file);
        in.filled += got;
        // A short read alone does not mean the end: text-mode reads may shrink line ends.
        in.at_end = got == 0 || std::feof(in.file) || std::ferror(in.file);
        if (in.at_end) {
            in.usable = in.filled;
            in.word_cut = false;
            return in.filled > 0;
        }
        std::size_t end = in.filled;
        while (end > 0 && !is_blank(in.block[end - 1]))
            --end;
        if (end > 0 || in.filled == longest_word) {
            in.usable = end > 0 ? end : in.filled;
            in.word_cut = end == 0;
            return true;
        }
    }
}

// Moves to the next non-blank character. False at the end of the file.
bool skip_blanks(TextInput& in)
{
    for (;;) {
        while (in.next < in.usable && is_blank(in.block[in.next]))
            ++in.next;
        if (in.next < in.usable)
            return true;
        if (!refill(in))
            return false;
    }
}

// Skips one word of any length. False when there is none before the end of the file.
bool skip_word(TextInput& in)
{
    if (!skip_blanks(in))
        return false;
    for (;;) {
        while (in.next < in.usable && !is_blank(in.block[in.next]))
            ++in.next;
        if (in.next < in.usable || !refill(in))
            return true;
    }
}

// The end of the word at the current position (after skip_blanks). A word always ends inside
// the usable part of the block, except one longer than the whole block, which is cut there.
std::size_t word_end(const TextInput& in)
{
    std::size_t end = in.next;
    while (end < in.usable && !is_blank(in.block[end]))
        ++end;
    return end;
}

// The header keywords, as the text encoding spells them.
enum class Keyword { ncols, nrows, xllcorner, xllcenter, yllcorner, yllcenter, cellsize, dx, dy,
                     nodata_value, none };
constexpr int keyword_count = static_cast<int>(Keyword::none);
constexpr const char* keyword_names[keyword_count] = {
    "ncols", "nrows", "xllcorner", "xllcenter", "yllcorner", "yllcenter", "cellsize", "dx", "dy",
    "nodata_value"};

// ASCII folding by hand: the C library's tolower would follow the locale. `lower` is in
// lower case.
bool letters_equal_ignoring_case(const char* text, const char* lower, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != lower[i] && !(lower[i] >= 'a' && lower[i] <= 'z' && text[i] == lower[i] - ('a' - 'A')))
            return false;
    }
    return true;
}

// The keyword that [word, word + length) spells, in any mix of cases.
Keyword keyword_of(const char* word, std::size_t length)
{
    for (int k = 0; k < keyword_count; ++k) {
        if (std::strlen(keyword_names[k]) == length && letters_equal_ignoring_case(word, keyword_names[k], length))
            return static_cast<Keyword>(k);
    }
    return Keyword::none;
}

// The keyword the word at the current position names, in any mix of cases.
Keyword word_keyword(const TextInput& in)
{
    return keyword_of(in.block.data() + in.next, word_end(in) - in.next);
}

// True when the word at the current position reads as a number from its first character to
// its last.
bool word_is_number(const TextInput& in)
{
    const char* const first = in.block.data() + in.next;
    const std::size_t end = word_end(in);
    if (in.word_cut && end == in.usable)
        return false;
    const ParsedNumber number = parse_number(first, in.block.data() + in.usable);
    return number.ok && number.end == in.block.data() + end;
}

// Some programs write a cell without data as the word "null", in lower case; GDAL reads it as
// the lowest 64-bit value, and so does gridbin, so that both classify the same values.
bool word_is_null(const TextInput& in)
{
    return word_end(in) - in.next == 4 && std::memcmp(in.block.data() + in.next, "null", 4) == 0;
}

// The first cell, where the header ends: a number, a null, or a word that starts as a number
// does (a digit, a sign or a point), which no header word does; the row reader then tells
// whether it is a cell or where the row breaks off.
bool word_is_cell(const TextInput& in)
{
    const char first = in.block[in.next];
    const bool starts_as_number = (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
    return starts_as_number || word_is_number(in) || word_is_null(in);
}

bool read_number(TextInput& in, double& value)
{
    if (!skip_blanks(in))
        return false;
    const char* first = in.block.data() + in.next;
    const char* const last = in.block.data() + in.usable;
    const ParsedNumber number = parse_number(first, last);
    // A number that runs to the end of a cut word would be read as the start of it only.
    if (!number.ok || (in.word_cut && number.end == last))
        return false;
    in.next += static_cast<std::size_t>(number.end - first);
    value = number.value;
    return true;
}

// Reads the word at the current position and the number after it, which must be a whole word.
bool read_pair_value(TextInput& in, double& value)
{
    if (!skip_word(in) || !skip_blanks(in) || !word_is_number(in))
        return false;
    return read_number(in, value);
}

bool write_all(std::FILE* file, const char* data, std::size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}

struct HeaderPair {
    Keyword keyword;
    double value;
};

bool header_by_keyword(const HeaderPair* pairs, int count, GridHeader& header, CellSides& sides)
{
    const double* value[keyword_count] = {};
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(pairs[i].keyword);
        if (value[k])
            return false;
        value[k] = &pairs[i].value;
    }
    auto given = [&](Keyword k) { return value[static_cast<std::size_t>(k)] != nullptr; };
    auto of = [&](Keyword k) { return *value[static_cast<std::size_t>(k)]; };
    // One of each pair of alternatives; cellsize counts over dx and dy, as GDAL reads it.
    if (!given(Keyword::ncols) || !given(Keyword::nrows) ||
        given(Keyword::xllcorner) == given(Keyword::xllcenter) ||
        given(Keyword::yllcorner) == given(Keyword::yllcenter) ||
        (!given(Keyword::cellsize) && !(given(Keyword::dx) && given(Keyword::dy))))
        return false;
    header.ncols = of(Keyword::ncols);
    header.nrows = of(Keyword::nrows);
    if (given(Keyword::cellsize)) {
        sides = {true, of(Keyword::cellsize), of(Keyword::cellsize)};
    } else {
        sides = {of(Keyword::dx) == of(Keyword::dy), of(Keyword::dx), of(Keyword::dy)};
    }
    header.cellsize = sides.dx;
    header.xllcorner = given(Keyword::xllcorner) ? of(Keyword::xllcorner) : of(Keyword::xllcenter) - sides.dx / 2;
    header.yllcorner = given(Keyword::yllcorner) ? of(Keyword::yllcorner) : of(Keyword::yllcenter) - sides.dy / 2;
    header.nodata_value = given(Keyword::nodata_value) ? of(Keyword::nodata_value) : text_default_nodata;
    return true;
}

// The slot of the six-pair header that a keyword names: ncols, nrows, x, y, the cell size
// (cellsize, or dx and dy together), nodata.
int slot_of(Keyword keyword)
{
    switch (keyword) {
    case Keyword::ncols: return 0;
    case Keyword::nrows: return 1;
    case Keyword::xllcorner:
    case Keyword::xllcenter: return 2;
    case Keyword::yllcorner:
    case Keyword::yllcenter: return 3;
    case Keyword::cellsize:
    case Keyword::dx:
    case Keyword::dy: return 4;
    case Keyword::nodata_value: return 5;
    case Keyword::none: break;
    }
    return -1;
}

// Six pairs, some words unknown. A keyword is taken by name wherever it stands, so that a
// header written in another order is never read transposed; an unknown word stands for the
// keyword of its position, which is what text grids with other words have always meant, but
// only where no keyword names that slot. Then the keyword rule decides.
bool header_by_position(HeaderPair* pairs, GridHeader& header, CellSides& sides)
{
    constexpr Keyword slot_keyword[6] = {Keyword::ncols,     Keyword::nrows,    Keyword::xllcorner,
                                         Keyword::yllcorner, Keyword::cellsize, Keyword::nodata_value};
    bool named[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (pairs[i].keyword != Keyword::none)
            named[slot_of(pairs[i].keyword)] = true;
    }
    for (int i = 0; i < 6; ++i) {
        if (pairs[i].keyword != Keyword::none)
            continue;
        if (named[i])
            return false;
        pairs[i].keyword = slot_keyword[i];
    }
    return header_by_keyword(pairs, 6, header, sides);
}

}  // namespace

bool begins_with_header_keyword(const char* first, const char* last)
{
    const char* end = first;
    while (end != last && !is_blank(*end))
        ++end;
    const Keyword keyword = keyword_of(first, static_cast<std::size_t>(end - first));
    return end != last && keyword != Keyword::none && keyword != Keyword::nodata_value;
}

TextInput text_input_open(std::FILE* file)
{
    TextInput in;
    in.file = file;
    in.block.resize(input_block_size);
    return in;
}

bool read_text_header(TextInput& in, GridHeader& header, CellSides& sides)
{
    // Every keyword once at most: no header by keyword has more pairs, none by position more
    // than six.
    HeaderPair pairs[keyword_count];
    int count = 0;
    bool all_keywords = true;
    while (skip_blanks(in) && !word_is_cell(in)) {
        if (count == keyword_count)
            return false;
        HeaderPair& pair = pairs[count++];
        pair.keyword = word_keyword(in);
        all_keywords = all_keywords && pair.keyword != Keyword::none;
        if ((!all_keywords && count > 6) || !read_pair_value(in, pair.value))
            return false;
    }
    sides = CellSides{};
    if (count == 0)
        return false;
    if (all_keywords)
        return header_by_keyword(pairs, count, header, sides);
    return count == 6 && header_by_position(pairs, header, sides);
}

bool read_text_header(TextInput& in, GridHeader& header)
{
    CellSides sides;
    return read_text_header(in, header, sides);
}

std::int32_t read_text_row(TextInput& in, double* row, std::int32_t count)
{
    static const PlainLane plain_lane = best_plain_lane();
    std::int32_t column = 0;
    while (column < count) {
        // The cells wholly inside the block, without going back to the block's bookkeeping.
        const char* const data = in.block.data();
        const char* const usable = data + in.usable;
        const char* p = data + in.next;
        while (column < count) {
            if (plain_lane != PlainLane::none) {
                column = read_plain_cells(plain_lane, p, data, usable, row, column, count);
                if (column == count)
                    break;
            }
            while (p != usable && is_blank(*p))
                ++p;
            if (p == usable)
                break;
            const ParsedNumber number = parse_number(p, usable);
            // A number that runs into a cut word is left to read_number, which refuses it.
            if (!number.ok || (in.word_cut && number.end == usable))
                break;
            row[column++] = number.value;
            p = number.end;
        }
        in.next = static_cast<std::size_t>(p - data);
        // At the end of the block, or at a text that is not a number: the general way
        // refills the block, or finds that the row stops here.
        if (column == count)
            break;
        if (!read_number(in, row[column])) {
            if (!skip_blanks(in) || !word_is_null(in))
                return column;
            in.next += 4;
            row[column] = std::numeric_limits<double>::lowest();
        }
        ++column;
    }
    return count < 0 ? 0 : count;
}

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
    // The cells between the first and the last go four at a time (grid/whole_cells.h), the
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
                p = number_text_detail::write_small_whole_entry(p, entries[i]);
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
