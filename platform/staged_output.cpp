#include "platform/staged_output.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string folder_of(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_of(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

#ifndef _WIN32
// The names the handler removes. Filled only while no signal can use them (armed is 0).
std::vector<std::string> signal_names;
volatile std::sig_atomic_t armed = 0;

void remove_and_end(int signal_number)
{
    if (armed) {
        // unlink and rmdir are safe in a signal handler; the folder is the last name.
        for (std::size_t i = 0; i + 1 < signal_names.size(); ++i)
            unlink(signal_names[i].c_str());
        if (!signal_names.empty())
            rmdir(signal_names.back().c_str());
    }
    // The handler was reset on entry (SA_RESETHAND): the signal ends the process as it would have.
    std::raise(signal_number);
}

// Installed once, for each of these signals that would end the process: one that is ignored
// (a SIGPIPE ignored by the parent) stays ignored, and its failure is reported as any other.
void install_handlers()
{
    static const bool installed = [] {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction current {};
            if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = remove_and_end;
            action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
        return true;
    }();
    static_cast<void>(installed);
}

void disarm()
{
    armed = 0;
    signal_names.clear();
}
#else
void disarm() {}
#endif

void remove_folder(const std::string& folder)
{
    std::error_code error;
    fs::remove_all(path_of(folder), error);
}

}  // namespace

bool stage_output(const std::string& output, StagedOutput& staged, const std::string& place)
{
    staged = StagedOutput{};
#ifdef _WIN32
    // The outputs written this way are GeoTIFFs, which only a build with GDAL writes, and the
    // Windows build has none.
    static_cast<void>(output);
    static_cast<void>(place);
    return false;
#else
    std::string pattern = (place.empty() ? folder_of(output) : place) + "/.gridbin-XXXXXX";
    if (pattern.find('\0') != std::string::npos || pattern.size() > max_file_name_bytes)
        return false;
    // mkdtemp makes the folder with mode 0700, under a name no one else has taken.
    if (!mkdtemp(pattern.data()))
        return false;
    staged.folder = pattern;
    staged.output = output;
    staged.staged = staged.folder + "/" + base_of(output);
    return true;
#endif
}

void remove_staged_on_signal(StagedOutput& staged, const std::vector<std::string>& names)
{
    staged.signal_names.clear();
    staged.signal_names.push_back(staged.staged);
    for (const std::string& name : names)
        staged.signal_names.push_back(staged.folder + "/" + name);
    staged.signal_names.push_back(staged.folder);
#ifndef _WIN32
    disarm();
    signal_names = staged.signal_names;
    install_handlers();
    armed = 1;
#endif
}

bool staged_entries(const StagedOutput& staged, std::vector<std::string>& entries)
{
    entries.clear();
    const std::string main_entry = base_of(staged.staged);
    bool main_there = false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_of(staged.folder), error)) {
        std::string name = generic_name_of(entry.path().filename());
        if (name == main_entry)
            main_there = true;
        else
            entries.push_back(std::move(name));
    }
    if (main_there)
        entries.push_back(main_entry);
    return !error;
}

bool publish_staged(StagedOutput& staged, std::string& failed)
{
    disarm();
    const std::string target = folder_of(staged.output) + "/";
    const std::string main_entry = base_of(staged.output);
    std::vector<std::string> entries;
    if (!staged_entries(staged, entries)) {
        failed = staged.output;
        discard_staged(staged);
        return false;
    }
    std::error_code error;
    // The grid itself last: until it takes its name, an older grid there stays whole.
    for (const std::string& entry : entries) {
        if (entry != main_entry)
            fs::rename(path_of(staged.folder + "/" + entry), path_of(target + entry), error);
        if (error) {
            failed = target + entry;
            discard_staged(staged);
            return false;
        }
    }
    fs::rename(path_of(staged.staged), path_of(staged.output), error);
    if (error) {
        failed = staged.output;
        discard_staged(staged);
        return false;
    }
    remove_folder(staged.folder);
    staged = StagedOutput{};
    return true;
}

void discard_staged(StagedOutput& staged)
{
    disarm();
    if (!staged.folder.empty())
        remove_folder(staged.folder);
    staged = StagedOutput{};
}

}  // namespace platform
