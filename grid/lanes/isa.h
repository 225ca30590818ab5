#pragma once
// The instruction-set levels of the vector lanes, and the one choice of level every kernel
// (the classify kernel, the text reader's plain cells, the text writer's whole cells) asks.
// Each level's lanes give the portable code's results bit for bit; the level changes only how
// fast they come.

#include <string_view>
#include <vector>

namespace grid {

// Lowest first: each level has all that the one below it has.
enum class IsaLevel {
    portable,  // plain C++, on any processor and compiler
    sse2,      // part of every x86-64
    avx2,      // with BMI1 and BMI2
    avx512,    // foundation, BW, DQ, VL, VBMI and VBMI2
};

// The level's name, as GRIDBIN_ISA takes it: "portable", "sse2", "avx2", "avx512".
const char* isa_name(IsaLevel level);

// The level of `name` (exact, in lower case) into `level`; false for any other name.
bool isa_from_name(std::string_view name, IsaLevel& level);

// The best level this build has and this processor runs, with the system saving its
// registers: the levels walked from the best down, the first whose needs the processor meets.
// Asked once; portable where the build has no lanes (grid/lanes/target.h).
IsaLevel best_supported_level();

// Every level this processor runs, portable first, best_supported_level() last.
std::vector<IsaLevel> supported_levels();

// The level asked by `override` (a GRIDBIN_ISA value, or null when unset) on a processor whose
// best is `best`: the named level where it is not above `best`, else `best` itself; an
// unknown or empty value is no request at all.
IsaLevel level_from_override(const char* override, IsaLevel best);

// The level the kernels run: best_supported_level(), or the lower one the environment
// variable GRIDBIN_ISA names (level_from_override). Read once per process.
IsaLevel lane_level();

}  // namespace grid
