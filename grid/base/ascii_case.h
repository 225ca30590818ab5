#pragma once
// The letter case of ASCII letters alone, folded by hand: the C library's tolower and toupper
// follow the locale. Bytes that are not ASCII letters are left as they are.

#include <string>
#include <string_view>

namespace grid {

constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters in lower case.
inline std::string ascii_lower_case(std::string text)
{
    for (char& c : text)
        c = ascii_lower(c);
    return text;
}

// True when `a` and `b` are the same bytes but for the case of their ASCII letters.
constexpr bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace grid
