# The GNU binutils the library's object combining needs (ld -r
# --force-group-allocation, objcopy, nm), for the target. GNU ld whichever
# linker the compiler uses: LLVM's cannot dissolve section groups in a
# relocatable link. In a cross build, the tools CMake found beside the cross
# compiler (the toolchain file's CMAKE_LINKER, CMAKE_OBJCOPY, CMAKE_NM, e.g.
# aarch64-linux-gnu-ld.bfd), never the host's, whose ld cannot link the
# target's objects.
#   VORLAN_LD_BFD, VORLAN_GNU_OBJCOPY, VORLAN_GNU_NM (cache; may be given)
if(CMAKE_CROSSCOMPILING)
  set(vorlan_ld_names ${CMAKE_LINKER})
  if(CMAKE_LINKER MATCHES "ld$")
    list(PREPEND vorlan_ld_names ${CMAKE_LINKER}.bfd)
  endif()
  set(vorlan_objcopy_names ${CMAKE_OBJCOPY})
  set(vorlan_nm_names ${CMAKE_NM})
else()
  set(vorlan_ld_names ld.bfd ld)
  set(vorlan_objcopy_names objcopy)
  set(vorlan_nm_names nm)
endif()
find_program(VORLAN_LD_BFD NAMES ${vorlan_ld_names} REQUIRED)
find_program(VORLAN_GNU_OBJCOPY NAMES ${vorlan_objcopy_names} REQUIRED)
find_program(VORLAN_GNU_NM NAMES ${vorlan_nm_names} REQUIRED)
execute_process(COMMAND ${VORLAN_LD_BFD} --version OUTPUT_VARIABLE vorlan_ld_version ERROR_QUIET)
if(NOT vorlan_ld_version MATCHES "^GNU ld")
  message(FATAL_ERROR "Vorlan combines its objects with GNU ld, and ${VORLAN_LD_BFD} is not: "
                      "give the target's with -DVORLAN_LD_BFD=<triplet>-ld.bfd")
endif()
