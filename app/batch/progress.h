#pragma once
// What a batch shows while its grids run: one line, "gridbin-batch: D done, F failed, R running
// of T, M:SS elapsed, about M:SS left". On a terminal it is redrawn in place (at most five times
// a second) and cleared at the end, the lines of the grids that fail printed above it; when
// standard output is no terminal it goes to standard error instead, at most one line every
// progress_seconds, so that standard output holds only what it holds without it. -q shows none.
//
// The grids report to the batch through a pipe whose write end they inherit, named by the
// environment variable GRIDBIN_BATCH_PROGRESS: a byte 's' when a grid starts, 'd' or 'f' when it
// ends done or failed.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/options.h"
#include "platform/process.h"

namespace app {

constexpr double progress_seconds = 5;

struct ProgressCounts {
    long long total = 0;
    long long done = 0;
    long long failed = 0;
    long long running = 0;
};

// The line, without its line end, after `elapsed` seconds.
std::string progress_line(const ProgressCounts& counts, double elapsed);

// Runs `command` (the xargs of a run or a task, `total` grids) as platform::run_process_group
// does, showing its progress on `out` or standard error.
platform::ProcessOutcome run_with_progress(const BatchOptions& options, const std::vector<std::string>& command,
                                           long long total, int& stopped, std::FILE* out);

// Tells the batch that runs this grid step that a grid started ('s'), is done ('d') or failed ('f').
void report_grid(char what);

// Shows the progress of a submitted array from the records of `names` (the grids submitted)
// written since the submit, every few seconds, until `finished` is set; `running` counts the
// grids of the array's running tasks (squeue), -1 where it cannot be asked.
struct RecordWatch {
    const BatchOptions* options = nullptr;
    const std::vector<std::string>* names = nullptr;
    std::string array_job;
    long long since_seconds = 0;  // the submit's start, as file times count
    std::FILE* out = nullptr;
    std::atomic<bool> finished{false};
};
void watch_records(RecordWatch& watch);

}  // namespace app
