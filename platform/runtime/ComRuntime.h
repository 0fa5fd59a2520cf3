#pragma once
// The host's side of the COM runtime: what a host sets and reads beyond the functions that
// modules call (platform/base/ComRuntime.h).
//
// Registration-free activation: a host names the modules it ships (as an application
// manifest would); when the registry names no server for a class, CoCreateInstance asks
// these modules, in the order they were added, for the class.

#include <string>
#include <vector>

#include "platform/base/ComRuntime.h"

// Adds a module to the activation list; a path already in it is not added again.
void CoAddActivationModule(const std::string& path);
void CoClearActivationModules();

// Creates an object of a class from the named module, apart from the registry, as
// CoCreateInstance creates one from a module it found (loaded once, unloaded by
// CoFreeUnusedLibraries): for a host that decides to pass over a registration that cannot be
// used. HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) or CO_E_ERRORINDLL (GetLastModuleError says
// why) when the module cannot be loaded or is no COM server, CLASS_E_CLASSNOTAVAILABLE when it
// does not provide the class.
HRESULT CoCreateInstanceFromModule(const std::string& path, REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid,
                                   LPVOID* ppv);

// Why the last module of this thread could not be loaded or used (the loader's message, or
// the registry's problem), with the module's path; empty when nothing failed yet.
std::string GetLastModuleError();

// The modules that CoCreateInstance has loaded and not unloaded since, by full path.
std::vector<std::string> GetLoadedModules();

// The folder that holds the running program.
std::string GetProgramDirectory();

// A module loaded for calls of its entry points by name (such as its self-registration),
// apart from the modules that CoCreateInstance loads; unloaded when destroyed.
class CModuleLibrary {
public:
    CModuleLibrary() = default;
    ~CModuleLibrary();
    CModuleLibrary(const CModuleLibrary&) = delete;
    CModuleLibrary& operator=(const CModuleLibrary&) = delete;

    // False, with the loader's message, when the module cannot be loaded.
    bool Load(const std::string& path, std::string& error);
    // An exported function of the module; null when it has none.
    void* Entry(const char* name) const;

private:
    void* m_handle = nullptr;
};
