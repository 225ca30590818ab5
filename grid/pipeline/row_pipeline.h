#pragma once
// The rows of a run: read from a GridReader a group at a time, classified by the kernel
// (grid/pipeline/classify_kernel.h) with the statistics fed, written to a GridWriter. Returns plain
// results, what happened and where; the caller turns them into messages and statuses.
//
// Narrow rows are read and classified several at a time, as one run of cells (the cells of
// consecutive rows follow one another in every encoding), so that a grid of one column costs
// about what a wide grid of as many cells does.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "grid/pipeline/classify_kernel.h"
#include "grid/grid_file.h"
#include "grid/base/grid_header.h"
#include "stats/running_stats.h"

namespace grid {

struct FreeCells {
    void operator()(double* cells) const { std::free(cells); }
};

// The rows of one large grid on several threads (grid/pipeline/parallel_rows.h); ending it
// stops and joins its threads.
struct ParallelRows;
struct ParallelRowsEnd {
    void operator()(ParallelRows* rows) const;
};

struct RowPipeline {
    GridReader* reader = nullptr;  // not owned
    GridWriter* writer = nullptr;  // not owned
    ClassRule rule;                // the two nodata values from the caller, the answers too
    RunningStats stats;
    // False for a run that uses no statistic of its classes but stats.nodata_classes: the
    // kernel then keeps that count alone and the rest of `stats` stays as reset. Set before
    // row_pipeline_start.
    bool statistics = true;
    std::int32_t columns = 0;
    std::int32_t rows = 0;         // rows the header promises
    std::int32_t rows_done = 0;    // rows read, classified and handed to the writer
    std::int32_t group_rows = 1;   // rows read at once
    bool in_place = false;         // cells read and classified in the writer's own room
    std::unique_ptr<double[], FreeCells> cells;  // a group of rows, classified in place
    std::int32_t capacity = 0;     // cells the buffer holds
    // Set when the grid's rows go through threads: then every group comes from there.
    std::unique_ptr<ParallelRows, ParallelRowsEnd> parallel;
};

// Prepares the rows of `header`, the output's, between `reader` (standing at the first cell)
// and `writer`: the input's cells equal to `input_nodata` become the header's nodata value,
// and so do its NaN cells when `input_nodata` is a NaN and the header's another value.
// A writer that takes rows in place (a double output) lends its batch: the cells are read
// and classified where they are written from, a batch of rows at a time. Else the buffer
// starts at a group of rows, or one value more than the input file could hold when that is
// less: the file size is only a hint (a file in /proc reports 0 and holds more), and a group
// that fills the buffer makes it grow. False when even that cannot be allocated.
bool row_pipeline_open(RowPipeline& pipeline, GridReader& reader, GridWriter& writer,
                       const GridHeader& header, double input_nodata);

// Lets the rows go through `threads` threads (1: none), where the grid is one to gain from
// them (see parallel_rows.h): a large text or binary grid in a regular file, written as text
// or binary. Everything the run shows stays as one thread makes it. Call after
// row_pipeline_open; the threads start with row_pipeline_start.
void row_pipeline_use_threads(RowPipeline& pipeline, int threads);

// Sets the two answers and starts the statistics afresh, by the output's nodata value.
void row_pipeline_start(RowPipeline& pipeline, double lower_limit, double class_width);

enum class RowsOutcome {
    more,          // a group went to the writer; rows remain
    done,          // every row is in the file
    no_memory,     // the buffer could not grow for the next group
    read_stopped,  // the input ended or held a word that is no number, at `row`
    write_failed,  // a write fell short, at `row` (and for binary, `values` of it reached the file)
    cannot_hold,   // the output's cell type cannot hold `value`, the class at `row`, column `values`
};

struct RowsResult {
    RowsOutcome outcome = RowsOutcome::more;
    std::int64_t row = 0;     // 1-based row where it stopped (read_stopped, write_failed)
    std::int64_t values = 0;  // read_stopped: values read of that row; write_failed: values
                              // of it that reached the file (binary only); cannot_hold: the
                              // 1-based column
    double value = 0;         // cannot_hold: the class value
};

// Reads, classifies and writes the next group of rows (through the threads: the next range of
// the grid, in order). On read_stopped the rows before the
// one that stopped are in the file already; on done, every row is.
RowsResult classify_next_rows(RowPipeline& pipeline);

}  // namespace grid
