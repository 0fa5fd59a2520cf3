# Writes the header with the program's version and the commit it is built from, run at every
# build so that a new commit shows without configuring again. The header is rewritten only
# when its text changes, so an unchanged commit rebuilds nothing.
# Arguments: SOURCE_DIR, OUTPUT (the header), VERSION, COMMIT (given: used as it is; empty:
# asked of git, when the sources are a git checkout of their own; a tarball has none).
if(COMMIT STREQUAL "")
  find_program(GIT_EXECUTABLE git)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    # Sources unpacked inside some other checkout are not that checkout's commit.
    if(status EQUAL 0)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(status EQUAL 0 AND top STREQUAL source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                      OUTPUT_VARIABLE COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(COMMIT "")
      else()
        # Tracked files changed since that commit: the build is not quite it.
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                        OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0 AND NOT changes STREQUAL "")
          string(APPEND COMMIT "-modified")
        endif()
      endif()
    endif()
  endif()
endif()

# Only what a version string holds, so that the header stays valid C++.
string(REGEX REPLACE "[^A-Za-z0-9._+~-]" "" COMMIT "${COMMIT}")
set(text "// Written by cmake/BuildVersion.cmake at build time.
#pragma once
#define KESTRIVAL_VERSION \"${VERSION}\"
#define KESTRIVAL_COMMIT \"${COMMIT}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
