#pragma once
// One run of gridbin: the command line, the console dialogue, the row loop and the exit
// status. Everything is printed on `out`; nothing on standard error.

#include <cstdio>
#include <string>

#include "app/gridbin/options.h"  // parse_format_option
#include "app/exit_status.h"
#include "grid/base/grid_header.h"

namespace app {

// Runs gridbin with `argv` (argv[0] the program name, see app/gridbin/options.h), reading answers
// from `in` unless the command line gives them.
int run(int argc, const char* const* argv, std::FILE* in, std::FILE* out);

}  // namespace app
