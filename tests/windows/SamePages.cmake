# Runs `dump --json --details INPUT` with the Linux program and with kestrival.exe under Wine
# and compares the two outputs through COMPARE (ansi-compare under Wine), which allows only for
# the characters that the ANSI code page cannot hold. Skips, saying so, when there is no Linux
# program or the input is absent. The outputs are left in OUTPUT_DIR.
# Arguments: PROGRAM (the command list that runs kestrival.exe), WORKDIR, LINUX_PROGRAM,
# LINUX_WORKDIR, INPUT (relative to both working folders, so that the two programs name it
# alike in their output), COMPARE (the command list that runs ansi-compare), NAME, OUTPUT_DIR
# and WINDOWS_OUTPUT_DIR (the same folder as Windows programs name it).
#
# With REFERENCE_PROGRAM (the command list that runs another build of kestrival.exe, the
# 64-bit one beside a 32-bit one), the two Windows programs' outputs are compared byte for
# byte instead, in WORKDIR; skipped when that program is absent.
cmake_minimum_required(VERSION 3.25)
set(args dump --json --details)
if(REFERENCE_PROGRAM)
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
  return()
endif()
if(NOT LINUX_PROGRAM OR NOT EXISTS "${LINUX_PROGRAM}")
  message("SKIPPED: no Linux program to compare with (configure with -DKESTRIVAL_LINUX_BUILD_DIR=a Linux build tree)")
  return()
endif()
if(NOT EXISTS "${LINUX_WORKDIR}/${INPUT}")
  message("SKIPPED: ${LINUX_WORKDIR}/${INPUT} not found")
  return()
endif()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
set(linux_output "${OUTPUT_DIR}/${NAME}.linux.json")
set(windows_output "${OUTPUT_DIR}/${NAME}.windows.json")
# With a registry of its own, so that the module beside it serves, as it does kestrival.exe.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "KESTRIVAL_REGISTRY=${OUTPUT_DIR}/${NAME}.registry"
                        "${LINUX_PROGRAM}" ${args} "${INPUT}"
                WORKING_DIRECTORY "${LINUX_WORKDIR}" OUTPUT_FILE "${linux_output}" ERROR_VARIABLE linux_errors
                RESULT_VARIABLE linux_status TIMEOUT 200)
if(NOT linux_status EQUAL 0)
  message(FATAL_ERROR "the Linux program '${LINUX_PROGRAM} ${args} ${INPUT}' in ${LINUX_WORKDIR} ended with ${linux_status}:\n"
                      "${linux_errors}")
endif()
execute_process(COMMAND ${PROGRAM} ${args} "${INPUT}" WORKING_DIRECTORY "${WORKDIR}" OUTPUT_FILE "${windows_output}"
                ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 200)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "'kestrival.exe ${args} ${INPUT}' in ${WORKDIR} ended with ${status}:\n${errors}")
endif()
execute_process(COMMAND ${COMPARE} "${WINDOWS_OUTPUT_DIR}/${NAME}.linux.json" "${WINDOWS_OUTPUT_DIR}/${NAME}.windows.json"
                        "${NAME}"
                OUTPUT_VARIABLE comparison ERROR_VARIABLE compare_errors RESULT_VARIABLE compare_status TIMEOUT 100)
message("${comparison}${compare_errors}")
if(NOT compare_status EQUAL 0)
  message(FATAL_ERROR "'${args}' on ${NAME}: kestrival.exe prints other than the Linux program: compare "
                      "${windows_output} with ${linux_output}")
endif()
