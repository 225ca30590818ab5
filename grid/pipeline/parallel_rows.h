#pragma once
// The rows of one large grid on several threads. The cells after the header are cut into
// consecutive ranges, a window of input each: whole values of a binary grid, or for text bytes
// cut after a blank, whose place among the cells follows from the running count of the values
// read before them. Each thread reads its range at its own offsets (platform::read_at), reads
// the cells with the reader's own functions, classifies them with the classify kernel and
// makes their output bytes with the writer's own functions, in memory; the caller's thread
// takes the ranges in order and writes them, as the only writer of the file.
//
// So the output's bytes, the rows written at each step (the progress marks), the row and count
// of a read that stops or a write that falls short, and the statistics are those of one
// thread. The statistics of each range are joined in order only where that is provably exact
// (whole classes whose sums and counts stay below 2^53, as in the classify kernel's lanes);
// else the writer adds the range's classes one by one. A range's bytes that end inside a row
// wait for the row's end before they reach the file, so that a row cut short by the input never
// reaches it, as on one thread. Memory is a few windows a thread.

#include <cstdint>

#include "grid/pipeline/row_pipeline.h"

namespace grid {

// The rows of `pipeline` (just opened) on `threads` threads, or null where one thread is the
// way: one thread asked for; an input that is not a text or binary grid in a regular file
// read_at can read, or smaller than the size that gains from threads (64 MiB); an output that
// is not text or binary; no cells. GRIDBIN_THREADS_SPLIT="MIN,WINDOW" sets that size and the
// window of input a range takes, in bytes (tests, measurements).
ParallelRows* parallel_rows_open(RowPipeline& pipeline, int threads);

// Starts the threads for `rule`, keeping every statistic or, without `statistics`, only the
// count of classes at the output's nodata value (RowPipeline::statistics). False when none
// could be started (then the one-thread way reads the grid from where it stands).
bool parallel_rows_start(ParallelRows& rows, const ClassRule& rule, bool statistics);

// Writes the next range of the grid, in order, and tells what happened, as classify_next_rows.
RowsResult parallel_next_rows(RowPipeline& pipeline);

}  // namespace grid
