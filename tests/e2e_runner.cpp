#include "e2e_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string with_folder(std::string text, const fs::path& dir)
{
    for (std::size_t at = 0; (at = text.find("@DIR@", at)) != std::string::npos; at += dir.string().size())
        text.replace(at, 5, dir.string());
    return text;
}

// Where gridbin finds the two names in `args`: the first two arguments that are neither options
// nor an option's value (a word of two dashes is an option, or refused; --help and --version
// are names).
std::vector<std::size_t> name_places(const std::vector<std::string>& args)
{
    static const char* const with_value[] = {"-l", "-w", "--lower-limit", "--class-width", "--nodata", "-a_nodata",
                                             "-ot", "-co", "--threads"};
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < args.size() && places.size() < 2; ++i) {
        const std::string& a = args[i];
        if (std::find(std::begin(with_value), std::end(with_value), a) != std::end(with_value))
            ++i;
        else if ((a.rfind("--", 0) != 0 || a == "--help" || a == "--version") && a != "-q" && a.rfind("-f:", 0) != 0)
            places.push_back(i);
    }
    return places;
}

// True when a word that starts with "--" is none of gridbin's long options: the run is refused
// before it opens any file.
bool has_unknown_long_word(const std::vector<std::string>& args)
{
    static const char* const known[] = {"--lower-limit", "--class-width", "--nodata", "--allow-network-sources",
                                        "--config", "--quiet", "--statistics", "--threads", "--help", "--version"};
    for (const std::string& a : args) {
        if (a.rfind("--", 0) != 0)
            continue;
        const std::string word = a.substr(0, a.find('='));
        if (std::find(std::begin(known), std::end(known), word) == std::end(known))
            return true;
    }
    return false;
}

// The file a gridbin run writes its grid to: the second name, or, when the run asks for
// another name, the reply to its last retry prompt (the answers' line after as many lines as
// prompts before it, up to its line end or a zero byte, as gridbin reads it); "" for none.
std::string grid_file(const Case& c)
{
    const std::vector<std::size_t> names = name_places(c.args);
    if (c.program != Program::gridbin || names.size() < 2 || has_unknown_long_word(c.args))
        return "";
    // A quiet run leaves the prompt's text out; the error line before it stays.
    const bool quiet = std::find(c.args.begin(), c.args.end(), "-q") != c.args.end() ||
                       std::find(c.args.begin(), c.args.end(), "--quiet") != c.args.end();
    const std::string prompt = quiet ? "error opening output grid " : "please enter new output file name: ";
    std::size_t prompts = 0;
    for (std::size_t at = c.out.find(prompt); at != std::string::npos; at = c.out.find(prompt, at + 1))
        ++prompts;
    if (prompts == 0)
        return c.args[names[1]];
    std::string reply;
    std::size_t start = 0;
    for (std::size_t i = 0; i < prompts; ++i) {
        if (start >= c.answers.size())
            return "";
        const std::size_t end = std::min(c.answers.find('\n', start), c.answers.size());
        reply = c.answers.substr(start, end - start);
        start = end + 1;
    }
    reply = reply.substr(0, reply.find('\0'));
    if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
    return reply;
}

bool same_name(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// Texts of a 100000-character name make GoogleTest's diff very slow: long ones are compared
// whole and shown in part.
void expect_bytes(const std::string& got, const std::string& expected, const std::string& what,
                  const std::string& err)
{
    if (got.size() < 4096 && expected.size() < 4096) {
        EXPECT_EQ(got, expected) << what << "\nstandard error:\n" << err;
    } else {
        EXPECT_TRUE(got == expected) << what << " (" << got.size() << " bytes, " << expected.size()
                                     << " expected), starting:\n" << got.substr(0, 2000) << "\nstandard error:\n" << err;
    }
}

}  // namespace

void check(const Case& c, const std::string& folder_prefix)
{
    const fs::path dir = fresh_dir(folder_prefix + c.name);
    for (const auto& [name, bytes] : c.inputs)
        write_file(dir / name, bytes);
    if (c.setup)
        c.setup(dir);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg.rfind("@DIR@", 0) == 0)
            arg = with_folder(arg, dir);
    }
    const std::string exe = c.program == Program::gridbin ? gridbin_exe() : gridbin_vrt_exe();
    const std::string prefix = c.size_limit_kib >= 0 ? size_limit_prefix(c.size_limit_kib) : "";
    const Outcome outcome = run_program(exe, dir, args, c.answers, prefix);
    // Standard error shows what a launcher (an emulator) had to say about a failed run.
    EXPECT_EQ(outcome.status, c.status) << "standard error:\n" << outcome.err;
    // Standard output is in text mode on every platform.
    expect_bytes(outcome.out, text_mode(with_folder(c.out, dir)), "standard output", outcome.err);
    if (gridbin_launcher().empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    const std::string text_grid = c.program == Program::gridbin && writes_text(c.args) ? grid_file(c) : "";
    for (const auto& [name, bytes] : c.outputs) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        expect_bytes(read_file(dir / name), same_name(name, text_grid) ? text_mode(bytes) : bytes, name, outcome.err);
    }
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

std::string gridbin_exe()
{
    return environment("GRIDBIN_EXE", GRIDBIN_DEFAULT_EXE);
}

std::string gridbin_vrt_exe()
{
    return environment("GRIDBIN_VRT_EXE", GRIDBIN_VRT_DEFAULT_EXE);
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

bool writes_text(const std::vector<std::string>& args)
{
    const auto chooses_text = [](const std::string& option) {
        const char chosen = option[option.find(':') + 1];
        return chosen != 's' && chosen != 'd';
    };
    const auto takes_value = [](const std::string& a) {
        return a == "-l" || a == "-w" || a == "--lower-limit" || a == "--class-width";
    };
    const std::vector<std::size_t> names = name_places(args);
    if (names.size() < 2)
        return true;
    // An option before the second name, or the answers among the arguments after it.
    bool named = names[1] != 1;
    for (std::size_t i = 2; i < args.size(); ++i)
        named = named || takes_value(args[i]) || args[i].rfind("--lower-limit=", 0) == 0 ||
                args[i].rfind("--class-width=", 0) == 0;
    if (!named)
        return args.size() < 3 || args[2].find("-f:") == std::string::npos || chooses_text(args[2]);
    // With the answers as options, a -f: option may stand anywhere among them.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i == names[0] || i == names[1])
            continue;
        if (takes_value(args[i]))
            ++i;
        else if ((i == 2 && names[1] == 1 && args[i].find("-f:") != std::string::npos) || args[i].rfind("-f:", 0) == 0)
            return chooses_text(args[i]);
    }
    return true;
}

fs::path fresh_dir(const std::string& name)
{
    // Inside the build tree, so that builds tested side by side never share a folder; another
    // run of the same test programs (under Wine, under valgrind) names a root of its own, since
    // two runs of one case in one folder delete each other's files.
    const fs::path own = GRIDBIN_E2E_WORK;
    const char* root = std::getenv("GRIDBIN_E2E_WORK");
    const auto dir = (root && *root ? fs::path(root) / own.filename() : own) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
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

std::string command_line(const std::string& exe, const std::vector<std::string>& args)
{
    std::string line = gridbin_launcher() + ' ' + quote(fs::absolute(exe).string());
    for (const std::string& arg : args)
        line += ' ' + quote(arg);
    return line;
}

std::string size_limit_prefix(int kib)
{
    // bash counts the limit in KiB, whatever /bin/sh counts it in.
    return "bash -c 'ulimit -f " + std::to_string(kib) + " && trap \"\" XFSZ && exec \"$0\" \"$@\"'";
}

namespace {

// Wine now and then fails to map the memory it needs at its fixed addresses and stops before
// the program it was to run has started.
bool launcher_failed_to_start(const std::string& err)
{
    return err.find("failed to map the shared user data") != std::string::npos ||
           err.find("virtual_init: Assertion") != std::string::npos;
}

}  // namespace

Outcome run_program(const std::string& exe, const fs::path& dir, const std::vector<std::string>& args,
                    const std::string& answers, const std::string& prefix)
{
    write_file(dir / ".answers", answers);
    const std::string command = "cd " + quote(dir.string()) + " && " + prefix + ' ' + command_line(exe, args) +
                                " < .answers > .stdout 2> .stderr";
    Outcome outcome;
    for (int attempt = 1;; ++attempt) {
        const int raw = std::system(command.c_str());
#ifdef _WIN32
        outcome.status = raw;
#else
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
        outcome.out = read_file(dir / ".stdout");
        outcome.err = read_file(dir / ".stderr");
        // An emulator that could not start never ran the program, so nothing in the folder
        // has changed and the same run can be made again.
        if (attempt == 3 || !outcome.out.empty() || !launcher_failed_to_start(outcome.err))
            break;
    }
    // Another run of the same case in the same folder replaces these files under this one.
    if (!fs::exists(dir / ".answers") || !fs::exists(dir / ".stdout"))
        outcome.err += "the case folder " + dir.string() + " was emptied by another run during this one\n";
    fs::remove(dir / ".answers");
    fs::remove(dir / ".stdout");
    fs::remove(dir / ".stderr");
    return outcome;
}

Outcome run_gridbin(const fs::path& dir, const std::vector<std::string>& args, const std::string& answers,
                    const std::string& prefix)
{
    return run_program(gridbin_exe(), dir, args, answers, prefix);
}

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
std::thread release_fifo_after(const std::string& fifo, std::chrono::milliseconds after,
                               const std::atomic<bool>& done)
{
    return std::thread([fifo, after, &done] {
        const auto tick = std::chrono::milliseconds(50);
        for (auto waited = std::chrono::milliseconds(0); waited < after && !done; waited += tick)
            std::this_thread::sleep_for(tick);
        while (!done) {
            // A writer for a run waiting to read, a reader for one waiting to write.
            for (const int mode : {O_WRONLY, O_RDONLY}) {
                const int fd = open(fifo.c_str(), mode | O_NONBLOCK);
                if (fd >= 0)
                    close(fd);
            }
            std::this_thread::sleep_for(tick);
        }
    });
}
#endif

}  // namespace e2e
