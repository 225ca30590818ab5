/*
 * Rebuilds the command line as strings, hands vrt_run an argv-style view of them, and exits with
 * the status that status_of returns.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/last_resort.h"
#include "app/vrt_run.h"
#include "platform/platform.h"

// status_of reports a failed allocation with gridbin's status, which gridbin-vrt shares.
static_assert(app::vrt_status_no_memory == app::status_no_memory);

int main(int argc, char** argv)
{
    platform::open_closed_standard_streams();
    return app::status_of(
        [&] {
            const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
            std::vector<const char*> pointers;
            // The pointers borrow from the strings, so arguments must stay unchanged until vrt_run
            // returns.
            for (const std::string& argument : arguments)
                pointers.push_back(argument.c_str());
            // Ends the array as argv ends, outside the count: two arguments make three pointers.
            pointers.push_back(nullptr);
            return app::vrt_run(static_cast<int>(arguments.size()), pointers.data(), stdout);
        },
        stdout);
}
