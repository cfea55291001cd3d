# The optional parts of the tree: tests, programs, benchmarks, the tool. Each
# is ON by default only when Vorlan is the top-level project, so a parent that
# adds it (add_subdirectory, FetchContent) gets the library alone.

# vorlan_part(OPTION DOC): declares the option. It counts as asked for when it
# was set on the first configure, or later to a value other than its default;
# a part that was asked for stops the configuration when a package it needs
# is missing, a defaulted one is only left out.
function(vorlan_part name doc)
  if(PROJECT_IS_TOP_LEVEL)
    set(default ON)
  else()
    set(default OFF)
  endif()
  if(DEFINED CACHE{${name}})
    if(DEFINED CACHE{VORLAN_DEFAULTED_${name}} AND "$CACHE{${name}}" STREQUAL "$CACHE{VORLAN_DEFAULTED_${name}}")
      set(asked FALSE)
    else()
      set(asked TRUE)
    endif()
  else()
    set(VORLAN_DEFAULTED_${name} ${default} CACHE INTERNAL "")
    set(asked FALSE)
  endif()
  option(${name} "${doc}" ${default})
  set(VORLAN_ASKED_${name} ${asked} PARENT_SCOPE)
endfunction()

# vorlan_part_needs(OPTION FOUND_VARIABLE PACKAGES [FOUND_VARIABLE PACKAGES...]):
# when OPTION is on and a FOUND_VARIABLE is false, stops with the Debian
# packages to install if the part was asked for, otherwise turns the part off
# for this configuration (the cached choice stays, so installing the packages
# brings it back).
macro(vorlan_part_needs name)
  set(vorlan_missing "")
  set(vorlan_pairs ${ARGN})
  while(vorlan_pairs)
    list(POP_FRONT vorlan_pairs vorlan_found vorlan_packages)
    if(NOT ${vorlan_found})
      list(APPEND vorlan_missing ${vorlan_packages})
    endif()
  endwhile()
  if(${name} AND vorlan_missing)
    list(JOIN vorlan_missing " " vorlan_missing)
    if(VORLAN_ASKED_${name})
      message(FATAL_ERROR "${name} needs the Debian packages ${vorlan_missing}: "
                          "apt-get install ${vorlan_missing}, or configure with -D${name}=OFF")
    endif()
    message(STATUS "Vorlan: ${name} is off: it needs the Debian packages ${vorlan_missing}")
    set(${name} OFF)
  endif()
endmacro()

# vorlan_link_no_undefined(TARGET): a shared object of ours resolves every
# symbol within itself and the system's libraries, unless the objects are
# instrumented: then the sanitizer's or the fuzzer's runtime comes with the
# executable. The flags may come from VORLAN_SANITIZE or, as fuzzing services
# give them, from CFLAGS/CXXFLAGS.
function(vorlan_link_no_undefined target)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "${VORLAN_SANITIZE} ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${config}}
             ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS}")
  if(NOT VORLAN_SANITIZE AND NOT flags MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
