# Runs one OrvaneScript test through orvane and compares its standard output with the expected text.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${ORVANE} ${SCRIPT}
  WORKING_DIRECTORY ${WORKDIR}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" expected "${expected}")
if(NOT out STREQUAL expected)
  file(WRITE ${WORKDIR}/actual.txt "${out}")
  message(FATAL_ERROR "output differs from ${EXPECTED} (exit ${rc})\n--- got:\n${out}\n--- stderr:\n${err}\n--- diff: diff ${EXPECTED} ${WORKDIR}/actual.txt")
endif()
if(NOT rc EQUAL 0 AND NOT EXISTS ${SCRIPT}.fails)
  message(FATAL_ERROR "orvane exited with ${rc}\n${err}")
endif()
