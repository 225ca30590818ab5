/*
 * Hands the arguments and standard streams to app::run, wrapped by app::program_main's handling.
 */
#include <cstdio>

#include "app/last_resort.h"
#include "app/gridbin/run.h"

int main(int argc, char** argv)
{
    return app::program_main(argc, argv, [](int count, const char* const* arguments) {
        return app::run(count, arguments, stdin, stdout);
    });
}
