/*
 * Dispatches one gridbin-batch command and carries out those that work on this machine. A local
 * run fills in stored settings, resolves the grid names, takes the status folder's lock, picks the
 * grids not yet done and hands them to xargs, which starts this same program again in its grids
 * mode. Those child processes report back through the records they write, and the collect step
 * reads these to decide the final status. The lock has to be held before the settings file or the
 * batch's list is touched, and is released once the work returns. The Slurm side shares the
 * preparation, selection and run_list steps.
 */
#include "app/batch/run.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/batch/files.h"
#include "app/batch/lock.h"
#include "app/batch/places.h"
#include "app/batch/progress.h"
#include "app/help_request.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Serves both a request for help and a command line that does not parse, so what it prints goes to
// the same stream as the other messages.
void print_usage(std::FILE* out)
{
    std::fputs(
        "gridbin-batch: runs gridbin on many grids, on this machine or on a Slurm cluster\n"
        "usage: gridbin-batch run     -o FOLDER --lower-limit X --class-width Y [FORMAT] [-j N] [OPTION...] [GRID...]\n"
        "       gridbin-batch rerun   -o FOLDER [-j N] [OPTION...]   (what is failed or missing)\n"
        "       gridbin-batch submit  -o FOLDER --lower-limit X --class-width Y [FORMAT] [SLURM...] [OPTION...] [GRID...]\n"
        "       gridbin-batch collect -o FOLDER [FORMAT] [OPTION...] [GRID...]\n"
        "FORMAT: -f:t (text, the default), -f:s, -f:d, or -of GTiff|COG [-ot TYPE] [-co NAME=VALUE]...\n"
        "OPTION: --list FILE (one name a line, or NUL-separated), --status FOLDER, --gridbin PROGRAM,\n"
        "        --report FILE, --failed FILE, --mosaic FILE, --nodata X, -q (no progress line),\n"
        "        --config KEY VALUE (GDAL's settings, as its tools take them)\n"
        "The answers may be given as -l X and -w Y too.\n"
        "SLURM:  --tasks K, --time T, --mem M, --partition P, --account A, --cpus-per-task C, --sbatch ARG, --wait\n",
        out);
}

// The answers and the format of the batch whose records a status folder holds, one a line:
// a record says only that a grid was done, so a batch of other answers must not take it as
// its own.
bool same_settings(const BatchOptions& options, std::FILE* out)
{
    std::string settings = "--lower-limit=" + options.lower_limit + "\n--class-width=" + options.class_width + "\n";
    // One argument a line, because settings_of_folder splits this file at line ends and parses the
    // pieces as a command line. A change to this layout must be made in both places.
    for (const std::string& argument : format_arguments(options))
        settings += argument + "\n";
    if (!options.nodata.empty())
        settings += "--nodata=" + options.nodata + "\n";
    const std::string name = (fs::path(options.status_folder) / "settings").string();
    std::error_code error;
    // The first batch in a status folder writes the file and so fixes the settings; later ones
    // only compare with it.
    if (!fs::exists(name, error))
        return write_file_whole(name, settings) ||
               (std::fprintf(out, "gridbin-batch: cannot write %s\n", name.c_str()), false);
    // The comparison is of bytes, so the order of the lines counts as well as their values.
    if (read_file_whole(name) == settings)
        return true;
    std::fprintf(out, "gridbin-batch: %s holds the records of a batch with other answers or format; "
                      "give it another output folder (-o) or status folder (--status)\n",
                 options.status_folder.c_str());
    return false;
}

// What each xargs job runs. run_grid stands on the left of && so that it is called for the
// remaining grids even after one has failed.
int run_grids(const BatchOptions& options, std::FILE* out)
{
    bool all_done = true;
    for (const std::string& input : options.grids)
        all_done = run_grid(options, input, out) && all_done;
    return all_done ? batch_status_ok : batch_status_not_done;
}

// Runs what is not done, then collects. The caller must hold the lock and releases it whatever
// this returns.
int run_locked(const BatchOptions& options, const std::vector<std::string>& given, const Batch& batch,
               const char* argv0, std::FILE* out)
{
    // With nothing to do the collect step still runs, so the report and the exit status are made
    // from the records even when no grid is started.
    const std::vector<std::string> todo = grids_to_run(options, given, batch, out);
    if (!todo.empty()) {
        const std::string list = (fs::path(options.status_folder) / "list").string();
        if (!write_name_list(list, todo, 0, static_cast<long long>(todo.size()))) {
            std::fprintf(out, "gridbin-batch: cannot write %s\n", list.c_str());
            return batch_status_trouble;
        }
        // run_list divides by the number of jobs, so an unset count (zero or less) is replaced
        // here by the processors available.
        const int jobs = options.jobs > 0 ? options.jobs : platform::available_cpus();
        const int listed = run_list(options, list, static_cast<long long>(todo.size()), jobs, argv0, out);
        // Tested before the result of run_list, which gives plain trouble (2) for a stopped run.
        // The status follows the shell's convention: SIGINT, signal 2, gives 130.
        if (platform::stop_signal() != 0)
            return 128 + platform::stop_signal();
        // A result of batch_status_not_done goes on to the collect step, since failed grids belong
        // in the report.
        if (listed == batch_status_trouble)
            return batch_status_trouble;
    }
    return batch_collect(options, batch, out);
}

// rerun: the answers, format and nodata value not given are those the status folder keeps.
bool settings_of_folder(BatchOptions& options, std::FILE* out)
{
    if (options.mode != BatchMode::rerun)
        return true;
    const std::string name = (fs::path(options.status_folder) / "settings").string();
    std::string settings;
    if (!batch_exists(options.status_folder) || !read_file(name, settings)) {
        std::fprintf(out, "gridbin-batch: %s holds no batch to run again\n", options.status_folder.c_str());
        return false;
    }
    // The stored lines are put behind a made-up collect command, so that the ordinary option
    // parser reads them and its checks apply.
    std::vector<std::string> words = {"gridbin-batch", "collect", "-o", options.output_folder, "--status",
                                      options.status_folder};
    std::size_t start = 0;
    // For "--lower-limit=0\n--class-width=5\n" the first word is bytes 0 to 14 and start moves to
    // 16; the second ends at 31 and start becomes 32, the size, which ends the loop. Without a
    // last line end, substr cuts the oversized length to what is left.
    while (start < settings.size()) {
        const std::size_t end = settings.find('\n', start);
        words.push_back(settings.substr(start, end - start));
        start = end == std::string::npos ? settings.size() : end + 1;
    }
    // These pointers point into the strings of words, so words must not change until the parser
    // has returned.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    const ParsedBatchOptions kept = parse_batch_options(static_cast<int>(argv.size()), argv.data());
    if (!kept.ok) {
        std::fprintf(out, "gridbin-batch: %s is not the settings of a batch: %s\n", name.c_str(), kept.error.c_str());
        return false;
    }
    // A value given on the command line stands. If it differs from the stored one, same_settings
    // refuses the batch later, in prepare_batch.
    if (options.lower_limit.empty())
        options.lower_limit = kept.options.lower_limit;
    if (options.class_width.empty())
        options.class_width = kept.options.class_width;
    // The GeoTIFF options go with the format: when a format was given, the stored ones are not
    // mixed into it.
    if (!options.format_given) {
        options.format = kept.options.format;
        if (options.geotiff_options.empty())
            options.geotiff_options = kept.options.geotiff_options;
    }
    if (options.nodata.empty())
        options.nodata = kept.options.nodata;
    return true;
}

// Takes the options by value because a rerun completes them from the status folder. That must come
// before prepare_batch, which compares them with the stored settings.
int run_here(BatchOptions options, const char* argv0, std::FILE* out)
{
    // Done before the lock is taken: run_locked then sees a stop signal as a value and returns,
    // and release_lock below still runs.
    platform::catch_stop_signals();
    if (!settings_of_folder(options, out))
        return batch_status_trouble;
    std::vector<std::string> given;
    Batch batch;
    const LockHolder holder = own_holder();
    if (!prepare_batch(options, given, batch, holder, out))
        return batch_status_trouble;
    const int status = run_locked(options, given, batch, argv0, out);
    release_lock(options.status_folder, holder);
    return status;
}

// The collect job of a submit holds the lock its submit took, which names the job array; any
// other collect takes the lock for itself.
int collect(const BatchOptions& options, std::FILE* out)
{
    std::vector<std::string> given;
    std::string error;
    if (!batch_names(options, given, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return batch_status_trouble;
    }
    // No names is fine when the folder already holds a batch: the whole of it is then collected.
    if (given.empty() && !batch_exists(options.status_folder)) {
        std::fputs("gridbin-batch: no grids given\n", out);
        return batch_status_trouble;
    }
    const std::optional<LockHolder> held = read_lock(options.status_folder);
    // submit puts the array's id first in the lock's jobs, so a match there means the lock already
    // belongs to this collect job.
    const bool own_job = !options.array_job.empty() && held && !held->jobs.empty() &&
                         held->jobs.front() == options.array_job;
    const LockHolder holder = own_job ? *held : own_holder();
    // The folder is made first, as the lock lives in it. A job that already owns the lock skips
    // both steps.
    if (!own_job && (!make_folder(options.status_folder, out) || !take_lock(options.status_folder, holder, out)))
        return batch_status_trouble;
    Batch batch;
    // Trouble is the starting value so that a failed check still reaches release_lock below
    // instead of returning early.
    int status = batch_status_trouble;
    if (names_distinct(options, given, out) && join_batch(options, given, batch, out))
        status = batch_collect(options, batch, out);
    release_lock(options.status_folder, holder);
    return status;
}

}  // namespace

// The path the platform reports is preferred; argv0 is used only when that is empty.
std::string self_program(const char* argv0)
{
    const std::string self = platform::own_executable();
    return self.empty() ? std::string(argv0) : self;
}

// Aims at about eight jobs per processor, within 1 to 64 grids each. With 4 jobs, 1000 grids give
// 1000 / 32 = 31 and 100000 give 3125, cut to 64; 100 grids on 16 jobs give 0, raised to 1. `jobs`
// must not be zero.
long long grids_per_job(long long grids, int jobs)
{
    // Each xargs job is one gridbin-batch that starts, runs its grids and ends: many grids a job
    // spread that start, and enough jobs per processor keep the last ones from running alone.
    constexpr long long most_per_job = 64;
    const long long per_job = grids / (8LL * jobs);
    return per_job < 1 ? 1 : per_job > most_per_job ? most_per_job : per_job;
}

// xargs appends names from the list after the "--", which keeps a name that begins with a dash
// from being read as an option. -r starts no job for an empty list.
int run_list(const BatchOptions& options, const std::string& list, long long grids, int jobs, const char* argv0,
             std::FILE* out)
{
    std::vector<std::string> command = {"xargs", "-0", "-r", "-n", std::to_string(grids_per_job(grids, jobs)),
                                        "-P", std::to_string(jobs), "-a", list, self_program(argv0), "grids"};
    for (const std::string& argument : shared_arguments(options))
        command.push_back(argument);
    command.push_back("--");
    // Text still buffered here would otherwise come out after lines the child processes print.
    std::fflush(out);
    int stopped = 0;
    const platform::ProcessOutcome xargs = run_with_progress(options, command, grids, stopped, out);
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

// The checks run left to right and stop at the first failure, so folders exist before the lock is
// taken in the status folder. A lock that could not be taken is not released; a failure after it
// was taken releases it.
bool prepare_batch(const BatchOptions& options, std::vector<std::string>& given, Batch& batch,
                   const LockHolder& holder, std::FILE* out)
{
    std::string error;
    if (!batch_names(options, given, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return false;
    }
    if (given.empty() && !batch_exists(options.status_folder)) {
        std::fputs("gridbin-batch: no grids given\n", out);
        return false;
    }
    // A prefix of a bucket is no folder to make: gridbin writes each object under it.
    if (!names_distinct(options, given, out) ||
        (!is_virtual(options.output_folder) && !make_folder(options.output_folder, out)) ||
        !make_folder(options.status_folder, out) || !take_lock(options.status_folder, holder, out))
        return false;
    // Both steps may write to the status folder, so they run only under the lock.
    if (same_settings(options, out) && join_batch(options, given, batch, out))
        return true;
    release_lock(options.status_folder, holder);
    return false;
}

std::vector<std::string> grids_to_run(const BatchOptions& options, const std::vector<std::string>& given,
                                      const Batch& batch, std::FILE* out)
{
    // A run or submit looks only at the grids named now, even if the folder's batch is larger; a
    // rerun looks at the whole batch.
    const std::vector<std::string>& subset = options.mode == BatchMode::rerun ? batch.names : given;
    std::vector<std::string> todo;
    for (const std::string& input : subset)
        if (reported_record(options, input).state != "done")
            todo.push_back(input);
    if (todo.empty() && given.empty())
        std::fputs("nothing to run\n", out);
    return todo;
}

// Names from the command line come first, then the lists in order; duplicates are left for
// names_distinct to deal with. The separator is chosen for each list by itself.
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
            // A list of lines written on Windows ends each with CRLF.
            std::size_t name_end = end;
            // Only in a list of lines: in a NUL-separated one a carriage return is part of the
            // name. For "a\r\n\r\nb" the second line shrinks to nothing and is skipped, and b is
            // taken without a line end.
            if (separator == '\n' && name_end > start && bytes[name_end - 1] == '\r')
                --name_end;
            if (name_end > start)
                names.push_back(bytes.substr(start, name_end - start));
            start = end + 1;
        }
    }
    return expand_folders(names, error);
}

// For "...\n...warning: x\n" the end moves back over the line end, the last line starts at byte 4,
// and skipping its dots leaves "warning: x". Output of dots alone gives an empty string.
std::string last_message(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' '))
        --end;
    // With end at 0, end - 1 would wrap round and make rfind search the whole output.
    const std::size_t line_end = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
    std::size_t first = line_end == std::string::npos ? 0 : line_end + 1;
    while (first < end && output[first] == '.')
        ++first;
    return output.substr(first, end - first);
}

// The nine characters include the blank after the colon; a shorter message simply compares
// unequal.
std::string final_warning(const std::string& output)
{
    const std::string message = last_message(output);
    return message.compare(0, 9, "warning: ") == 0 ? message : std::string();
}

// Each slice ends where the next begins, so there is no gap or overlap, and sizes differ by one at
// most. Ten names in 3 tasks give [0, 3), [3, 6) and [6, 10). `tasks` must be above zero and
// `task` from 0 to tasks - 1.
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
    // Set before any mode runs, so that the processes started from here inherit the values.
    for (const auto& [key, value] : options.config)
        platform::set_environment(key.c_str(), value.c_str());
    switch (options.mode) {
    case BatchMode::run:
    case BatchMode::rerun:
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
    // Reached only if the mode is none of those listed above.
    return batch_status_trouble;
}

}  // namespace app
