// Which implementation of the hot kernels runs: decided once per process from
// the processor's capabilities, the same for every kernel. The AVX2 kernels
// need AVX2, BMI1, BMI2 and FMA and an operating system that saves the YMM
// registers.
#pragma once

namespace vorlan {

enum class kernel_path { portable, avx2 };

namespace detail {

// Whether this build holds the AVX2 kernels at all (VORLAN_PORTABLE builds
// none). Call sites test it with if constexpr, so a portable build never
// names a kernel it lacks.
#if defined(VORLAN_PORTABLE)
inline constexpr bool avx2_built = false;
#else
inline constexpr bool avx2_built = true;
#endif

// Whether this processor and operating system can run the AVX2 kernels (CPUID
// leaf 7 AVX2, BMI1 and BMI2, leaf 1 FMA and OSXSAVE, XCR0 saving XMM and YMM state). Always
// false in a build without AVX2 code.
bool cpu_supports_avx2();

// The path in force: the best supported one unless a test or the benchmark has
// forced another. Thread-safe; the capability check runs at most once.
kernel_path active_path();

inline bool use_avx2() { return avx2_built && active_path() == kernel_path::avx2; }

// Internal seam for tests and the benchmark: forces a path for the whole
// process. Returns false (and changes nothing) if the path cannot run here.
bool set_dispatch_for_testing(kernel_path path);

}  // namespace detail
}  // namespace vorlan
