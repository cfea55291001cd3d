# Windows x86-64 with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the POSIX
# thread model, which std::thread needs); the programs run under wine, so
# ctest and the tests start them through it.
# cmake -S . -B build/windows --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
#
# Every program and the DLL link the C and C++ runtimes and winpthreads
# statically: they need no DLL beside them but Windows' own.
# VORLAN_CROSS_PACKAGES (cache variable or environment) names a prefix with the
# target's OpenSSL (scripts/cross-openssl.sh) and GoogleTest
# (scripts/mingw-googletest.sh); without it the parts that need them are left out.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vorlan_triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${vorlan_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vorlan_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${vorlan_triplet}-windres)
# The library's objects are combined with the target's GNU ld -r, objcopy and
# nm (cmake/binutils.cmake).
set(CMAKE_LINKER ${vorlan_triplet}-ld.bfd CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${vorlan_triplet}-objcopy CACHE FILEPATH "")
set(CMAKE_NM ${vorlan_triplet}-nm CACHE FILEPATH "")
set(CMAKE_AR ${vorlan_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${vorlan_triplet}-ranlib CACHE FILEPATH "")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# wine64 (package wine64; the wine wrapper asks for a 32-bit wine beside it)
# finds libvorlan.dll for the programs linking it through WINEPATH.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPATH=${CMAKE_BINARY_DIR}/lib /usr/lib/wine/wine64)
set(VORLAN_CROSS_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "")

if(NOT DEFINED VORLAN_CROSS_PACKAGES AND DEFINED ENV{VORLAN_CROSS_PACKAGES})
  set(VORLAN_CROSS_PACKAGES $ENV{VORLAN_CROSS_PACKAGES})
endif()
set(VORLAN_CROSS_PACKAGES "${VORLAN_CROSS_PACKAGES}" CACHE PATH "Prefix holding the target's OpenSSL and GoogleTest")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLAN_CROSS_PACKAGES)

set(CMAKE_FIND_ROOT_PATH /usr/${vorlan_triplet})
# scripts/cross-openssl.sh puts libcrypto in usr/lib/<triplet>.
set(CMAKE_LIBRARY_ARCHITECTURE ${vorlan_triplet})
if(VORLAN_CROSS_PACKAGES)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VORLAN_CROSS_PACKAGES})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A static libcrypto needs the Windows libraries it calls.
set(OPENSSL_USE_STATIC_LIBS TRUE)
