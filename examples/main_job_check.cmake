# Runs the example host as scripts/run does, in a fresh folder, and checks the unl file it writes.
#   cmake -DHOST=<korvanta_host> -DWORK=<folder> -P main_job_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/job_folder.cmake)
execute_process(COMMAND ${HOST} sample "${connect}" calls WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sample failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND ${HOST} export "${connect}"
                        "SELECT id, subscriber, seconds FROM calls ORDER BY id" ${WORK}/calls.unl
                        header
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "export failed (${rc}): ${out}${err}")
endif()
if(NOT out MATCHES "unl file: ${WORK}/calls.unl \\(12 rows\\)")
  message(FATAL_ERROR "unexpected report: ${out}")
endif()
# The file's bytes: lines end with CR LF.
file(READ ${WORK}/calls.unl bytes HEX)
string(HEX "id|subscriber|seconds|\r\n1|4957654321|30|\r\n2|4959990011|60|\r\n" expected)
string(LENGTH "${expected}" n)
string(SUBSTRING "${bytes}" 0 ${n} head)
if(NOT head STREQUAL expected)
  message(FATAL_ERROR "unexpected unl bytes: ${head}")
endif()
file(STRINGS ${WORK}/calls.unl lines)
list(LENGTH lines n)
if(NOT n EQUAL 13)
  message(FATAL_ERROR "expected 13 lines, got ${n}")
endif()
file(REMOVE_RECURSE ${WORK})
