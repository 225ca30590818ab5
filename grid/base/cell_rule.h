#pragma once
// The rule that turns a cell value into its class, the same for every encoding.

#include <cmath>
#include <cstdint>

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

// The two answers of a run, the input's nodata value and the output's.
struct ClassRule {
    double nodata = 0;         // a cell equal to it is a nodata cell
    double lower_limit = 0;
    double class_width = 0;
    double output_nodata = 0;  // what a nodata cell becomes
    bool nan_cells_nodata = false;  // every NaN cell is a nodata cell too (a NaN nodata equals none)
};

// One cell's class under `rule`: output_nodata for a nodata cell, else class_of; a class that
// is not a nodata cell's but equals output_nodata adds one to `nodata_classes`.
inline double classify_one(const ClassRule& rule, double v, std::int64_t& nodata_classes)
{
    if (v == rule.nodata || (rule.nan_cells_nodata && std::isnan(v)))
        return rule.output_nodata;
    const double class_value = class_of(v, rule.lower_limit, rule.class_width);
    nodata_classes += class_value == rule.output_nodata;
    return class_value;
}

}  // namespace grid
