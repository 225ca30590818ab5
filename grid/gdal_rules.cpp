// The parts of grid/gdal_grid.h that need no GDAL, the same in builds with and without it.
#include "grid/gdal_grid.h"

#include <cmath>
#include <limits>

namespace grid {

Placement placement_from_header(const GridHeader& header, const CellSides& sides)
{
    // For square cells both sides come from the header's cellsize and whatever dx and dy hold is
    // ignored. With yllcorner 100, 4 rows and a dy of 25 the top edge lies at 200.
    const double dx = sides.square ? header.cellsize : sides.dx;
    const double dy = sides.square ? header.cellsize : sides.dy;
    Placement placement;
    placement.georeferenced = true;
    // The top edge as GDAL's Esri ASCII reader computes it, so that both place the grid alike.
    placement.transform = {header.xllcorner, dx, 0, header.yllcorner + walk_count(header.nrows) * dy, 0, -dy};
    return placement;
}

const char* cell_type_name(CellType type)
{
    switch (type) {
    case CellType::float64: return "Float64";
    case CellType::float32: return "Float32";
    case CellType::int32: return "Int32";
    case CellType::int16: return "Int16";
    }
    // Reached only by a value that is none of the enumerators.
    return "Float64";
}

bool cell_type_holds(CellType type, double value)
{
    switch (type) {
    case CellType::float64: return true;
    case CellType::float32:
        // NaN is asked for first because it equals nothing, itself included. The range test
        // precedes the narrowing, which is undefined for a finite value beyond float's range. So
        // 0.5 passes, 0.1 comes back changed and fails, and 1e39 fails as finite but too large.
        return std::isnan(value) || (std::abs(value) <= std::numeric_limits<float>::max()
                                         ? static_cast<double>(static_cast<float>(value)) == value
                                         : std::isinf(value));
    // Both bounds are exact as doubles, and NaN fails every comparison, so no cast to an integer
    // is needed; 2.5 falls to the trunc test.
    case CellType::int32: return value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value;
    case CellType::int16: return value >= -32768.0 && value <= 32767.0 && std::trunc(value) == value;
    }
    return false;
}

}  // namespace grid
