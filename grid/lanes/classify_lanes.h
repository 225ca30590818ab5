#pragma once
// The vector lanes of the classify kernel (grid/pipeline/classify_kernel.h), which chooses
// among them and the scalar form by grid/lanes/isa.h.

#include <cmath>
#include <cstdint>

#include "grid/base/cell_rule.h"
#include "grid/lanes/target.h"
#include "stats/running_stats.h"

namespace grid {

// Whether the lanes take `stats`: those that leave out the output's nodata value, so that one
// comparison with it tells both the classes not counted and those at the nodata value. The
// statistics of a run always do (stats_reset by it).
inline bool classify_lane_takes(const ClassRule& rule, const RunningStats& stats)
{
    return stats.nodata == rule.output_nodata || (std::isnan(stats.nodata) && std::isnan(rule.output_nodata));
}

#ifdef GRIDBIN_X86_LANES
// Four cells at a time, with the classes and statistics of classify_cells_scalar bit for bit.
// `stats` must leave out the output's nodata value (as stats_reset by it does: see
// classify_lane_takes) and the processor must run AVX2.
void classify_cells_avx2(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                         RunningStats& stats);

// The same eight cells at a time; the processor must run the avx512 level.
void classify_cells_avx512(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                           RunningStats& stats);

// The classes and the count of those at the output's nodata value alone, as
// classify_cells_no_stats (grid/pipeline/classify_kernel.h): AVX2, then AVX-512.
void classify_cells_avx2_no_stats(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                                  std::int64_t& nodata_classes);
void classify_cells_avx512_no_stats(const ClassRule& rule, const double* cells, double* classes,
                                    std::int32_t count, std::int64_t& nodata_classes);
#endif

}  // namespace grid
