#include "grid/detect.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "grid/byte_order.h"
#include "grid/platform.h"
#include "grid/text_grid.h"

namespace grid {
namespace {

template <typename Value, typename Bits>
Value load_little_endian(const unsigned char* bytes)
{
    Bits bits = 0;
    for (std::size_t i = sizeof(Bits); i-- > 0;)
        bits = static_cast<Bits>((bits << 8) | bytes[i]);
    return std::bit_cast<Value>(bits);
}

}  // namespace

std::optional<GridEncoding> classify_grid_bytes(const unsigned char* bytes, std::size_t size)
{
    // "ncol" as such for the grids recognised so far (ncolsx too), a keyword in any case for
    // the grids other programs write.
    const auto* text = reinterpret_cast<const char*>(bytes);
    if ((size >= 4 && std::memcmp(bytes, "ncol", 4) == 0) || begins_with_header_keyword(text, text + size))
        return GridEncoding::text;
    // nodata_value is header slot 6: bytes 40-47 of a double header, 20-23 of a single one.
    if (size >= 48 && load_little_endian<double, std::uint64_t>(bytes + 40) == -9999.0)
        return GridEncoding::double_;
    if (size >= 24 && load_little_endian<float, std::uint32_t>(bytes + 20) == -9999.0f)
        return GridEncoding::single;
    return std::nullopt;
}

ProbeResult detect_input_encoding(std::FILE*& file, const std::string& name,
                                  GridEncoding& encoding)
{
    unsigned char bytes[probe_bytes] = {};
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    const std::optional<GridEncoding> found = classify_grid_bytes(bytes, size);
    if (!found)
        return ProbeResult::unrecognised;
    // A pipe has given its first bytes away: a binary grid would be read from byte 96 on,
    // and reopening a named pipe for a text grid would wait for another writer.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return ProbeResult::not_repositionable;
    encoding = *found;
    if (encoding == GridEncoding::text) {
        std::fclose(file);
        file = open_input_file(name, true);
        return file ? ProbeResult::recognised : ProbeResult::reopen_failed;
    }
    return ProbeResult::recognised;
}

}  // namespace grid
