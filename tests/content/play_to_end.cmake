# Plays one scripted path and fails unless the tool exits cleanly with "end" as its last line.
execute_process(COMMAND ${TOOL} play ${DOC} --coins ${COINS} --actions ${ACTIONS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out_stripped)
string(REGEX MATCH "[^\n]*$" last "${out_stripped}")
if(NOT rc EQUAL 0 OR NOT last STREQUAL "end")
  message(FATAL_ERROR "${ACTIONS} did not reach the end (exit ${rc}, last line \"${last}\")\n${err}\n${out}")
endif()
