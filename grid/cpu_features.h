#pragma once
// What the processor offers beyond the build's baseline, asked once at run time, so that
// one program runs on any x86-64 and uses AVX2 where it is there.

namespace grid {

// True on an x86-64 with AVX2 that the system saves, and the bit instructions BMI1 and BMI2
// that come with it (told by the processor itself); false on every other processor and for
// compilers without the means to ask.
bool cpu_has_avx2();

// True where cpu_has_avx2 is and the processor also has the AVX-512 parts for bytes: the
// foundation, byte and word (BW), double and quad word (DQ), 128 and 256-bit forms (VL) and the
// byte permutes and compressions (VBMI, VBMI2), with the system saving their registers.
bool cpu_has_avx512_bytes();

}  // namespace grid
