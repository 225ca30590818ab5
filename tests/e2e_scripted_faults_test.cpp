// End-to-end faults that need a second process, a changing file system or a limit changed
// while gridbin runs: each drives the real executable under a watchdog, so that a hang fails
// the case instead of blocking the suite.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "e2e_grids.h"
#include "e2e_runner.h"

#ifndef _WIN32
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using e2e::quote;

// A named pipe without a writer is refused at once, as a pipe with a writer is: gridbin never
// waits at the open for a writer.
TEST(ScriptedFaults, NamedPipeWithoutWriterIsRefusedAtOnce)
{
    if (e2e::windows_expected())
        GTEST_SKIP() << "Windows has no named pipes in its file system";
    const fs::path dir = e2e::fresh_dir("scripted_fifo_without_writer");
    const std::string fifo = (dir / "in.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // After ten seconds a writer that writes nothing lets a waiting gridbin go on.
    std::atomic<bool> done = false;
    std::thread watchdog = e2e::release_fifo_after(fifo, std::chrono::seconds(10), done);
    const auto start = Clock::now();
    const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in.fifo", "out.asc"}, "0\n1\n");
    const auto took = Clock::now() - start;
    done = true;
    watchdog.join();
    EXPECT_EQ(outcome.status, 98);
    EXPECT_EQ(outcome.out, e2e::text_mode("could not open input file in.fifo\n"));
    EXPECT_FALSE(fs::exists(dir / "out.asc"));
    EXPECT_LT(took, std::chrono::seconds(8));
}

// A file in /proc reports a size of 0 while it holds a whole grid: the size the system reports
// is only a hint for the row buffers, and every cell is read.
TEST(ScriptedFaults, ReportedSizeIsOnlyAHint)
{
#ifndef __linux__
    GTEST_SKIP() << "needs /proc/self/environ";
#endif
    // The grid is gridbin's own environment, so nothing may stand between env and gridbin.
    if (!e2e::gridbin_launcher().empty() || e2e::windows_expected())
        GTEST_SKIP() << "a launcher has an environment of its own";
    const fs::path dir = e2e::fresh_dir("scripted_proc_environ");
    e2e::write_file(dir / "answers", "0\n1\n");
    const std::string command = "cd " + quote(dir.string()) + " && env -i " +
                                quote("ncols 3 nrows 1 x 0 y 0 c 1 n -9999 1 2 3 =") + " " +
                                quote(fs::absolute(e2e::gridbin_exe()).string()) +
                                " /proc/self/environ out.asc < answers > stdout 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(e2e::read_file(dir / "stdout"), e2e::run_out(1));
    EXPECT_EQ(e2e::read_file(dir / "out.asc"),
              "ncols\t3\nnrows\t1\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n1\t2\t3\n");
}

// Points the symbolic link `link` in `dir` at each of `targets` in turn until `done`, each
// time by renaming a new link over it, so that the name always exists.
std::thread flip_link(const fs::path& dir, const std::string& link, std::vector<std::string> targets,
                      const std::atomic<bool>& done)
{
    return std::thread([dir, link, targets, &done] {
        const std::string path = (dir / link).string(), next = (dir / (link + ".next")).string();
        for (std::size_t i = 0; !done; i = (i + 1) % targets.size()) {
            std::remove(next.c_str());
            if (symlink(targets[i].c_str(), next.c_str()) == 0)
                std::rename(next.c_str(), path.c_str());
        }
    });
}

// One run against a flipping link: its exit status, and whether a file that must stay as it
// was has changed.
struct RaceRun {
    int status;
    bool lost;
};

// What a bounded time of runs against a flipping link came to.
struct RaceTally {
    int runs = 0;
    int lost = 0;
    std::map<int, int> statuses;  // exit status -> runs that ended with it

    int ended_with(int status) const
    {
        const auto found = statuses.find(status);
        return found == statuses.end() ? 0 : found->second;
    }
};

// Runs `run_once` again and again for `seconds` (until the first loss) while the link `link`
// in `dir` flips between `targets`.
RaceTally race_runs(const fs::path& dir, const std::string& link, std::vector<std::string> targets,
                    std::chrono::seconds seconds, const std::function<RaceRun()>& run_once)
{
    std::atomic<bool> done = false;
    std::thread swapper = flip_link(dir, link, std::move(targets), done);
    RaceTally tally;
    for (const auto stop = Clock::now() + seconds; Clock::now() < stop && tally.lost == 0;) {
        const RaceRun run = run_once();
        ++tally.runs;
        tally.lost += run.lost ? 1 : 0;
        ++tally.statuses[run.status];
    }
    done = true;
    swapper.join();
    return tally;
}

// Nothing lost, and every run ended with one of `allowed`.
void expect_nothing_lost(const RaceTally& tally, std::initializer_list<int> allowed)
{
    EXPECT_EQ(tally.lost, 0) << "after " << tally.runs << " runs";
    int others = tally.runs;
    for (const int status : allowed)
        others -= tally.ended_with(status);
    EXPECT_EQ(others, 0) << "runs with another status";
    std::printf("%d runs:", tally.runs);
    for (const auto& [status, runs] : tally.statuses)
        std::printf(" %d with status %d", runs, status);
    std::printf("\n");
}

// A symbolic link that flips between the input and another file while gridbin opens it never
// makes gridbin cut its own input: the file it opened is compared with the input before
// anything is cut. A bounded time of runs against the flipping link.
TEST(ScriptedFaults, OutputSwappedToTheInputNeverCutsIt)
{
    const fs::path dir = e2e::fresh_dir("scripted_link_race");
    e2e::write_file(dir / "in.asc", e2e::text_in);
    e2e::write_file(dir / "other.asc", "another file\n");
    const RaceTally tally = race_runs(dir, "lnk", {"in.asc", "other.asc"}, std::chrono::seconds(4), [&] {
        const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in.asc", "lnk"}, "0\n1\n");
        return RaceRun{outcome.status, e2e::read_file(dir / "in.asc") != e2e::text_in};
    });
    // Refused as the input, the retry prompt takes "0" as a name and the limits fail: status 1.
    expect_nothing_lost(tally, {0, 1});
    EXPECT_GT(tally.runs, 0);
}

const std::string wgs84 = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                          "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// The output's .prj, a symbolic link that flips between the input (or the output) and an empty
// file while gridbin writes it, never replaces the input or the output with the coordinate
// system: the .prj is compared with them as opened, before anything of it is cut. A bounded
// time of runs against each flipping link.
TEST(ScriptedFaults, PrjSwappedToTheInputOrOutputNeverCutsThem)
{
    for (const std::string target : {"in.asc", "out.asc"}) {
        SCOPED_TRACE(target);
        const fs::path dir = e2e::fresh_dir("scripted_prj_race_" + target);
        e2e::write_file(dir / "in.asc", e2e::text_in);
        e2e::write_file(dir / "in.prj", wgs84);
        e2e::write_file(dir / "empty.prj", "");
        const RaceTally tally = race_runs(dir, "out.prj", {target, "empty.prj"}, std::chrono::seconds(3), [&] {
            const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in.asc", "out.asc"}, "0\n10\n");
            return RaceRun{outcome.status, e2e::read_file(dir / "in.asc") != e2e::text_in ||
                                               e2e::read_file(dir / "out.asc") != e2e::text_mode(e2e::text_out)};
        });
        expect_nothing_lost(tally, {0});
        EXPECT_EQ(e2e::read_file(dir / "in.prj"), wgs84);
    }
}

// An older .prj is removed from the folder it was found in: the output's folder, a symbolic
// link that flips between a folder holding an older .prj and the input's folder, never makes the
// run remove the input's own .prj (here one larger than 1 MiB, which is reported and not copied,
// so the older one goes). A bounded time of runs.
TEST(ScriptedFaults, OldPrjRemovedOnlyFromTheFolderItWasFoundIn)
{
    // Windows deletes the file its handle holds; Wine unlinks the path again once the handle
    // closes, so a link that flips meanwhile is followed there.
    if (e2e::windows_expected())
        GTEST_SKIP() << "Wine deletes a file by its path when the handle closes";
    const fs::path dir = e2e::fresh_dir("scripted_old_prj_race");
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "in");
    e2e::write_file(dir / "in" / "g.asc", e2e::text_in);
    const std::string large_prj((std::size_t{1} << 20) + 1, ' ');  // beyond the 1 MiB a .prj may hold
    e2e::write_file(dir / "in" / "g.prj", large_prj);
    const RaceTally tally = race_runs(dir, "out", {"old", "in"}, std::chrono::seconds(4), [&] {
        e2e::write_file(dir / "old" / "g.prj", "an older one");
        const e2e::Outcome outcome = e2e::run_gridbin(dir, {"in/g.asc", "out/g.asc", "-l", "0", "-w", "10"}, "");
        return RaceRun{outcome.status,
                       !fs::exists(dir / "in" / "g.prj") || e2e::read_file(dir / "in" / "g.asc") != e2e::text_in};
    });
    // Written beside the older .prj (the large one reported: status 4), or refused as the input.
    expect_nothing_lost(tally, {4, 1});
    EXPECT_GT(tally.ended_with(4), 0);
}

// The same for gridbin-vrt: a VRT name that flips between the grid and an empty file never
// replaces the grid (nor its .prj) with the VRT.
TEST(ScriptedFaults, VrtSwappedToTheGridNeverCutsIt)
{
    for (const std::string target : {"g.dbl", "g.prj"}) {
        SCOPED_TRACE(target);
        const fs::path dir = e2e::fresh_dir("scripted_vrt_race_" + target);
        const std::string grid = e2e::grid_out("double");
        e2e::write_file(dir / "g.dbl", grid);
        e2e::write_file(dir / "g.prj", wgs84);
        e2e::write_file(dir / "empty.vrt", "");
        const RaceTally tally = race_runs(dir, "g.vrt", {target, "empty.vrt"}, std::chrono::seconds(3), [&] {
            const e2e::Outcome outcome = e2e::run_program(e2e::gridbin_vrt_exe(), dir, {"g.dbl", "g.vrt"}, "");
            return RaceRun{outcome.status, e2e::read_file(dir / "g.dbl") != grid || e2e::read_file(dir / "g.prj") != wgs84};
        });
        // Written, or refused (status 4) when the link points at the grid or its .prj.
        expect_nothing_lost(tally, {0, 4});
    }
}

struct FifoCase {
    const char* name;
    e2e::Program program;
    std::vector<std::string> args;
    const char* fifo;      // made a named pipe before the run
    bool reader_waiting;   // a reader holds the pipe open during the run
    int status;
    std::string out;
    const char* grid_out;  // the grid written, or nullptr
};

// Named pipes beside the grid never make a run wait: a pipe as the input's .prj is a .prj that
// cannot be read, as the output's .prj a .prj that cannot be written (even with a reader at
// it: only a regular file is a .prj), and as gridbin-vrt's grid, .prj or VRT refused at once.
// A stand-in at the pipe lets a run that waits there go on after ten seconds.
TEST(ScriptedFaults, NamedPipesBesideTheGridNeverWait)
{
    if (e2e::windows_expected())
        GTEST_SKIP() << "Windows has no named pipes in its file system";
    using e2e::Program;
    const std::string grid = e2e::grid_out("double");
    const FifoCase cases[] = {
        {"input_prj", Program::gridbin, {"in.asc", "out.asc"}, "in.prj", false, 4,
         e2e::run_out(2) + "error reading from in.prj\n", "out.asc"},
        {"output_prj", Program::gridbin, {"in.asc", "out.asc"}, "out.prj", false, 4,
         e2e::run_out(2) + "error writing into out.prj \n", "out.asc"},
        {"output_prj_with_reader", Program::gridbin, {"in.asc", "out.asc"}, "out.prj", true, 4,
         e2e::run_out(2) + "error writing into out.prj \n", "out.asc"},
        {"vrt_grid", Program::gridbin_vrt, {"f.dbl"}, "f.dbl", false, 98, "could not open input file f.dbl\n", nullptr},
        {"vrt_grid_with_writer", Program::gridbin_vrt, {"f.dbl"}, "f.dbl", true, 98,
         "could not open input file f.dbl\n", nullptr},
        {"vrt_prj", Program::gridbin_vrt, {"g.dbl"}, "g.prj", false, 98, "error reading from g.prj\n", nullptr},
        {"vrt_itself", Program::gridbin_vrt, {"g.dbl", "g.vrt"}, "g.vrt", false, 4, "error writing g.vrt\n", nullptr},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = e2e::fresh_dir(std::string("scripted_fifo_") + c.name);
        e2e::write_file(dir / "in.asc", e2e::text_in);
        e2e::write_file(dir / "g.dbl", grid);
        e2e::write_file(dir / "in.prj", wgs84);
        e2e::write_file(dir / "g.prj", wgs84);
        const std::string fifo = (dir / c.fifo).string();
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Both ends at once open without waiting.
        const int held = c.reader_waiting ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
        std::atomic<bool> done = false;
        std::thread watchdog = e2e::release_fifo_after(fifo, std::chrono::seconds(10), done);
        const auto start = Clock::now();
        const e2e::Outcome outcome =
            e2e::run_program(c.program == Program::gridbin ? e2e::gridbin_exe() : e2e::gridbin_vrt_exe(), dir, c.args,
                             "0\n10\n");
        const auto took = Clock::now() - start;
        done = true;
        watchdog.join();
        if (held >= 0)
            close(held);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_LT(took, std::chrono::seconds(8));
        if (c.grid_out) {
            EXPECT_EQ(e2e::read_file(dir / c.grid_out), e2e::text_out);
        }
        EXPECT_EQ(e2e::read_file(dir / "g.dbl"), grid);
        EXPECT_FALSE(fs::exists(dir / "f.dbl.vrt"));
    }
}

// Reads what `fd` has until `until` appears in it or it ends; false after `limit`.
bool read_until(int fd, std::string& text, const std::string& until, std::chrono::seconds limit)
{
    const auto stop = Clock::now() + limit;
    while (until.empty() || text.find(until) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0)
            continue;
        char block[4096];
        const ssize_t got = read(fd, block, sizeof block);
        if (got <= 0)
            return until.empty();
        text.append(block, static_cast<std::size_t>(got));
    }
    return true;
}

// A gridbin started in `dir` with `args`, its standard input and output pipes of the test's,
// held at its first question until `finish_held_run` answers it.
struct HeldRun {
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
    std::string out;        // what it printed
    bool prompted = false;  // it asked its first question in time
};

// Starts the run; `no_file_size` starts it with a file size limit of 0, lifted once it asks.
HeldRun start_held_run(const fs::path& dir, const std::vector<std::string>& args, bool no_file_size)
{
    HeldRun run;
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        return run;
    const std::string command = "exec " + e2e::command_line(e2e::gridbin_exe(), args) + " 2>/dev/null";
    run.pid = fork();
    if (run.pid == 0) {
        if (no_file_size) {
            rlimit none{0, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &none);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        if (chdir(dir.c_str()) == 0)
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    run.to_child = to_child[1];
    run.from_child = from_child[0];
    run.prompted = run.pid > 0 && read_until(run.from_child, run.out, "lower limit   : ", std::chrono::seconds(60));
    if (run.prompted && no_file_size) {
        rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        EXPECT_EQ(prlimit(run.pid, RLIMIT_FSIZE, &any, nullptr), 0);
    }
    return run;
}

// Answers `answers`, waits for the end of the run and gives its exit status; -1 when it did not
// end in time (it is then killed) or did not end by itself.
int finish_held_run(HeldRun& run, const std::string& answers)
{
    EXPECT_EQ(write(run.to_child, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(run.to_child);
    const bool ended = run.prompted && read_until(run.from_child, run.out, "", std::chrono::seconds(60));
    if (!ended && run.pid > 0)
        kill(run.pid, SIGKILL);
    int raw = 0;
    if (run.pid > 0)
        waitpid(run.pid, &raw, 0);
    close(run.from_child);
    return ended && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct HeaderCase {
    const char* option;
    const char* output;
    std::size_t complete_size;  // of the output with every byte written
};

// A single output whose header write falls short (a full disk freed while the prompt waits)
// is reported as for double, the run goes on, and it ends with status 4, never 0. gridbin starts with a file size limit of 0,
// which fails the header; the limit is lifted while it waits at the prompt.
TEST(ScriptedFaults, ShortBinaryHeaderIsReportedAndNeverStatusZero)
{
    const HeaderCase cases[] = {{"-f:s", "out.flt", 48 + 6 * 4}, {"-f:d", "out.dbl", 96 + 6 * 8}};
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.option);
        const fs::path dir = e2e::fresh_dir(std::string("scripted_short_header") + c.option);
        e2e::write_file(dir / "in.asc", e2e::text_in);
        HeldRun run = start_held_run(dir, {"in.asc", c.output, c.option}, true);
        const int status = finish_held_run(run, "0\n10\n");
        ASSERT_TRUE(run.prompted) << run.out;
        const std::string failed = "error writing into " + std::string(c.output) + " \n";
        EXPECT_EQ(status, 4);
        EXPECT_EQ(run.out, e2e::text_mode(failed + e2e::run_out(2) + failed));
        EXPECT_NE(e2e::read_file(dir / c.output).size(), c.complete_size);
        EXPECT_EQ(e2e::read_file(dir / "in.asc"), e2e::text_in);
    }
}

// A binary grid whose file grows after gridbin took its size: it holds the header and 8 values
// when the run sizes its row buffer (before the prompt), the other 992 of the 10 rows of 100
// are appended while it waits there. The buffer starts at what the size allowed and grows six
// times for the group of 1000 cells; every cell is classified. (A text input is read ahead by
// a whole block of 1 MiB before the prompt; ReportedSizeIsOnlyAHint grows its buffer.)
TEST(ScriptedFaults, FileGrownAfterItsSizeWasTakenIsReadWhole)
{
    for (const char* encoding : {"single", "double"}) {
        SCOPED_TRACE(encoding);
        const bool single = std::string(encoding) == "single";
        std::vector<double> values;
        std::string classes;
        for (int i = 0; i < 1000; ++i) {
            values.push_back(i);
            classes += std::to_string(i) + (i % 100 == 99 ? "\n" : "\t");
        }
        const std::vector<double> header = {100, 10, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0};
        const std::string bytes = e2e::binary(single, e2e::joined(header, values));
        const std::size_t first = (single ? 4 : 8) * (12 + 8);
        const fs::path dir = e2e::fresh_dir(std::string("scripted_grown_input_") + encoding);
        e2e::write_file(dir / "in.grd", bytes.substr(0, first));
        HeldRun run = start_held_run(dir, {"in.grd", "out.asc", "-f:t"}, false);
        ASSERT_TRUE(run.prompted) << run.out;
        {
            std::FILE* file = std::fopen((dir / "in.grd").c_str(), "ab");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(std::fwrite(bytes.data() + first, 1, bytes.size() - first, file), bytes.size() - first);
            EXPECT_EQ(std::fclose(file), 0);
        }
        const int status = finish_held_run(run, "0\n1\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(run.out, e2e::text_mode(e2e::run_out(10)));
        EXPECT_EQ(e2e::read_file(dir / "out.asc"),
                  e2e::text_mode("ncols\t100\nnrows\t10\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n" +
                                 classes));
    }
}

// Two runs writing one output at once: the first holds it locked from its open to its close,
// so the second, started while the first waits at its prompt, takes the path of an output that
// cannot be opened and cuts nothing; the first then completes its output whole.
TEST(ScriptedFaults, SecondRunOnOneOutputIsRefused)
{
    for (const char* option : {"-f:t", "-f:d"}) {
        SCOPED_TRACE(option);
        const bool text = std::string(option) == "-f:t";
        const fs::path dir = e2e::fresh_dir(std::string("scripted_two_runs") + option);
        e2e::write_file(dir / "in.asc", e2e::text_in);
        e2e::write_file(dir / "other.asc", e2e::text_in);
        HeldRun first = start_held_run(dir, {"in.asc", "out.grd", option}, false);
        ASSERT_TRUE(first.prompted) << first.out;
        // The first run has its output open: the second is refused, and asked for another name.
        const e2e::Outcome second = e2e::run_gridbin(dir, {"other.asc", "out.grd", option}, "\n0\n10\n");
        const int status = finish_held_run(first, "0\n10\n");
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.out, e2e::text_mode(e2e::retry_prompt("out.grd")));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(first.out, e2e::text_mode(e2e::run_out(2)));
        const std::string whole = text ? e2e::text_mode(e2e::text_out) : e2e::grid_out("double");
        EXPECT_EQ(e2e::read_file(dir / "out.grd"), whole);
        // Once the first has closed it, the output is free again.
        const e2e::Outcome third = e2e::run_gridbin(dir, {"other.asc", "out.grd", option}, "0\n10\n");
        EXPECT_EQ(third.status, 0);
        EXPECT_EQ(e2e::read_file(dir / "out.grd"), whole);
    }
}

// A .prj that is there but that this user may not read is reported, not taken for none. Root
// reads every file, so as root the run is made as the user nobody (setpriv), in a folder of
// its own that nobody may use.
// The command prefix that runs a program as a user whom permissions bind: none for a user
// other than root; for root the user nobody through setpriv. False when there is no way.
bool user_bound_by_permissions(std::string& prefix)
{
    prefix.clear();
    if (geteuid() != 0)
        return true;
    if (std::system("setpriv --version > /dev/null 2>&1") != 0)
        return false;
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    return true;
}

TEST(ScriptedFaults, PrjWithoutReadPermissionIsReported)
{
    if (e2e::windows_expected() || !e2e::gridbin_launcher().empty())
        GTEST_SKIP() << "needs POSIX permissions, without a launcher";
    std::string as_user;
    if (!user_bound_by_permissions(as_user))
        GTEST_SKIP() << "running as root, without setpriv to run as another user";
    char folder[] = "/tmp/gridbin_prj_permission_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path dir = folder;
    ASSERT_EQ(chmod(folder, 0777), 0);
    e2e::write_file(dir / "dem.asc", e2e::text_in);
    e2e::write_file(dir / "dem.prj", wgs84);
    e2e::write_file(dir / "dem.dbl", e2e::grid_out("double"));
    e2e::write_file(dir / "answers", "0\n10\n");
    ASSERT_EQ(chmod((dir / "dem.prj").c_str(), 0), 0);
    for (const std::string& exe : {e2e::gridbin_exe(), e2e::gridbin_vrt_exe()}) {
        const bool vrt = exe == e2e::gridbin_vrt_exe();
        const std::string args = vrt ? " dem.dbl" : " dem.asc out.asc";
        const std::string command = "cd " + quote(dir.string()) + " && " + as_user +
                                    quote(fs::absolute(exe).string()) + args + " < answers > stdout 2>&1";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), vrt ? 98 : 4) << exe;
        EXPECT_EQ(e2e::read_file(dir / "stdout"),
                  (vrt ? std::string() : e2e::run_out(2)) + "error reading from dem.prj\n") << exe;
    }
    EXPECT_EQ(e2e::read_file(dir / "out.asc"), e2e::text_out);
    EXPECT_FALSE(fs::exists(dir / "out.prj"));
    EXPECT_FALSE(fs::exists(dir / "dem.dbl.vrt"));
    fs::remove_all(dir);
}

// An older .prj beside an output whose input has none, in a folder where it cannot be removed:
// reported (status 4), the output complete.
TEST(ScriptedFaults, OldPrjThatCannotBeRemovedIsReported)
{
    if (e2e::windows_expected() || !e2e::gridbin_launcher().empty())
        GTEST_SKIP() << "needs POSIX permissions, without a launcher";
    std::string as_user;
    if (!user_bound_by_permissions(as_user))
        GTEST_SKIP() << "running as root, without setpriv to run as another user";
    char folder[] = "/tmp/gridbin_old_prj_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path dir = folder;
    e2e::write_file(dir / "dem.asc", e2e::text_in);
    e2e::write_file(dir / "classes.asc", "");
    e2e::write_file(dir / "classes.prj", wgs84);
    e2e::write_file(dir / "answers", "0\n10\n");
    ASSERT_EQ(chmod((dir / "classes.asc").c_str(), 0666), 0);
    // Files in it can be written, but none removed.
    ASSERT_EQ(chmod(folder, 0555), 0);
    const std::string run = "cd " + quote(dir.string()) + " && " + as_user +
                            quote(fs::absolute(e2e::gridbin_exe()).string()) + " dem.asc classes.asc < answers 2>&1";
    std::FILE* pipe = popen(run.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
        out.append(block, got);
    const int raw = pclose(pipe);
    chmod(folder, 0700);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 4) << raw;
    EXPECT_EQ(out, e2e::run_out(2) + "error removing classes.prj\n");
    EXPECT_EQ(e2e::read_file(dir / "classes.asc"), e2e::text_out);
    EXPECT_EQ(e2e::read_file(dir / "classes.prj"), wgs84);
    fs::remove_all(dir);
}

}  // namespace
#endif
