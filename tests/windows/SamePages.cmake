# Runs `dump --json --details INPUT` and `epg INPUT` with the Linux program and with
# kestrival.exe under Wine in the ANSI code page CODE_PAGE, and compares each pair of outputs
# byte for byte through COMPARE (output-compare under Wine, in the same locale, which also
# checks that Wine took the code page). Skips, saying so, when there is no Linux program or
# the input is absent. The outputs are left in OUTPUT_DIR.
# Arguments: PROGRAM (the command list that runs kestrival.exe), WORKDIR, LINUX_PROGRAM,
# LINUX_WORKDIR, INPUT (relative to both working folders, so that the two programs name it
# alike in their output), COMPARE (the command list that runs output-compare), NAME,
# OUTPUT_DIR, WINDOWS_OUTPUT_DIR (the same folder as Windows programs name it), CODE_PAGE,
# and LOCALE and LOCALE_PATH (the Linux locale that Wine takes the code page from and the
# folder that holds it; without LOCALE the environment's own, which must give CODE_PAGE).
cmake_minimum_required(VERSION 3.25)
if(NOT LINUX_PROGRAM OR NOT EXISTS "${LINUX_PROGRAM}")
  message("SKIPPED: no Linux program to compare with (configure with -DKESTRIVAL_LINUX_BUILD_DIR=a Linux build tree)")
  return()
endif()
if(NOT EXISTS "${LINUX_WORKDIR}/${INPUT}")
  message("SKIPPED: ${LINUX_WORKDIR}/${INPUT} not found")
  return()
endif()
set(locale_env "")
if(LOCALE)
  set(locale_env ${CMAKE_COMMAND} -E env "LOCPATH=${LOCALE_PATH}" "LC_ALL=${LOCALE}")
endif()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
set(failed "")
foreach(command IN ITEMS "dump|--json|--details|json" "epg|xml")
  string(REPLACE "|" ";" args "${command}")
  list(POP_BACK args extension)
  list(GET args 0 command_name)
  set(output "${NAME}.${command_name}")
  set(linux_output "${OUTPUT_DIR}/${output}.linux.${extension}")
  set(windows_output "${OUTPUT_DIR}/${output}.windows.${extension}")
  # With a registry of its own, so that the module beside it serves, as it does kestrival.exe.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "KESTRIVAL_REGISTRY=${OUTPUT_DIR}/${NAME}.registry"
                          "${LINUX_PROGRAM}" ${args} "${INPUT}"
                  WORKING_DIRECTORY "${LINUX_WORKDIR}" OUTPUT_FILE "${linux_output}" ERROR_VARIABLE linux_errors
                  RESULT_VARIABLE linux_status TIMEOUT 200)
  if(NOT linux_status EQUAL 0)
    message(FATAL_ERROR "the Linux program '${LINUX_PROGRAM} ${args} ${INPUT}' in ${LINUX_WORKDIR} ended with "
                        "${linux_status}:\n${linux_errors}")
  endif()
  execute_process(COMMAND ${locale_env} ${PROGRAM} ${args} "${INPUT}" WORKING_DIRECTORY "${WORKDIR}"
                  OUTPUT_FILE "${windows_output}" ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 200)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'kestrival.exe ${args} ${INPUT}' in ${WORKDIR} (${LOCALE}) ended with ${status}:\n${errors}")
  endif()
  execute_process(COMMAND ${locale_env} ${COMPARE} "${WINDOWS_OUTPUT_DIR}/${output}.linux.${extension}"
                          "${WINDOWS_OUTPUT_DIR}/${output}.windows.${extension}" "${output}" "${CODE_PAGE}"
                  OUTPUT_VARIABLE comparison ERROR_VARIABLE compare_errors RESULT_VARIABLE compare_status TIMEOUT 100)
  message("${comparison}${compare_errors}")
  if(NOT compare_status EQUAL 0)
    string(APPEND failed "\n'${args}' on ${INPUT} in ANSI code page ${CODE_PAGE}: kestrival.exe prints other than "
                         "the Linux program: compare ${windows_output} with ${linux_output}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
