# What the installation and the package tests share. Arguments of the including script:
# BUILD_DIR, REFERENCE (the program in the build tree), INPUT (the demo stream), VERSION,
# CPACK, FILES (every file an installation holds, relative to its prefix, separated by |),
# BINDIR, MODULEDIR, MANDIR, NAME (the test's name).

# run(OUT COMMAND...): OUT, OUT_status and OUT_error.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_status "${status}" PARENT_SCOPE)
  set(${out}_error "${error}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" FILES "${FILES}")

# The scratch folder, outside the build tree so that nothing there is found through it.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(WORK "$ENV{TMPDIR}")
else()
  set(WORK "/tmp")
endif()
string(RANDOM LENGTH 8 suffix)
set(WORK "${WORK}/${NAME}-${suffix}")

# fail(MESSAGE): the test fails, leaving no scratch folder behind.
function(fail)
  file(REMOVE_RECURSE "${WORK}")
  message(FATAL_ERROR "${ARGV0}")
endfunction()

# A program run with nothing of the user's or the test's environment: a home and a registry
# of its own (which does not exist), so that no registration reaches the build tree's module.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(clean env -i "HOME=${WORK}/home" "KESTRIVAL_REGISTRY=${WORK}/registry" "PATH=/usr/bin:/bin")

# What the program in the build tree prints.
run(reference ${clean} "${REFERENCE}" dump "${INPUT}")
if(NOT reference_status EQUAL 0 OR reference STREQUAL "" OR NOT reference_error STREQUAL "")
  fail("the program in the build tree failed (${reference_status}): ${reference_error}")
endif()

# check_files(ROOT LISTED): the files under ROOT (or, with LISTED, the paths in it, one a
# line) are the installation's, no more and no fewer: no test or benchmark program.
function(check_files root what)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT found)
  set(expected ${FILES})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found "${found}")
    string(REPLACE ";" "\n  " expected "${expected}")
    fail("${what} holds\n  ${found}\nnot\n  ${expected}")
  endif()
endfunction()

# check_installed(PREFIX WHAT): the installed program in PREFIX prints the version and the
# same dump as the build tree's, loading the module from PREFIX and nothing from the build
# tree; its files name no run path outside their own folders.
function(check_installed prefix what)
  set(program "${prefix}/${BINDIR}/kestrival")
  set(module "${prefix}/${MODULEDIR}/Morvanel.ax")

  find_program(readelf readelf)
  if(readelf)
    foreach(file "${program}" "${module}")
      run(dynamic "${readelf}" -d "${file}")
      string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dynamic}")
      foreach(path IN LISTS paths)
        if(NOT path MATCHES "\\[(\\$ORIGIN[^]:]*(:\\$ORIGIN[^]:]*)*)\\]")
          fail("${what}: ${file} has a run path that is not relative to it: ${path}")
        endif()
      endforeach()
    endforeach()
  endif()

  run(version ${clean} "${program}" --version)
  if(NOT version_status EQUAL 0 OR NOT version MATCHES "^kestrival ${VERSION}( \\(commit [^)]+\\))?\n$")
    fail("${what}: kestrival --version (${version_status}): ${version}${version_error}")
  endif()

  file(REMOVE_RECURSE "${WORK}/loader")
  file(MAKE_DIRECTORY "${WORK}/loader")
  run(dump ${clean} LD_DEBUG=files "LD_DEBUG_OUTPUT=${WORK}/loader/files" "${program}" dump "${INPUT}")
  if(NOT dump_status EQUAL 0 OR NOT dump_error STREQUAL "")
    fail("${what}: kestrival dump (${dump_status}): ${dump_error}")
  endif()
  if(NOT dump STREQUAL reference)
    fail("${what}: kestrival dump prints\n${dump}\nnot what the build tree's program prints:\n${reference}")
  endif()

  # The loader's record of the files it opened: the module from the prefix, nothing of the
  # build tree.
  file(GLOB records "${WORK}/loader/files.*")
  set(loaded "")
  foreach(record IN LISTS records)
    file(READ "${record}" text)
    string(APPEND loaded "${text}")
  endforeach()
  string(REGEX MATCHALL "file=[^ ]*Morvanel\\.ax" modules "${loaded}")
  list(REMOVE_DUPLICATES modules)
  if(NOT modules STREQUAL "file=${module}")
    fail("${what}: the program loaded the modules [${modules}], not only ${module}")
  endif()
  string(FIND "${loaded}" "${BUILD_DIR}/" inBuildTree)
  if(NOT inBuildTree EQUAL -1)
    fail("${what}: the program opened files of the build tree ${BUILD_DIR}:\n${loaded}")
  endif()
endfunction()
