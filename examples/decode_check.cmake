# Runs the host's call-record commands as scripts/run does, in a fresh folder, and checks the rows.
#   cmake -DHOST=<korvanta_host> -DWORK=<folder> -P decode_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HOST} cdr-sample ${WORK}/calls.ama 200 WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\\(200 records, ")
  message(FATAL_ERROR "cdr-sample failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND ${HOST} decode ${WORK}/calls.ama ${WORK}/calls.unl header
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "unl file: ${WORK}/calls.unl \\(200 rows\\)")
  message(FATAL_ERROR "decode failed (${rc}): ${out}${err}")
endif()
file(STRINGS ${WORK}/calls.unl lines)
list(LENGTH lines n)
if(NOT n EQUAL 202)
  message(FATAL_ERROR "expected 202 lines, got ${n}")
endif()
list(GET lines 0 names)
if(NOT names MATCHES "^ID\\|Len\\|Indx\\|CallID\\|Call\\|.*\\|ID\\|Len\\|Checksum\\|\r?$")
  message(FATAL_ERROR "unexpected names line: ${names}")
endif()
list(GET lines 1 types)
if(NOT types MATCHES "^7\\|8\\|9\\|9\\|12\\|.*\\|7\\|7\\|8\\|\r?$")
  message(FATAL_ERROR "unexpected types line: ${types}")
endif()
# The first record is an 88-byte call record with a valid checksum.
list(GET lines 2 first)
if(NOT first MATCHES "^200\\|88\\|1\\|3\\|.*\\|116\\|4\\|[0-9a-f]+-[0-9a-f]+\\(true\\)\\|\r?$")
  message(FATAL_ERROR "unexpected first row: ${first}")
endif()
file(REMOVE_RECURSE ${WORK})
