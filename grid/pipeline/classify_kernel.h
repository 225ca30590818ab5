#pragma once
// The classify kernel: cells in, classes out, statistics fed, for a row or a group of rows.
// The program's row pipeline (grid/pipeline/row_pipeline.h) and the benchmarks call it; nothing
// else holds a copy of the loop. Its vector lanes are in grid/lanes (classify_lanes.h).

#include <cstdint>

#include "grid/base/cell_rule.h"
#include "grid/lanes/isa.h"
#include "stats/running_stats.h"

namespace grid {

// Writes the class of each of the `count` cells to `classes`: output_nodata for a nodata
// cell (one equal to nodata, or a NaN under nan_cells_nodata), else grid::class_of. Adds the
// classes to `stats` in cell order, as stats_add would one by one, and counts in
// stats.nodata_classes the classes of other cells that equal output_nodata. `classes` may be
// `cells` itself. Does not allocate, print or fail. Runs at lane_level().
void classify_cells(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                    RunningStats& stats);

// The same at `level`, which must be one this processor runs (supported_levels()): its lane
// or the next lower one the kernel has (AVX-512 at the avx512 level, AVX2 at the avx2 level; the scalar form below it
// and for statistics that do not leave out the output's nodata value), with the very results
// of classify_cells_scalar.
void classify_cells_at(IsaLevel level, const ClassRule& rule, const double* cells, double* classes,
                       std::int32_t count, RunningStats& stats);

// The same, as the rule is written: one cell at a time. The reference of every faster form.
void classify_cells_scalar(const ClassRule& rule, const double* cells, double* classes,
                           std::int32_t count, RunningStats& stats);

// The classes alone, for a run that uses no statistic of them: writes the classes as
// classify_cells does and adds to `nodata_classes` what it adds to stats.nodata_classes, and
// keeps no other statistic, which saves their part of the work. At lane_level().
void classify_cells_no_stats(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                             std::int64_t& nodata_classes);

// classify_cells with every statistic, or without `statistics` classify_cells_no_stats into
// stats.nodata_classes alone: the form a run asked for.
inline void classify_cells_keeping(bool statistics, const ClassRule& rule, const double* cells, double* classes,
                                   std::int32_t count, RunningStats& stats)
{
    if (statistics)
        classify_cells(rule, cells, classes, count, stats);
    else
        classify_cells_no_stats(rule, cells, classes, count, stats.nodata_classes);
}

// The same at `level`, as classify_cells_at chooses its lane (every lane has this form).
void classify_cells_no_stats_at(IsaLevel level, const ClassRule& rule, const double* cells, double* classes,
                                std::int32_t count, std::int64_t& nodata_classes);

// The same one cell at a time.
void classify_cells_no_stats_scalar(const ClassRule& rule, const double* cells, double* classes,
                                    std::int32_t count, std::int64_t& nodata_classes);

}  // namespace grid
