#pragma once
// The blanks of text grids and console answers.

namespace grid {

// The whitespace of the C locale, which separates the words and numbers of text grids and
// console answers: blank, and tab to carriage return (\t \n \v \f \r).
inline bool is_blank(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

}  // namespace grid
