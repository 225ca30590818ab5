#pragma once
// One run of gridbin-batch, the batch command: runs one gridbin per grid of a list, through
// xargs on this machine or as a Slurm job array, keeps one status record per grid
// (app/batch/record.h), and collects the records into a report, a list of the grids to run
// again, the pooled statistics of the set and a mosaic. A grid whose record says done, and whose
// output and input are still the files of that run, is not run again. One batch at a time holds
// a status folder (app/batch/lock.h). The manual page (doc/gridbin-batch.1) tells
// every option; app/batch/options.h lists them.
//
// Messages are printed on `out` (standard output): one line for each grid that fails, the
// summary, and what went wrong with the batch itself.

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch/batch_list.h"
#include "app/batch/lock.h"
#include "app/batch/record.h"
#include "app/batch/options.h"

namespace app {

// Exit statuses.
constexpr int batch_status_ok = 0;          // every grid of the list is done, and in the mosaic
constexpr int batch_status_not_done = 1;    // a grid failed or is missing, or an output is not in the mosaic
constexpr int batch_status_trouble = 2;     // usage, or the batch itself could not be run

// Runs gridbin-batch with `argv` (argv[0] the program name).
int batch_run(int argc, const char* const* argv, std::FILE* out);

// The names of the batch: the command line's, then those of each list in turn. False, with
// the message in `error`, when a list cannot be read.
bool batch_names(const BatchOptions& options, std::vector<std::string>& names, std::string& error);

// The last message of gridbin's output: its last line that is not empty, without the line
// end, the trailing blanks and the progress dots before it (so nothing for a grid done).
std::string last_message(const std::string& output);

// The warning that ends the output of a gridbin run that succeeded ("warning: ..."), as a record
// keeps it; empty when its last message is none.
std::string final_warning(const std::string& output);

// The grids [first, end) of array task `task` of `tasks`: balanced, none left out.
void task_slice(long long names, long long tasks, long long task, long long& first, long long& end);

// The steps of a batch, each returning a status above (or whether it worked).

// The grids a command names, each once and no two of one output, joined to the batch of the
// status folder (app/batch/batch_list.h), with the output and status folders made, the status
// folder's lock taken for `holder` and its answers and format those of this batch; false, the
// reason printed (and the lock not held), when it cannot run.
bool prepare_batch(const BatchOptions& options, std::vector<std::string>& given, Batch& batch,
                   const LockHolder& holder, std::FILE* out);

// What a run or submit runs: those of `subset` (for rerun, the whole batch) that are not done, by
// their records, read here. Prints "nothing to run" when there are none and no grid was named.
std::vector<std::string> grids_to_run(const BatchOptions& options, const std::vector<std::string>& given,
                                      const Batch& batch, std::FILE* out);

// The record of `input` as the report shows it: a grid done whose output or input is no longer
// the file of its run is missing again, as the next run will see it, and so is one whose record
// is corrupt; the message says why.
GridRecord reported_record(const BatchOptions& options, const std::string& input);

// This program, to start again as xargs jobs and Slurm tasks.
std::string self_program(const char* argv0);

// Runs the grids of the NUL-separated `list` through xargs, `jobs` at a time, each in a
// gridbin-batch grids of its own; they print their failures themselves. xargs and all it starts
// are one process group, which SIGINT, SIGTERM or SIGHUP to this process stop whole
// (platform::run_process_group).
// Each job is given many grids (`grids` of the list in all), so that its start is spread over them.
int run_list(const BatchOptions& options, const std::string& list, long long grids, int jobs, const char* argv0,
             std::FILE* out);

// Runs gridbin on `input` unless its record says it is done, then writes its record
// (app/batch/grid.cpp); prints a line when it fails. True when the grid is done.
bool run_grid(const BatchOptions& options, const std::string& input, std::FILE* out);

// Hands the batch to Slurm: the job array, then the collect job (app/batch/slurm.cpp).
int submit_to_slurm(const BatchOptions& options, const char* argv0, std::FILE* out);

// One array task: its slice of the list, STATUS/tasks/I.list for I the task's index
// (SLURM_ARRAY_TASK_ID, or --task-id), through run_list.
int run_slurm_task(const BatchOptions& options, const char* argv0, std::FILE* out);

// Collects the records of the whole batch (app/batch/collect.cpp): writes the report, the list
// of grids to run again and the mosaic (built again only when an output changed), prints the
// summary, and returns the exit status.
int batch_collect(const BatchOptions& options, const Batch& batch, std::FILE* out);

}  // namespace app
