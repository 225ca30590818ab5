// Prints the levels of the vector lanes this machine runs and the one the kernels choose, for
// the log of tests/run_all.sh (the lanes' tests run at each of them), e.g.
//   portable sse2 avx2 avx512 (the kernels run avx512)

#include <cstdio>

#include "grid/lanes/isa.h"

int main()
{
    for (const grid::IsaLevel level : grid::supported_levels())
        std::printf("%s ", grid::isa_name(level));
    std::printf("(the kernels run %s)\n", grid::isa_name(grid::lane_level()));
    return 0;
}
