# The package for Windows users: `cpack` in a Windows build tree makes one ZIP for the
# tree's architecture, kestrival-VERSION-win64.zip (windows preset) or
# kestrival-VERSION-win32.zip (windows-x86), holding in one folder of the same name
#
#   kestrival.exe      the program
#   Morvanel.ax        the filter and its property pages, which regsvr32 registers
#   KestrivalHost.ax   the filters a system may lack, beside the program
#   README.txt         what they are and how to register them (packaging/README.txt.in)
#
# A 32-bit host loads only the 32-bit module, a 64-bit host only the 64-bit one: the two
# zips install side by side. Test programs are never installed.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KESTRIVAL_WINDOWS_ARCH win32)
  set(KESTRIVAL_WINDOWS_BITS 32)
  set(KESTRIVAL_REGSVR32 "%SystemRoot%\\SysWOW64\\regsvr32.exe")
  set(KESTRIVAL_EXAMPLE_FOLDER "C:\\Program Files (x86)\\Kestrival")
  set(KESTRIVAL_REGSVR32_OTHER "\n(on 32-bit Windows: regsvr32 Morvanel.ax, and regsvr32 /u Morvanel.ax below)\n")
else()
  set(KESTRIVAL_WINDOWS_ARCH win64)
  set(KESTRIVAL_WINDOWS_BITS 64)
  set(KESTRIVAL_REGSVR32 "%SystemRoot%\\System32\\regsvr32.exe")
  set(KESTRIVAL_EXAMPLE_FOLDER "C:\\Program Files\\Kestrival")
  set(KESTRIVAL_REGSVR32_OTHER "")
endif()
# With Windows' line ends, for Notepad of every version.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS kestrival RUNTIME DESTINATION . COMPONENT kestrival)
# A module's import library is of no use to a user: it stays out of the package.
install(TARGETS kestrival_module kestrival_host_module RUNTIME DESTINATION . COMPONENT kestrival
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT kestrival)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrival)
set(CPACK_PACKAGE_VENDOR "Kestrival")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(KESTRIVAL_WINDOWS_PACKAGE kestrival-${PROJECT_VERSION}-${KESTRIVAL_WINDOWS_ARCH})
set(CPACK_PACKAGE_FILE_NAME ${KESTRIVAL_WINDOWS_PACKAGE})
set(CPACK_STRIP_FILES ON)
# Only our component, from this tree: nothing that a bundled project might install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};kestrival;/")
include(CPack)
