#pragma once
// The form of the decimal cells of 64 characters (grid/lanes/plain_cells_lanes.h), checked on
// the bits of what each character is, which the AVX2 and the AVX-512 decimal-cell lanes make
// each their own way. Included only where GRIDBIN_X86_LANES is defined (grid/lanes/target.h).

#include <cstdint>

#include "grid/lanes/target.h"

namespace grid::decimal_detail {

// The characters at which the runs of digits that begin at `run_starts` end: a carry from each
// start runs through the digits and lands on the first character that is not one.
inline std::uint64_t after_digits(std::uint64_t run_starts, std::uint64_t digit)
{
    return (run_starts + digit) & ~digit;
}

// What the cells of one window are, as bits of its 64 characters.
struct DecimalForms {
    std::uint64_t starts, ends;
    std::uint64_t blank;
    std::uint64_t digit;
    std::uint64_t point;
    std::uint64_t minus;
    std::uint64_t mark;              // "e" or "E"
    std::uint64_t fraction;          // the digits after a point
    std::uint64_t exponent;          // the digits of an exponent
    std::uint64_t negative_exponent; // the sign "-" of an exponent
    std::uint64_t bad;               // a character of a cell of another form, or the blank after one
};

// The forms from the characters that are blanks, digits, points, "-", either sign and the mark
// ("e" or "E").
GRIDBIN_TARGET_AVX2 inline DecimalForms decimal_forms_of(std::uint64_t blank, std::uint64_t digit, std::uint64_t point,
                                                         std::uint64_t minus, std::uint64_t sign, std::uint64_t mark)
{
    DecimalForms f;
    f.starts = ~blank & ((blank << 1) | 1);
    f.ends = ~blank & (blank >> 1);
    f.blank = blank;
    f.digit = digit;
    f.point = point;
    f.minus = minus;
    f.mark = mark;
    // A cell is "[-]digits[.digits][e[+|-]digits]", each step followed by the next or a blank:
    // a sign only at the start ("-") or after the mark; the mantissa's first digit at the start
    // or after its sign; after its digits a point, the mark or a blank; a point and the mark
    // each after a digit; after a point digits, then the mark or a blank; after the mark a sign
    // or a digit, after its sign a digit, then digits and a blank.
    const std::uint64_t signed_start = f.starts & minus;
    const std::uint64_t after_mark = mark << 1;
    const std::uint64_t exponent_sign = after_mark & sign;
    const std::uint64_t first_digit = (f.starts & digit) | (signed_start << 1);
    const std::uint64_t exponent_start = (after_mark | (exponent_sign << 1)) & digit;
    const std::uint64_t after_whole = after_digits(first_digit, digit);
    const std::uint64_t after_fraction = after_digits(point << 1, digit);
    const std::uint64_t after_exponent = after_digits(exponent_start, digit);
    f.bad = ~(blank | digit | point | sign | mark) | (f.starts & ~(digit | minus)) |
            (sign & ~(signed_start | after_mark)) | (((signed_start | point | exponent_sign) << 1) & ~digit) |
            ((point | mark) & ~(digit << 1)) | (after_mark & ~(sign | digit)) |
            (after_whole & ~(point | mark | blank)) | (after_fraction & ~(mark | blank)) | (after_exponent & ~blank);
    // Each run from its start to the character after it (the runs are apart, in order).
    f.fraction = after_fraction - (point << 1);
    f.exponent = after_exponent - exponent_start;
    f.negative_exponent = exponent_sign & minus;
    return f;
}

// Where a window leaves the reading: at its cells, moved on to the next window's start, or
// stopped at a character of another form.
enum class WindowStep { cells, moved, stop };

// `q` stands at blanks or at a cell's start; a cell that reaches the 64th character is read with
// the next window.
GRIDBIN_TARGET_AVX2 inline WindowStep step_to_cells(const DecimalForms& f, const char*& q)
{
    if (f.ends != 0)
        return WindowStep::cells;
    if (f.starts == 0) {
        q += 64;
        return WindowStep::moved;
    }
    const int skip = __builtin_ctzll(f.starts);
    if (skip == 0)
        return WindowStep::stop;
    q += skip;
    return WindowStep::moved;
}

// Narrows `ends`, the ends of the cells a window at `q` may take, to at most eight (the ninth on
// starts the next window: `next` moves back to it and the window does not `stop` the reading)
// and at most `room`, whose limit stops it. Returns how many cells are left.
GRIDBIN_TARGET_AVX2 inline int take_window_cells(std::uint64_t& ends, const char* q, int room, const char*& next,
                                                 bool& stop)
{
    int count = __builtin_popcountll(ends);
    if (count > 8) {
        ends = _pdep_u64(0xFF, ends);
        count = 8;
        next = q + 64 - __builtin_clzll(ends);
        stop = false;
    }
    if (count > room) {
        ends = _pdep_u64((std::uint64_t{1} << room) - 1, ends);
        count = room;
        stop = true;
    }
    return count;
}

// The cells before the first of another form (whose blank after it may be marked).
GRIDBIN_TARGET_AVX2 inline std::uint64_t cells_before_another_form(const DecimalForms& f)
{
    return f.bad != 0 ? _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_ctzll(f.bad))) >> 1
                      : ~std::uint64_t{0};
}

}  // namespace grid::decimal_detail
