#include "grid/pipeline/row_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "grid/pipeline/parallel_rows.h"
#include "platform/platform.h"

namespace grid {
namespace {

constexpr std::int32_t cells_per_group = 4096;

// Zero-filled, and without touching the pages until they are used.
double* allocate_cells(std::int32_t count)
{
    const auto size = static_cast<std::size_t>(count > 0 ? count : 1);
    return static_cast<double*>(std::calloc(size, sizeof(double)));
}

bool grow_cells(RowPipeline& pipeline, std::int32_t capacity)
{
    void* grown = std::realloc(pipeline.cells.get(), static_cast<std::size_t>(capacity) * sizeof(double));
    if (!grown)
        return false;
    static_cast<void>(pipeline.cells.release());
    pipeline.cells.reset(static_cast<double*>(grown));
    pipeline.capacity = capacity;
    return true;
}

// Reads `count` cells into the buffer, `got` the number read. A buffer that the cells fill
// grows (doubling, up to `count`), so that memory follows what the file holds, not what its
// header or its reported size says. False when it cannot grow.
bool read_cells(RowPipeline& pipeline, std::int32_t count, std::int32_t& got)
{
    got = read_grid_cells(*pipeline.reader, pipeline.cells.get(), std::min(count, pipeline.capacity));
    while (got == pipeline.capacity && got < count) {
        const std::int32_t capacity =
            pipeline.capacity > count / 2 ? count : std::max<std::int32_t>(2 * pipeline.capacity, 1);
        if (!grow_cells(pipeline, capacity))
            return false;
        got += read_grid_cells(*pipeline.reader, pipeline.cells.get() + got, capacity - got);
    }
    return true;
}

RowsResult write_failure(const RowPipeline& pipeline)
{
    const GridWriter& writer = *pipeline.writer;
    return {RowsOutcome::write_failed, grid_rows_written(writer) + 1,
            static_cast<std::int64_t>(grid_values_written(writer))};
}

// The `index`th row of the group did not go to the writer: a cell its cell type cannot hold,
// or a write that fell short.
RowsResult row_failure(const RowPipeline& pipeline, std::int32_t index)
{
    const GridWriter& writer = *pipeline.writer;
    if (writer.bad_column < 0)
        return write_failure(pipeline);
    const double* row = pipeline.cells.get() + static_cast<std::ptrdiff_t>(index) * pipeline.columns;
    return {RowsOutcome::cannot_hold, std::int64_t{pipeline.rows_done} + index + 1, writer.bad_column + 1,
            row[writer.bad_column]};
}

}  // namespace

bool row_pipeline_open(RowPipeline& pipeline, GridReader& reader, GridWriter& writer,
                       const GridHeader& header, double input_nodata)
{
    pipeline.reader = &reader;
    pipeline.writer = &writer;
    pipeline.rule.nodata = input_nodata;
    pipeline.rule.output_nodata = header.nodata_value;
    // A NaN nodata marks the NaN cells, though it equals none of them: they take another
    // output nodata. Given the same NaN, they keep their own bits.
    pipeline.rule.nan_cells_nodata = std::isnan(input_nodata) && std::bit_cast<std::uint64_t>(input_nodata) !=
                                                                     std::bit_cast<std::uint64_t>(header.nodata_value);
    pipeline.columns = walk_count(header.ncols);
    pipeline.rows = walk_count(header.nrows);
    pipeline.rows_done = 0;
    pipeline.group_rows =
        pipeline.columns >= 1 ? std::max<std::int32_t>(1, cells_per_group / pipeline.columns) : 1;
    if (const std::int32_t rows = rows_in_place(writer, pipeline.columns); rows > 0) {
        pipeline.in_place = true;
        pipeline.group_rows = rows;
        return true;
    }
    // A grid without rows reads none; a row longer than the whole file could hold cannot be
    // read in full.
    std::int32_t capacity = 0;
    if (header.nrows >= 1) {
        capacity = pipeline.group_rows * pipeline.columns;
        const long long size = platform::file_size(reader.file);
        if (size >= 0) {
            const long long most_values = most_cells_in(reader.encoding, size);
            if (most_values + 1 < capacity)
                capacity = static_cast<std::int32_t>(most_values + 1);
        }
    }
    pipeline.cells.reset(allocate_cells(capacity));
    pipeline.capacity = capacity;
    return pipeline.cells != nullptr;
}

void row_pipeline_use_threads(RowPipeline& pipeline, int threads)
{
    pipeline.parallel.reset(parallel_rows_open(pipeline, threads));
}

void row_pipeline_start(RowPipeline& pipeline, double lower_limit, double class_width)
{
    pipeline.rule.lower_limit = lower_limit;
    pipeline.rule.class_width = class_width;
    stats_reset(pipeline.stats, pipeline.rule.output_nodata);
    // Without a thread of its own the grid goes the one-thread way, from where it stands.
    if (pipeline.parallel && !parallel_rows_start(*pipeline.parallel, pipeline.rule, pipeline.statistics))
        pipeline.parallel.reset();
}

namespace {

// Writes what is still pending once every row is done.
RowsResult finish_rows(RowPipeline& pipeline)
{
    if (!write_pending_rows(*pipeline.writer))
        return write_failure(pipeline);
    return {RowsOutcome::done, 0, 0};
}

// After a group of `count` rows of which `whole` were read whole out of `got` cells.
RowsResult after_group(RowPipeline& pipeline, std::int32_t count, std::int32_t whole, std::int32_t got)
{
    pipeline.rows_done += whole;
    if (whole < count) {
        // The rows before it reach the file before the caller tells where reading stopped.
        if (!write_pending_rows(*pipeline.writer))
            return write_failure(pipeline);
        return {RowsOutcome::read_stopped, pipeline.rows_done + 1, got - whole * pipeline.columns};
    }
    if (pipeline.rows_done < pipeline.rows)
        return {RowsOutcome::more, 0, 0};
    return finish_rows(pipeline);
}

RowsResult classify_in_place(RowPipeline& pipeline)
{
    GridWriter& writer = *pipeline.writer;
    const std::int32_t columns = pipeline.columns;
    const std::int32_t count = std::min(pipeline.group_rows, pipeline.rows - pipeline.rows_done);
    double* const cells = grid_rows_room(writer, count, columns);
    if (!cells)
        return write_failure(pipeline);
    const std::int32_t got = read_grid_cells(*pipeline.reader, cells, count * columns);
    const std::int32_t whole = got / columns;
    classify_cells_keeping(pipeline.statistics, pipeline.rule, cells, cells, whole * columns, pipeline.stats);
    if (!write_grid_rows_in_place(writer, whole, columns))
        return write_failure(pipeline);
    return after_group(pipeline, count, whole, got);
}

}  // namespace

RowsResult classify_next_rows(RowPipeline& pipeline)
{
    GridWriter& writer = *pipeline.writer;
    const std::int32_t columns = pipeline.columns;
    if (pipeline.parallel)
        return parallel_next_rows(pipeline);
    if (pipeline.rows_done >= pipeline.rows)
        return finish_rows(pipeline);
    if (pipeline.in_place)
        return classify_in_place(pipeline);
    const std::int32_t count = std::min(pipeline.group_rows, pipeline.rows - pipeline.rows_done);
    std::int32_t got = 0;
    if (!read_cells(pipeline, count * columns, got))
        return {RowsOutcome::no_memory, 0, 0};
    const std::int32_t whole = columns > 0 ? got / columns : count;
    double* const cells = pipeline.cells.get();
    classify_cells_keeping(pipeline.statistics, pipeline.rule, cells, cells, whole * columns, pipeline.stats);
    if (std::int32_t done = 0; !write_grid_rows(writer, cells, columns, whole, done))
        return row_failure(pipeline, done);
    return after_group(pipeline, count, whole, got);
}

}  // namespace grid
