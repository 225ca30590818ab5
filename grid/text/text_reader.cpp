// The text encoding read: the header in any of its dialects, then rows of cells.
#include "grid/text/text_grid.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "grid/base/ascii_case.h"
#include "grid/text/number_text.h"
#include "grid/text/plain_cells.h"

namespace grid {
namespace {

// A quarter of a typical second-level cache, so that the cells the lanes read are still there
// after the read that brought them, beside the rows and the output's batch.
constexpr std::size_t input_block_size = std::size_t{1} << 18;
// The longest word read whole; the input block grows up to this size for it.
constexpr std::size_t longest_word = text_longest_word;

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

// The keyword that [word, word + length) spells, in any mix of cases.
Keyword keyword_of(const char* word, std::size_t length)
{
    for (int k = 0; k < keyword_count; ++k) {
        if (same_letters(std::string_view(word, length), keyword_names[k]))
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

long long text_input_offset(const TextInput& in)
{
    const long long position = std::ftell(in.file);
    if (position < 0)
        return -1;
    return position - static_cast<long long>(in.filled) + static_cast<long long>(in.next);
}

void text_input_in_block(TextInput& in, std::size_t first, std::size_t last, bool word_cut)
{
    in.file = nullptr;
    in.next = first;
    in.usable = last;
    in.filled = last;
    in.at_end = true;
    in.word_cut = word_cut;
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
    static const IsaLevel plain_lane = plain_cells_lane(lane_level());
    // After the lane stops at once, the next few cells go the general way without it: in a grid
    // of other forms (an exponent, 17 digits) it would otherwise try and give up at every cell.
    constexpr std::int32_t lane_pause = 16;
    std::int32_t lane_from = 0;
    std::int32_t column = 0;
    while (column < count) {
        // The cells wholly inside the block, without going back to the block's bookkeeping.
        const char* const data = in.block.data();
        const char* const usable = data + in.usable;
        const char* p = data + in.next;
        while (column < count) {
            if (plain_lane != IsaLevel::portable && column >= lane_from) {
                const std::int32_t start = column;
                column = read_plain_cells(plain_lane, p, data, usable, row, column, count);
                if (column == count)
                    break;
                if (column == start)
                    lane_from = column + lane_pause;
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

}  // namespace grid
