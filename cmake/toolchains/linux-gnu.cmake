# Shared part of the cross toolchain files: Debian's cross compilers
# (g++-<triplet>), the triplet's own binutils, and qemu-user to run what was
# built, so ctest runs the suite under the emulator. Set before including:
#   vorlan_triplet    the tools' prefix, e.g. aarch64-linux-gnu
#   vorlan_multiarch  Debian's name for the libraries' directory (lib/<multiarch>)
#   vorlan_qemu       the emulator, e.g. qemu-aarch64
#   CMAKE_SYSTEM_PROCESSOR
#
# The target's OpenSSL and GoogleTest come from either
# - Debian's multiarch packages (apt-get install libssl-dev:arm64 ...), or
# - a directory the target's .deb files were unpacked into
#   (scripts/cross-packages.sh), named by VORLAN_CROSS_PACKAGES (cache
#   variable or environment); the build tree's programs find its libraries
#   through their run path.
# Without either, the parts that need them are left out.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${vorlan_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${vorlan_triplet}-g++)
# The library's objects are combined with GNU ld -r, objcopy and nm
# (cmake/binutils.cmake): the target's, never the host's.
set(CMAKE_LINKER ${vorlan_triplet}-ld.bfd CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${vorlan_triplet}-objcopy CACHE FILEPATH "")
set(CMAKE_NM ${vorlan_triplet}-nm CACHE FILEPATH "")
set(CMAKE_AR ${vorlan_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${vorlan_triplet}-ranlib CACHE FILEPATH "")

set(vorlan_sysroot /usr/${vorlan_triplet})
# The C library beside the cross compiler's loader: the loader's default
# search would take a multiarch libc6:<arch> of another version from the
# host's /lib/<multiarch> first, and that pair can hang in fork().
set(CMAKE_CROSSCOMPILING_EMULATOR ${vorlan_qemu} -L ${vorlan_sysroot} -E LD_LIBRARY_PATH=${vorlan_sysroot}/lib)
# For scripts that run the build's programs (scripts/ci-cross.sh).
set(VORLAN_CROSS_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE INTERNAL "")

if(NOT DEFINED VORLAN_CROSS_PACKAGES AND DEFINED ENV{VORLAN_CROSS_PACKAGES})
  set(VORLAN_CROSS_PACKAGES $ENV{VORLAN_CROSS_PACKAGES})
endif()
set(VORLAN_CROSS_PACKAGES "${VORLAN_CROSS_PACKAGES}" CACHE PATH "Directory the target's .deb packages were unpacked into")
# try_compile projects see the same toolchain.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLAN_CROSS_PACKAGES)

# Programs are the host's; headers, libraries and packages the target's: the
# unpacked packages first, then the cross compiler's own directory, then the
# multiarch directories of the host's root (lib/<multiarch>, never the host's
# own libraries).
set(CMAKE_FIND_ROOT_PATH ${vorlan_sysroot})
set(vorlan_header_dirs)
if(VORLAN_CROSS_PACKAGES)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VORLAN_CROSS_PACKAGES})
  list(APPEND vorlan_header_dirs ${VORLAN_CROSS_PACKAGES}/usr/include/${vorlan_multiarch})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /)
set(CMAKE_LIBRARY_ARCHITECTURE ${vorlan_multiarch})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian keeps a package's architecture-specific headers (OpenSSL's
# configuration.h) in include/<multiarch>, which the cross compiler does not
# search by itself.
if(NOT VORLAN_CROSS_PACKAGES AND EXISTS /usr/include/${vorlan_multiarch})
  list(APPEND vorlan_header_dirs /usr/include/${vorlan_multiarch})
endif()
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${vorlan_header_dirs})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${vorlan_header_dirs})

# pkg-config (which FindOpenSSL asks first) reads the target's .pc files only:
# with the host's, a host libcrypto would be taken for the target's.
set(vorlan_pc_dirs /usr/lib/${vorlan_multiarch}/pkgconfig /usr/share/pkgconfig)
if(VORLAN_CROSS_PACKAGES)
  list(PREPEND vorlan_pc_dirs ${VORLAN_CROSS_PACKAGES}/usr/lib/${vorlan_multiarch}/pkgconfig)
endif()
list(JOIN vorlan_pc_dirs ":" vorlan_pc_path)
set(ENV{PKG_CONFIG_LIBDIR} "${vorlan_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
