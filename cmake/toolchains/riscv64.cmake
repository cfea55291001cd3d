# 64-bit RISC-V (riscv64), Debian's g++-riscv64-linux-gnu; runs under qemu-riscv64.
# cmake -S . -B build/riscv64 --toolchain cmake/toolchains/riscv64.cmake
set(vorlan_triplet riscv64-linux-gnu)
set(vorlan_multiarch riscv64-linux-gnu)
set(vorlan_qemu qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
