/*
 * Compares a lone argument with the request words and prints the answer, so the caller can end at
 * once on true and go on to its own parsing on false.
 */
#include "app/help_request.h"

#include <cstring>

namespace app {

bool answers_request(int argc, const char* const* argv, std::FILE* out, const char* program,
                     void (*print_usage)(std::FILE*), const char* version_note)
{
    // argc counts the program name too.
    if (argc != 2)
        return false;
    const char* request = argv[1];
    if (std::strcmp(request, "--help") == 0 || std::strcmp(request, "-h") == 0) {
        print_usage(out);
        return true;
    }
    if (std::strcmp(request, "--version") == 0) {
        std::fprintf(out, "%s " GRIDBIN_VERSION "\n", program);
        if (version_note)
            std::fputs(version_note, out);
        return true;
    }
    return false;
}

}  // namespace app
