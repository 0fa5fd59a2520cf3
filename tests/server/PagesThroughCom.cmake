# The program has no pages of its own: dump opens the filter's pages through COM, from the
# module that the registry names or else the one beside the program. Without either it fails
# and says why, even when the filter itself can be made.
# Arguments: KESTRIVAL (the program), INPUT (a section file), WORK (a scratch folder).
set(ENV{KESTRIVAL_REGISTRY} "${WORK}/registry")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin" "${WORK}/elsewhere")
get_filename_component(folder "${KESTRIVAL}" DIRECTORY)
# A copy of the program in a folder without the module.
file(COPY "${KESTRIVAL}" DESTINATION "${WORK}/bin")
set(program "${WORK}/bin/kestrival")

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_error "${error}" PARENT_SCOPE)
endfunction()

# What the program beside its module prints.
run(reference "${KESTRIVAL}" dump "${INPUT}")
run(reference_summary "${KESTRIVAL}" summary "${INPUT}")
if(NOT reference_status EQUAL 0 OR NOT reference_summary_status EQUAL 0)
  message(FATAL_ERROR "the program beside its module failed: ${reference_error}${reference_summary_error}")
endif()

# No registry and no module beside the program: not even the filter can be made.
run(nothing "${program}" dump "${INPUT}")
if(nothing_status EQUAL 0 OR NOT nothing STREQUAL ""
   OR NOT nothing_error MATCHES "cannot create the section filter \\(0x80040154, the class is not registered; [^\n]*bin/Morvanel.ax")
  message(FATAL_ERROR "dump without any module (${nothing_status}): ${nothing_error}${nothing}")
endif()

# Only the filter's class registered, from a module elsewhere: the filter is made, the
# summary is the same, but no page of the filter can be made.
file(COPY "${folder}/Morvanel.ax" DESTINATION "${WORK}/elsewhere")
set(filter "{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}")
file(WRITE "${WORK}/registry" "KESTRIVAL REGISTRY 1
key \"CLSID\"
key \"CLSID\" \"${filter}\"
default sz \"Kestrival PSIP/SI Filter\"
key \"CLSID\" \"${filter}\" \"InprocServer32\"
default sz \"${WORK}/elsewhere/Morvanel.ax\"
value \"ThreadingModel\" sz \"Both\"
end
")
run(summary "${program}" summary "${INPUT}")
if(NOT summary_status EQUAL 0 OR NOT summary STREQUAL reference_summary)
  message(FATAL_ERROR "summary with only the filter registered (${summary_status}): ${summary_error}")
endif()
set(no_pages "the filter's pages cannot be opened: none of its 12 pages can be created \\(page 1 \\{471D8A95-1B81-4F85-9C7B-F62EA20EACE4\\}: 0x80040154, the class is not registered; [^\n]*bin/Morvanel.ax")
foreach(form "" "--json")
  run(pageless "${program}" dump ${form} "${INPUT}")
  if(NOT pageless_status EQUAL 1 OR NOT pageless STREQUAL "" OR NOT pageless_error MATCHES "${no_pages}")
    message(FATAL_ERROR "dump ${form} without the pages (${pageless_status}): ${pageless_error}${pageless}")
  endif()
endforeach()

# The module beside the program serves the pages that are not registered: the same pages.
file(COPY "${folder}/Morvanel.ax" DESTINATION "${WORK}/bin")
run(beside "${program}" dump "${INPUT}")
if(NOT beside_status EQUAL 0 OR NOT beside STREQUAL reference)
  message(FATAL_ERROR "dump with the pages beside the program (${beside_status}): ${beside_error}")
endif()
file(REMOVE_RECURSE "${WORK}")
