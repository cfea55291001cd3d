# cmake -DOUT=FILE -DLD=ld -DNM=nm -DOBJCOPY=objcopy -DKEEP=sym,sym -P combine.cmake -- OBJECTS...
#
# Links OBJECTS into one relocatable object in which only the KEEP symbols
# stay global. Section groups are dissolved (--force-group-allocation), so the
# object's inline functions and templates are its own and never merged with
# the copies in libvorlan.a; GNU-unique data, which objcopy cannot make
# local, is renamed for the same reason.
set(objects)
set(seen_dashes FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(seen_dashes AND DEFINED CMAKE_ARGV${i})
    list(APPEND objects ${CMAKE_ARGV${i}})
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen_dashes TRUE)
  endif()
endforeach()

execute_process(COMMAND ${LD} -r --force-group-allocation -o ${OUT} ${objects} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ld -r failed")
endif()

execute_process(COMMAND ${NM} ${OUT} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed")
endif()
string(REGEX MATCHALL "[0-9a-f]+ u [^\n]+" unique "${symbols}")
set(renames "")
foreach(line ${unique})
  string(REGEX REPLACE "^[0-9a-f]+ u " "" name "${line}")
  string(APPEND renames "${name} ${name}.vorlan_cli_kat\n")
endforeach()
file(WRITE ${OUT}.renames "${renames}")
string(REPLACE "," "\n" keep "${KEEP}")
file(WRITE ${OUT}.keep "${keep}\n")

execute_process(COMMAND ${OBJCOPY} --redefine-syms=${OUT}.renames --keep-global-symbols=${OUT}.keep ${OUT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy failed")
endif()
