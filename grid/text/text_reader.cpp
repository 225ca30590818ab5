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

// Where the indices of `in` count from: the mapped window or the block.
const char* view(const TextInput& in)
{
    return in.in_window != nullptr ? in.in_window : in.block.data();
}

// The bytes mapped at a time. Large enough that mapping costs little per byte, small enough
// that a run keeps few pages resident beyond the rows and the output's batch.
constexpr std::size_t window_bytes = std::size_t{2} << 20;

// The file's byte after the last one `in` has in view or in its block.
long long mapped_position(const TextInput& in)
{
    return in.window.offset + static_cast<long long>(in.window_next);
}

// A page of the window went missing: nothing more is taken, and the input ends here.
void fail_mapped(TextInput& in)
{
    platform::unmap_window(in.window);
    in.in_window = nullptr;
    in.window_next = 0;
    in.next = in.usable = in.filled = 0;
    in.at_end = true;
    in.word_cut = false;
}

bool refill(TextInput& in);

// refill for a mapped file. Complete words are read in place from the window; the word that
// runs on past the window's end is copied into the block with the rest of it from the next
// window, up to its first blank, and the next refill goes on in place after that blank. When a
// window cannot be mapped the file is read by copy from that byte on, as an unmapped file is.
bool refill_mapped(TextInput& in)
{
    const std::size_t tail = in.filled - in.next;
    if (in.in_window != nullptr) {
        if (platform::window_failed(in.window)) {
            fail_mapped(in);
            return false;
        }
        if (in.block.size() < tail)
            in.block.resize(tail);
        std::memcpy(in.block.data(), in.in_window + in.next, tail);
        in.in_window = nullptr;
    } else {
        std::memmove(in.block.data(), in.block.data() + in.next, tail);
    }
    in.next = 0;
    in.filled = tail;
    for (;;) {
        if (in.window_next == in.window.size) {
            if (in.window.size > 0 && in.window.reaches_end) {
                in.at_end = true;
                in.usable = in.filled;
                in.word_cut = false;
                return in.filled > 0;
            }
            const long long position = mapped_position(in);
            if (!platform::map_window(in.file, position, window_bytes, in.window)) {
                in.maps = false;
                if (std::fseek(in.file, position, SEEK_SET) != 0) {
                    fail_mapped(in);
                    return false;
                }
                return refill(in);
            }
            in.window_next = 0;
            if (in.window.size == 0) {
                in.at_end = true;
                in.usable = in.filled;
                in.word_cut = false;
                return in.filled > 0;
            }
        }
        const char* const rest = in.window.data + in.window_next;
        const std::size_t left = in.window.size - in.window_next;
        if (in.filled == 0) {
            std::size_t end = left;
            if (!in.window.reaches_end) {
                while (end > 0 && !is_blank(rest[end - 1]))
                    --end;
            }
            if (end > 0) {
                in.in_window = rest;
                in.filled = left;
                in.usable = end;
                in.word_cut = false;
                in.window_next = in.window.size;
                in.at_end = in.window.reaches_end;
                return true;
            }
        }
        std::size_t take = 0;
        while (take < left && !is_blank(rest[take]))
            ++take;
        const bool ended = take < left;
        take = std::min(take + (ended ? 1 : 0), longest_word - in.filled);
        if (in.block.size() < in.filled + take)
            in.block.resize(std::min(std::max(in.block.size() * 2, in.filled + take), longest_word));
        std::memcpy(in.block.data() + in.filled, rest, take);
        if (platform::window_failed(in.window)) {
            fail_mapped(in);
            return false;
        }
        in.filled += take;
        in.window_next += take;
        if (ended || in.filled == longest_word) {
            in.usable = in.filled;
            in.word_cut = !ended && !(in.window_next == in.window.size && in.window.reaches_end);
            in.at_end = false;
            return true;
        }
    }
}

// Keeps the unread tail, reads more behind it and finds where the complete words end. A
// word longer than the block makes the block grow until the word fits (numbers may carry any
// number of leading zeros), up to longest_word; only a longer word is handed on cut, and then
// fails to read as a number. False when nothing more can be had.
bool refill(TextInput& in)
{
    if (in.at_end)
        return false;
    if (in.maps)
        return refill_mapped(in);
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
        while (in.next < in.usable && is_blank(view(in)[in.next]))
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
        while (in.next < in.usable && !is_blank(view(in)[in.next]))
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
    while (end < in.usable && !is_blank(view(in)[end]))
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
    return keyword_of(view(in) + in.next, word_end(in) - in.next);
}

// True when the word at the current position reads as a number from its first character to
// its last.
bool word_is_number(const TextInput& in)
{
    const char* const first = view(in) + in.next;
    const std::size_t end = word_end(in);
    if (in.word_cut && end == in.usable)
        return false;
    const ParsedNumber number = parse_number(first, view(in) + in.usable);
    return number.ok && number.end == view(in) + end;
}

// Some programs write a cell without data as the word "null", in lower case; GDAL reads it as
// the lowest 64-bit value, and so does gridbin, so that both classify the same values.
bool word_is_null(const TextInput& in)
{
    return word_end(in) - in.next == 4 && std::memcmp(view(in) + in.next, "null", 4) == 0;
}

// The first cell, where the header ends: a number, a null, or a word that starts as a number
// does (a digit, a sign or a point), which no header word does; the row reader then tells
// whether it is a cell or where the row breaks off.
bool word_is_cell(const TextInput& in)
{
    const char first = view(in)[in.next];
    const bool starts_as_number = (first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.';
    return starts_as_number || word_is_number(in) || word_is_null(in);
}

bool read_number(TextInput& in, double& value)
{
    if (!skip_blanks(in))
        return false;
    const char* first = view(in) + in.next;
    const char* const last = view(in) + in.usable;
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
    if (platform::maps_reads(file)) {
        const long long position = std::ftell(file);
        in.maps = position >= 0;
        in.window.offset = position;
    }
    return in;
}

long long text_input_offset(const TextInput& in)
{
    const long long position = in.maps ? mapped_position(in) : std::ftell(in.file);
    if (position < 0)
        return -1;
    return position - static_cast<long long>(in.filled) + static_cast<long long>(in.next);
}

void text_input_in_block(TextInput& in, std::size_t first, std::size_t last, bool word_cut)
{
    platform::unmap_window(in.window);
    in.maps = false;
    in.in_window = nullptr;
    in.window_next = 0;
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

namespace {

// The cells of read_text_row before the check of the mapping.
std::int32_t read_row_cells(TextInput& in, double* row, std::int32_t count)
{
    static const IsaLevel plain_lane = plain_cells_lane(lane_level());
    // After the lane stops at once, the next few cells go the general way without it: in a grid
    // of other forms (an exponent, 17 digits) it would otherwise try and give up at every cell.
    constexpr std::int32_t lane_pause = 16;
    std::int32_t lane_from = 0;
    std::int32_t column = 0;
    while (column < count) {
        // The cells wholly inside the block, without going back to the block's bookkeeping.
        const char* const data = view(in);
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

}  // namespace

std::int32_t read_text_row(TextInput& in, double* row, std::int32_t count)
{
    const std::int32_t read = read_row_cells(in, row, count);
    // Cells read from a page the fault handler replaced are zeros, not the file's.
    if (in.maps && platform::window_failed(in.window)) {
        fail_mapped(in);
        return 0;
    }
    return read;
}

}  // namespace grid
