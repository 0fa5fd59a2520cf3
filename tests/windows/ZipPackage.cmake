# The Windows user's package: cpack makes the tree's ZIP, which is unpacked into a Wine
# prefix made for the test alone (as a new machine has it: nothing registered), and the
# program runs from the unpacked folder: `summary` and `dump --json` on the demo input print
# what the build tree's expectations hold. The prefix's wineserver is ended, and the prefix
# removed, at the end.
# Arguments: CPACK, CONFIG (the tree's CPackConfig.cmake), PACKAGE (the ZIP's name without
# .zip), WINE_RUN (tools/wine-run.sh), WORKDIR (a folder of the test's own), DEMO (the demo
# input), EXPECTED_DIR (tests/windows/expected).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${WORKDIR}/package" OUTPUT_VARIABLE output
                ERROR_VARIABLE errors RESULT_VARIABLE status)
set(zip "${WORKDIR}/package/${PACKAGE}.zip")
if(NOT status EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack did not make ${zip}:\n${output}${errors}")
endif()

set(prefix "${WORKDIR}/wine-prefix")
set(folder "${prefix}/drive_c/Kestrival")
file(MAKE_DIRECTORY "${folder}")
file(ARCHIVE_EXTRACT INPUT "${zip}" DESTINATION "${folder}")
set(unpacked "${folder}/${PACKAGE}")
file(GLOB files RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT files)
if(NOT files STREQUAL "KestrivalHost.ax;Morvanel.ax;README.txt;kestrival.exe")
  message(FATAL_ERROR "${zip} holds '${files}', not the program, the two modules and README.txt")
endif()
file(COPY "${DEMO}" DESTINATION "${unpacked}/demo")

set(failure "")
foreach(case IN ITEMS "summary|demo-summary.txt" "dump;--json|demo-dump.json")
  string(REPLACE "|" ";" case "${case}")
  list(GET case -1 expected)
  list(REMOVE_AT case -1)
  execute_process(COMMAND "${WINE_RUN}" "${prefix}" "C:\\Kestrival\\${PACKAGE}\\kestrival.exe" ${case} demo/demo.ts
                  WORKING_DIRECTORY "${unpacked}" OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status
                  TIMEOUT 120)
  file(READ "${EXPECTED_DIR}/${expected}" wanted)
  if(NOT status EQUAL 0)
    set(failure "'kestrival.exe ${case} demo/demo.ts' from ${unpacked} ended with ${status}:\n${errors}")
    break()
  elseif(NOT output STREQUAL wanted)
    file(WRITE "${WORKDIR}/${expected}" "${output}")
    set(failure "'kestrival.exe ${case}' from the package prints other than ${EXPECTED_DIR}/${expected}: see ${WORKDIR}/${expected}")
    break()
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${prefix}" wineserver -k ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${prefix}" wineserver -w ERROR_QUIET)
if(failure)
  message(FATAL_ERROR "${failure}")
endif()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "${PACKAGE}.zip: summary and dump from a fresh prefix")
