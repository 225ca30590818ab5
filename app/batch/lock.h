#pragma once
// The lock of a status folder: one batch at a time writes its records, report and mosaic.
// STATUS/lock is one line that names its holder,
//   host=HOST pid=PID                 a run, a collect, a submit until its jobs are known
//   host=HOST pid=PID jobs=ARRAY,COLLECT  a submit's job array and collect job
// made in one step (a link to a file of this process), so two batches never both take it. It is
// held from run or submit until the end of the collect step (the collect job for submit). A
// holder that has ended (no such process on this host, none of its jobs still known to squeue)
// is stale: the next batch takes the lock over. A holder that cannot be asked (a process on
// another host, a Slurm that does not answer) is taken as running.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct LockHolder {
    std::string host;
    long long pid = 0;
    std::vector<std::string> jobs;  // Slurm job ids: the array's first
};

// This process as a holder.
LockHolder own_holder();

// The holder as the lock file's line (with its line end), and read back; false when it is not one.
std::string holder_text(const LockHolder& holder);
bool parse_holder(const std::string& text, LockHolder& holder);

// The holder as a message names it: "pid P on host H" or "Slurm jobs A, C (pid P on host H)".
std::string holder_description(const LockHolder& holder);

enum class HolderState { running, ended, unknown };

// Whether the holder still runs: its process when it is of this host, its jobs by squeue.
HolderState holder_state(const LockHolder& holder);

// STATUS/lock.
std::string lock_path(const std::string& status_folder);

// The holder the lock names; nothing when there is no lock or it names none.
std::optional<LockHolder> read_lock(const std::string& status_folder);

// Takes the lock of `status_folder` (which exists) for `holder`, taking over a stale one. When
// another batch holds it, prints which and returns false.
bool take_lock(const std::string& status_folder, const LockHolder& holder, std::FILE* out);

// Names `now` as the holder, if the lock is still `was`'s.
void change_lock(const std::string& status_folder, const LockHolder& was, const LockHolder& now);

// Removes the lock if it is still `holder`'s.
void release_lock(const std::string& status_folder, const LockHolder& holder);

}  // namespace app
