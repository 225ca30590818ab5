/*
 * Runs batch_run on the command line under program_main, with stdout for its output.
 */
#include <cstdio>

#include "app/batch/run.h"
#include "app/last_resort.h"

int main(int argc, char** argv)
{
    return app::program_main(argc, argv, [](int count, const char* const* arguments) {
        return app::batch_run(count, arguments, stdout);
    });
}
