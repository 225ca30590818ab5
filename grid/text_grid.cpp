#include "grid/text_grid.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "grid/number_text.h"

namespace grid {
namespace {

constexpr std::size_t input_block_size = std::size_t{1} << 20;
// The longest word read whole; the input block grows up to this size for it.
constexpr std::size_t longest_word = std::size_t{64} << 20;

// Space, or one of \t \n \v \f \r, which are consecutive codes.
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

// True when the word at the current position (after skip_blanks) is "xllcenter" or
// "yllcenter" in any mix of cases. A word always ends inside the usable part of the block,
// except one longer than the whole block, which is no keyword anyway.
bool word_names_a_centre(const TextInput& in)
{
    const char* const keywords[] = {"xllcenter", "yllcenter"};
    constexpr std::size_t length = 9;
    const char* word = in.block.data() + in.next;
    if (in.usable - in.next < length || (in.usable - in.next > length && !is_blank(word[length])))
        return false;
    for (const char* keyword : keywords) {
        std::size_t i = 0;
        // ASCII folding by hand: the C library's tolower would follow the locale.
        while (i < length && (word[i] == keyword[i] || word[i] == keyword[i] - ('a' - 'A')))
            ++i;
        if (i == length)
            return true;
    }
    return false;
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

bool write_all(std::FILE* file, const char* data, std::size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}

}  // namespace

TextInput text_input_open(std::FILE* file)
{
    TextInput in;
    in.file = file;
    in.block.resize(input_block_size);
    return in;
}

bool read_text_header(TextInput& in, GridHeader& header)
{
    double* const slots[] = {&header.ncols,    &header.nrows,    &header.xllcorner,
                             &header.yllcorner, &header.cellsize, &header.nodata_value};
    bool centre[6] = {};
    for (int slot = 0; slot < 6; ++slot) {
        if (!skip_blanks(in))
            return false;
        // Only the two coordinate words are looked at: a centre of the lower-left cell is
        // held as its corner, half a cell lower, so every output encoding stays in place.
        centre[slot] = (slot == 2 || slot == 3) && word_names_a_centre(in);
        if (!skip_word(in) || !read_number(in, *slots[slot]))
            return false;
    }
    // The cellsize comes after the coordinates, so the shift waits for all six values.
    // Halving is exact (short of subnormal cell sizes); the subtraction rounds once.
    for (int slot = 2; slot <= 3; ++slot) {
        if (centre[slot])
            *slots[slot] = *slots[slot] - header.cellsize / 2;
    }
    return true;
}

std::int32_t read_text_row(TextInput& in, double* row, std::int32_t count)
{
    std::int32_t column = 0;
    while (column < count) {
        // The cells wholly inside the block, without going back to the block's bookkeeping.
        const char* const data = in.block.data();
        const char* const usable = data + in.usable;
        const char* p = data + in.next;
        for (; column < count; ++column) {
            while (p != usable && is_blank(*p))
                ++p;
            if (p == usable)
                break;
            const ParsedNumber number = parse_number(p, usable);
            // A number that runs into a cut word is left to read_number, which refuses it.
            if (!number.ok || (in.word_cut && number.end == usable))
                break;
            row[column] = number.value;
            p = number.end;
        }
        in.next = static_cast<std::size_t>(p - data);
        // At the end of the block, or at a text that is not a number: the general way
        // refills the block, or finds that the row stops here.
        if (column == count)
            break;
        if (!read_number(in, row[column]))
            return column;
        ++column;
    }
    return count < 0 ? 0 : count;
}

bool write_text_header(std::FILE* file, const GridHeader& header)
{
    char text[256];
    char* p = text;
    p += std::snprintf(p, 64, "ncols\t%" PRId32 "\nnrows\t%" PRId32 "\n",
                       truncate_count(header.ncols), truncate_count(header.nrows));
    const char* const keywords[] = {"xllcorner\t", "yllcorner\t", "cellsize\t", "nodata_value\t"};
    const double values[] = {header.xllcorner, header.yllcorner, header.cellsize,
                             header.nodata_value};
    for (int i = 0; i < 4; ++i) {
        const std::size_t length = std::strlen(keywords[i]);
        std::memcpy(p, keywords[i], length);
        p = format_number(p + length, values[i]);
        *p++ = '\n';
    }
    return write_all(file, text, static_cast<std::size_t>(p - text));
}

bool write_text_row(RowBatch& out, const double* row, std::int32_t count, bool end_line)
{
    // A cell and its separator always fit behind the mark.
    static_assert(batch_slack >= max_number_chars + 1);
    char* const start = out.bytes.data();
    char* const flush_mark = start + batch_bytes;
    char* p = start + out.used;
    for (std::int32_t column = 0; column < count; ++column) {
        p = format_number(p, row[column]);
        *p++ = (column + 1 < count || !end_line) ? '\t' : '\n';
        if (p >= flush_mark) {
            out.used = static_cast<std::size_t>(p - start);
            if (!batch_write(out))
                return false;
            p = start + out.used;
        }
    }
    out.used = static_cast<std::size_t>(p - start);
    return batch_end_row(out);
}

}  // namespace grid
