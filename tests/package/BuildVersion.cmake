# The commit that kestrival --version names: git's where the sources are a checkout of their
# own, none where they are not (a tarball, also one unpacked inside some other checkout),
# and the one given to the build as it is.
# Arguments: SCRIPT (cmake/BuildVersion.cmake), SOURCE_DIR (the project's sources), NAME.
cmake_minimum_required(VERSION 3.25)
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(WORK "$ENV{TMPDIR}")
else()
  set(WORK "/tmp")
endif()
string(RANDOM LENGTH 8 suffix)
set(WORK "${WORK}/${NAME}-${suffix}")
file(MAKE_DIRECTORY "${WORK}/tarball")

# commit_of(OUT SOURCE COMMIT): the commit that the header written for SOURCE holds.
function(commit_of out source commit)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${source} -DOUTPUT=${WORK}/BuildVersion.h -DVERSION=1.2.3
                          -DCOMMIT=${commit} -P "${SCRIPT}" RESULT_VARIABLE status ERROR_VARIABLE error)
  file(READ "${WORK}/BuildVersion.h" header)
  if(NOT status EQUAL 0 OR NOT header MATCHES "#define KESTRIVAL_VERSION \"1.2.3\"\n#define KESTRIVAL_COMMIT \"([^\"]*)\"\n")
    file(REMOVE_RECURSE "${WORK}")
    message(FATAL_ERROR "the version header for ${source} (${status}): ${error}${header}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

set(cases
  "a tarball|${WORK}/tarball||"
  "a tarball inside another checkout|${SOURCE_DIR}/app||"
  "a commit given to the build|${WORK}/tarball|1a2b3c-debian1|1a2b3c-debian1"
  "a commit given with what a C++ string cannot hold as it is|${WORK}/tarball|1a2b\"3c */|1a2b3c")
find_program(git git)
if(git)
  execute_process(COMMAND "${git}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    list(APPEND cases "the checkout|${SOURCE_DIR}||${head}")
  endif()
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 what)
  list(GET case 1 source)
  list(GET case 2 given)
  list(GET case 3 expected)
  commit_of(commit "${source}" "${given}")
  # The checkout may have changes of its own.
  if(what STREQUAL "the checkout")
    string(REGEX REPLACE "-modified$" "" commit "${commit}")
  endif()
  if(NOT commit STREQUAL expected)
    file(REMOVE_RECURSE "${WORK}")
    message(FATAL_ERROR "${what}: the commit is \"${commit}\", not \"${expected}\"")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
