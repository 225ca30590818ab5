// Writes a benchmark grid: ncols x nrows values with two decimals between 0 and 2000, about
// one cell in twenty nodata (-9999), as an Esri ASCII text file and, when asked, the same
// grid as the double and single binary encodings. The values come from a fixed-seed
// generator, so every run writes the same bytes.
//
// usage: make_grid [--shape <shape>] <ncols> <nrows> <out.asc> [<out.double> <out.single>]
//
// The shape is how the cells are written, for the text reader's benchmarks: two (the default,
// "%.2f" of whole hundredths), whole (whole numbers), one ("%.1f" of whole tenths), one-crlf
// (the same with CRLF line ends), six ("%.6f"), g17 ("%.17g"), e6 ("%.6e") or e18 ("%.18e"),
// the last four of values with every bit of the double used.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double nodata = -9999;

// SplitMix64: small, fast and the same on every host.
std::uint64_t next_random(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A cell in hundredths, or -1 for nodata.
std::int64_t next_cell(std::uint64_t& state)
{
    const std::uint64_t r = next_random(state);
    if (r % 20 == 0)
        return -1;
    return static_cast<std::int64_t>((r >> 8) % 200000);
}

struct Shape {
    const char* name;
    const char* format;  // for the full doubles; nullptr for the decimals of whole units
    long units;          // units per 1 of the decimals
    bool crlf;
};

constexpr Shape shapes[] = {
    {"two", nullptr, 100, false},  {"whole", nullptr, 1, false}, {"one", nullptr, 10, false},
    {"one-crlf", nullptr, 10, true}, {"six", "%.6f", 0, false},   {"g17", "%.17g", 0, false},
    {"e6", "%.6e", 0, false},        {"e18", "%.18e", 0, false},
};

const Shape* shape_named(const char* name)
{
    for (const Shape& shape : shapes)
        if (std::strcmp(shape.name, name) == 0)
            return &shape;
    return nullptr;
}

// The text of a cell that is not nodata and the value it reads as.
int write_cell(const Shape& shape, std::int64_t cents, std::uint64_t& state, char* cell, std::size_t room,
               double& value)
{
    if (shape.format) {
        // Between 0 and 2000, from all 53 bits of a random number.
        value = static_cast<double>(next_random(state) >> 11) * 0x1p-53 * 2000.0;
        const int length = std::snprintf(cell, room, shape.format, value);
        value = std::strtod(cell, nullptr);
        return length;
    }
    const long divisor = 100 / shape.units;
    const long long units = static_cast<long long>(cents / divisor);
    value = static_cast<double>(units) / static_cast<double>(shape.units);
    if (shape.units == 1)
        return std::snprintf(cell, room, "%lld", units);
    if (shape.units == 10)
        return std::snprintf(cell, room, "%lld.%01lld", units / 10, units % 10);
    return std::snprintf(cell, room, "%lld.%02lld", units / 100, units % 100);
}

void put_little_endian(std::vector<unsigned char>& bytes, std::uint64_t bits, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

void put_double(std::vector<unsigned char>& bytes, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_little_endian(bytes, bits, 8);
}

void put_single(std::vector<unsigned char>& bytes, double value)
{
    const auto narrow = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &narrow, sizeof bits);
    put_little_endian(bytes, bits, 4);
}

bool flush(std::FILE* file, std::vector<unsigned char>& bytes)
{
    const bool ok = !file || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bytes.clear();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    const Shape* shape = &shapes[0];
    if (argc >= 3 && std::strcmp(argv[1], "--shape") == 0) {
        shape = shape_named(argv[2]);
        argc -= 2;
        argv += 2;
    }
    if ((argc != 4 && argc != 6) || !shape) {
        std::fputs("usage: make_grid [--shape <shape>] <ncols> <nrows> <out.asc> [<out.double> <out.single>]\n",
                   stderr);
        return 1;
    }
    const char* const line_end = shape->crlf ? "\r\n" : "\n";
    const long ncols = std::strtol(argv[1], nullptr, 10);
    const long nrows = std::strtol(argv[2], nullptr, 10);
    std::FILE* text = std::fopen(argv[3], "wb");
    std::FILE* wide = argc == 6 ? std::fopen(argv[4], "wb") : nullptr;
    std::FILE* narrow = argc == 6 ? std::fopen(argv[5], "wb") : nullptr;
    if (ncols < 1 || nrows < 1 || !text || (argc == 6 && (!wide || !narrow))) {
        std::fputs("make_grid: bad size or cannot create the outputs\n", stderr);
        return 1;
    }
    const double header[12] = {static_cast<double>(ncols), static_cast<double>(nrows),
                               500000.0, 4000000.0, 25.0, nodata, 0, 0, 0, 0, 0, 0};
    std::fprintf(text,
                 "ncols         %ld%snrows         %ld%sxllcorner     500000%syllcorner     4000000%s"
                 "cellsize      25%sNODATA_value  -9999%s",
                 ncols, line_end, nrows, line_end, line_end, line_end, line_end, line_end);
    std::vector<unsigned char> wide_bytes, narrow_bytes;
    for (double slot : header) {
        put_double(wide_bytes, slot);
        put_single(narrow_bytes, slot);
    }
    std::vector<unsigned char> line;
    std::uint64_t state = 20240607;
    bool ok = true;
    for (long row = 0; row < nrows && ok; ++row) {
        for (long column = 0; column < ncols; ++column) {
            const std::int64_t cents = next_cell(state);
            char cell[32];
            int length;
            double value;
            if (cents < 0) {
                length = std::snprintf(cell, sizeof cell, "-9999");
                value = nodata;
            } else {
                // Exact units over a power of ten round once, as reading the text does.
                length = write_cell(*shape, cents, state, cell, sizeof cell, value);
            }
            line.insert(line.end(), cell, cell + length);
            if (column + 1 < ncols)
                line.push_back(' ');
            else
                line.insert(line.end(), line_end, line_end + std::strlen(line_end));
            if (wide) {
                put_double(wide_bytes, value);
                put_single(narrow_bytes, value);
            }
        }
        ok = flush(text, line) && flush(wide, wide_bytes) && flush(narrow, narrow_bytes);
    }
    for (std::FILE* file : {text, wide, narrow})
        if (file && std::fclose(file) != 0)
            ok = false;
    if (!ok) {
        std::fputs("make_grid: write failed\n", stderr);
        return 1;
    }
    return 0;
}
