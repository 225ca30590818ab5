#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// The arguments as the argv a spawn takes, ended by a null pointer; `arguments` outlives it.
std::vector<char*> argv_of(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Adds what a read gave to `kept`, keeping only its last `keep_bytes` bytes.
void keep_tail(std::string& kept, const char* bytes, std::size_t count, std::size_t keep_bytes)
{
    kept.append(bytes, count);
    // Cutting only past twice the limit keeps the copying in proportion to the bytes read: with a
    // limit of 100, 150 bytes stay whole and 201 become 100.
    if (kept.size() > 2 * keep_bytes)
        kept.erase(0, kept.size() - keep_bytes);
}

// A pipe whose two ends are closed in the programs started, so that only the ends handed to a
// child stay open in it. Linux makes both in one call; elsewhere the flag is set after, which no
// other thread can race, since the batch starts its programs from one.
bool close_on_exec_pipe(int ends[2])
{
#if defined(__linux__)
    return pipe2(ends, O_CLOEXEC) == 0;
#else
    if (pipe(ends) != 0)
        return false;
    if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0)
        return true;
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    errno = error;
    return false;
#endif
}

int status_of_wait(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // Signal 9, for example, gives 137.
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return 255;
}

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t running_group = 0;

extern "C" void on_stop_signal(int number)
{
    if (caught_signal == 0)
        caught_signal = number;
    const pid_t group = static_cast<pid_t>(running_group);
    if (group > 0) {
        kill(-group, SIGTERM);
        return;
    }
    // No group to stop: the signal does what it would have done.
    signal(number, SIG_DFL);
    raise(number);
}

sigset_t stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : stop_signals)
        sigaddset(&set, number);
    return set;
}

void pause_briefly()
{
    const timespec wait = {0, 10 * 1000 * 1000};
    nanosleep(&wait, nullptr);
}

// Waits until no process of `group` is left: SIGTERM went to each, SIGKILL follows after five
// seconds for any that outlives it (one that caught SIGTERM and went on).
void end_process_group(pid_t group)
{
    kill(-group, SIGTERM);
    for (int turn = 0; kill(-group, 0) == 0; ++turn) {
        if (turn == 500)
            kill(-group, SIGKILL);
        pause_briefly();
    }
}

int wait_for(pid_t child)
{
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return 255;
    }
    return status_of_wait(wait_status);
}

}  // namespace

void catch_stop_signals()
{
    for (int number : stop_signals) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

int stop_signal()
{
    return static_cast<int>(caught_signal);
}

ProcessOutcome run_process_group(const std::vector<std::string>& arguments, int& stopped, int output)
{
    ProcessOutcome outcome;
    stopped = 0;
    if (arguments.empty())
        return outcome;
    std::vector<char*> argv = argv_of(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    // The group starts with SIGTERM as the system has it and no signal blocked, whatever this
    // process inherited, so that the SIGTERM sent on reaches every member.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A signal that comes while the group starts waits until the group is known.
    const sigset_t blocked = stop_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &blocked, &before);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) {
        running_group = child;
        if (caught_signal != 0)
            kill(-child, SIGTERM);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) {
        outcome.output = std::strerror(error);
        return outcome;
    }
    outcome.started = true;
    outcome.status = wait_for(child);
    stopped = static_cast<int>(caught_signal);
    if (stopped != 0)
        end_process_group(child);
    running_group = 0;
    return outcome;
}

ProcessOutcome run_process(const std::vector<std::string>& arguments, std::size_t keep_bytes)
{
    ProcessOutcome outcome;
    if (arguments.empty())
        return outcome;
    std::vector<char*> argv = argv_of(arguments);

    int pipe_ends[2] = {-1, -1};
    if (keep_bytes > 0 && !close_on_exec_pipe(pipe_ends)) {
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
    outcome.status = wait_for(child);
    return outcome;
}

bool make_report_pipe(int& read_end, int& write_end)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0)
        return false;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    read_end = ends[0];
    write_end = ends[1];
    return true;
}

void close_descriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

void read_reports(const int (&from)[2], std::string (&got)[2], bool (&ended)[2], int milliseconds)
{
    pollfd watched[2];
    for (int i = 0; i < 2; ++i)
        watched[i] = {ended[i] ? -1 : from[i], POLLIN, 0};
    if (poll(watched, 2, milliseconds) <= 0)
        return;
    for (int i = 0; i < 2; ++i) {
        if (watched[i].fd < 0 || (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char buffer[65536];
        const ssize_t count = read(from[i], buffer, sizeof buffer);
        if (count > 0)
            got[i].append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            ended[i] = true;
    }
}

bool write_report(int descriptor, const std::string& bytes)
{
    ssize_t written = -1;
    do
        written = write(descriptor, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(bytes.size());
}

bool is_terminal(std::FILE* file)
{
    return isatty(fileno(file)) == 1;
}

void block_stop_signals_in_thread()
{
    const sigset_t blocked = stop_set();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void set_environment(const char* name, const char* value)
{
    setenv(name, value, 1);
}

void set_environment_default(const char* name, const char* value)
{
    setenv(name, value, 0);
}

int available_cpus()
{
    return usable_cpus();
}

}  // namespace platform
