// What the processor and operating system let a kernel set use, asked once
// per process. Each question is answered by the architecture it concerns;
// elsewhere it is false, so every build compiles on every target.
#pragma once

namespace vorlan::detail {

// x86-64: CPUID leaf 7 AVX2, BMI1 and BMI2, leaf 1 FMA and OSXSAVE, and XCR0
// saving XMM and YMM state (an OS that does not save them would corrupt the
// registers across context switches).
bool cpu_has_avx2_fma_bmi2();

// x86-64: CPUID leaf 7 AVX-512 F, DQ, BW and VL, and XCR0 saving the opmask
// registers and the upper halves and upper sixteen of the zmm registers as
// well as XMM and YMM (bits 1, 2 and 5 to 7).
bool cpu_has_avx512_f_vl_bw_dq();

}  // namespace vorlan::detail
