#pragma once
// Runs the real gridbin executable the way a script would: arguments, piped answers, exit
// status, standard output and the files it leaves. GRIDBIN_EXE names the executable (default:
// the one this build made), GRIDBIN_LAUNCHER an optional command put before it, and
// GRIDBIN_E2E_WORK a folder under which the cases run (default: inside the build tree); each
// run of the test programs at the same time needs a folder of its own.
// GRIDBIN_E2E_PLATFORM names the platform the executable was built for, whose text mode the
// expectations follow: "posix" (the default) or "windows" (a MinGW build run under Wine).

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Outcome {
    int status = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error, which gridbin never writes to
};

std::string gridbin_exe();
std::string gridbin_launcher();

// True when GRIDBIN_E2E_PLATFORM is "windows"; any value but "posix", "windows" or nothing
// stops the run, so a misspelt platform cannot pass against the wrong expectations.
bool windows_expected();

// The bytes a text-mode write of `text` leaves: `text` itself on POSIX; on Windows every
// "\n" becomes "\r\n" (and a "\r\n" written on purpose becomes "\r\r\n"). gridbin writes
// standard output and text grids in text mode, binary grids in binary mode.
std::string text_mode(const std::string& text);

// A fresh, empty folder for one case.
std::filesystem::path fresh_dir(const std::string& name);

// Runs gridbin in `dir` with `args`, feeding `answers` on standard input.
Outcome run_gridbin(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::string& answers);

// The same for another program of the project (gridbin-vrt), under the same launcher.
Outcome run_program(const std::string& exe, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, const std::string& answers);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace e2e
