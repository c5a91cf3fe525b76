# Runs the example host's unload run as scripts/run does, in a fresh folder: two sample call
# tables, a private registry file, the run on Dravolin's worker with 7z archives of its files.
#   cmake -DHOST=<korvanta_host> -DWORK=<folder> -P unload_job_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/job_folder.cmake)
foreach(table calls calls2)
  execute_process(COMMAND ${HOST} sample "${connect}" ${table} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sample ${table} failed (${rc}): ${out}${err}")
  endif()
endforeach()
file(WRITE ${WORK}/registry.reg
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix]\n"
     "\"Connect\"=\"Driver=SQLite3;Database=${WORK}/\"\n\"Database\"=\"korvanta.db\"\n\n"
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\n"
     "\"Ext Archivator\"=\"7z\"\n\"Cmd Line Add\"=\"a -bso0 -bsp0\"\n"
     "\"Cmd Line Extract\"=\"e -aoa -bso0 -bsp0\"\n\"Arch Ext\"=\".7z\"\n\"diff\"=\"job pass\"\n\n"
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\n"
     "\"AMA table\"=\"calls\"\n\"AMA Table2\"=\"calls2\"\n\"AMA time field\"=\"started\"\n"
     "\"AMA Store Folder\"=\"${WORK}/ama\"\n\"Rar backup path\"=\"${WORK}/backup\"\n"
     "\"RAR temp path\"=\"${WORK}/tmp\"\n\"Unload\"=dword:00008001\n")
set(ENV{KORVANTA_REGISTRY} ${WORK}/registry.reg)
execute_process(COMMAND ${HOST} unload WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "unload failed (${rc}): ${out}${err}")
endif()
# The steps and the end of the run, both tables' files (12 rows each) and their archives.
foreach(expected "unload run: task bits 0x8001" "\tDoToolsAmaUnload\\(\\) \tBegin"
                 "\t12\tcalls unload Ok\t" "\t12\tcalls2 unload Ok\t" "Report for Owner sending"
                 "owner told" "store \\(${WORK}/ama\\): 2 files" "archives \\(${WORK}/backup\\): 2 files")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "no \"${expected}\" in the report: ${out}")
  endif()
endforeach()
string(REGEX MATCHALL "\\.unl  [0-9]+ bytes, 12 rows" rows "${out}")
list(LENGTH rows n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "expected two unl files of 12 rows: ${out}")
endif()
# Nothing but the report: neither the record set's notices nor the archiver's messages.
if(out MATCHES "notice:" OR out MATCHES "7-Zip" OR err MATCHES "7-Zip")
  message(FATAL_ERROR "unexpected output: ${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
