# 64-bit ARM (arm64), Debian's g++-aarch64-linux-gnu; runs under qemu-aarch64.
# cmake -S . -B build/aarch64 --toolchain cmake/toolchains/aarch64.cmake
set(vorlan_triplet aarch64-linux-gnu)
set(vorlan_multiarch aarch64-linux-gnu)
set(vorlan_qemu qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
