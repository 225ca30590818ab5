#include <cstdio>

#include "app/last_resort.h"
#include "app/vrt/vrt_run.h"

// status_of reports a failed allocation with gridbin's status, which gridbin-vrt shares.
static_assert(app::vrt_status_no_memory == app::status_no_memory);

int main(int argc, char** argv)
{
    return app::program_main(argc, argv, [](int count, const char* const* arguments) {
        return app::vrt_run(count, arguments, stdout);
    });
}
