#pragma once
// The requests both programs answer before anything else: `--help`, `-h` and `--version`,
// each as the only argument. With more arguments such a word is a file name like any other.

#include <cstdio>

namespace app {

// Answers a request on `out` (the usage for help, "<program> <version>\n" for the version,
// followed by `version_note` when there is one) and returns true; returns false, printing
// nothing, when the arguments are no request.
bool answers_request(int argc, const char* const* argv, std::FILE* out, const char* program,
                     void (*print_usage)(std::FILE*), const char* version_note = nullptr);

}  // namespace app
