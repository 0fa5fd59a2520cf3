# kestrival.exe with its modules in folders whose names the ANSI code page (1252) holds only
# in part or not at all: it works there, registers a path that names its module whole, and
# when the registered module is gone it uses its own and says in words what failed.
# Arguments: WINE_RUN (the command list that runs a Windows program of the prefix), FILES
# (kestrival.exe and its two modules), OUTPUT_DIR (where the folders are made), WORKDIR (the
# build tree, with the demo input), VIEW (64 or 32: the registry view of the program's
# architecture).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${WINE_RUN} ${ARGN} WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 100)
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

set(latin "${OUTPUT_DIR}/folders/Müller")
set(cyrillic "${OUTPUT_DIR}/folders/Кестрел")
foreach(folder IN ITEMS "${latin}" "${cyrillic}")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  file(COPY ${FILES} DESTINATION "${folder}")
  run("${folder}/kestrival.exe" summary demo/demo-sections.bin)
  if(NOT status EQUAL 0 OR NOT output MATCHES "\nSections: 8 delivered" OR errors MATCHES "own module")
    message(FATAL_ERROR "kestrival.exe summary from ${folder} ended with ${status}:\n${output}${errors}")
  endif()
endforeach()

# Without the host module beside it, the program says which module it could not load.
set(no_host "${OUTPUT_DIR}/folders/no-host")
file(REMOVE_RECURSE "${no_host}")
file(MAKE_DIRECTORY "${no_host}")
foreach(file IN LISTS FILES)
  if(NOT file MATCHES "KestrivalHost\\.ax$")
    file(COPY "${file}" DESTINATION "${no_host}")
  endif()
endforeach()
run("${no_host}/kestrival.exe" summary demo/demo.ts)
if(NOT status EQUAL 1 OR NOT errors MATCHES "demo\\.ts: cannot build the graph: [^\n]*KestrivalHost\\.ax: ")
  message(FATAL_ERROR "kestrival.exe summary without KestrivalHost.ax ended with ${status}:\n${output}${errors}")
endif()

# Registered from the Cyrillic folder, the module serves from its registration.
run("${cyrillic}/kestrival.exe" register)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kestrival.exe register from ${cyrillic} ended with ${status}:\n${output}${errors}")
endif()
# The registry names the module by its whole path (reg export writes UTF-16).
set(export_file "${OUTPUT_DIR}/folders/filter.reg")
file(REMOVE "${export_file}")
file(TO_NATIVE_PATH "${export_file}" export_native)
run(reg export "HKCR\\CLSID\\{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}\\InprocServer32" "Z:${export_native}" /reg:${VIEW} /y)
set(exported "")
if(EXISTS "${export_file}")
  execute_process(COMMAND iconv -f UTF-16LE -t UTF-8 "${export_file}" OUTPUT_VARIABLE exported)
endif()
if(NOT exported MATCHES "Кестрел\\\\\\\\Morvanel\\.ax")
  message(FATAL_ERROR "after register from ${cyrillic}, InprocServer32 reads:\n${exported}")
endif()
run("${latin}/kestrival.exe" summary demo/demo-sections.bin)
set(registered_status ${status})
set(registered "${output}${errors}")
# The registered module gone: the program's own serves, and stderr says why once.
file(REMOVE "${cyrillic}/Morvanel.ax")
run("${latin}/kestrival.exe" summary demo/demo-sections.bin)
set(gone_status ${status})
set(gone_output "${output}")
set(gone_errors "${errors}")
run("${latin}/kestrival.exe" unregister)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kestrival.exe unregister ended with ${status}:\n${output}${errors}")
endif()
if(NOT registered_status EQUAL 0 OR registered MATCHES "own module" OR NOT registered MATCHES "\nSections: 8 delivered")
  message(FATAL_ERROR "kestrival.exe summary with the module registered from ${cyrillic} ended with "
                      "${registered_status}:\n${registered}")
endif()
if(NOT gone_status EQUAL 0 OR NOT gone_output MATCHES "\nSections: 8 delivered")
  message(FATAL_ERROR "kestrival.exe summary with the registered module gone ended with ${gone_status}:\n"
                      "${gone_output}${gone_errors}")
endif()
string(REGEX MATCHALL "using the program's own module" said "${gone_errors}")
list(LENGTH said times)
if(NOT times EQUAL 1 OR NOT gone_errors MATCHES
   "kestrival: the registered (module cannot be loaded|class cannot be created: 0x[0-9A-F]+ \\([a-z][^)]*\\))")
  message(FATAL_ERROR "with the registered module gone, stderr does not say once and in words what failed:\n"
                      "${gone_errors}")
endif()
