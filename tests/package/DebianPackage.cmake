# cpack -G DEB in the build tree makes a package that declares what it needs, runs no
# maintainer script, holds the installation's files under /usr, nothing else, and passes
# lintian with no error and no warning; unpacked into a scratch root, its program runs and
# its man page reads without a warning.
include(${CMAKE_CURRENT_LIST_DIR}/Installed.cmake)

find_program(dpkg_deb dpkg-deb)
if(NOT dpkg_deb)
  message("kestrival-test-skipped: dpkg-deb is not installed (Debian package dpkg)")
  return()
endif()

run(cpack "${CPACK}" -G DEB -B "${WORK}/cpack" --config "${BUILD_DIR}/CPackConfig.cmake")
file(GLOB packages "${WORK}/cpack/*.deb")
list(LENGTH packages count)
if(NOT cpack_status EQUAL 0 OR NOT count EQUAL 1)
  fail("cpack -G DEB (${cpack_status}) made [${packages}]: ${cpack_error}${cpack}")
endif()

# The control fields.
run(control "${dpkg_deb}" --field "${packages}")
foreach(field "Package: kestrival" "Version: ${DEBIAN_VERSION}\n" "Architecture: [a-z0-9]+" "Maintainer: [^\n]+ <[^\n]+@[^\n]+>"
        "Section: [a-z]+" "Priority: optional" "Description: [^\n]+\n [^\n]+"
        "Depends: ([^\n]*, )?libc6[ ,\n]" "Depends: ([^\n]*, )?libstdc\\+\\+6" "Depends: ([^\n]*, )?libncursesw6")
  if(NOT control MATCHES "(^|\n)${field}")
    fail("the package's control has no field \"${field}\":\n${control}${control_error}")
  endif()
endforeach()

# No maintainer script: the package installs no library of the system's search path, so
# nothing runs ldconfig, and dpkg -r leaves nothing behind.
run(extract "${dpkg_deb}" --control "${packages}" "${WORK}/control")
file(GLOB scripts RELATIVE "${WORK}/control" "${WORK}/control/*")
list(REMOVE_ITEM scripts control md5sums)
if(NOT extract_status EQUAL 0 OR NOT scripts STREQUAL "")
  fail("the package's control area holds [${scripts}] beside control and md5sums (${extract_status}): ${extract_error}")
endif()

# The files: the installation's under /usr.
run(unpack "${dpkg_deb}" -x "${packages}" "${WORK}/root")
if(NOT unpack_status EQUAL 0)
  fail("dpkg-deb -x ${packages} failed (${unpack_status}): ${unpack_error}")
endif()
file(GLOB top RELATIVE "${WORK}/root" "${WORK}/root/*")
if(NOT top STREQUAL "usr")
  fail("the package holds [${top}] at its root, not only usr")
endif()
check_files("${WORK}/root/usr" "the package")
check_installed("${WORK}/root/usr" "unpacked package")

# The page's source holds no control byte but line ends and tabs (a font escape whose
# backslash was taken for one leaves a raw byte that man shows as text).
file(READ "${BUILD_DIR}/man/kestrival.1" source)
foreach(code RANGE 1 31)
  if(code EQUAL 9 OR code EQUAL 10)
    continue()
  endif()
  string(ASCII ${code} byte)
  string(FIND "${source}" "${byte}" at)
  if(NOT at EQUAL -1)
    fail("the man page's source holds the control byte ${code} at offset ${at}")
  endif()
endforeach()

# man finds the page where the package puts it, and reads it without a warning; the page
# documents every command and every option that the program's usage names.
find_program(man man)
if(NOT man)
  message("the man page is not read: man is not installed (Debian package man-db)")
else()
  run(page env LC_ALL=C.UTF-8 MANWIDTH=80 "${man}" --warnings -M "${WORK}/root/usr/${MANDIR}" kestrival)
  if(NOT page_status EQUAL 0 OR NOT page_error STREQUAL "" OR NOT page MATCHES "^KESTRIVAL\\(1\\)")
    fail("man --warnings kestrival (${page_status}): ${page_error}${page}")
  endif()
  run(usage ${clean} "${WORK}/root/usr/${BINDIR}/kestrival" --help)
  string(REGEX MATCHALL "(usage: kestrival|\\|) [a-z]+" commands "${usage}")
  # (Brackets would hold a CMake list together.)
  string(REGEX REPLACE "[][|]" " " words "${usage}")
  string(REGEX MATCHALL " --?[a-z][a-z-]*" options "${words}")
  if(commands STREQUAL "" OR options STREQUAL "")
    fail("kestrival --help names no command or no option:\n${usage}")
  endif()
  foreach(command IN LISTS commands)
    string(REGEX REPLACE ".* " "" command "${command}")
    if(NOT page MATCHES "\n   ${command}\n")
      fail("the man page has no section for the command ${command}:\n${page}")
    endif()
  endforeach()
  foreach(option IN LISTS options)
    string(SUBSTRING "${option}" 1 -1 option)
    if(NOT page MATCHES "\n       ${option}[ ,\n]")
      fail("the man page describes no option ${option}:\n${page}")
    endif()
  endforeach()
endif()

# lintian: no error, no warning (an override says why it passes over a tag).
find_program(lintian lintian)
if(lintian)
  run(report "${lintian}" --fail-on error,warning "${packages}")
  if(NOT report_status EQUAL 0 OR report MATCHES "(^|\n)[EW]: ")
    fail("lintian ${packages} (${report_status}):\n${report}${report_error}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK}")
if(NOT lintian)
  message("kestrival-test-skipped: the package is not checked by lintian: it is not installed (Debian package lintian)")
endif()
