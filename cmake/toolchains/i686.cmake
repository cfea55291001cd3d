# 32-bit x86 (i386), Debian's g++-i686-linux-gnu; runs under qemu-i386. The sampler's
# double arithmetic needs SSE2 there: the build adds -msse2 -mfpmath=sse.
# cmake -S . -B build/i686 --toolchain cmake/toolchains/i686.cmake
set(vorlan_triplet i686-linux-gnu)
set(vorlan_multiarch i386-linux-gnu)
set(vorlan_qemu qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
