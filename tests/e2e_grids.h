#pragma once
// What the end-to-end cases feed gridbin and what it writes: the small grid they share, in all
// three encodings, the bytes of binary grids built from plain values (little-endian hosts: the
// files' own byte order), text headers, and the messages of gridbin the tables expect. Texts
// are as a POSIX system writes them; the harness applies the text mode of the platform.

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

// The grid gridbin writes for it.
inline std::string grid_out(const std::string& encoding)
{
    if (encoding == "text")
        return text_out;
    return binary(encoding == "single", joined(header_out, cells_out));
}

inline const char* const encodings[] = {"text", "single", "double"};

// The output option that chooses `encoding`.
inline std::string option_of(const std::string& encoding)
{
    return encoding == "text" ? "-f:t" : encoding == "single" ? "-f:s" : "-f:d";
}

// An input file name for `encoding`.
inline std::string file_of(const std::string& encoding)
{
    return encoding == "text" ? "in.asc" : encoding == "single" ? "in.flt" : "in.dbl";
}

// The header lines after ncols and nrows of a grid at 0 0 with cells of 1 and nodata -9999.
inline const std::string plain_rest = "xllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n";

// A text header as gridbin writes it.
inline std::string text_header(const std::string& ncols, const std::string& nrows,
                               const std::string& rest = plain_rest)
{
    return "ncols\t" + ncols + "\nnrows\t" + nrows + "\n" + rest;
}

// The shared grid's header as an input states it.
inline std::string text_header_in()
{
    return text_in.substr(0, text_in.find("25 "));
}

// The prompt after an output name that cannot be opened.
inline std::string retry_prompt(const std::string& name)
{
    return "error opening output grid " + name + " \r\nplease enter new output file name: ";
}

inline std::string unrecognised(const std::string& name)
{
    return "could not recognise file format (ascii, single or double) for " + name + "\n";
}

// Standard output of a run whose input ends in row `row` after `values` values.
inline std::string row_read_error(const std::string& name, int row, int values)
{
    return prompts + std::string(static_cast<std::size_t>(row - 1), '.') + "error reading from " + name +
           " in row " + std::to_string(row) + " (" + std::to_string(values) + " values read)\n";
}

}  // namespace e2e
