# Compares the defined names of a shared library's dynamic symbol table with a list of names,
# one a line: any name missing from the library or given out beyond the list fails. With
# -DPRESENT_ONLY=ON only missing names fail (the library may give out others too). With
# -DPLAIN_ONLY=ON only the plain C names (not C++-mangled "_Z...") are compared, exactly.
#   cmake -DLIBRARY=<lib.so> -DEXPECTED=<names.txt> [-DPRESENT_ONLY=ON | -DPLAIN_ONLY=ON]
#         -P exported_names_check.cmake
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    # The version node's own entry is no function.
    if(NOT line MATCHES " A " AND NOT (PLAIN_ONLY AND name MATCHES "^_Z"))
      list(APPEND found "${name}")
    endif()
  endif()
endforeach()
file(STRINGS ${EXPECTED} expected REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
list(SORT found)
list(SORT expected)
set(extra ${found})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
list(LENGTH expected n)
if(PRESENT_ONLY)
  if(n EQUAL 0 OR missing)
    message(FATAL_ERROR "names of the list of ${n} not exported: ${missing}")
  endif()
  message(STATUS "${n} names exported")
  return()
endif()
if(extra OR missing)
  message(FATAL_ERROR "exported names differ from the list of ${n}:\n  given out beyond the list: "
                      "${extra}\n  missing: ${missing}")
endif()
message(STATUS "${n} names exported, nothing else")
