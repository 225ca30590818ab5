#include "e2e_runner.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace e2e {
namespace {

std::string environment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

std::string gridbin_exe()
{
    return environment("GRIDBIN_EXE", GRIDBIN_DEFAULT_EXE);
}

std::string gridbin_launcher()
{
    return environment("GRIDBIN_LAUNCHER", "");
}

bool windows_expected()
{
    static const bool windows = [] {
        const std::string platform = environment("GRIDBIN_E2E_PLATFORM", "posix");
        if (platform != "posix" && platform != "windows") {
            std::fprintf(stderr, "GRIDBIN_E2E_PLATFORM must be posix or windows, not %s\n",
                         platform.c_str());
            std::exit(2);
        }
        return platform == "windows";
    }();
    return windows;
}

std::string text_mode(const std::string& text)
{
    if (!windows_expected())
        return text;
    std::string written;
    for (char c : text) {
        if (c == '\n')
            written += '\r';
        written += c;
    }
    return written;
}

std::filesystem::path fresh_dir(const std::string& name)
{
    // Inside the build tree, so that builds tested side by side never share a folder; another
    // run of the same test programs (under Wine, under valgrind) names a root of its own, since
    // two runs of one case in one folder delete each other's files.
    const std::filesystem::path own = GRIDBIN_E2E_WORK;
    const char* root = std::getenv("GRIDBIN_E2E_WORK");
    const auto dir = (root && *root ? std::filesystem::path(root) / own.filename() : own) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

Outcome run_gridbin(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    const std::string& answers)
{
    return run_program(gridbin_exe(), dir, args, answers);
}

Outcome run_program(const std::string& exe, const std::filesystem::path& dir,
                    const std::vector<std::string>& args, const std::string& answers)
{
    write_file(dir / ".answers", answers);
    std::string command = "cd ";
    command += quote(dir.string());
    command += " && ";
    command += gridbin_launcher();
    command += ' ';
    command += quote(std::filesystem::absolute(exe).string());
    for (const std::string& arg : args) {
        command += ' ';
        command += quote(arg);
    }
    command += " < .answers > .stdout 2> .stderr";
    const int raw = std::system(command.c_str());
    Outcome outcome;
#ifdef _WIN32
    outcome.status = raw;
#else
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
    outcome.out = read_file(dir / ".stdout");
    outcome.err = read_file(dir / ".stderr");
    // Another run of the same case in the same folder replaces these files under this one.
    if (!std::filesystem::exists(dir / ".answers") || !std::filesystem::exists(dir / ".stdout"))
        outcome.err += "the case folder " + dir.string() + " was emptied by another run during this one\n";
    std::filesystem::remove(dir / ".answers");
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return outcome;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace e2e
