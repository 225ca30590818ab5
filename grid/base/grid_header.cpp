/*
 * Converts grid headers to and from a flat array of slots, copies their statistics in and out, and
 * turns floating-point row and column counts into loop counts. top_edge relies on walk_count,
 * which clamps the result of truncate_count at zero.
 */
#include "grid/base/grid_header.h"

#include <cmath>

namespace grid {

HeaderSlots header_to_slots(const GridHeader& h)
{
    // Filled by position: this order must match header_from_slots, or values change fields on a
    // round trip.
    return {h.ncols,     h.nrows,     h.xllcorner, h.yllcorner,  h.cellsize,   h.nodata_value,
            h.cell_count, h.min_value, h.max_value, h.value_sum, h.mean_value, h.std_dev};
}

GridHeader header_from_slots(const HeaderSlots& s)
{
    return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11]};
}

StatsSummary header_statistics(const GridHeader& h)
{
    return {h.cell_count, h.min_value, h.max_value, h.value_sum, h.mean_value, h.std_dev};
}

void set_header_statistics(GridHeader& header, const StatsSummary& s)
{
    header.cell_count = s.cell_count;
    header.min_value = s.min_value;
    header.max_value = s.max_value;
    header.value_sum = s.value_sum;
    header.mean_value = s.mean_value;
    header.std_dev = s.std_dev;
}

const char* encoding_name(GridEncoding encoding)
{
    switch (encoding) {
    case GridEncoding::text: return "ascii";
    case GridEncoding::single: return "single";
    case GridEncoding::double_: return "double";
    case GridEncoding::gdal: return "GeoTIFF";
    }
    return "ascii";
}

bool header_size_supported(const GridHeader& header)
{
    // Written as negations so that NaN passes: it walks no columns or rows.
    const bool ncols_bad = header.ncols <= -1.0 || header.ncols > 2147483647.0;
    // Negative nrows pass down to those truncating to -2147483648, while ncols may only be a
    // negative fraction such as -0.5.
    const bool nrows_bad = header.nrows <= -2147483649.0 || header.nrows > 2147483647.0;
    return !ncols_bad && !nrows_bad;
}

std::int32_t truncate_count(double value)
{
    // Keeps the cast defined: 2147483647.9 still truncates to 2147483647, while NaN fails the
    // comparisons and gives 0.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<std::int32_t>(value);
}

std::int32_t walk_count(double value)
{
    const std::int32_t count = truncate_count(value);
    return count > 0 ? count : 0;
}

double top_edge(const GridHeader& header, double dy)
{
    // With yllcorner 100, nrows 3.7 and dy 10, this gives 100 + 3 * 10 = 130.
    return header.yllcorner + walk_count(header.nrows) * dy;
}

}  // namespace grid
