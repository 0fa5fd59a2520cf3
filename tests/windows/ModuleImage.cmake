# The module's image as Windows loads it: a PE DLL that exports exactly the four entry
# points that COM and regsvr32 look up by name, and imports only the system's DLLs (the
# mingw runtime is linked in, so no DLL of it need lie beside the module).
# Arguments: OBJDUMP (the target's objdump), MODULE (Morvanel.ax), BITS (64, or 32 for
# PE32), and EXPORTS, the sorted export names, for a module that exports others (the host
# module). The names are undecorated on both architectures (DllGetClassObject, never the
# __stdcall symbol's DllGetClassObject@12): the export table's pattern allows '@' to see it.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE headers ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${MODULE}: ${error}")
endif()

if(NOT headers MATCHES "\n[\t ]+DLL\n")
  message(FATAL_ERROR "${MODULE} is not a DLL:\n${headers}")
endif()
if(BITS EQUAL 32)
  if(NOT headers MATCHES "Magic[\t ]+010b" OR NOT headers MATCHES "file format pei-i386")
    message(FATAL_ERROR "${MODULE} is not a 32-bit x86 (PE32) image")
  endif()
elseif(NOT headers MATCHES "Magic[\t ]+020b")
  message(FATAL_ERROR "${MODULE} is not a 64-bit (PE32+) image")
endif()

# The export names: the lines of the name pointer table after its heading.
# (CMake lists cannot hold brackets, so the row numbers lose theirs before the split.)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([\t ]+\\[[\t ]*[0-9]+\\][^\n]*\n)*)" table "${headers}")
string(REGEX REPLACE "[][]" " " rows "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[0-9][\t ]+[A-Za-z_][A-Za-z0-9_@]*" rows "${rows}")
set(exports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9][\t ]+" "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(DEFINED EXPORTS)
  set(expected ${EXPORTS})
else()
  set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
endif()
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports '${exports}', not exactly '${expected}'")
endif()

# Every imported DLL is one of the system's.
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
set(imports "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  list(APPEND imports "${name}")
endforeach()
if(NOT imports)
  message(FATAL_ERROR "objdump shows no imports of ${MODULE}")
endif()
set(system_dlls advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll user32.dll
    ucrtbase.dll)
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" name)
  if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL (imports: ${imports})")
  endif()
endforeach()
message(STATUS "${MODULE}: exports ${exports}; imports ${imports}")
