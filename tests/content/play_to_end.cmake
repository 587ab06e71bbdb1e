# Plays one scripted path and fails unless the tool exits cleanly with "end" as its last line and the
# transcript is the recorded one.
execute_process(COMMAND ${TOOL} play ${DOC} --coins ${COINS} --actions ${ACTIONS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out_stripped)
string(REGEX MATCH "[^\n]*$" last "${out_stripped}")
if(NOT rc EQUAL 0 OR NOT last STREQUAL "end")
  message(FATAL_ERROR "${ACTIONS} did not reach the end (exit ${rc}, last line \"${last}\")\n${err}\n${out}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  get_filename_component(name ${EXPECTED} NAME)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual "${out}")
  message(FATAL_ERROR "${ACTIONS}: the transcript differs from ${EXPECTED} (this run's: "
                      "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual)")
endif()
