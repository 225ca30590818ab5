/*
 * Turns cells into classes, either feeding full running statistics or counting only the classes
 * that equal the nodata output. Each form has an entry that fixes the level at its first call, a
 * dispatcher that picks a lane for that level, and a scalar loop the dispatcher falls back to.
 * Totals are added to what the caller passes in, so successive calls accumulate.
 */
#include "grid/pipeline/classify_kernel.h"

#include "grid/lanes/classify_lanes.h"

namespace grid {

void classify_cells_scalar(const ClassRule& rule, const double* cells, double* classes,
                           std::int32_t count, RunningStats& stats)
{
    // A local copy the compiler can keep in registers: the class stores cannot alias it.
    const ClassRule local_rule = rule;
    // Starts from the caller's totals, not from zero, so a count of 0 stores them back unchanged.
    RunningStats local = stats;
    for (std::int32_t i = 0; i < count; ++i) {
        // The cell is read before its class is stored, which lets `classes` be `cells` itself.
        const double class_value = classify_one(local_rule, cells[i], local.nodata_classes);
        classes[i] = class_value;
        stats_add(local, class_value);
    }
    stats = local;
}

void classify_cells_at(IsaLevel level, const ClassRule& rule, const double* cells, double* classes,
                       std::int32_t count, RunningStats& stats)
{
#ifdef GRIDBIN_X86_LANES
    // Tested from the highest level down, since avx512 also passes the avx2 test. Statistics the
    // lanes do not take fail both tests and reach the scalar loop even at avx512.
    if (level >= IsaLevel::avx512 && classify_lane_takes(rule, stats)) {
        classify_cells_avx512(rule, cells, classes, count, stats);
        return;
    }
    if (level >= IsaLevel::avx2 && classify_lane_takes(rule, stats)) {
        classify_cells_avx2(rule, cells, classes, count, stats);
        return;
    }
#else
    (void)level;
#endif
    classify_cells_scalar(rule, cells, classes, count, stats);
}

void classify_cells(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                    RunningStats& stats)
{
    // Chosen once, at the first call: the processor does not change under the run.
    static const IsaLevel level = lane_level();
    classify_cells_at(level, rule, cells, classes, count, stats);
}

void classify_cells_no_stats_scalar(const ClassRule& rule, const double* cells, double* classes,
                                    std::int32_t count, std::int64_t& nodata_classes)
{
    const ClassRule local_rule = rule;
    std::int64_t local = nodata_classes;
    for (std::int32_t i = 0; i < count; ++i)
        classes[i] = classify_one(local_rule, cells[i], local);
    nodata_classes = local;
}

void classify_cells_no_stats_at(IsaLevel level, const ClassRule& rule, const double* cells, double* classes,
                                std::int32_t count, std::int64_t& nodata_classes)
{
#ifdef GRIDBIN_X86_LANES
    // The level alone decides here, with no test of the statistics; sse2 and portable go to the
    // scalar loop.
    if (level >= IsaLevel::avx512) {
        classify_cells_avx512_no_stats(rule, cells, classes, count, nodata_classes);
        return;
    }
    if (level >= IsaLevel::avx2) {
        classify_cells_avx2_no_stats(rule, cells, classes, count, nodata_classes);
        return;
    }
#else
    (void)level;
#endif
    classify_cells_no_stats_scalar(rule, cells, classes, count, nodata_classes);
}

void classify_cells_no_stats(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                             std::int64_t& nodata_classes)
{
    // A separate static from the one in classify_cells, but equal to it, as lane_level() keeps one
    // answer per process.
    static const IsaLevel level = lane_level();
    classify_cells_no_stats_at(level, rule, cells, classes, count, nodata_classes);
}

}  // namespace grid
