#pragma once
// Starting other programs and waiting for them: what the batch command needs to run gridbin,
// xargs, sbatch and GDAL's tools. POSIX only (the batch command is not built for Windows).

#include "platform/platform.h"

#include <cstddef>
#include <cstdio>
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
// `output`, when not -1, is the group's standard output (a pipe's write end, say).
ProcessOutcome run_process_group(const std::vector<std::string>& arguments, int& stopped, int output = -1);

// A pipe for what the programs this process starts report back to it: the read end is this
// process's alone, the write end is inherited by every program started while it is open.
bool make_report_pipe(int& read_end, int& write_end);

void close_descriptor(int descriptor);

// Waits at most `milliseconds` for bytes on the descriptors `from` (-1 for none) and appends
// what came to `got`; `ended[i]` is set once `from[i]` has reached its end (every writer closed).
void read_reports(const int (&from)[2], std::string (&got)[2], bool (&ended)[2], int milliseconds);

// Writes `bytes` to `descriptor` whole (one write: a pipe keeps writes of up to 4096 bytes
// from different programs apart); false when it cannot.
bool write_report(int descriptor, const std::string& bytes);

// Whether `file` is a terminal.
bool is_terminal(std::FILE* file);

// Keeps SIGINT, SIGTERM and SIGHUP away from the calling thread (one that reports, while the
// one that waits for a group handles them).
void block_stop_signals_in_thread();

// Sets the environment variable `name` to `value` for this process and what it starts.
void set_environment(const char* name, const char* value);

// After this call SIGINT, SIGTERM and SIGHUP (those not ignored when the program started) stop
// the group that run_process_group runs, not this process at once: the first is noted and the
// group is sent SIGTERM. Outside such a run they end the process by their default action.
void catch_stop_signals();

// The signal noted by catch_stop_signals, 0 while none came.
int stop_signal();

// Sets the environment variable `name` to `value` for this process and every program it starts
// from then on, unless the environment sets it already.
void set_environment_default(const char* name, const char* value);

// The processors this process may run on: usable_cpus().
int available_cpus();

}  // namespace platform
