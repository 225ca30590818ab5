#pragma once
// The small grid the end-to-end cases share, in all three encodings, and the bytes of binary
// grids built from plain values (little-endian hosts: the files' own byte order).

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

inline const std::string prompts = "lower limit   : \nclass width : \n";

// Standard output of a run of `rows` rows that completes.
inline std::string run_out(int rows)
{
    return prompts + std::string(static_cast<std::size_t>(rows), '.') + "\n";
}

// The values as 32-bit (`single`) or 64-bit floats, one after the other.
inline std::string binary(bool single, const std::vector<double>& values)
{
    std::string bytes;
    for (double v : values) {
        char raw[8];
        if (single) {
            const float f = static_cast<float>(v);
            std::memcpy(raw, &f, 4);
        } else {
            std::memcpy(raw, &v, 8);
        }
        bytes.append(raw, single ? 4 : 8);
    }
    return bytes;
}

inline std::vector<double> joined(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 3 x 2 grid whose classes for lower limit 0 and width 10 are 2 1 nodata / -1 0 -2; every
// value is exact in 32 bits, so all three encodings hold the same grid.
inline const std::string text_in =
    "ncols 3\nnrows 2\nxllcorner 100.5\nyllcorner -20.25\ncellsize 0.5\nNODATA_value -9999\n"
    "25 10 -9999\n-5 9.5 -10.5\n";
inline const std::string text_header_out =
    "ncols\t3\nnrows\t2\nxllcorner\t100.5\nyllcorner\t-20.25\ncellsize\t0.5\nnodata_value\t-9999\n";
inline const std::string text_out = text_header_out + "2\t1\t-9999\n-1\t0\t-2\n";
inline const std::vector<double> header_in = {3, 2, 100.5, -20.25, 0.5, -9999, 11, 12, 13, 14, 15, 16};
inline const std::vector<double> cells_in = {25, 10, -9999, -5, 9.5, -10.5};
// Slots 7-12: five values counted, -2 to 2, sum 0, mean 0, sample deviation sqrt(10 / 4).
inline const std::vector<double> header_out = {3, 2, 100.5, -20.25, 0.5, -9999, 5, -2, 2, 0, 0, std::sqrt(2.5)};
inline const std::vector<double> cells_out = {2, 1, -9999, -1, 0, -2};

// The grid as input, in "text", "single" or "double".
inline std::string grid_in(const std::string& encoding)
{
    if (encoding == "text")
        return text_in;
    return binary(encoding == "single", joined(header_in, cells_in));
}

// The grid gridbin writes for it, as Linux writes text (see text_mode for Windows).
inline std::string grid_out_bytes(const std::string& encoding)
{
    if (encoding == "text")
        return text_out;
    return binary(encoding == "single", joined(header_out, cells_out));
}

}  // namespace e2e
