#pragma once
// The classify kernel: cells in, classes out, statistics fed, for a row or a group of rows.
// The program's row pipeline (grid/pipeline/row_pipeline.h) and the benchmarks call it; nothing else
// holds a copy of the loop.

#include <cstdint>

#include "stats/running_stats.h"

namespace grid {

// The two answers of a run, the input's nodata value and the output's.
struct ClassRule {
    double nodata = 0;         // a cell equal to it is a nodata cell
    double lower_limit = 0;
    double class_width = 0;
    double output_nodata = 0;  // what a nodata cell becomes
    bool nan_cells_nodata = false;  // every NaN cell is a nodata cell too (a NaN nodata equals none)
};

// Writes the class of each of the `count` cells to `classes`: output_nodata for a nodata
// cell (one equal to nodata, or a NaN under nan_cells_nodata), else grid::class_of. Adds the classes to `stats` in cell order, as stats_add would one
// by one, and counts in stats.nodata_classes the classes of other cells that equal
// output_nodata. `classes` may be `cells` itself. Does not allocate, print or fail.
void classify_cells(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                    RunningStats& stats);

// The same, as the rule is written: one cell at a time. The reference of every faster form.
void classify_cells_scalar(const ClassRule& rule, const double* cells, double* classes,
                           std::int32_t count, RunningStats& stats);

// True when the processor runs the vector form (AVX2 on x86-64, told at run time).
bool classify_vector_available();

// Four cells at a time where classify_vector_available() and `stats` leave out the output's
// nodata value (as stats_reset by it does), with the classes and statistics of
// classify_cells_scalar bit for bit; otherwise it is classify_cells_scalar. classify_cells
// chooses between the two once.
void classify_cells_vector(const ClassRule& rule, const double* cells, double* classes,
                           std::int32_t count, RunningStats& stats);

}  // namespace grid
