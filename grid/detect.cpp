#include "grid/detect.h"

#include <cmath>
#include <cstring>

#include "grid/binary/binary_grid.h"
#include "grid/binary/binary_layout.h"
#include "grid/base/byte_order.h"
#include "grid/projection.h"
#include "grid/text/text_grid.h"
#include "grid/virtual_input.h"
#include "platform/platform.h"

namespace grid {
namespace {

// True when the file's first `size` bytes hold the whole nodata slot of `encoding` and it is
// binary_sentinel_nodata, exactly as a Value of that width.
template <typename Value>
bool nodata_is_sentinel(const unsigned char* bytes, std::size_t size, GridEncoding encoding)
{
    const auto offset = static_cast<std::size_t>(slot_offset(encoding, nodata_slot));
    return size >= offset + sizeof(Value) && load_little_endian<Value>(bytes + offset) == static_cast<Value>(binary_sentinel_nodata);
}

// The header's ncols and nrows, as a Value each, fit the file's size: a grid whose nodata is not
// the sentinel (gridbin's own output of a grid with another nodata) told by its size alone.
template <typename Value>
bool size_fits_header(const unsigned char* bytes, std::size_t size, GridEncoding encoding, long long file_size)
{
    if (size < 2 * sizeof(Value))
        return false;
    return binary_size_fits(load_little_endian<Value>(bytes), load_little_endian<Value>(bytes + sizeof(Value)),
                            encoding, file_size);
}

}  // namespace

std::optional<GridEncoding> classify_grid_bytes(const unsigned char* bytes, std::size_t size, long long file_size)
{
    // "ncol" as such for the grids recognised so far (ncolsx too), which no supported binary
    // ncols begins with.
    if (size >= 4 && std::memcmp(bytes, "ncol", 4) == 0)
        return GridEncoding::text;
    if (nodata_is_sentinel<double>(bytes, size, GridEncoding::double_))
        return GridEncoding::double_;
    if (nodata_is_sentinel<float>(bytes, size, GridEncoding::single))
        return GridEncoding::single;
    if (size_fits_header<double>(bytes, size, GridEncoding::double_, file_size))
        return GridEncoding::double_;
    if (size_fits_header<float>(bytes, size, GridEncoding::single, file_size))
        return GridEncoding::single;
    // A keyword in any case for the grids other programs write, after the binary tests: a single
    // ncols can begin with the bytes of one ("dx\tJ" is 2252313), while text holds no zero
    // byte to make a -9999, and a count its first bytes make never fills the file exactly.
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (begins_with_header_keyword(text, text + size))
        return GridEncoding::text;
    return std::nullopt;
}

ProbeResult detect_input_encoding(std::FILE*& file, const std::string& name,
                                  GridEncoding& encoding)
{
    unsigned char bytes[probe_bytes] = {};
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    const std::optional<GridEncoding> found = classify_grid_bytes(bytes, size, platform::file_size(file));
    if (!found)
        return ProbeResult::unrecognised;
    // A pipe has given its first bytes away: a binary grid would be read from after them,
    // and reopening a named pipe for a text grid would wait for another writer.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return ProbeResult::not_repositionable;
    encoding = *found;
    if (encoding == GridEncoding::text) {
        std::fclose(file);
        file = open_grid_input(name, true);
        return file ? ProbeResult::recognised : ProbeResult::reopen_failed;
    }
    return ProbeResult::recognised;
}

bool has_esri_header_beside(const std::string& name)
{
    // projection_name knows where the extension starts; the .hdr takes the same place.
    const std::string stem = projection_name(name).substr(0, projection_name(name).size() - 4);
    for (const char* extension : {".hdr", ".HDR"}) {
        if (virtual_input_name(name)) {
            if (virtual_regular_file(stem + extension))
                return true;
            continue;
        }
        if (std::FILE* file = platform::open_file(stem + extension, "rb")) {
            const bool regular = platform::file_size(file) >= 0;
            std::fclose(file);
            if (regular)
                return true;
        }
    }
    return false;
}

}  // namespace grid
