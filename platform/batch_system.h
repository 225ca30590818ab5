#pragma once
// What gridbin-batch needs of the system besides starting programs (platform/process.h): a
// file's identity for its records, the exclusive creation behind a status folder's lock, and
// the host and process that hold it. POSIX only, as the batch command is.

#include <cstdint>
#include <string>

namespace platform {

// A file as its metadata tells it, without reading it: enough to see that a file is still the
// one seen before (rewritten in place changes its size or modification time, replaced its inode).
struct FileStamp {
    bool known = false;  // false: no such file, or not a regular one
    std::uint64_t size = 0;
    std::int64_t mtime_seconds = 0;
    std::int64_t mtime_nanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The stamp of the regular file `name` (links followed).
FileStamp file_stamp(const std::string& name);

// Makes `name` a new link to the file `existing`, only if `name` does not exist (one step, as
// link(2) does on local and network file systems). False when it exists or cannot be made;
// `exists` tells which.
bool link_if_absent(const std::string& existing, const std::string& name, bool& exists);

// This machine's name, as gethostname gives it; "localhost" when it gives none.
std::string host_name();

// This process's id.
long long own_process_id();

// Whether process `pid` of this machine is still running: false only when the system says
// there is no such process.
bool process_running(long long pid);

}  // namespace platform
