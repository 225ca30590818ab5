#pragma once
// The record that describes every grid, whatever its encoding, and the three encodings.

#include <array>
#include <cstdint>

#include "stats/running_stats.h"

namespace grid {

// `double` is a keyword, hence the trailing underscore. `gdal` is a raster read through GDAL
// (any GDAL opens) or written through it (a GeoTIFF); builds without GDAL never choose it.
enum class GridEncoding { text, single, double_, gdal };

// True for the two binary encodings, single and double.
constexpr bool is_binary(GridEncoding encoding)
{
    return encoding == GridEncoding::single || encoding == GridEncoding::double_;
}

// Twelve 64-bit values in the order they stand in every encoding. The statistics
// (cell_count .. std_dev) exist only in the binary encodings; a text grid leaves them 0.
struct GridHeader {
    double ncols = 0;
    double nrows = 0;
    double xllcorner = 0;
    double yllcorner = 0;
    double cellsize = 0;
    double nodata_value = 0;
    double cell_count = 0;
    double min_value = 0;
    double max_value = 0;
    double value_sum = 0;
    double mean_value = 0;
    double std_dev = 0;
};

// The sides of the cells. Binary headers hold one cellsize, so their cells are square; a text
// header may state cells that are not, by dx and dy lines in place of cellsize. For those
// `square` is false and GridHeader::cellsize holds dx.
struct CellSides {
    bool square = true;
    double dx = 0;
    double dy = 0;
};

constexpr int header_slot_count = 12;
using HeaderSlots = std::array<double, header_slot_count>;

HeaderSlots header_to_slots(const GridHeader& header);
GridHeader header_from_slots(const HeaderSlots& slots);

// The six statistics a header holds (cell_count .. std_dev), and a header given them.
StatsSummary header_statistics(const GridHeader& header);
void set_header_statistics(GridHeader& header, const StatsSummary& statistics);

// The name of an encoding as messages print it: "ascii", "single", "double", "GeoTIFF".
const char* encoding_name(GridEncoding encoding);

// True when ncols and nrows can be walked with 32-bit counters: ncols above -1 and at most
// 2147483647, nrows above -2147483649 and at most 2147483647, or NaN (no columns or rows).
bool header_size_supported(const GridHeader& header);

// A header count truncated toward zero; NaN and values that cannot be truncated to a
// 32-bit signed integer give 0 (callers check header_size_supported first). Negative
// results are kept, as a text header prints them.
std::int32_t truncate_count(double value);

// How many columns or rows a header value walks: the whole numbers k >= 1 with k <= value.
std::int32_t walk_count(double value);

// The y of a grid's top edge for cells `dy` high: yllcorner + walk_count(nrows) * dy, the sum
// GDAL's own text grid reader makes, so that gridbin's outputs lie where GDAL puts the input.
double top_edge(const GridHeader& header, double dy);

}  // namespace grid
