#pragma once
// Binary grids are little-endian on every host; a big-endian host swaps each value.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace grid {

constexpr bool host_is_little_endian = std::endian::native == std::endian::little;

constexpr std::uint32_t swap_bytes_32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

constexpr std::uint64_t swap_bytes_64(std::uint64_t v)
{
    return (static_cast<std::uint64_t>(swap_bytes_32(static_cast<std::uint32_t>(v))) << 32) |
           swap_bytes_32(static_cast<std::uint32_t>(v >> 32));
}

// Reverses the bytes of each value in place.
inline void swap_value_bytes(double* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::bit_cast<double>(swap_bytes_64(std::bit_cast<std::uint64_t>(values[i])));
}

inline void swap_value_bytes(float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::bit_cast<float>(swap_bytes_32(std::bit_cast<std::uint32_t>(values[i])));
}

// Between the host's order and the files' little-endian order, in place; both directions
// are the same swap, and a no-op on little-endian hosts.
template <typename Value>
void convert_file_order(Value* values, std::size_t count)
{
    if constexpr (!host_is_little_endian)
        swap_value_bytes(values, count);
}

// The value whose little-endian bytes start at `bytes`, on any host (float or double).
template <typename Value>
Value load_little_endian(const unsigned char* bytes)
{
    static_assert(sizeof(Value) == 4 || sizeof(Value) == 8);
    Value value;
    std::memcpy(&value, bytes, sizeof value);
    convert_file_order(&value, 1);
    return value;
}

}  // namespace grid
