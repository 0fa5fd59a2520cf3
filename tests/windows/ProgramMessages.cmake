# kestrival.exe's messages for inputs and outputs that Windows gives it: a file that is no
# module named in the system's words with the file filled in, device names refused as
# inputs without a read, and an output whose reader closed it said so.
# Arguments: PROGRAM (the command list that runs kestrival.exe), WORKDIR (the build tree, with
# the demo input).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${PROGRAM} ${ARGN} WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60 INPUT_FILE /dev/null)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

run(register demo/demo-sections.bin)
if(status EQUAL 0 OR NOT errors MATCHES "^kestrival: cannot load demo/demo-sections\\.bin: [^\n]*demo-sections\\.bin"
   OR errors MATCHES "%[0-9]")
  message(FATAL_ERROR "kestrival.exe register of a file that is no module ended with ${status}:\n${errors}")
endif()

foreach(device IN ITEMS COM1 NUL)
  run(summary ${device})
  if(NOT status EQUAL 1 OR NOT errors MATCHES "kestrival: ${device}: cannot read: not a file")
    message(FATAL_ERROR "kestrival.exe summary ${device} ended with ${status}:\n${output}${errors}")
  endif()
endforeach()

# The reader of the output gone before the program writes.
string(REPLACE ";" " " command "${PROGRAM}")
set(error_file "${WORKDIR}/tests/windows/closed-output.err")
execute_process(COMMAND sh -c "${command} dump --json demo/demo.ts 2>'${error_file}' | true"
                WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60)
file(READ "${error_file}" errors)
if(NOT errors MATCHES "kestrival: dump: cannot write the output: the reader closed it")
  message(FATAL_ERROR "kestrival.exe dump into a closed pipe says:\n${errors}")
endif()
