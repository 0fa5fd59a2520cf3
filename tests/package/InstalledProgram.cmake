# cmake --install of the build tree into a scratch prefix installs the program, its module,
# the man page and the README, and nothing else; the program runs from there.
include(${CMAKE_CURRENT_LIST_DIR}/Installed.cmake)

run(install "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/prefix")
if(NOT install_status EQUAL 0)
  fail("cmake --install ${BUILD_DIR} failed (${install_status}): ${install_error}${install}")
endif()
check_files("${WORK}/prefix" "the installation")
check_installed("${WORK}/prefix" "installed")
file(REMOVE_RECURSE "${WORK}")
