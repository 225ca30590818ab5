/*
 * Keeps one batch at a time on a status folder through a lock file whose text names the holder.
 * take_lock writes that text to a file of its own and links it to the lock's name; if the name is
 * taken, it parses the text found there, asks holder_state about it, and clears the lock only when
 * that holder has ended. change_lock and release_lock act only while the lock's text equals
 * holder_text of the holder they are given, so callers must pass the host, pid and jobs last
 * written.
 */
#include "app/batch/lock.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/batch/files.h"
#include "platform/batch_system.h"
#include "platform/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A file of this process beside the lock, e.g. to link it into place.
std::string own_file(const std::string& status_folder, const std::string& kind)
{
    // Host and process id keep batches that share the folder from writing the same file: pid 41 on
    // node7 with kind `new` gives `lock.new.node7.41`. It lies beside the lock because a hard link
    // or rename cannot cross file systems.
    return lock_path(status_folder) + "." + kind + "." + platform::host_name() + "." +
           std::to_string(platform::own_process_id());
}

bool is_count(const std::string& text)
{
    // Eighteen digits fit a long long, so the atoll in parse_holder cannot overflow.
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// What squeue says of `jobs`: running while it lists any of them (pending, running, completing,
// ...), ended once it lists none or knows none of them.
HolderState jobs_state(const std::vector<std::string>& jobs)
{
    std::string list;
    for (const std::string& job : jobs)
        list += (list.empty() ? "" : ",") + job;
    const platform::ProcessOutcome queue = platform::run_process({"squeue", "-h", "-j", list, "-o", "%i"}, 1 << 16);
    if (!queue.started)
        return HolderState::unknown;
    // Another failure proves nothing about the jobs, and reading it as ended would let a batch
    // take over a lock still in use.
    if (queue.status != 0)
        return queue.output.find("Invalid job id") != std::string::npos ? HolderState::ended : HolderState::unknown;
    return queue.output.find_first_not_of(" \r\n") == std::string::npos ? HolderState::ended : HolderState::running;
}

void remove_file(const std::string& name)
{
    // With an error_code, a file that is already gone does not make this throw.
    std::error_code error;
    fs::remove(name, error);
}

}  // namespace

LockHolder own_holder()
{
    LockHolder holder;
    holder.host = platform::host_name();
    holder.pid = platform::own_process_id();
    return holder;
}

std::string holder_text(const LockHolder& holder)
{
    // change_lock and release_lock compare this text byte for byte, so a new order or spacing
    // would make locks already on disk look like another holder's.
    std::string text = "host=" + holder.host + " pid=" + std::to_string(holder.pid);
    for (std::size_t i = 0; i < holder.jobs.size(); ++i)
        text += (i == 0 ? " jobs=" : ",") + holder.jobs[i];
    return text + "\n";
}

bool parse_holder(const std::string& text, LockHolder& holder)
{
    holder = LockHolder();
    // The line end marks a complete text; a file cut short names no holder.
    if (text.empty() || text.back() != '\n')
        return false;
    std::size_t start = 0;
    bool has_pid = false;
    // The final line end closes the last word, so `end` is never npos. In `host=a pid=7` the words
    // end at 6 and 12, and start becomes 13, which stops the loop. Two spaces in a row give an
    // empty word, which is refused.
    while (start < text.size() - 1) {
        std::size_t end = text.find_first_of(" \n", start);
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.compare(0, 5, "host=") == 0 && word.size() > 5) {
            holder.host = word.substr(5);
        } else if (word.compare(0, 4, "pid=") == 0 && is_count(word.substr(4))) {
            holder.pid = std::atoll(word.c_str() + 4);
            has_pid = true;
        } else if (word.compare(0, 5, "jobs=") == 0) {
            std::size_t at = 5;
            // With `<=` an empty id is still seen: `jobs=` and `jobs=12,` are both refused. After
            // the last id `at` is one past the size.
            while (at <= word.size()) {
                std::size_t comma = word.find(',', at);
                if (comma == std::string::npos)
                    comma = word.size();
                if (!is_count(word.substr(at, comma - at)))
                    return false;
                holder.jobs.push_back(word.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            return false;
        }
    }
    return has_pid && !holder.host.empty();
}

std::string holder_description(const LockHolder& holder)
{
    const std::string process = "pid " + std::to_string(holder.pid) + " on host " + holder.host;
    if (holder.jobs.empty())
        return process;
    std::string jobs;
    for (const std::string& job : holder.jobs)
        jobs += (jobs.empty() ? "" : ", ") + job;
    return "Slurm jobs " + jobs + " (" + process + ")";
}

HolderState holder_state(const LockHolder& holder)
{
    const bool here = holder.host == platform::host_name();
    // When the process is gone the jobs decide, since a submit's jobs outlive the process that
    // queued them.
    if (here && platform::process_running(holder.pid))
        return HolderState::running;
    if (!holder.jobs.empty())
        return jobs_state(holder.jobs);
    return here ? HolderState::ended : HolderState::unknown;
}

std::string lock_path(const std::string& status_folder)
{
    return (fs::path(status_folder) / "lock").string();
}

std::optional<LockHolder> read_lock(const std::string& status_folder)
{
    std::string text;
    LockHolder holder;
    if (!read_file(lock_path(status_folder), text) || !parse_holder(text, holder))
        return std::nullopt;
    return holder;
}

bool take_lock(const std::string& status_folder, const LockHolder& holder, std::FILE* out)
{
    const std::string lock = lock_path(status_folder);
    const std::string mine = own_file(status_folder, "new");
    if (!write_file_whole(mine, holder_text(holder))) {
        std::fprintf(out, "gridbin-batch: cannot write %s\n", mine.c_str());
        return false;
    }
    // A few turns: another batch may take over the same stale lock at once.
    for (int turn = 0; turn < 4; ++turn) {
        bool exists = false;
        // Testing and taking are one step here. The lock is then a second name of the same file,
        // so `mine` can go.
        if (platform::link_if_absent(mine, lock, exists)) {
            remove_file(mine);
            return true;
        }
        if (!exists)
            break;
        std::string text;
        LockHolder other;
        if (!read_file(lock, text))
            continue;  // gone meanwhile
        const bool named = parse_holder(text, other);
        // A text that names no holder counts as held, like an unknown state: only a proven end
        // allows a takeover.
        if (!named || holder_state(other) != HolderState::ended) {
            std::fprintf(out, "gridbin-batch: %s is held by another batch: %s (remove %s only if it has ended)\n",
                         status_folder.c_str(), named ? holder_description(other).c_str() : "one it does not name",
                         lock.c_str());
            remove_file(mine);
            return false;
        }
        // Stale: moved aside and checked, so that a lock another batch took meanwhile is given back.
        const std::string stale = own_file(status_folder, "stale");
        std::error_code error;
        // When two batches rename the same file, one gets an error and starts a new turn.
        fs::rename(lock, stale, error);
        if (error)
            continue;
        // Since the read above, another batch can have cleared the stale lock and linked its own.
        // The text then differs from the one judged.
        if (read_file_whole(stale) != text) {
            bool taken = false;
            platform::link_if_absent(stale, lock, taken);
            remove_file(stale);
            continue;
        }
        // The name is free now but not yet taken: the next turn links `mine`, and may find another
        // batch was quicker.
        remove_file(stale);
        std::fprintf(out, "gridbin-batch: took over the lock of %s from a batch that has ended: %s\n",
                     status_folder.c_str(), holder_description(other).c_str());
    }
    std::fprintf(out, "gridbin-batch: cannot make %s\n", lock.c_str());
    remove_file(mine);
    return false;
}

void change_lock(const std::string& status_folder, const LockHolder& was, const LockHolder& now)
{
    const std::string lock = lock_path(status_folder);
    if (read_file_whole(lock) != holder_text(was))
        return;
    const std::string mine = own_file(status_folder, "new");
    std::error_code error;
    // The rename replaces the lock in one step, so it is never absent for another batch to take.
    // The removal that follows matters only when the write or rename failed.
    if (write_file_whole(mine, holder_text(now)))
        fs::rename(mine, lock, error);
    remove_file(mine);
}

void release_lock(const std::string& status_folder, const LockHolder& holder)
{
    // After a takeover the text names the new holder, whose lock must stay.
    if (read_file_whole(lock_path(status_folder)) == holder_text(holder))
        remove_file(lock_path(status_folder));
}

}  // namespace app
