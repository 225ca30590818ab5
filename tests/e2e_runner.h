#pragma once
// The end-to-end harness: runs the real gridbin and gridbin-vrt executables the way a script
// would (arguments, piped answers, exit status, standard output and the files they leave), and
// checks one table row, a `Case`, against such a run.
//
// GRIDBIN_EXE and GRIDBIN_VRT_EXE name the executables (default: the ones this build made),
// GRIDBIN_LAUNCHER an optional command put before them (an emulator, valgrind), and
// GRIDBIN_E2E_WORK a folder under which the cases run (default: inside the build tree); each
// run of the test programs at the same time needs a folder of its own.
// GRIDBIN_E2E_PLATFORM names the platform the executables were built for, whose text mode the
// expectations follow: "posix" (the default) or "windows" (a MinGW build run under Wine).
//
// A new case is one row in a table of `Case`s (tests/e2e_cases_test.cpp for behaviour,
// tests/e2e_faults_*_test.cpp for hostile input, tests/vrt_e2e_test.cpp for gridbin-vrt).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using Files = std::vector<std::pair<std::string, std::string>>;

enum class Program { gridbin, gridbin_vrt };

// One end-to-end case. Rows name it and state only what differs from these defaults; every
// text is as a POSIX system writes it, and `check` applies the text mode of the platform under
// test where gridbin writes text: to standard output, and to the grid of a run that writes a
// text grid (the second argument, or the last name typed at the retry prompt). Every other
// file (inputs, links to them, binary grids, .prj copies, VRTs) is compared byte for byte.
struct Case {
    std::string name;
    std::vector<std::string> args = {};  // "@DIR@" at the start of one stands for the case's folder
    Files inputs = {};                   // written before the run
    std::string answers = {};            // standard input
    int status = 0;
    std::string out = {};                 // standard output; "@DIR@" stands for the case's folder
    Files outputs = {};                   // exact bytes afterwards (inputs too, to show them untouched)
    std::vector<std::string> absent = {};  // must not exist afterwards
    std::function<void(const std::filesystem::path&)> setup = {};  // after the inputs are written
    int size_limit_kib = -1;  // when set, the files the run writes may not grow beyond it
    Program program = Program::gridbin;
};

// Runs `c` in a fresh folder named `folder_prefix` + its name and checks status, standard
// output (and that standard error is empty, unless a launcher may speak there), the files
// afterwards and the files absent.
void check(const Case& c, const std::string& folder_prefix);

// The table fixtures; each test program defines the check of those it instantiates.
class EndToEnd : public ::testing::TestWithParam<Case> {};
class FaultTable : public ::testing::TestWithParam<Case> {};
class VrtHelper : public ::testing::TestWithParam<Case> {};

void PrintTo(const Case& c, std::ostream* os);
std::string case_name(const ::testing::TestParamInfo<Case>& info);

struct Outcome {
    int status = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, which gridbin never writes to
};

std::string gridbin_exe();
std::string gridbin_vrt_exe();
std::string gridbin_launcher();

// True when GRIDBIN_E2E_PLATFORM is "windows"; any value but "posix", "windows" or nothing
// stops the run, so a misspelt platform cannot pass against the wrong expectations.
bool windows_expected();

// The bytes a text-mode write of `text` leaves: `text` itself on POSIX; on Windows every
// "\n" becomes "\r\n" (and a "\r\n" written on purpose becomes "\r\r\n"). gridbin writes
// standard output and text grids in text mode, binary grids in binary mode.
std::string text_mode(const std::string& text);

// Whether gridbin run with these arguments writes a text grid: no third argument with "-f:"
// whose first ':' is followed by 's' or 'd' (with the answers given as options, or an option
// before the names, no such -f: option among them).
bool writes_text(const std::vector<std::string>& args);

// A fresh, empty folder for one case.
std::filesystem::path fresh_dir(const std::string& name);

// A word quoted for the POSIX shell.
std::string quote(const std::string& word);

// The shell command that runs `exe` with `args` under the launcher, if any.
std::string command_line(const std::string& exe, const std::vector<std::string>& args);

// A shell prefix under which the files a program writes may not grow beyond `kib` KiB: a
// write beyond it fails (SIGXFSZ ignored) as on a full disk.
std::string size_limit_prefix(int kib);

// Runs `exe` in `dir` with `args`, feeding `answers` on standard input; `prefix` is a shell
// command put before the launcher (such as a size limit).
Outcome run_program(const std::string& exe, const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::string& answers, const std::string& prefix = "");

// The same for gridbin.
Outcome run_gridbin(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::string& answers, const std::string& prefix = "");

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

#ifndef _WIN32
// A stand-in writer and reader for a named pipe, so that a case fails instead of hanging: from
// `after` on it opens `fifo` for writing and for reading and closes it again every 50 ms until
// `done`, which lets a program that waits there for a writer or a reader go on. Join the thread
// once `done` is set.
std::thread release_fifo_after(const std::string& fifo, std::chrono::milliseconds after,
                               const std::atomic<bool>& done);
#endif

}  // namespace e2e
