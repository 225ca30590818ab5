#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Adds what a read gave to `kept`, keeping only its last `keep_bytes` bytes.
void keep_tail(std::string& kept, const char* bytes, std::size_t count, std::size_t keep_bytes)
{
    kept.append(bytes, count);
    if (kept.size() > 2 * keep_bytes)
        kept.erase(0, kept.size() - keep_bytes);
}

int status_of_wait(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return 255;
}

}  // namespace

ProcessOutcome run_process(const std::vector<std::string>& arguments, std::size_t keep_bytes)
{
    ProcessOutcome outcome;
    if (arguments.empty())
        return outcome;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    if (keep_bytes > 0 && pipe2(pipe_ends, O_CLOEXEC) != 0) {
        outcome.output = std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keep_bytes > 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    }
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (keep_bytes > 0)
        close(pipe_ends[1]);
    if (error != 0) {
        if (keep_bytes > 0)
            close(pipe_ends[0]);
        outcome.output = std::strerror(error);
        return outcome;
    }
    outcome.started = true;
    if (keep_bytes > 0) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
            if (got > 0)
                keep_tail(outcome.output, buffer, static_cast<std::size_t>(got), keep_bytes);
            else if (got == 0 || errno != EINTR)
                break;
        }
        close(pipe_ends[0]);
        if (outcome.output.size() > keep_bytes)
            outcome.output.erase(0, outcome.output.size() - keep_bytes);
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            outcome.status = 255;
            return outcome;
        }
    }
    outcome.status = status_of_wait(wait_status);
    return outcome;
}

int available_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

}  // namespace platform
