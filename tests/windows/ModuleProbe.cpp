// kestrival_module_probe: creates the section filter through the system's COM, as any host
// of the program's architecture does, and prints the file of the module that serves it
// (exit 0), or the failure's code (exit 1). The side-by-side test asks a 32-bit and a 64-bit
// probe in one prefix.

#include <windows.h>

#include <objbase.h>

#include <cstdio>

#include "include/kestrival/Classes.h"

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    IUnknown* pFilter = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&pFilter));
    int status = 1;
    if (FAILED(hr)) {
        std::printf("CoCreateInstance: 0x%08lX\n", static_cast<unsigned long>(hr));
    } else {
        // The module whose image holds the object's table of methods.
        HMODULE module = nullptr;
        char path[MAX_PATH] = {};
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               *reinterpret_cast<LPCSTR*>(pFilter), &module) &&
            GetModuleFileNameA(module, path, MAX_PATH) > 0) {
            std::printf("%s\n", path);
            status = 0;
        } else {
            std::printf("no module: error %lu\n", GetLastError());
        }
        pFilter->Release();
    }
    CoUninitialize();
    return status;
}
