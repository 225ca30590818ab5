#include "grid/lanes/isa.h"

#include <cstdlib>

#include "grid/lanes/target.h"

namespace grid {

namespace {

struct LevelEntry {
    IsaLevel level;
    const char* name;
    bool (*runs)();  // whether the processor meets the level's needs
};

#ifdef GRIDBIN_X86_LANES
// GCC's and clang's tests include the system's saving of the vector registers (XGETBV).
bool runs_avx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

bool runs_avx512()
{
    return runs_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}

bool runs_sse2()
{
    return true;
}
#else
bool runs_not()
{
    return false;
}
constexpr auto runs_avx512 = runs_not;
constexpr auto runs_avx2 = runs_not;
constexpr auto runs_sse2 = runs_not;
#endif

bool runs_portable()
{
    return true;
}

// Every level, in the order they are tried: the best first.
constexpr LevelEntry levels[] = {
    {IsaLevel::avx512, "avx512", runs_avx512},
    {IsaLevel::avx2, "avx2", runs_avx2},
    {IsaLevel::sse2, "sse2", runs_sse2},
    {IsaLevel::portable, "portable", runs_portable},
};

IsaLevel detect_best_level()
{
#ifdef GRIDBIN_X86_LANES
    // The answers of __builtin_cpu_supports are made by a constructor, which may not have run
    // yet in a caller's static initialisation.
    __builtin_cpu_init();
#endif
    for (const LevelEntry& entry : levels) {
        if (entry.runs())
            return entry.level;
    }
    return IsaLevel::portable;
}

}  // namespace

const char* isa_name(IsaLevel level)
{
    for (const LevelEntry& entry : levels) {
        if (entry.level == level)
            return entry.name;
    }
    return "portable";
}

bool isa_from_name(std::string_view name, IsaLevel& level)
{
    for (const LevelEntry& entry : levels) {
        if (name == entry.name) {
            level = entry.level;
            return true;
        }
    }
    return false;
}

IsaLevel best_supported_level()
{
    static const IsaLevel best = detect_best_level();
    return best;
}

std::vector<IsaLevel> supported_levels()
{
    std::vector<IsaLevel> runs;
    for (auto i = static_cast<int>(std::size(levels)); i-- > 0;) {
        if (levels[i].level <= best_supported_level())
            runs.push_back(levels[i].level);
    }
    return runs;
}

IsaLevel level_from_override(const char* override, IsaLevel best)
{
    IsaLevel asked = best;
    if (override == nullptr || !isa_from_name(override, asked))
        return best;
    return asked < best ? asked : best;
}

IsaLevel lane_level()
{
    static const IsaLevel level = level_from_override(std::getenv("GRIDBIN_ISA"), best_supported_level());
    return level;
}

}  // namespace grid
