// gridbin-batch on Slurm (declared in app/batch/run.h): submit, which hands the list to sbatch
// as a job array and a collect job after it, and task, what each array task runs.

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>

#include "app/batch/files.h"
#include "app/batch/progress.h"
#include "app/batch/run.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Enough of what sbatch prints for its job id or its complaint.
constexpr std::size_t kept_output_bytes = 8192;

// Array tasks when none are asked for: one per this many grids, since starting a task costs
// Slurm about as much as a small grid's whole run, and at most this many, below Slurm's
// default MaxArraySize of 1001.
constexpr long long default_grids_per_task = 100;
constexpr long long default_most_tasks = 1000;

// sbatch with the resources asked for; the job is STATUS/slurm/job.sh, which runs its arguments.
std::vector<std::string> sbatch_command(const BatchOptions& options, const std::vector<std::string>& own)
{
    std::vector<std::string> command = {"sbatch", "--parsable"};
    command.insert(command.end(), own.begin(), own.end());
    const SlurmRequest& slurm = options.slurm;
    if (!slurm.time.empty())
        command.push_back("--time=" + slurm.time);
    if (!slurm.mem.empty())
        command.push_back("--mem=" + slurm.mem);
    if (!slurm.partition.empty())
        command.push_back("--partition=" + slurm.partition);
    if (!slurm.account.empty())
        command.push_back("--account=" + slurm.account);
    command.insert(command.end(), slurm.sbatch.begin(), slurm.sbatch.end());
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
        if (!text.empty() && digits != 0 && (digits == std::string::npos || text[digits] == ';'))
            return text.substr(0, digits);
        line = end + 1;
    }
    return std::string();
}

// The names of array task `task`, which submit writes before the array starts: each task
// reads its own slice, never the whole list.
std::string slice_list(const BatchOptions& options, long long task)
{
    return (fs::path(options.status_folder) / "tasks" / (std::to_string(task) + ".list")).string();
}

bool write_slices(const BatchOptions& options, const std::vector<std::string>& names, long long tasks,
                  std::FILE* out)
{
    if (!make_folder((fs::path(options.status_folder) / "tasks").string(), out))
        return false;
    for (long long task = 0; task < tasks; ++task) {
        long long first = 0;
        long long end = 0;
        task_slice(static_cast<long long>(names.size()), tasks, task, first, end);
        if (!write_name_list(slice_list(options, task), names, first, end)) {
            std::fprintf(out, "gridbin-batch: cannot write %s\n", slice_list(options, task).c_str());
            return false;
        }
    }
    return true;
}

long long default_tasks(long long grids)
{
    const long long tasks = (grids + default_grids_per_task - 1) / default_grids_per_task;
    return tasks > default_most_tasks ? default_most_tasks : tasks;
}

// The submit itself, the lock taken for `holder`: once the job array is submitted its jobs hold
// the lock, and the collect job gives it up at its end.
int submit_locked(const BatchOptions& options, const std::vector<std::string>& names,
                  const LockHolder& holder, const char* argv0, std::FILE* out)
{
    // Records written from a second before the submit on are the array's (file times count whole
    // seconds here; a record of the grids submitted written earlier is of a run before).
    const long long since_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
        1;
    const fs::path status = options.status_folder;
    const std::string list = (status / "list").string();
    const std::string slurm_folder = (status / "slurm").string();
    if (!write_name_list(list, names, 0, static_cast<long long>(names.size())) || !make_folder(slurm_folder, out) ||
        !write_file_whole((status / "slurm" / "job.sh").string(),
                          "#!/bin/sh\n# A task or the collect step of gridbin-batch: the command is the arguments.\n"
                          "exec \"$@\"\n")) {
        std::fprintf(out, "gridbin-batch: cannot write into %s\n", options.status_folder.c_str());
        return batch_status_trouble;
    }
    const long long count = static_cast<long long>(names.size());
    long long tasks = default_tasks(count);
    if (options.slurm.tasks > 0)
        tasks = options.slurm.tasks;
    if (tasks > count)
        tasks = count;
    if (!write_slices(options, names, tasks, out))
        return batch_status_trouble;
    const std::string self = self_program(argv0);

    std::vector<std::string> array = sbatch_command(
        options, {"--job-name=gridbin-batch", "--array=0-" + std::to_string(tasks - 1),
                  "--cpus-per-task=" + std::to_string(options.slurm.cpus_per_task),
                  "--output=" + slurm_folder + "/task-%A_%a.out"});
    array.insert(array.end(), {self, "task", "-j", std::to_string(options.slurm.cpus_per_task)});
    for (const std::string& argument : shared_arguments(options))
        array.push_back(argument);
    const platform::ProcessOutcome submitted = platform::run_process(array, kept_output_bytes);
    const std::string array_id = submitted.started && submitted.status == 0 ? job_id(submitted.output) : "";
    if (array_id.empty()) {
        std::fprintf(out, "gridbin-batch: sbatch refused the job array: %s\n", submitted.output.c_str());
        return batch_status_trouble;
    }
    LockHolder jobs = holder;
    jobs.jobs = {array_id};
    change_lock(options.status_folder, holder, jobs);

    std::vector<std::string> own = {"--job-name=gridbin-batch-collect", "--dependency=afterany:" + array_id,
                                    "--output=" + slurm_folder + "/collect-%j.out"};
    if (options.slurm.wait)
        own.push_back("--wait");
    std::vector<std::string> collect = sbatch_command(options, own);
    collect.insert(collect.end(), {self, "collect", "--array-job", array_id});
    for (const std::string& argument : shared_arguments(options))
        collect.push_back(argument);
    std::fprintf(out, "gridbin-batch: job array %s of %lld tasks for %lld grids\n", array_id.c_str(), tasks, count);
    std::fflush(out);
    // --wait: the progress of the array, from the records its tasks write, while sbatch waits.
    RecordWatch watch;
    watch.options = &options;
    watch.names = &names;
    watch.array_job = array_id;
    watch.since_seconds = since_seconds;
    watch.out = out;
    std::thread watcher;
    if (options.slurm.wait && !options.quiet)
        watcher = std::thread([&watch] { watch_records(watch); });
    const platform::ProcessOutcome collected = platform::run_process(collect, kept_output_bytes);
    watch.finished = true;
    if (watcher.joinable())
        watcher.join();
    const std::string collect_id = collected.started ? job_id(collected.output) : "";
    if (collect_id.empty()) {
        std::fprintf(out, "gridbin-batch: sbatch refused the collect job: %s\n", collected.output.c_str());
        return batch_status_trouble;
    }
    LockHolder both = jobs;
    both.jobs.push_back(collect_id);
    change_lock(options.status_folder, jobs, both);
    if (!options.slurm.wait) {
        std::fprintf(out, "gridbin-batch: collect job %s, after the array: its summary in %s/collect-%s.out\n",
                     collect_id.c_str(), slurm_folder.c_str(), collect_id.c_str());
        return batch_status_ok;
    }
    // sbatch --wait ends with the collect job's status, which is the batch's.
    std::fputs(read_file_whole(slurm_folder + "/collect-" + collect_id + ".out").c_str(), out);
    return collected.status == 0 ? batch_status_ok
                                 : collected.status == batch_status_not_done ? batch_status_not_done
                                                                             : batch_status_trouble;
}

}  // namespace

int run_slurm_task(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    long long task = options.task_id;
    const char* array_index = std::getenv("SLURM_ARRAY_TASK_ID");
    if (task < 0 && array_index)
        task = std::atoll(array_index);
    if (task < 0) {
        std::fputs("gridbin-batch: a task needs its index (SLURM_ARRAY_TASK_ID or --task-id)\n", out);
        return batch_status_trouble;
    }
    platform::catch_stop_signals();
    const std::string slice = slice_list(options, task);
    const std::string names = read_file_whole(slice);
    const long long count = static_cast<long long>(std::count(names.begin(), names.end(), '\0'));
    return run_list(options, slice, count, options.jobs > 0 ? options.jobs : 1, argv0, out);
}

int submit_to_slurm(const BatchOptions& options, const char* argv0, std::FILE* out)
{
    std::vector<std::string> given;
    Batch batch;
    const LockHolder holder = own_holder();
    if (!prepare_batch(options, given, batch, holder, out))
        return batch_status_trouble;
    const std::vector<std::string> names = grids_to_run(options, given, batch, out);
    // Nothing to hand to Slurm: the collect step here, the lock then given up.
    const int status =
        names.empty() ? batch_collect(options, batch, out) : submit_locked(options, names, holder, argv0, out);
    // From the job array on its jobs hold the lock; a submit that failed before gives it up.
    release_lock(options.status_folder, holder);
    return status;
}

}  // namespace app
