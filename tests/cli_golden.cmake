# Runs kittiwake-decode on the golden log and compares its three outputs and
# its summary with the reviewed files beside the log.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${FIXTURES}/golden.kss DESTINATION ${WORK})
execute_process(COMMAND ${DECODE} --record 2 ${WORK}/golden.kss
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}: ${err}")
endif()
foreach(ext csv tlm hex)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/golden.${ext} ${FIXTURES}/golden.${ext}
    RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "golden.${ext} differs from the reviewed copy")
  endif()
endforeach()
string(REPLACE "${WORK}/" "" err "${err}")
file(READ ${FIXTURES}/golden.summary expected)
if(NOT err STREQUAL expected)
  message(FATAL_ERROR "summary was:\n${err}\nexpected:\n${expected}")
endif()
