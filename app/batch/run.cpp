#include "app/batch/run.h"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "app/batch/files.h"
#include "app/batch/lock.h"
#include "app/help_request.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

void print_usage(std::FILE* out)
{
    std::fputs(
        "gridbin-batch: runs gridbin on many grids, on this machine or on a Slurm cluster\n"
        "usage: gridbin-batch run     -o FOLDER --lower-limit X --class-width Y [FORMAT] [-j N] [OPTION...] [GRID...]\n"
        "       gridbin-batch submit  -o FOLDER --lower-limit X --class-width Y [FORMAT] [SLURM...] [OPTION...] [GRID...]\n"
        "       gridbin-batch collect -o FOLDER [FORMAT] [OPTION...] [GRID...]\n"
        "FORMAT: -f:t (text, the default), -f:s, -f:d, or -of GTiff [-ot TYPE] [-co NAME=VALUE]...\n"
        "OPTION: --list FILE (one name a line, or NUL-separated), --status FOLDER, --gridbin PROGRAM,\n"
        "        --report FILE, --failed FILE, --mosaic FILE, --nodata X\n"
        "SLURM:  --tasks K, --time T, --mem M, --partition P, --account A, --cpus-per-task C, --sbatch ARG, --wait\n",
        out);
}

// A list names each grid once and no two grids share an output; else a rerun could not tell
// their records apart.
bool names_distinct(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out)
{
    std::set<std::string> inputs;
    std::set<std::string> outputs;
    for (const std::string& name : names) {
        if (!inputs.insert(name).second) {
            std::fprintf(out, "gridbin-batch: %s is in the list twice\n", name.c_str());
            return false;
        }
        if (!outputs.insert(output_name(options, name)).second) {
            std::fprintf(out, "gridbin-batch: two grids would write %s\n", output_name(options, name).c_str());
            return false;
        }
    }
    return true;
}

// The answers and the format of the batch whose records a status folder holds, one a line:
// a record says only that a grid was done, so a batch of other answers must not take it as
// its own.
bool same_settings(const BatchOptions& options, std::FILE* out)
{
    std::string settings = "--lower-limit=" + options.lower_limit + "\n--class-width=" + options.class_width + "\n";
    for (const std::string& argument : format_arguments(options))
        settings += argument + "\n";
    if (!options.nodata.empty())
        settings += "--nodata=" + options.nodata + "\n";
    const std::string name = (fs::path(options.status_folder) / "settings").string();
    std::error_code error;
    if (!fs::exists(name, error))
        return write_file_whole(name, settings) ||
               (std::fprintf(out, "gridbin-batch: cannot write %s\n", name.c_str()), false);
    if (read_file_whole(name) == settings)
        return true;
    std::fprintf(out, "gridbin-batch: %s holds the records of a batch with other answers or format; "
                      "give it another output folder (-o) or status folder (--status)\n",
                 options.status_folder.c_str());
    return false;
}

int run_grids(const BatchOptions& options, std::FILE* out)
{
    bool all_done = true;
    for (const std::string& input : options.grids)
        all_done = run_grid(options, input, out) && all_done;
    return all_done ? batch_status_ok : batch_status_not_done;
}

int run_locked(const BatchOptions& options, const std::vector<std::string>& names, const char* argv0,
               std::FILE* out)
{
    const std::string list = (fs::path(options.status_folder) / "list").string();
    if (!write_name_list(list, names, 0, static_cast<long long>(names.size()))) {
        std::fprintf(out, "gridbin-batch: cannot write %s\n", list.c_str());
        return batch_status_trouble;
    }
    const int jobs = options.jobs > 0 ? options.jobs : platform::available_cpus();
    const int listed = run_list(options, list, jobs, argv0, out);
    if (platform::stop_signal() != 0)
        return 128 + platform::stop_signal();
    if (listed == batch_status_trouble)
        return batch_status_trouble;
    return batch_collect(options, names, out);
}

int run_here(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    platform::catch_stop_signals();
    std::vector<std::string> names;
    const LockHolder holder = own_holder();
    if (!prepare_batch(options, names, holder, out))
        return batch_status_trouble;
    const int status = run_locked(options, names, argv0, out);
    release_lock(options.status_folder, holder);
    return status;
}

// The collect job of a submit holds the lock its submit took, which names the job array; any
// other collect takes the lock for itself.
int collect(const BatchOptions& options, std::FILE* out)
{
    std::vector<std::string> names;
    std::string error;
    if (!batch_names(options, names, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return batch_status_trouble;
    }
    const std::optional<LockHolder> held = read_lock(options.status_folder);
    const bool own_job = !options.array_job.empty() && held && !held->jobs.empty() &&
                         held->jobs.front() == options.array_job;
    const LockHolder holder = own_job ? *held : own_holder();
    if (!own_job && (!make_folder(options.status_folder, out) || !take_lock(options.status_folder, holder, out)))
        return batch_status_trouble;
    const int status = batch_collect(options, names, out);
    release_lock(options.status_folder, holder);
    return status;
}

}  // namespace

std::string self_program(const char* argv0)
{
    const std::string self = platform::own_executable();
    return self.empty() ? std::string(argv0) : self;
}

int run_list(const BatchOptions& options, const std::string& list, int jobs, const char* argv0, std::FILE* out)
{
    std::vector<std::string> command = {"xargs", "-0", "-r", "-n", "1", "-P", std::to_string(jobs), "-a",
                                        list, self_program(argv0), "grids"};
    for (const std::string& argument : shared_arguments(options))
        command.push_back(argument);
    command.push_back("--");
    std::fflush(out);
    int stopped = 0;
    const platform::ProcessOutcome xargs = platform::run_process_group(command, stopped);
    if (stopped != 0) {
        std::fprintf(out, "gridbin-batch: stopped by signal %d: the grids it was running are missing\n", stopped);
        return batch_status_trouble;
    }
    if (!xargs.started) {
        std::fprintf(out, "gridbin-batch: cannot run xargs: %s\n", xargs.output.c_str());
        return batch_status_trouble;
    }
    // 123: a grid failed, which its own line has told; above that xargs itself was stopped.
    if (xargs.status != 0 && xargs.status != 123) {
        std::fprintf(out, "gridbin-batch: xargs ended with status %d\n", xargs.status);
        return batch_status_trouble;
    }
    return xargs.status == 0 ? batch_status_ok : batch_status_not_done;
}

bool prepare_batch(const BatchOptions& options, std::vector<std::string>& names, const LockHolder& holder,
                   std::FILE* out)
{
    std::string error;
    if (!batch_names(options, names, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return false;
    }
    if (names.empty()) {
        std::fputs("gridbin-batch: no grids given\n", out);
        return false;
    }
    if (!names_distinct(options, names, out) || !make_folder(options.output_folder, out) ||
        !make_folder(options.status_folder, out) || !take_lock(options.status_folder, holder, out))
        return false;
    if (same_settings(options, out))
        return true;
    release_lock(options.status_folder, holder);
    return false;
}

bool batch_names(const BatchOptions& options, std::vector<std::string>& names, std::string& error)
{
    names = options.grids;
    for (const std::string& list : options.lists) {
        std::string bytes;
        if (!read_file(list, bytes)) {
            error = "cannot read the list " + list;
            return false;
        }
        // No name holds a NUL byte, so a list that holds one is NUL-separated.
        const char separator = bytes.find('\0') != std::string::npos ? '\0' : '\n';
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find(separator, start);
            if (end == std::string::npos)
                end = bytes.size();
            if (end > start)
                names.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
    }
    return true;
}

std::string last_message(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' '))
        --end;
    const std::size_t line_end = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
    std::size_t first = line_end == std::string::npos ? 0 : line_end + 1;
    while (first < end && output[first] == '.')
        ++first;
    return output.substr(first, end - first);
}

std::string final_warning(const std::string& output)
{
    const std::string message = last_message(output);
    return message.compare(0, 9, "warning: ") == 0 ? message : std::string();
}

void task_slice(long long names, long long tasks, long long task, long long& first, long long& end)
{
    // names * (task + 1) stays far inside 64 bits: a billion names in a million tasks.
    first = names * task / tasks;
    end = names * (task + 1) / tasks;
}

int batch_run(int argc, const char* const* argv, std::FILE* out)
{
    if (answers_request(argc, argv, out, "gridbin-batch", print_usage))
        return batch_status_ok;
    const ParsedBatchOptions parsed = parse_batch_options(argc, argv);
    if (!parsed.ok) {
        std::fprintf(out, "gridbin-batch: %s\n", parsed.error.c_str());
        print_usage(out);
        return batch_status_trouble;
    }
    const BatchOptions& options = parsed.options;
    switch (options.mode) {
    case BatchMode::run:
        return run_here(options, argv[0], out);
    case BatchMode::submit:
        return submit_to_slurm(options, argv[0], out);
    case BatchMode::collect:
        return collect(options, out);
    case BatchMode::task:
        return run_slurm_task(options, argv[0], out);
    case BatchMode::grids:
        return run_grids(options, out);
    }
    return batch_status_trouble;
}

}  // namespace app
