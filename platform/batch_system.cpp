/*
 * Wraps single POSIX calls on files, the host name and processes, keeping no state between them; a
 * failure comes back as an ordinary value.
 */
#include "platform/batch_system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileStamp file_stamp(const std::string& name)
{
    FileStamp stamp;
    struct stat info {};
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.known = true;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.mtime_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp.mtime_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

bool link_if_absent(const std::string& existing, const std::string& name, bool& exists)
{
    exists = false;
    if (link(existing.c_str(), name.c_str()) == 0)
        return true;
    exists = errno == EEXIST;
    return false;
}

std::string host_name()
{
    // The zeroed last byte is never handed to gethostname, so even a cut-off name stays
    // terminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

long long own_process_id()
{
    return static_cast<long long>(getpid());
}

bool process_running(long long pid)
{
    // To kill, 0 and negative ids mean process groups, and an id above INT_MAX would be narrowed
    // to another number.
    if (pid <= 0 || pid > INT_MAX)
        return false;
    // Signal 0 only checks; EPERM still means the process exists.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace platform
