# kestrival.exe register and unregister under Wine: the program's own Morvanel.ax registered
# in the prefix's registry (the filter's InprocServer32 names it), the program then working
# from the registration, and no filter key left after unregister.
# Arguments: PROGRAM (the command list that runs kestrival.exe), WINE (the command list that
# runs a Windows program of the prefix), WORKDIR, VIEW (64 or 32: the registry view of the
# program's architecture).
cmake_minimum_required(VERSION 3.25)
set(filter_key "HKCR\\CLSID\\{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}\\InprocServer32")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status TIMEOUT 100)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

run(${PROGRAM} register)
if(NOT status EQUAL 0 OR NOT output MATCHES "^DllRegisterServer of [^\n]*Morvanel\\.ax: 0x00000000 \\(success\\)")
  message(FATAL_ERROR "kestrival.exe register ended with ${status}:\n${output}${errors}")
endif()
run(${WINE} reg query "${filter_key}" /reg:${VIEW})
if(NOT status EQUAL 0 OR NOT output MATCHES "Morvanel\\.ax")
  message(FATAL_ERROR "after register, ${filter_key} does not name the module:\n${output}${errors}")
endif()
run(${PROGRAM} summary demo/demo-sections.bin)
set(summary_status ${status})
set(summary "${output}${errors}")
run(${PROGRAM} unregister)
if(NOT status EQUAL 0 OR NOT output MATCHES "^DllUnregisterServer of [^\n]*: 0x00000000 \\(success\\)")
  message(FATAL_ERROR "kestrival.exe unregister ended with ${status}:\n${output}${errors}")
endif()
if(NOT summary_status EQUAL 0 OR NOT summary MATCHES "\nSections: 8 delivered, 0 dropped by the demultiplexer, 6 stored")
  message(FATAL_ERROR "kestrival.exe summary from the registration ended with ${summary_status}:\n${summary}")
endif()
run(${WINE} reg query "${filter_key}" /reg:${VIEW})
if(status EQUAL 0)
  message(FATAL_ERROR "after unregister, ${filter_key} is still there:\n${output}")
endif()
