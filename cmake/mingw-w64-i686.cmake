# Cross compilation for 32-bit Windows (the windows-x86 preset), whose programs run under
# 32-bit Wine (wine32).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KESTRIVAL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The modules' .def files name their entry points undecorated, as COM and regsvr32 look
# them up (DllGetClassObject); on x86 the __stdcall functions behind them are decorated
# (_DllGetClassObject@12), and the linker binds each export to its function.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
