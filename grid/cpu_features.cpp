/*
 * Tells which vector instructions the processor can run, each function keeping its first answer in
 * a local static that C++ initialises once even when threads call together.
 */
#include "grid/cpu_features.h"

namespace grid {

bool cpu_has_avx2()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // GCC's and clang's test includes the system's saving of the AVX registers (XGETBV).
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

bool cpu_has_avx512_bytes()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Starting from cpu_has_avx2 keeps the answers nested: a processor reporting every AVX-512
    // part but not BMI2 gets false here too.
    static const bool has = cpu_has_avx2() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2");
    return has;
#else
    return false;
#endif
}

}  // namespace grid
