#pragma once
// The one place that says where the vector lanes are built, and the target of each level's
// functions. The lanes are x86-64 code for GCC and clang (MinGW's too), each function compiled
// for its own level with the rest of the program left at the baseline, so that one program runs
// on any x86-64 and uses what the processor has (grid/lanes/isa.h asks it at run time). They
// rely on doubles evaluated in their own precision (FLT_EVAL_METHOD 0, never x87's extended
// one), which is what makes their results the portable code's bit for bit.
//
// The targets name instruction sets only, no processor's tuning, and never fma: a fused
// multiply-add would change results that must stay bit-exact.

#include <cfloat>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && FLT_EVAL_METHOD == 0
#define GRIDBIN_X86_LANES 1
#include <immintrin.h>

// SSE2 is part of every x86-64: its functions need no target of their own.
#define GRIDBIN_TARGET_SSE2
// AVX2 with BMI1 and BMI2, which every processor with AVX2 has (shifts by a register and bit
// ranges without extra moves).
#define GRIDBIN_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
// AVX-512 for bytes (foundation, BW, DQ, VL, VBMI, VBMI2) with all of AVX2's, so that the AVX2
// parts inline into it.
#define GRIDBIN_TARGET_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2")))
#endif
