#include "grid/binary/binary_grid.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "grid/base/byte_order.h"

namespace grid {
namespace {

constexpr std::size_t input_block_size = std::size_t{1} << 20;
// A run of bytes at least this long, wanted when the block is empty, is read straight to its
// place rather than copied through the block.
constexpr std::size_t direct_read_bytes = std::size_t{64} << 10;

std::size_t to_size(std::int32_t count)
{
    return static_cast<std::size_t>(count);
}

// Writes slots [first, header_slot_count) of `slots` in the file's width and order.
bool write_slots(std::FILE* file, GridEncoding encoding, const HeaderSlots& slots, int first)
{
    const auto count = static_cast<std::size_t>(header_slot_count - first);
    if (encoding == GridEncoding::single) {
        float values[header_slot_count];
        for (std::size_t i = 0; i < count; ++i)
            values[i] = narrow_to_single(slots[static_cast<std::size_t>(first) + i]);
        convert_file_order(values, count);
        return std::fwrite(values, sizeof(float), count, file) == count;
    }
    HeaderSlots values = slots;
    convert_file_order(values.data(), values.size());
    return std::fwrite(values.data() + first, sizeof(double), count, file) == count;
}

}  // namespace

float narrow_to_single(double value)
{
    // Half a unit in the last place above the largest float: from there on, rounding to
    // nearest with ties to even goes to infinity.
    constexpr double overflow_threshold = 0x1.ffffffp127;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (std::fabs(value) >= overflow_threshold)
        return std::signbit(value) ? -infinity : infinity;
    return static_cast<float>(value);
}

bool read_binary_header(std::FILE* file, GridEncoding encoding, GridHeader& header)
{
    HeaderSlots slots{};
    if (encoding == GridEncoding::single) {
        float values[header_slot_count];
        if (std::fread(values, sizeof(float), header_slot_count, file) != header_slot_count)
            return false;
        convert_file_order(values, header_slot_count);
        for (std::size_t i = 0; i < slots.size(); ++i)
            slots[i] = values[i];
    } else {
        if (std::fread(slots.data(), sizeof(double), header_slot_count, file) != header_slot_count)
            return false;
        convert_file_order(slots.data(), slots.size());
    }
    header = header_from_slots(slots);
    return true;
}

bool binary_size_fits(double ncols, double nrows, GridEncoding encoding, long long file_size)
{
    GridHeader counts;
    counts.ncols = ncols;
    counts.nrows = nrows;
    if (!(ncols >= 1 && nrows >= 1) || std::floor(ncols) != ncols || std::floor(nrows) != nrows ||
        !header_size_supported(counts))
        return false;
    const auto header = static_cast<long long>(header_bytes(encoding));
    if (file_size < header)
        return false;
    const auto width = static_cast<unsigned long long>(value_width(encoding));
    const auto cell_bytes = static_cast<unsigned long long>(file_size - header);
    if (cell_bytes % width != 0)
        return false;
    // Divided rather than multiplied: ncols * nrows * 8 can pass 64 bits.
    const unsigned long long cells = cell_bytes / width;
    const auto columns = static_cast<unsigned long long>(ncols);
    return cells % columns == 0 && cells / columns == static_cast<unsigned long long>(nrows);
}

bool write_binary_header(std::FILE* file, GridEncoding encoding, const GridHeader& header)
{
    return write_slots(file, encoding, header_to_slots(header), 0);
}

BinaryInput binary_input_open(std::FILE* file)
{
    BinaryInput in;
    in.file = file;
    in.block.resize(input_block_size);
    return in;
}

namespace {

// Copies the next `wanted` bytes of the rows to `target`, in as few reads as the block
// allows. Returns how many it copied: fewer only when the file ends or fails.
std::size_t read_bytes(BinaryInput& in, char* target, std::size_t wanted)
{
    std::size_t got = 0;
    while (got < wanted) {
        if (in.next == in.filled) {
            in.next = in.filled = 0;
            if (wanted - got >= direct_read_bytes) {
                const std::size_t direct = std::fread(target + got, 1, wanted - got, in.file);
                got += direct;
                if (direct == 0 || got < wanted)
                    break;
                continue;
            }
            in.filled = std::fread(in.block.data(), 1, in.block.size(), in.file);
            if (in.filled == 0)
                break;
        }
        const std::size_t piece = std::min(wanted - got, in.filled - in.next);
        std::memcpy(target + got, in.block.data() + in.next, piece);
        in.next += piece;
        got += piece;
    }
    return got;
}

// A single row comes through a piece of floats on the stack, widened into the row.
std::int32_t read_single_row(BinaryInput& in, double* row, std::int32_t count)
{
    float piece[narrow_piece_values];
    std::size_t done = 0;
    const std::size_t total = to_size(count);
    while (done < total) {
        const std::size_t wanted = std::min(total - done, narrow_piece_values);
        const std::size_t got = read_bytes(in, reinterpret_cast<char*>(piece), wanted * sizeof(float));
        const std::size_t values = got / sizeof(float);
        convert_file_order(piece, values);
        for (std::size_t i = 0; i < values; ++i)
            row[done + i] = piece[i];
        done += values;
        if (values < wanted)
            break;
    }
    return static_cast<std::int32_t>(done);
}

}  // namespace

std::int32_t read_binary_row(BinaryInput& in, GridEncoding encoding, double* row, std::int32_t count)
{
    if (count <= 0)
        return 0;
    if (encoding == GridEncoding::single)
        return read_single_row(in, row, count);
    const std::size_t got = read_bytes(in, reinterpret_cast<char*>(row), to_size(count) * sizeof(double));
    const std::size_t values = got / sizeof(double);
    convert_file_order(row, values);
    return static_cast<std::int32_t>(values);
}

void widen_file_values(GridEncoding encoding, const char* bytes, double* cells, std::size_t count)
{
    if (encoding == GridEncoding::double_) {
        if (bytes != reinterpret_cast<const char*>(cells))
            std::memmove(cells, bytes, count * sizeof(double));
        convert_file_order(cells, count);
        return;
    }
    // From the last value back: the double of each value covers only floats already widened.
    for (std::size_t i = count; i-- > 0;) {
        float value;
        std::memcpy(&value, bytes + i * sizeof(float), sizeof value);
        convert_file_order(&value, 1);
        cells[i] = value;
    }
}

void narrow_to_file_order(const double* cells, float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = narrow_to_single(cells[i]);
    convert_file_order(values, count);
}

bool write_binary_row(RowBatch& batch, GridEncoding encoding, double* row, float* narrow_piece,
                      std::int32_t count)
{
    if (count > 0 && encoding == GridEncoding::single) {
        // The row goes to the batch in pieces: the batch counts its bytes alike either way.
        for (std::size_t start = 0; start < to_size(count); start += narrow_piece_values) {
            const std::size_t values = std::min(to_size(count) - start, narrow_piece_values);
            narrow_to_file_order(row + start, narrow_piece, values);
            if (!batch_append(batch, narrow_piece, values * sizeof(float)))
                return false;
        }
    } else if (count > 0) {
        convert_file_order(row, to_size(count));
        if (!batch_append(batch, row, to_size(count) * sizeof(double)))
            return false;
    }
    return batch_end_row(batch);
}

bool patch_statistics(std::FILE* file, GridEncoding encoding, const GridHeader& header)
{
    if (std::fseek(file, slot_offset(encoding, statistics_first_slot), SEEK_SET) != 0)
        return false;
    return write_slots(file, encoding, header_to_slots(header), statistics_first_slot);
}

}  // namespace grid
