#pragma once
// The rule that turns a cell value into its class, the same for every encoding.

#include <cmath>

namespace grid {

// The class of a cell that is not nodata: floor((v - lower_limit) / class_width) as computed
// in 64 bits.
inline double class_of(double v, double lower_limit, double class_width)
{
    return std::floor((v - lower_limit) / class_width);
}

// The class of one cell: nodata stays nodata (compared exactly; NaN equals nothing),
// anything else is class_of. The reference the classify kernel's tests hold it to.
inline double classify_cell(double v, double nodata, double lower_limit, double class_width)
{
    if (v == nodata)
        return nodata;
    return class_of(v, lower_limit, class_width);
}

}  // namespace grid
