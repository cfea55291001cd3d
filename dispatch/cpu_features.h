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
// x86-64: whether the processor is one that executes a zmm instruction whole
// rather than as two 256-bit halves, by CPUID vendor and family: AMD from
// family 26 (Zen 5) on, and Intel (every Intel core with AVX-512 has 512-bit
// logic and rotate units). Zen 4 (AMD family 25) splits zmm in two, and an
// unknown vendor is taken to.
bool cpu_runs_zmm_whole();
// The rule of cpu_runs_zmm_whole on CPUID leaf 0's vendor words (EBX, EDX,
// ECX) and leaf 1's signature (EAX); on every architecture, for the tests.
bool zmm_whole_by_cpuid(unsigned vendor_ebx, unsigned vendor_edx, unsigned vendor_ecx, unsigned signature);
// aarch64: Advanced SIMD (HWCAP_ASIMD; part of every AArch64 processor Linux
// runs on, asked all the same) and the ARMv8.2 SHA-3 instructions EOR3, RAX1,
// XAR and BCAX (HWCAP_SHA3, optional). Off Linux the auxiliary vector is not
// asked: Advanced SIMD is taken as present and SHA-3 as absent.
bool cpu_has_neon();
bool cpu_has_neon_sha3();

}  // namespace vorlan::detail
