// End-to-end cases that need a second process or a stream the shell arranges: standard input
// that never ends, standard streams closed at start, and runs interrupted by a signal. Each
// runs the real gridbin under a watchdog, so a hang fails the case instead of blocking it, and
// records the peak memory of the run, so unbounded growth fails it too.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string gridbin(const std::vector<std::string>& args)
{
    return e2e::command_line(e2e::gridbin_exe(), args);
}

struct Finished {
    int status = -1;       // exit status, or 128 + the signal that ended it
    bool stopped = false;  // still running when `stop_after` ran out, then ended by the test
    long peak_kib = 0;     // the most memory (resident) the run held
};

// A shell command started in `dir` in a process group of its own, with the signals a shell
// starts programs with; its standard output goes to `out_fd` when that is set.
pid_t start(const fs::path& dir, const std::string& shell, int out_fd = -1, int close_fd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (out_fd >= 0)
        dup2(out_fd, 1);
    if (close_fd >= 0)
        close(close_fd);
    if (chdir(dir.c_str()) != 0)
        _exit(120);
    execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
    _exit(121);
}

// Waits for `pid`. Should it still run after `stop_after`, it gets `stop_signal` (and its
// process group SIGKILL a second later, should that not end it).
Finished finish(pid_t pid, milliseconds stop_after, int stop_signal = SIGTERM)
{
    Finished finished;
    const auto deadline = Clock::now() + stop_after;
    int raw = 0;
    rusage usage{};
    bool signalled = false;
    for (;;) {
        const pid_t got = wait4(pid, &raw, WNOHANG, &usage);
        if (got == pid)
            break;
        if (!signalled && Clock::now() > deadline) {
            finished.stopped = true;
            kill(pid, stop_signal);
            signalled = true;
        } else if (signalled && Clock::now() > deadline + std::chrono::seconds(1)) {
            kill(-pid, SIGKILL);
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    kill(-pid, SIGKILL);  // whatever the command left running (the writers of a pipeline)
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    finished.peak_kib = usage.ru_maxrss;
    return finished;
}

Finished run_shell(const fs::path& dir, const std::string& shell, milliseconds stop_after,
                   int stop_signal = SIGTERM)
{
    return finish(start(dir, shell), stop_after, stop_signal);
}

// The memory a run may hold: the resident size of a run that reads nothing unusual, and a
// margin far below what an answer of unbounded length reaches in a few seconds.
long bounded_kib(const fs::path& dir)
{
    e2e::write_file(dir / "small.asc", e2e::text_in);
    const Finished plain = run_shell(dir, "printf '0\\n10\\n' | " + gridbin({"small.asc", "small.out"}) +
                                              " > /dev/null", std::chrono::seconds(60));
    fs::remove(dir / "small.asc");
    fs::remove(dir / "small.out");
    EXPECT_EQ(plain.status, 0);
    return plain.peak_kib + 32 * 1024;
}

bool native()
{
    return e2e::gridbin_launcher().empty();
}

// --- Answers of unbounded length -------------------------------------------------------------

struct EndlessCase {
    std::string name;
    std::string feed;  // a shell command that writes standard input, or "" for < /dev/zero
    std::vector<std::string> args;
    int status;        // -1: runs on (reading a line that never ends) until the test stops it
    std::string out;
    std::vector<std::string> absent = {};
};

const std::string retry_missing = e2e::retry_prompt("missing/out.asc");

std::vector<EndlessCase> endless_cases()
{
    const std::string refused_lower = "lower limit   : \nnot a number for the lower limit: ";
    const std::string refused_width = "lower limit   : \nclass width : \nnot a number for the class width: ";
    return {
        {"lower_from_dev_zero", "", {"in.asc", "out.asc"}, 1, refused_lower + std::string(64, '?') + "...\n"},
        {"lower_endless_digits", "yes 1 | tr -d '\\n'", {"in.asc", "out.asc"}, 1,
         refused_lower + std::string(64, '1') + "...\n"},
        {"width_endless_digits", "{ printf '0\\n'; yes 1 | tr -d '\\n'; }", {"in.asc", "out.asc"}, 1,
         refused_width + std::string(64, '1') + "...\n"},
        // The retry prompt reads a line to its end, and a line from /dev/zero never ends: the
        // run waits for it as for any answer, and holds no more memory while it reads.
        {"retry_from_dev_zero", "", {"in.asc", "missing/out.asc"}, -1, retry_missing, {"missing"}},
        {"retry_endless_name", "yes n | tr -d '\\n'", {"in.asc", "missing/out.asc"}, -1, retry_missing, {"missing"}},
    };
}

void PrintTo(const EndlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndlessAnswers : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessAnswers, EndOrWaitInBoundedMemory)
{
    const EndlessCase& c = GetParam();
    if (!native())
        GTEST_SKIP() << "the memory of a run is measured on the native build only";
    const fs::path dir = e2e::fresh_dir("streams_endless_" + c.name);
    const long bound = bounded_kib(dir);
    e2e::write_file(dir / "in.asc", e2e::text_in);
    const std::string run = gridbin(c.args) + " > .stdout";
    // gridbin itself is the process waited for (and measured): a pipeline feeds it through a
    // named pipe from the background.
    const std::string shell = c.feed.empty() ? "exec " + run + " < /dev/zero"
                                             : "mkfifo .feed && { " + c.feed + " > .feed & } && exec " + run + " < .feed";
    // One that ends does so at once; one that waits is stopped after three seconds.
    const Finished finished = run_shell(dir, shell, std::chrono::seconds(c.status < 0 ? 3 : 60));
    if (c.status < 0) {
        EXPECT_TRUE(finished.stopped) << "status " << finished.status;
        EXPECT_EQ(finished.status, 128 + SIGTERM);
    } else {
        EXPECT_FALSE(finished.stopped);
        EXPECT_EQ(finished.status, c.status);
    }
    EXPECT_LT(finished.peak_kib, bound);
    const std::string out = e2e::read_file(dir / ".stdout");
    EXPECT_TRUE(out == c.out) << out.substr(0, 300);
    EXPECT_EQ(e2e::read_file(dir / "in.asc"), e2e::text_in);
    if (c.status >= 0) {
        EXPECT_EQ(e2e::read_file(dir / "out.asc"), e2e::text_header_out);
    }
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Console, EndlessAnswers, ::testing::ValuesIn(endless_cases()),
                         [](const auto& info) { return info.param.name; });

// --- Answers given as options ----------------------------------------------------------------

// With both answers as options, standard input is never read: a run on a standard input that
// stays open and never gets a byte ends at once, whether the output opens or not (no question
// for another name).
TEST(AnswersAsOptions, NeverWaitForStandardInput)
{
    const struct { const char* name; const char* output; int status; std::string out; } cases[] = {
        {"output_opens", "out.asc", 0, e2e::text_mode("..\n")},
        {"output_cannot_be_opened", "missing/out.asc", 1, e2e::text_mode("error opening output grid missing/out.asc \r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = e2e::fresh_dir(std::string("streams_options_") + c.name);
        e2e::write_file(dir / "in.asc", e2e::text_in);
        // The writer holds the pipe open and writes nothing for longer than the watchdog waits.
        const std::string shell = "mkfifo .feed && { sleep 30 > .feed & } && exec " +
                                  gridbin({"in.asc", c.output, "--lower-limit", "0", "--class-width", "10"}) +
                                  " < .feed > .stdout";
        const Finished finished = run_shell(dir, shell, std::chrono::seconds(10));
        EXPECT_FALSE(finished.stopped);
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(e2e::read_file(dir / ".stdout"), c.out);
        if (c.status == 0) {
            EXPECT_EQ(e2e::read_file(dir / "out.asc"), e2e::text_mode(e2e::text_out));
        } else {
            EXPECT_FALSE(fs::exists(dir / "missing"));
        }
    }
}

// --- Memory that runs out -----------------------------------------------------------------------

// An allocation that fails anywhere ends the run with status 3 and its message, never with an
// abort: here the text reader's room for a cell of 32 MiB of digits, in 40 MB of address space,
// or, for a build that needs more to start (one linked with GDAL maps some 150 MB of libraries),
// in 16 MB more than the least that runs a small grid.
TEST(OutOfMemory, IsStatusThreeWithItsMessage)
{
    const fs::path dir = e2e::fresh_dir("streams_out_of_memory");
    e2e::write_file(dir / "small.asc", e2e::text_in);
    e2e::write_file(dir / ".answers", "0\n10\n");
    const auto runs_in = [&](long kilobytes) {
        const std::string limited = "ulimit -v " + std::to_string(kilobytes) + " && exec ";
        return run_shell(dir, limited + gridbin({"small.asc", "small.out"}) + " < .answers > .stdout",
                         std::chrono::seconds(60))
                   .status == 0;
    };
    long limit = 40000;
    if (!runs_in(limit)) {
        // A build with sanitizers, or one run under an emulator, needs far more than that to start.
        long low = limit;
        long high = 1000000;
        if (!runs_in(high))
            GTEST_SKIP() << "this build of gridbin cannot run in 1 GB of address space";
        while (high - low > 2000) {
            const long middle = (low + high) / 2;
            (runs_in(middle) ? high : low) = middle;
        }
        limit = high + 16000;
    }
    const std::string limited = "ulimit -v " + std::to_string(limit) + " && exec ";
    // The long word is the second cell: the header ends at the first one, read whole.
    const std::string in = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n7 " +
                           std::string(std::size_t{32} << 20, '0') + "8\n";
    e2e::write_file(dir / "in.asc", in);
    const Finished finished =
        run_shell(dir, limited + gridbin({"in.asc", "out.asc"}) + " < .answers > .stdout", std::chrono::seconds(60));
    EXPECT_FALSE(finished.stopped);
    EXPECT_EQ(finished.status, 3);
    EXPECT_EQ(e2e::read_file(dir / ".stdout"), e2e::prompts + "not enough memory\n");
    EXPECT_TRUE(e2e::read_file(dir / "in.asc") == in);
    EXPECT_EQ(e2e::read_file(dir / "out.asc"),
              "ncols\t2\nnrows\t1\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n");
}

// --- Standard streams closed at start ----------------------------------------------------------

// A grid of 2 MB, 1000 x 1000 cells of 0, 10, ... 90 (classes 0 to 9 with lower limit 0 and
// width 10): read as answers, its cells would be taken for the lower limit and the width.
struct BigGrid {
    std::string in;
    std::string header_out;
    std::string out;
};

const BigGrid& big_grid()
{
    static const BigGrid grid = [] {
        BigGrid made;
        made.in = "ncols 1000\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
        made.header_out = "ncols\t1000\nnrows\t1000\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n";
        std::string row_in, row_out;
        for (int col = 0; col < 1000; ++col) {
            row_in += std::to_string(col % 10 * 10) + " ";
            row_out += std::to_string(col % 10) + (col < 999 ? "\t" : "\n");
        }
        made.out = made.header_out;
        for (int row = 0; row < 1000; ++row) {
            made.in += row_in + "\n";
            made.out += row_out;
        }
        return made;
    }();
    return grid;
}

struct ClosedCase {
    std::string name;
    std::string redirections;  // applied to gridbin itself
    bool answers;              // "0\n10\n" on standard input (when it is not closed)
    int status;
    std::string out;           // what reaches .stdout (nothing when standard output is closed)
    bool complete;             // the output holds the whole grid, else its header only
    // Under Wine, standard input and output closed together are not what the program sees:
    // Wine's own start-up puts its own channels on the free Unix descriptors first.
    bool under_wine = true;
};

std::vector<ClosedCase> closed_cases()
{
    const std::string no_lower = "lower limit   : \nno number read for the lower limit\n";
    return {
        {"stdin", "<&- > .stdout", false, 1, no_lower, false},
        {"stdin_and_stdout", "<&- >&-", false, 1, "", false, false},
        {"all_three", "<&- >&- 2>&-", false, 1, "", false, false},
        {"stdout", "< .answers >&-", true, 0, "", true},
        {"stdout_and_stderr", "< .answers >&- 2>&-", true, 0, "", true},
        {"stderr", "< .answers > .stdout 2>&-", true, 0, e2e::run_out(1000), true},
    };
}

void PrintTo(const ClosedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, AreTheNullDeviceAndNeverAGrid)
{
    const ClosedCase& c = GetParam();
    if (e2e::windows_expected() && !c.under_wine)
        GTEST_SKIP() << "Wine opens its own channels on descriptors closed at its start";
    const fs::path dir = e2e::fresh_dir("streams_closed_" + c.name);
    const BigGrid& grid = big_grid();
    e2e::write_file(dir / "big.asc", grid.in);
    e2e::write_file(dir / ".stdout", "");
    e2e::write_file(dir / ".answers", "0\n10\n");
    const Finished finished =
        run_shell(dir, "exec " + gridbin({"big.asc", "out.asc"}) + " " + c.redirections, std::chrono::seconds(60));
    EXPECT_FALSE(finished.stopped);
    EXPECT_EQ(finished.status, c.status);
    EXPECT_EQ(e2e::read_file(dir / ".stdout"), e2e::text_mode(c.out));
    EXPECT_TRUE(e2e::read_file(dir / "big.asc") == grid.in);
    const std::string expected = c.complete ? grid.out : grid.header_out;
    EXPECT_TRUE(e2e::read_file(dir / "out.asc") == e2e::text_mode(expected))
        << e2e::read_file(dir / "out.asc").substr(0, 200);
}

// gridbin-vrt with standard output closed writes the same VRT, and nothing else into it.
TEST(ClosedStreams, LeaveTheVrtAsItIs)
{
    const fs::path dir = e2e::fresh_dir("streams_closed_vrt");
    e2e::write_file(dir / "in.flt", e2e::grid_in("single"));
    const std::string vrt = e2e::command_line(e2e::gridbin_vrt_exe(), {"in.flt", "open.vrt"});
    const std::string closed = e2e::command_line(e2e::gridbin_vrt_exe(), {"in.flt", "closed.vrt"});
    EXPECT_EQ(run_shell(dir, "exec " + vrt + " < /dev/null > /dev/null", std::chrono::seconds(60)).status, 0);
    EXPECT_EQ(run_shell(dir, "exec " + closed + " <&- >&- 2>&-", std::chrono::seconds(60)).status, 0);
    const std::string expected = e2e::read_file(dir / "open.vrt");
    EXPECT_NE(expected, "");
    std::string written = e2e::read_file(dir / "closed.vrt");
    // The VRT names the grid by a relative path and no more: the two differ in nothing.
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(Start, ClosedStreams, ::testing::ValuesIn(closed_cases()),
                         [](const auto& info) { return info.param.name; });

// --- Interrupted runs -------------------------------------------------------------------------

// A run stopped by a signal in the middle of its rows ends with that signal's status, never 0,
// and leaves a partial output whose header claims every row. The run is held mid-way
// deterministically: its standard output is a pipe nobody reads, so once the pipe is full the
// progress dots block it after some 60000 rows of 200000, as a person's terminal would when
// scrolling is paused.
struct InterruptCase {
    std::string name;
    int signal;  // sent to gridbin; 0: the reader of its standard output goes away (SIGPIPE)
};

void PrintTo(const InterruptCase& c, std::ostream* os)
{
    *os << c.name;
}

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, EndsWithTheSignalsStatusAndAPartialOutput)
{
    const InterruptCase& c = GetParam();
    if (!native())
        GTEST_SKIP() << "signals are sent to the native build only";
    const fs::path dir = e2e::fresh_dir("streams_interrupted_" + c.name);
    constexpr int rows = 200000;
    std::string in = "ncols 1\nnrows " + std::to_string(rows) + "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int row = 0; row < rows; ++row)
        in += "5\n";
    e2e::write_file(dir / "in.asc", in);
    e2e::write_file(dir / ".answers", "0\n10\n");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = start(dir, "exec " + gridbin({"in.asc", "out.asc"}) + " < .answers", pipe_fds[1], pipe_fds[0]);
    close(pipe_fds[1]);
    // Held once the pipe holds all it can (some 60 KiB on Linux) and takes no more.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int waiting = 0, before = -1, still = 0;
    while (Clock::now() < deadline && still < 30) {
        std::this_thread::sleep_for(milliseconds(10));
        if (ioctl(pipe_fds[0], FIONREAD, &waiting) != 0)
            break;
        still = waiting == before && waiting >= 32768 ? still + 1 : 0;
        before = waiting;
    }
    EXPECT_GE(waiting, 32768);
    if (c.signal == 0)
        close(pipe_fds[0]);
    else
        kill(pid, c.signal);
    const Finished finished = finish(pid, std::chrono::seconds(30));
    if (c.signal != 0)
        close(pipe_fds[0]);
    EXPECT_FALSE(finished.stopped);
    EXPECT_EQ(finished.status, 128 + (c.signal == 0 ? SIGPIPE : c.signal));
    EXPECT_NE(finished.status, 0);
    EXPECT_TRUE(e2e::read_file(dir / "in.asc") == in);
    const std::string out = e2e::read_file(dir / "out.asc");
    const std::string header = "ncols\t1\nnrows\t200000\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n";
    EXPECT_EQ(out.substr(0, header.size()), header);
    EXPECT_LT(out.size(), header.size() + 2 * rows) << "the run was not interrupted mid-way";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(InterruptCase{"sigint", SIGINT}, InterruptCase{"sigterm", SIGTERM},
                                           InterruptCase{"sigpipe", 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
