# Runs `dump --json --details INPUT` with two builds of kestrival.exe under Wine, the 64-bit
# one (REFERENCE_PROGRAM) and the 32-bit one (PROGRAM), in the same prefix and folder, and
# wants the two outputs equal byte for byte. Skips, saying so, when the 64-bit program or the
# input is absent. The outputs are left in OUTPUT_DIR.
# Arguments: PROGRAM, REFERENCE_PROGRAM (the command lists that run them), WORKDIR, INPUT
# (relative to WORKDIR), NAME, OUTPUT_DIR.
cmake_minimum_required(VERSION 3.25)
set(args dump --json --details)
list(GET REFERENCE_PROGRAM -1 reference_file)
if(NOT EXISTS "${reference_file}")
  message("SKIPPED: no 64-bit kestrival.exe to compare with (configure with -DKESTRIVAL_WINDOWS64_BUILD_DIR=the windows tree)")
  return()
endif()
if(NOT EXISTS "${WORKDIR}/${INPUT}")
  message("SKIPPED: ${WORKDIR}/${INPUT} not found")
  return()
endif()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
set(outputs "")
foreach(build IN ITEMS reference program)
  if(build STREQUAL "reference")
    set(command ${REFERENCE_PROGRAM})
  else()
    set(command ${PROGRAM})
  endif()
  set(output "${OUTPUT_DIR}/${NAME}.${build}.json")
  execute_process(COMMAND ${command} ${args} "${INPUT}" WORKING_DIRECTORY "${WORKDIR}" OUTPUT_FILE "${output}"
                  ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 200)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${command} ${args} ${INPUT}' in ${WORKDIR} ended with ${status}:\n${errors}")
  endif()
  list(APPEND outputs "${output}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${outputs} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "'${args}' on ${NAME}: the two builds of kestrival.exe print other bytes: compare ${outputs}")
endif()
file(SIZE "${output}" size)
message("${NAME}: ${size} bytes alike")
