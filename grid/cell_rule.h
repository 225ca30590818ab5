#pragma once
// The rule that turns a cell value into its class, the same for every encoding.

#include <cmath>

namespace grid {

// The class of one cell: nodata stays nodata (compared exactly; NaN equals nothing),
// anything else is floor((v - lower_limit) / class_width) as computed in 64 bits.
inline double classify_cell(double v, double nodata, double lower_limit, double class_width)
{
    if (v == nodata)
        return nodata;
    return std::floor((v - lower_limit) / class_width);
}

}  // namespace grid
