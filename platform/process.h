#pragma once
// Starting other programs and waiting for them: what the batch command needs to run gridbin,
// xargs, sbatch and GDAL's tools. POSIX only (the batch command is not built for Windows).

#include "platform/platform.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// How a program that was started ended.
struct ProcessOutcome {
    bool started = false;  // false: it could not be started; `output` says why
    int status = 0;        // its exit status, or 128 + the number of the signal that ended it
    std::string output;    // the end of what it printed on standard output and error, if kept
};

// Runs `arguments` (the program first; found on PATH when its name has no slash) and waits
// for it. Standard input is the null device. When `keep_bytes` is 0 standard output and
// error are the caller's own; otherwise both go into one pipe of which the last `keep_bytes`
// bytes are kept (a grid of many rows prints a dot per row).
ProcessOutcome run_process(const std::vector<std::string>& arguments, std::size_t keep_bytes);

// Runs `arguments` as run_process does with `keep_bytes` 0, as the leader of a process group of
// its own (with everything it starts), so that a signal caught by catch_stop_signals stops the
// whole group: it is sent SIGTERM, and this returns once none of the group is left. `stopped`
// is then the signal that was caught.
ProcessOutcome run_process_group(const std::vector<std::string>& arguments, int& stopped);

// After this call SIGINT, SIGTERM and SIGHUP (those not ignored when the program started) stop
// the group that run_process_group runs, not this process at once: the first is noted and the
// group is sent SIGTERM. Outside such a run they end the process by their default action.
void catch_stop_signals();

// The signal noted by catch_stop_signals, 0 while none came.
int stop_signal();

// The processors this process may run on: usable_cpus().
int available_cpus();

}  // namespace platform
