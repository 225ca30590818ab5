/*
 * Turns one command line into many gridbin runs and a record for each grid run. A local run and a
 * submission both check the names, make the folders, compare the settings and write the names to a
 * list; the first hands it to xargs, the second to a Slurm array whose tasks each cut out their
 * slice and hand that to xargs. xargs starts this same program again in its "grids" mode, and
 * there gridbin is run and the record written. The processes share no memory: they work together
 * through arguments, exit statuses and files in the status folder, so these must be reachable by
 * the same paths wherever a task runs.
 */
#include "app/batch_run.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "app/batch_record.h"
#include "app/help_request.h"
#include "grid/binary_grid.h"
#include "grid/number_text.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Enough of gridbin's output for its last message: the dots of a long grid come before it.
constexpr std::size_t kept_output_bytes = 8192;

// Array tasks when none are asked for: one per this many grids, since starting a task costs
// Slurm about as much as a small grid's whole run, and at most this many, below Slurm's
// default MaxArraySize of 1001.
constexpr long long default_grids_per_task = 100;
// The cap bounds the default alone: 250000 grids get 1000 tasks of 250 grids, while a number given
// with --tasks is not held to it.
constexpr long long default_most_tasks = 1000;

// Tells of three modes; "task" and "grids" are left out, since the program passes those to itself.
void print_usage(std::FILE* out)
{
    std::fputs(
        "gridbin-batch: runs gridbin on many grids, on this machine or on a Slurm cluster\n"
        "usage: gridbin-batch run     -o FOLDER --lower-limit X --class-width Y [FORMAT] [-j N] [OPTION...] [GRID...]\n"
        "       gridbin-batch submit  -o FOLDER --lower-limit X --class-width Y [FORMAT] [SLURM...] [OPTION...] [GRID...]\n"
        "       gridbin-batch collect -o FOLDER [FORMAT] [OPTION...] [GRID...]\n"
        "FORMAT: -f:t (text, the default), -f:s, -f:d, or -of GTiff [-ot TYPE] [-co NAME=VALUE]...\n"
        "OPTION: --list FILE (one name a line, or NUL-separated), --status FOLDER, --gridbin PROGRAM,\n"
        "        --report FILE, --failed FILE, --mosaic FILE\n"
        "SLURM:  --tasks K, --time T, --mem M, --partition P, --account A, --cpus-per-task C, --sbatch ARG, --wait\n",
        out);
}

// Writes under a side name in the same folder and then renames, so a reader of `name` finds the
// former file or the whole new one. The side name is fixed, so one name takes one writer at a
// time.
bool write_file_whole(const std::string& name, const std::string& bytes)
{
    const std::string part = name + ".part";
    std::error_code error;
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << bytes;
        file.close();
        // Tested after the close, because the last buffered bytes are written there and a full
        // disk may show no sooner. A file that could not be opened is caught by the same test.
        if (!file) {
            fs::remove(part, error);
            return false;
        }
    }
    fs::rename(part, name, error);
    return !error;
}

// Writes names[first] up to but not including names[end], each followed by a NUL, as xargs -0 and
// batch_names read them; a name with blanks or line ends stays whole. An empty range gives an
// empty file.
bool write_name_list(const std::string& name, const std::vector<std::string>& names, long long first,
                     long long end)
{
    std::string bytes;
    for (long long i = first; i < end; ++i) {
        bytes += names[static_cast<std::size_t>(i)];
        bytes += '\0';
    }
    return write_file_whole(name, bytes);
}

bool make_folder(const std::string& name, std::FILE* out)
{
    std::error_code error;
    fs::create_directories(name, error);
    // What create_directories returns is not used, as it is false for a folder that is already
    // there; the error and a look at the result decide instead.
    if (error || !fs::is_directory(name, error)) {
        std::fprintf(out, "gridbin-batch: cannot make the folder %s\n", name.c_str());
        return false;
    }
    return true;
}

// A list names each grid once and no two grids share an output; else a rerun could not tell
// their records apart.
bool names_distinct(const BatchOptions& options, const std::vector<std::string>& names, std::FILE* out)
{
    std::set<std::string> inputs;
    std::set<std::string> outputs;
    for (const std::string& name : names) {
        // insert gives false in `second` when the set already holds the name. Names are compared
        // as text, so two spellings of one path count as two inputs.
        if (!inputs.insert(name).second) {
            std::fprintf(out, "gridbin-batch: %s is in the list twice\n", name.c_str());
            return false;
        }
        // Different inputs can still lead to one output name, so the outputs need a set of their
        // own.
        if (!outputs.insert(output_name(options, name)).second) {
            std::fprintf(out, "gridbin-batch: two grids would write %s\n", output_name(options, name).c_str());
            return false;
        }
    }
    return true;
}

// The name under which xargs and the Slurm jobs start this program again. The path from the system
// comes first, since argv[0] may be a bare name; argv[0] serves when the system gives none.
std::string self_program(const char* argv0)
{
    const std::string self = platform::own_executable();
    return self.empty() ? std::string(argv0) : self;
}

// gridbin-vrt is installed beside gridbin.
std::string gridbin_vrt(const BatchOptions& options)
{
    const fs::path gridbin = options.gridbin;
    // A bare "gridbin" gives a bare "gridbin-vrt"; "bin/gridbin" gives "bin/gridbin-vrt".
    if (!gridbin.has_parent_path())
        return "gridbin-vrt";
    return (gridbin.parent_path() / "gridbin-vrt").string();
}

// A grid is skipped only if its record has status 0, names the same output, and that output still
// exists. Neither file times nor contents are looked at, so removing the output or the record
// makes the grid run again.
bool done_before(const BatchOptions& options, const std::string& input, const std::string& output)
{
    const std::optional<GridRecord> record = read_record(options.status_folder, input);
    std::error_code error;
    return record && record->status == 0 && record->output == output && fs::exists(output, error);
}

// The value of "key":"value" in gdalinfo -json's output (band metadata is all text).
bool metadata_value(const std::string& json, const std::string& key, double& value)
{
    // The quotes are part of what is searched for, so a longer key that merely contains this one
    // does not match. The first match counts.
    std::size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return false;
    // Steps over the key and its two quotes, then over blanks and the colon. For "min_value":
    // "1.5" this lands on the quote before 1.5; a value without quotes is refused.
    at = json.find_first_not_of(" \t\r\n:", at + key.size() + 2);
    if (at == std::string::npos || json[at] != '"')
        return false;
    const std::size_t end = json.find('"', at + 1);
    if (end == std::string::npos)
        return false;
    const char* first = json.data() + at + 1;
    const char* last = json.data() + end;
    const grid::ParsedNumber number = grid::parse_number_in_full(first, last);
    value = number.value;
    // The number must fill all the text between the quotes, so "1.5 m" and an empty text fail.
    // `value` is set even then, and the caller must drop it on false.
    return number.ok && number.end == last && last > first;
}

// The six that gridbin writes into a GeoTIFF's band metadata, under the names of the slots,
// read by GDAL's own gdalinfo (so that nothing here links GDAL).
std::optional<StatsSummary> geotiff_statistics(const std::string& output)
{
    // Keeps up to 1048576 bytes, far more than for a message, because the six keys may stand
    // anywhere in the JSON.
    const platform::ProcessOutcome info = platform::run_process({"gdalinfo", "-json", output}, 1 << 20);
    double six[6];
    // In the order of StatsSummary's fields, which the return below fills by position; a change to
    // one order needs the same change to the other.
    const char* const keys[] = {"cell_count", "min_value", "max_value", "value_sum", "mean_value", "std_dev"};
    if (!info.started || info.status != 0)
        return std::nullopt;
    // All six or none: one key that is absent or unreadable gives no statistics.
    for (int i = 0; i < 6; ++i)
        if (!metadata_value(info.output, keys[i], six[i]))
            return std::nullopt;
    return StatsSummary{six[0], six[1], six[2], six[3], six[4], six[5]};
}

// Picks the reader by format; a text grid has no header to read. An empty result does not fail the
// grid: its record is then written without statistics.
std::optional<StatsSummary> header_statistics(const BatchOptions& options, const std::string& output)
{
    if (options.format == 't')
        return std::nullopt;
    if (options.format == 'g')
        return geotiff_statistics(output);
    std::FILE* file = std::fopen(output.c_str(), "rb");
    if (!file)
        return std::nullopt;
    grid::GridHeader header;
    const bool read = grid::read_binary_header(
        file, options.format == 's' ? grid::GridEncoding::single : grid::GridEncoding::double_, header);
    // Closed before the result is looked at, so that both ways out leave no open file.
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return StatsSummary{header.cell_count, header.min_value, header.max_value,
                        header.value_sum,  header.mean_value, header.std_dev};
}

// Runs gridbin on one grid (unless it is done already) and writes its record. True when the
// grid is done.
bool run_grid(const BatchOptions& options, const std::string& input, std::FILE* out)
{
    GridRecord record;
    record.input = input;
    record.output = output_name(options, input);
    if (done_before(options, input, record.output))
        return true;
    // Gone while it runs: a run that is killed leaves the grid missing, not done or failed.
    remove_record(options.status_folder, input);
    // The steady clock is not moved when the system's time is set, so the difference cannot come
    // out negative.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> command = {options.gridbin, input, record.output};
    if (options.format != 'g')
        command.push_back(std::string("-f:") + options.format);  // a .tif name alone makes a GeoTIFF
    // The value is joined to its option with "=", so a negative limit such as -5 is not taken for
    // an option of its own.
    command.push_back("--lower-limit=" + options.lower_limit);
    command.push_back("--class-width=" + options.class_width);
    command.insert(command.end(), options.geotiff_options.begin(), options.geotiff_options.end());
    const platform::ProcessOutcome run = platform::run_process(command, kept_output_bytes);
    // Taken before the statistics and the VRT are made, so their time is not counted as gridbin's.
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 127 is the status a shell gives for a command it cannot find. When the program did not
    // start, `output` holds the reason, which goes into the message as it is.
    record.status = run.started ? run.status : 127;
    record.message = run.started ? last_message(run.output) : "cannot run " + options.gridbin + ": " + run.output;
    if (record.status == 0 && options.format != 't')
        record.stats = header_statistics(options, record.output);
    if (record.status == 0 && (options.format == 's' || options.format == 'd')) {
        // The VRT that opens the output in GDAL, made here so that the mosaic need not.
        const platform::ProcessOutcome vrt = platform::run_process(
            {gridbin_vrt(options), record.output, std::string("-f:") + options.format}, kept_output_bytes);
        // A failed VRT fails the whole grid, though gridbin itself succeeded. As done_before asks
        // for status 0, the next run then does both steps again.
        if (!vrt.started || vrt.status != 0) {
            record.status = vrt.started ? vrt.status : 127;
            record.message = "gridbin-vrt: " + (vrt.started ? last_message(vrt.output) : vrt.output);
        }
    }
    record.state = record.status == 0 ? "done" : "failed";
    // A grid whose record cannot be written counts as not done even if its output is complete,
    // since later steps learn of it from the record.
    if (!write_record(options.status_folder, record)) {
        std::fprintf(out, "%s: cannot write its record into %s\n", input.c_str(), options.status_folder.c_str());
        std::fflush(out);
        return false;
    }
    if (record.status != 0) {
        std::fprintf(out, "%s: status %d: %s\n", input.c_str(), record.status, record.message.c_str());
        // Several of these processes may print at the same time; flushing sends the line off now
        // and not when the process ends.
        std::fflush(out);
    }
    return record.status == 0;
}

int run_grids(const BatchOptions& options, std::FILE* out)
{
    bool all_done = true;
    // run_grid stands before the &&, so the grids after a failed one still run; the other way
    // round, the first failure would skip all the rest.
    for (const std::string& input : options.grids)
        all_done = run_grid(options, input, out) && all_done;
    return all_done ? batch_status_ok : batch_status_not_done;
}

// xargs runs `jobs` gridbin-batch grids at a time over the NUL-separated list, each with one
// grid; they print their failures themselves.
int run_list(const BatchOptions& options, const std::string& list, int jobs, const char* argv0, std::FILE* out)
{
    // -r runs nothing for an empty list, -n 1 gives each process one grid, and -a reads the names
    // from the file and not from standard input. The command after them is this program in its
    // "grids" mode.
    std::vector<std::string> command = {"xargs", "-0", "-r", "-n", "1", "-P", std::to_string(jobs), "-a",
                                        list, self_program(argv0), "grids"};
    for (const std::string& argument : shared_arguments(options))
        command.push_back(argument);
    // Must stay last: xargs puts the grid's name after it, so a name that starts with "-" is not
    // read as an option.
    command.push_back("--");
    // Text still in the buffer goes out first, or it could appear after the lines the grids print.
    std::fflush(out);
    const platform::ProcessOutcome xargs = platform::run_process(command, 0);
    if (!xargs.started) {
        std::fprintf(out, "gridbin-batch: cannot run xargs: %s\n", xargs.output.c_str());
        return batch_status_trouble;
    }
    // 123: a grid failed, which its own line has told; above that xargs itself was stopped.
    if (xargs.status != 0 && xargs.status != 123) {
        std::fprintf(out, "gridbin-batch: xargs ended with status %d\n", xargs.status);
        return batch_status_trouble;
    }
    // Only 0 and 123 get this far, and 123 becomes "not done", which lets run_here go on to
    // collect.
    return xargs.status == 0 ? batch_status_ok : batch_status_not_done;
}

// The answers and the format of the batch whose records a status folder holds, one a line:
// a record says only that a grid was done, so a batch of other answers must not take it as
// its own.
bool same_settings(const BatchOptions& options, std::FILE* out)
{
    // Built and compared as text, not as numbers: a limit of "1.0" does not match a stored "1".
    std::string settings = "--lower-limit=" + options.lower_limit + "\n--class-width=" + options.class_width + "\n";
    for (const std::string& argument : format_arguments(options))
        settings += argument + "\n";
    const std::string name = (fs::path(options.status_folder) / "settings").string();
    std::error_code error;
    // The first batch in a status folder stores its settings and goes on; later ones are compared
    // with them. The comma expression prints the message and then yields false.
    if (!fs::exists(name, error))
        return write_file_whole(name, settings) ||
               (std::fprintf(out, "gridbin-batch: cannot write %s\n", name.c_str()), false);
    std::ifstream file(name, std::ios::binary);
    // The braces matter: with parentheses a declaration of this shape can be parsed as that of a
    // function.
    const std::string before{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (before == settings)
        return true;
    std::fprintf(out, "gridbin-batch: %s holds the records of a batch with other answers or format; "
                      "give it another output folder (-o) or status folder (--status)\n",
                 options.status_folder.c_str());
    return false;
}

// The names of the batch, each grid once, with the folders made; false when it cannot run.
bool prepare(const BatchOptions& options, std::vector<std::string>& names, std::FILE* out)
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
    // The order counts: the names are checked before a folder is made, so a refused list leaves
    // nothing behind, and the status folder must be there before same_settings writes into it.
    return names_distinct(options, names, out) && make_folder(options.output_folder, out) &&
           make_folder(options.status_folder, out) && same_settings(options, out);
}

int run_here(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    std::vector<std::string> names;
    if (!prepare(options, names, out))
        return batch_status_trouble;
    const std::string list = (fs::path(options.status_folder) / "list").string();
    // All names go in, those already done too; run_grid skips them when their turn comes.
    if (!write_name_list(list, names, 0, static_cast<long long>(names.size()))) {
        std::fprintf(out, "gridbin-batch: cannot write %s\n", list.c_str());
        return batch_status_trouble;
    }
    // With no number of jobs given, one grid runs for each available CPU.
    const int jobs = options.jobs > 0 ? options.jobs : platform::available_cpus();
    // Only trouble ends the run here. Failed grids still go on to batch_collect, whose status
    // becomes that of the run.
    if (run_list(options, list, jobs, argv0, out) == batch_status_trouble)
        return batch_status_trouble;
    return batch_collect(options, names, out);
}

// Runs one slice of the list. It does not go through prepare, because submit did that before the
// array was queued.
int run_task(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    long long task = options.task_id;
    const char* array_index = std::getenv("SLURM_ARRAY_TASK_ID");
    // A task index given as an option wins; Slurm's variable is read when there is none, which a
    // negative task_id marks.
    if (task < 0 && array_index)
        task = std::atoll(array_index);
    std::vector<std::string> names;
    std::string error;
    if (!batch_names(options, names, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return batch_status_trouble;
    }
    // Keeps task_slice from dividing by zero and from a slice beyond the end of the names.
    if (task < 0 || options.slurm.tasks < 1 || task >= options.slurm.tasks) {
        std::fputs("gridbin-batch: a task needs --tasks K and its index (SLURM_ARRAY_TASK_ID) below K\n", out);
        return batch_status_trouble;
    }
    long long first = 0;
    long long end = 0;
    // Each task works out its slice by itself from the same list and the same K, so the list must
    // not change while the array is queued or running.
    task_slice(static_cast<long long>(names.size()), options.slurm.tasks, task, first, end);
    const std::string folder = (fs::path(options.status_folder) / "tasks").string();
    // The task's index in the file name keeps tasks that run at the same time from writing over
    // each other's list.
    const std::string list = (fs::path(folder) / (std::to_string(task) + ".list")).string();
    if (!make_folder(folder, out) || !write_name_list(list, names, first, end)) {
        std::fprintf(out, "gridbin-batch: cannot write %s\n", list.c_str());
        return batch_status_trouble;
    }
    // One grid at a time unless -j says more; submit passes -j with the CPUs it asks for per task.
    return run_list(options, list, options.jobs > 0 ? options.jobs : 1, argv0, out);
}

// A file that cannot be opened gives an empty string and no error.
std::string read_whole(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// sbatch with the resources asked for; the job is STATUS/slurm/job.sh, which runs its arguments.
std::vector<std::string> sbatch_command(const BatchOptions& options, const std::vector<std::string>& own)
{
    std::vector<std::string> command = {"sbatch", "--parsable"};
    command.insert(command.end(), own.begin(), own.end());
    const SlurmRequest& slurm = options.slurm;
    // A resource not asked for is left out, so that the cluster's own default applies.
    if (!slurm.time.empty())
        command.push_back("--time=" + slurm.time);
    if (!slurm.mem.empty())
        command.push_back("--mem=" + slurm.mem);
    if (!slurm.partition.empty())
        command.push_back("--partition=" + slurm.partition);
    if (!slurm.account.empty())
        command.push_back("--account=" + slurm.account);
    command.insert(command.end(), slurm.sbatch.begin(), slurm.sbatch.end());
    // sbatch takes whatever follows the script as the script's arguments. Its own options must
    // therefore come before this line, and callers append the command to run after it.
    command.push_back((fs::path(options.status_folder) / "slurm" / "job.sh").string());
    return command;
}

// The job id sbatch --parsable printed ("ID" or "ID;CLUSTER"), among any warnings.
std::string job_id(const std::string& printed)
{
    std::size_t line = 0;
    while (line < printed.size()) {
        std::size_t end = printed.find('\n', line);
        if (end == std::string::npos)
            end = printed.size();
        const std::string text = printed.substr(line, end - line);
        const std::size_t digits = text.find_first_not_of("0123456789");
        // A line counts if it starts with digits that reach its end or a semicolon: "123;east"
        // gives "123", while "12 warnings" is passed over.
        if (digits != 0 && (digits == std::string::npos || text[digits] == ';'))
            return text.substr(0, digits);
        line = end + 1;
    }
    // The empty string stands for no id, which submit takes as a refusal.
    return std::string();
}

int submit(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    std::vector<std::string> names;
    if (!prepare(options, names, out))
        return batch_status_trouble;
    const fs::path status = options.status_folder;
    const std::string list = (status / "list").string();
    const std::string slurm_folder = (status / "slurm").string();
    // The script's exec puts the command in the shell's place, so the job ends with the command's
    // own status; the quoted "$@" keeps arguments with blanks whole.
    if (!write_name_list(list, names, 0, static_cast<long long>(names.size())) || !make_folder(slurm_folder, out) ||
        !write_file_whole((status / "slurm" / "job.sh").string(),
                          "#!/bin/sh\n# A task or the collect step of gridbin-batch: the command is the arguments.\n"
                          "exec \"$@\"\n")) {
        std::fprintf(out, "gridbin-batch: cannot write into %s\n", options.status_folder.c_str());
        return batch_status_trouble;
    }
    const long long count = static_cast<long long>(names.size());
    // Rounds up: 250 grids give (250 + 99) / 100 = 3 tasks.
    long long tasks = (count + default_grids_per_task - 1) / default_grids_per_task;
    if (tasks > default_most_tasks)
        tasks = default_most_tasks;
    if (options.slurm.tasks > 0)
        tasks = options.slurm.tasks;
    // Holds for --tasks as well: 50 tasks for 20 grids become 20, so no task is empty. prepare
    // refuses an empty list, so at least one task is left and the array's range is valid.
    if (tasks > count)
        tasks = count;
    const std::string self = self_program(argv0);

    // sbatch puts the array's job id for %A and the task's index for %a, so each task has an
    // output file of its own.
    std::vector<std::string> array = sbatch_command(
        options, {"--job-name=gridbin-batch", "--array=0-" + std::to_string(tasks - 1),
                  "--cpus-per-task=" + std::to_string(options.slurm.cpus_per_task),
                  "--output=" + slurm_folder + "/task-%A_%a.out"});
    // Gives the tasks the final count, not the one asked for, so that their slices fit the array's
    // indexes. They read the list just written, which fixes the names and their order.
    array.insert(array.end(), {self, "task", "--tasks", std::to_string(tasks), "-j",
                               std::to_string(options.slurm.cpus_per_task), "--list", list});
    for (const std::string& argument : shared_arguments(options))
        array.push_back(argument);
    const platform::ProcessOutcome submitted = platform::run_process(array, kept_output_bytes);
    const std::string array_id = submitted.started && submitted.status == 0 ? job_id(submitted.output) : "";
    if (array_id.empty()) {
        std::fprintf(out, "gridbin-batch: sbatch refused the job array: %s\n", submitted.output.c_str());
        return batch_status_trouble;
    }

    // afterany starts the collect job once all tasks have ended, however they ended; afterok would
    // hold it back after a failed task, just when the report matters.
    std::vector<std::string> own = {"--job-name=gridbin-batch-collect", "--dependency=afterany:" + array_id,
                                    "--output=" + slurm_folder + "/collect-%j.out"};
    // Waiting for the collect job is enough, as it cannot start before the array is over.
    if (options.slurm.wait)
        own.push_back("--wait");
    std::vector<std::string> collect = sbatch_command(options, own);
    collect.insert(collect.end(), {self, "collect", "--list", list});
    for (const std::string& argument : shared_arguments(options))
        collect.push_back(argument);
    std::fprintf(out, "gridbin-batch: job array %s of %lld tasks for %lld grids\n", array_id.c_str(), tasks, count);
    // Shown before the next call, which with --wait may last as long as the batch.
    std::fflush(out);
    const platform::ProcessOutcome collected = platform::run_process(collect, kept_output_bytes);
    const std::string collect_id = collected.started ? job_id(collected.output) : "";
    // The exit status is not tested here: with --wait it is the job's, and may be nonzero because
    // a grid failed. A missing id is what marks a refusal.
    if (collect_id.empty()) {
        std::fprintf(out, "gridbin-batch: sbatch refused the collect job: %s\n", collected.output.c_str());
        return batch_status_trouble;
    }
    if (!options.slurm.wait) {
        std::fprintf(out, "gridbin-batch: collect job %s, after the array: its summary in %s/collect-%s.out\n",
                     collect_id.c_str(), slurm_folder.c_str(), collect_id.c_str());
        return batch_status_ok;
    }
    // sbatch --wait ends with the collect job's status, which is the batch's.
    std::fputs(read_whole(slurm_folder + "/collect-" + collect_id + ".out").c_str(), out);
    // "Not done" is passed on as it is; any other nonzero status, such as that of a killed job,
    // becomes trouble.
    return collected.status == 0 ? batch_status_ok
                                 : collected.status == batch_status_not_done ? batch_status_not_done
                                                                             : batch_status_trouble;
}

// Unlike prepare, this makes no folder and does not compare the settings; it reads the names and
// leaves the rest to batch_collect.
int collect(const BatchOptions& options, std::FILE* out)
{
    std::vector<std::string> names;
    std::string error;
    if (!batch_names(options, names, error)) {
        std::fprintf(out, "gridbin-batch: %s\n", error.c_str());
        return batch_status_trouble;
    }
    return batch_collect(options, names, out);
}

}  // namespace

// Names from the command line come first, then those of the lists in the order given. Tasks cut
// slices by position, so this order must be the same in every process. Duplicates stay in;
// names_distinct refuses them.
bool batch_names(const BatchOptions& options, std::vector<std::string>& names, std::string& error)
{
    names = options.grids;
    for (const std::string& list : options.lists) {
        std::ifstream file(list, std::ios::binary);
        if (!file) {
            error = "cannot read the list " + list;
            return false;
        }
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // No name holds a NUL byte, so a list that holds one is NUL-separated.
        const char separator = bytes.find('\0') != std::string::npos ? '\0' : '\n';
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find(separator, start);
            if (end == std::string::npos)
                end = bytes.size();
            // Empty pieces are dropped, so blank lines and a closing separator add no name, and a
            // last name without a separator still counts: "a\n\nb" gives a and b.
            if (end > start)
                names.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
    }
    return true;
}

// Trims the end, takes the last line left and drops its leading dots: "start\n...done\n" gives
// "done". Output of nothing but dots gives an empty message.
std::string last_message(const std::string& output)
{
    std::size_t end = output.size();
    while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' '))
        --end;
    // Without the test for 0, end - 1 would wrap round to the largest size and search the whole
    // text, and `first` could land beyond `end`.
    const std::size_t line_end = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
    std::size_t first = line_end == std::string::npos ? 0 : line_end + 1;
    while (first < end && output[first] == '.')
        ++first;
    return output.substr(first, end - first);
}

void task_slice(long long names, long long tasks, long long task, long long& first, long long& end)
{
    // names * (task + 1) stays far inside 64 bits: a billion names in a million tasks.
    first = names * task / tasks;
    // The same formula as `first` of the next task, so the slices meet with no gap or overlap: 10
    // names in 3 tasks give 0-3, 3-6 and 6-10, ends not included. `tasks` must be above 0.
    end = names * (task + 1) / tasks;
}

int batch_run(int argc, const char* const* argv, std::FILE* out)
{
    // Comes before the parsing, so a request answered here needs no valid options beside it.
    if (answers_request(argc, argv, out, "gridbin-batch", print_usage))
        return batch_status_ok;
    const ParsedBatchOptions parsed = parse_batch_options(argc, argv);
    if (!parsed.ok) {
        std::fprintf(out, "gridbin-batch: %s\n", parsed.error.c_str());
        print_usage(out);
        return batch_status_trouble;
    }
    const BatchOptions& options = parsed.options;
    // There is no default label, so a compiler can warn when a mode is added without a case.
    switch (options.mode) {
    case BatchMode::run:
        return run_here(options, argv[0], out);
    case BatchMode::submit:
        return submit(options, argv[0], out);
    case BatchMode::collect:
        return collect(options, out);
    case BatchMode::task:
        return run_task(options, argv[0], out);
    case BatchMode::grids:
        return run_grids(options, out);
    }
    return batch_status_trouble;
}

}  // namespace app
