# 32-bit ARM, hard-float ABI (armhf), Debian's g++-arm-linux-gnueabihf; runs under qemu-arm.
# cmake -S . -B build/armhf --toolchain cmake/toolchains/armhf.cmake
set(vorlan_triplet arm-linux-gnueabihf)
set(vorlan_multiarch arm-linux-gnueabihf)
set(vorlan_qemu qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
