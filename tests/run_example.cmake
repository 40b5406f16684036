# Runs one example through orvane in a scratch folder of its own (emptied first), as a user runs it from any folder.
# Fails when orvane exits with an error, when the output does not match PASS or matches FAIL (regular expressions,
# both optional), or when the run added, removed or changed a file beside the script.
# Arguments: ORVANE, SCRIPT, WORKDIR, [PASS], [FAIL].
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
get_filename_component(source_dir ${SCRIPT} DIRECTORY)

function(list_folder dir out)
  file(GLOB entries LIST_DIRECTORIES false ${dir}/*)
  set(listing)
  foreach(entry ${entries})
    file(TIMESTAMP ${entry} stamp "%Y-%m-%dT%H:%M:%S" UTC)
    file(SIZE ${entry} size)
    list(APPEND listing "${entry} ${stamp} ${size}")
  endforeach()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

list_folder(${source_dir} before)
execute_process(COMMAND ${ORVANE} ${SCRIPT}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
list_folder(${source_dir} after)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "orvane exited with ${rc} running ${SCRIPT} in ${WORKDIR}")
endif()
if(DEFINED PASS AND NOT out MATCHES "${PASS}")
  message(FATAL_ERROR "the output does not show \"${PASS}\"")
endif()
if(DEFINED FAIL AND "${out}${err}" MATCHES "${FAIL}")
  message(FATAL_ERROR "the output shows \"${CMAKE_MATCH_0}\"")
endif()
# Entries (name, time, size) that only the listing before the run has, and those that only the one after has.
set(was ${before})
set(now ${after})
if(after)
  list(REMOVE_ITEM was ${after})
endif()
if(before)
  list(REMOVE_ITEM now ${before})
endif()
if(was OR now)
  list(JOIN was "\n  " was)
  list(JOIN now "\n  " now)
  message(FATAL_ERROR "the run changed the files beside ${SCRIPT}\nbefore the run:\n  ${was}\nafter the run:\n  ${now}")
endif()
