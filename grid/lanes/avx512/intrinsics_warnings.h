#pragma once
// Included by every AVX-512 lane before its code. GCC 12 takes the undefined vectors that its
// masked AVX-512 intrinsics (and the rounding and the reductions) start from for values that may
// be used uninitialized; the pragmas hold for the rest of the file that includes this one.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
