# What `cmake --install` puts where, relative to the prefix, and the Debian package that
# `cpack -G DEB` makes of it. Everything installed belongs to the component "kestrival",
# which is all the package holds: test and benchmark programs are never installed.
#
#   bin/kestrival                            the program
#   lib/kestrival/Morvanel.ax                its module (KESTRIVAL_INSTALL_MODULEDIR), which
#                                            the program finds from its own folder
#   share/man/man1/kestrival.1.gz            the manual page (plain when gzip is missing)
#   share/doc/kestrival/README.md
#   share/doc/kestrival/copyright            the licence, in Debian's machine-readable form
#   share/doc/kestrival/changelog.Debian.gz  the package's changelog
#   share/lintian/overrides/kestrival        what lintian is told to pass over
#
# The program and the module link no shared library of ours (our libraries are static),
# so neither needs a run path: the installed files carry none.

# The manual page, with the version and the module's folder filled in, compressed as Debian
# has it: gzip -9n stores no name nor time, so the same page gives the same file.
set(KESTRIVAL_MAN_SOURCE ${PROJECT_BINARY_DIR}/man/kestrival.1)
configure_file(${PROJECT_SOURCE_DIR}/app/kestrival.1 ${KESTRIVAL_MAN_SOURCE} @ONLY)
find_program(KESTRIVAL_GZIP gzip)
if(KESTRIVAL_GZIP)
  set(KESTRIVAL_MAN_PAGE ${KESTRIVAL_MAN_SOURCE}.gz)
  add_custom_command(OUTPUT ${KESTRIVAL_MAN_PAGE}
    COMMAND ${KESTRIVAL_GZIP} -9nkf ${KESTRIVAL_MAN_SOURCE}
    DEPENDS ${KESTRIVAL_MAN_SOURCE}
    COMMENT "Compressing the manual page"
    VERBATIM)
else()
  set(KESTRIVAL_MAN_PAGE ${KESTRIVAL_MAN_SOURCE})
endif()
add_custom_target(kestrival_man_page ALL DEPENDS ${KESTRIVAL_MAN_PAGE})

install(TARGETS kestrival RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrival)
# A module is loaded, never run: not executable, as Debian has shared objects.
install(TARGETS kestrival_module LIBRARY DESTINATION ${KESTRIVAL_INSTALL_MODULEDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT kestrival)
install(FILES ${KESTRIVAL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kestrival)

# The Debian package, under /usr (the DEB generator's prefix). Its version is the project's
# with the package's own revision, as Debian has a package of an upstream release.
set(KESTRIVAL_PACKAGE_MAINTAINER "Kestrival maintainers <maintainers@kestrival.example>" CACHE STRING
    "The maintainer that the Debian package names")
set(KESTRIVAL_DEBIAN_RELEASE 1)
set(KESTRIVAL_DEBIAN_VERSION ${PROJECT_VERSION}-${KESTRIVAL_DEBIAN_RELEASE})

# The licence in Debian's machine-readable copyright format, from LICENSE: its text below
# the copyright line, each line indented, an empty one written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright [(]c[)] ([0-9-]+ [^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE holds no copyright line followed by the licence's text")
endif()
set(licence_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" licence_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
set(KESTRIVAL_COPYRIGHT ${PROJECT_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${KESTRIVAL_COPYRIGHT} CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kestrival

Files: *
Copyright: ${licence_holder}
License: Expat
${licence_text}
")

# The package's changelog, compressed as Debian has it (gzip -9n, as the manual page).
set(KESTRIVAL_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${KESTRIVAL_CHANGELOG} @ONLY)
if(KESTRIVAL_GZIP)
  add_custom_command(OUTPUT ${KESTRIVAL_CHANGELOG}.gz
    COMMAND ${KESTRIVAL_GZIP} -9nkf ${KESTRIVAL_CHANGELOG}
    DEPENDS ${KESTRIVAL_CHANGELOG}
    COMMENT "Compressing the package's changelog"
    VERBATIM)
  add_custom_target(kestrival_changelog ALL DEPENDS ${KESTRIVAL_CHANGELOG}.gz)
  set(KESTRIVAL_CHANGELOG ${KESTRIVAL_CHANGELOG}.gz)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${KESTRIVAL_COPYRIGHT} ${KESTRIVAL_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrival COMPONENT kestrival)
# What lintian is told to pass over, with the reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME kestrival COMPONENT kestrival)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrival)
set(CPACK_PACKAGE_VENDOR "Kestrival")
set(CPACK_PACKAGE_CONTACT "${KESTRIVAL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRIVAL_DEBIAN_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# Only our component, from this tree: nothing that a bundled project might install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};kestrival;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRIVAL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Below the summary line, which comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; Debian wants
# its lines within 80 columns, with the space that begins each.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrival turns every section of a transport stream into objects, keeps the
newest version of each, follows the PIDs that the tables point to, and shows
what a multiplex carries, exact to the byte: as a summary of the table
store, as the filter's property pages printed as text or JSON, as a
programme guide (epg: XMLTV or JSON, from the DVB and ATSC event tables), or
on the terminal while the stream plays. It reads files, standard input,
pipes and UDP or RTP streams, unicast or multicast.")
# The libraries the files need, with their versions, as dpkg-shlibdeps finds them (a script
# that cpack reads: cmake/debian/ShlibDepends.cmake.in says why not CPack's own search);
# without it (dpkg-dev), the same libraries named plainly.
find_program(KESTRIVAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESTRIVAL_DPKG_SHLIBDEPS)
  set(KESTRIVAL_PROGRAM_FILE "$<TARGET_FILE:kestrival>")
  set(KESTRIVAL_MODULE_FILE "$<TARGET_FILE:kestrival_module>")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/ShlibDepends.cmake.in
                 ${PROJECT_BINARY_DIR}/CMakeFiles/ShlibDepends.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackShlibDepends.cmake
       INPUT ${PROJECT_BINARY_DIR}/CMakeFiles/ShlibDepends.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackShlibDepends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6, libmicrohttpd12")
endif()
# The sources as a tarball (cpack --config CPackSourceConfig.cmake): without git's data or
# build trees; a build from it has no commit to name.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build/" "/build-[^/]*/")
include(CPack)
