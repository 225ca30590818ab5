#pragma once
// The last line of defence of both programs' main: no exception ever ends a run unreported.
// The tool's own logic reports its failures by status; what may still escape is the
// standard library's own, an allocation that fails somewhere.

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "platform/platform.h"

namespace app {

// Runs `body` and returns its status. An allocation failure (or a size beyond what can be
// allocated) prints "not enough memory" and gives status 3; any other exception prints
// "unexpected failure" with its description and gives status 1. Either message is one line
// on `out`, and `out` is flushed.
template <typename Body>
int status_of(Body&& body, std::FILE* out) noexcept
{
    int status = status_failed;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        std::fputs("not enough memory\n", out);
        status = status_no_memory;
    } catch (const std::length_error&) {
        std::fputs("not enough memory\n", out);
        status = status_no_memory;
    } catch (const std::exception& failure) {
        std::fprintf(out, "unexpected failure: %s\n", failure.what());
    } catch (...) {
        std::fputs("unexpected failure\n", out);
    }
    std::fflush(out);
    return status;
}

// What the main of both programs does: standard streams that were closed at start are opened
// on the null device (so no file takes their place), the command line is taken as the system
// gives it (UTF-8 on Windows), and `entry(argc, argv)` runs inside status_of.
template <typename Entry>
int program_main(int argc, char** argv, Entry&& entry) noexcept
{
    platform::open_closed_standard_streams();
    return status_of(
        [&] {
            const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
            std::vector<const char*> pointers;
            for (const std::string& argument : arguments)
                pointers.push_back(argument.c_str());
            pointers.push_back(nullptr);
            return entry(static_cast<int>(arguments.size()), pointers.data());
        },
        stdout);
}

}  // namespace app
