# Runs one fuzz target for a fixed number of inputs from a fresh scratch corpus, the committed
# corpus and the seeds written at build time (either folder may not exist); fails when the target
# stops on a crash or a sanitizer report (its input is kept as ARTIFACTS/crash-*).
# -DTARGET=<program> -DRUNS=<n> -DSCRATCH=<folder> -DARTIFACTS=<folder> -DCORPUS=<folder>
# -DSEEDS=<folder>
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(dirs)
foreach(d ${CORPUS} ${SEEDS})
  if(IS_DIRECTORY ${d})
    list(APPEND dirs ${d})
  endif()
endforeach()
execute_process(COMMAND ${TARGET} -runs=${RUNS} -seed=1 -artifact_prefix=${ARTIFACTS}/
                        ${SCRATCH} ${dirs}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} stopped: ${result}")
endif()
