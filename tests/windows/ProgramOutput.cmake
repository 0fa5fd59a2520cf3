# Runs the program with ARGS in WORKDIR and compares its standard output, byte for byte,
# with the Linux program's (LINUX_PROGRAM run in LINUX_WORKDIR, where that program exists) or
# else with the fixed expectation EXPECTED, which the Linux tests hold to the Linux program's
# output. The outputs are left in OUTPUT_DIR when they differ.
# Arguments: PROGRAM (the command list that runs the program), WORKDIR, ARGS, EXPECTED,
# OUTPUT_DIR, and optionally LINUX_PROGRAM, LINUX_WORKDIR.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} ${ARGS} WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE output
                ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 100)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "'${PROGRAM} ${ARGS}' in ${WORKDIR} ended with ${status}:\n${errors}")
endif()
if(LINUX_PROGRAM AND EXISTS "${LINUX_PROGRAM}")
  # With a registry of its own, so that the module beside it serves, as it does kestrival.exe.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "KESTRIVAL_REGISTRY=${OUTPUT_DIR}/linux-program.registry"
                          "${LINUX_PROGRAM}" ${ARGS} WORKING_DIRECTORY "${LINUX_WORKDIR}" OUTPUT_VARIABLE expected
                  RESULT_VARIABLE linux_status TIMEOUT 100)
  if(NOT linux_status EQUAL 0)
    message(FATAL_ERROR "the Linux program '${LINUX_PROGRAM} ${ARGS}' ended with ${linux_status}")
  endif()
  set(source "the Linux program's output (${LINUX_PROGRAM})")
else()
  file(READ "${EXPECTED}" expected)
  set(source "${EXPECTED}")
endif()
if(NOT output STREQUAL expected)
  string(MAKE_C_IDENTIFIER "${ARGS}" name)
  file(WRITE "${OUTPUT_DIR}/${name}.out" "${output}")
  file(WRITE "${OUTPUT_DIR}/${name}.expected" "${expected}")
  message(FATAL_ERROR "'${ARGS}' prints other than ${source}: compare ${OUTPUT_DIR}/${name}.out with "
                      "${OUTPUT_DIR}/${name}.expected")
endif()
