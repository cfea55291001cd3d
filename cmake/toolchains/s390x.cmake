# IBM Z, 64-bit big-endian (s390x), Debian's g++-s390x-linux-gnu; runs under qemu-s390x.
# cmake -S . -B build/s390x --toolchain cmake/toolchains/s390x.cmake
set(vorlan_triplet s390x-linux-gnu)
set(vorlan_multiarch s390x-linux-gnu)
set(vorlan_qemu qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu.cmake)
