# The program's commands give the same output whether the module is registered or activated
# beside the program, a registration is what the program follows, and one whose module is
# gone is reported and passed over.
# Arguments: KESTRIVAL (the program), INPUT (a section file), WORK (a scratch folder).
set(ENV{KESTRIVAL_REGISTRY} "${WORK}/registry")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/elsewhere")

function(run out)
  execute_process(COMMAND "${KESTRIVAL}" ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_error "${error}" PARENT_SCOPE)
endfunction()

foreach(command summary dump)
  run(beside ${command} "${INPUT}")
  if(NOT beside_status EQUAL 0)
    message(FATAL_ERROR "${command} beside the program failed: ${beside_error}")
  endif()

  # A copy of the module elsewhere, registered: the program loads that one.
  get_filename_component(folder "${KESTRIVAL}" DIRECTORY)
  file(COPY "${folder}/Morvanel.ax" DESTINATION "${WORK}/elsewhere")
  run(registration register "${WORK}/elsewhere/Morvanel.ax")
  if(NOT registration_status EQUAL 0)
    message(FATAL_ERROR "register failed: ${registration_error}")
  endif()
  run(registered ${command} "${INPUT}")
  if(NOT registered_status EQUAL 0 OR NOT registered STREQUAL beside)
    message(FATAL_ERROR "${command} differs when registered (${registered_status}: ${registered_error})")
  endif()

  # Without the registered file the program says so and uses the module beside itself.
  file(REMOVE "${WORK}/elsewhere/Morvanel.ax")
  run(missing ${command} "${INPUT}")
  if(NOT missing_status EQUAL 0 OR NOT missing STREQUAL beside OR NOT missing_error MATCHES "elsewhere/Morvanel.ax")
    message(FATAL_ERROR "${command} did not pass over the missing registered module (${missing_status}): ${missing_error}")
  endif()

  run(removal unregister)
  if(NOT removal_status EQUAL 0)
    message(FATAL_ERROR "unregister failed: ${removal_error}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
