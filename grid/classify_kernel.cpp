#include "grid/classify_kernel.h"

#include "grid/cell_rule.h"

namespace grid {

void classify_cells_scalar(const ClassRule& rule, const double* cells, double* classes,
                           std::int32_t count, RunningStats& stats)
{
    const double nodata = rule.nodata;
    const double lower_limit = rule.lower_limit;
    const double class_width = rule.class_width;
    // A local copy the compiler can keep in registers: the class stores cannot alias it.
    RunningStats local = stats;
    for (std::int32_t i = 0; i < count; ++i) {
        const double class_value = classify_cell(cells[i], nodata, lower_limit, class_width);
        classes[i] = class_value;
        // A nodata cell stays nodata, which stats_add never counts (nothing exceeds nodata + 1).
        stats_add(local, class_value);
    }
    stats = local;
}

void classify_cells(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                    RunningStats& stats)
{
    classify_cells_scalar(rule, cells, classes, count, stats);
}

}  // namespace grid
