/*
 * Loads COM server modules through the dynamic loader, creates objects from their class factories
 * and unloads modules that agree to go. CoCreateInstance tries the built-in filter mapper, then
 * the registered server, then the activation modules; the last two go through GetClassFactory,
 * which works under g_mutex, and CreateFromFactory, which runs after that lock is released. A
 * thread must call CoInitialize before it creates objects.
 */
#include "platform/base/ComRuntime.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/SystemFunctions.h"
#include "platform/runtime/ComRuntime.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/FilterMapper.h"
#include "platform/runtime/Registry.h"

namespace {

// The handle owns one dlopen reference. canUnloadNow is null when the module does not export it,
// and CoFreeUnusedLibraries then leaves the module loaded.
struct SLoadedModule {
    std::string path;
    void* handle;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow;
};

// Guards the module list and activation list; held while a module is loaded and asked for a
// class factory, so that no module is unloaded under that call.
std::recursive_mutex g_mutex;
std::vector<SLoadedModule> g_modules;
std::vector<std::string> g_activationModules;

// Nesting depth of CoInitialize on this thread; g_initThreads counts the threads whose depth is
// above 0.
thread_local int t_initCount = 0;
std::atomic<int> g_initThreads{0};
// Set on failure and not cleared by a later success, so read it only after a failed call on the
// same thread.
thread_local std::string t_moduleError;

// Brings different spellings of a path to one form, so that a module gets one entry in g_modules.
// A path that cannot be resolved is used as given.
std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    return error ? path : full.string();
}

// The loaded module of a path, loading it when needed; null with t_moduleError set and the
// HRESULT in hr when it cannot be loaded or has no DllGetClassObject.
SLoadedModule* LoadModule(const std::string& path, HRESULT& hr) {
    const std::string full = FullPath(path);
    for (auto& module : g_modules)
        if (module.path == full) return &module;
    // RTLD_NOW makes an unresolved symbol fail here rather than in a later call; RTLD_LOCAL keeps
    // the equally named exports of different modules apart.
    void* handle = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = ::dlerror();
        t_moduleError = message != nullptr ? message : "cannot be loaded";
        if (t_moduleError.find(full) == std::string::npos) t_moduleError = full + ": " + t_moduleError;
        hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
    if (getClassObject == nullptr) {
        t_moduleError = full + ": not a COM server (no DllGetClassObject)";
        ::dlclose(handle);
        hr = CO_E_ERRORINDLL;
        return nullptr;
    }
    g_modules.push_back({full, handle, getClassObject, canUnloadNow});
    // Points into the vector, so it holds only until the next load or unload; the caller must keep
    // g_mutex locked while using it.
    return &g_modules.back();
}

// The mutex is recursive because module code run by the load or by getClassObject may call back
// into this runtime on the same thread.
HRESULT GetClassFactory(const std::string& path, REFCLSID rclsid, IClassFactory** ppFactory) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HRESULT hr = S_OK;
    SLoadedModule* module = LoadModule(path, hr);
    if (module == nullptr) return hr;
    return module->getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(ppFactory));
}

// The InprocServer32 path of a class: S_OK, REGDB_E_CLASSNOTREG or REGDB_E_READREGDB.
HRESULT FindServer(REFCLSID rclsid, std::string& path) {
    const std::string key = "CLSID\\" + GuidToString(rclsid) + "\\InprocServer32";
    HKEY hKey = nullptr;
    LONG error = RegOpenKeyA(HKEY_CLASSES_ROOT, key.c_str(), &hKey);
    char buffer[PATH_MAX + 1];
    DWORD size = sizeof buffer, type = REG_NONE;
    if (error == ERROR_SUCCESS) {
        error = RegQueryValueExA(hKey, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
        RegCloseKey(hKey);
    }
    // A missing key or value, a value that is not a string and an empty path all count as not
    // registered, which lets CoCreateInstance go on to the activation modules.
    if (error == ERROR_FILE_NOT_FOUND || (error == ERROR_SUCCESS && (type != REG_SZ || buffer[0] == '\0')))
        return REGDB_E_CLASSNOTREG;
    if (error != ERROR_SUCCESS) {
        t_moduleError = error == ERROR_BADDB ? GetRegistryProblem() : RegistryFilePath() + ": cannot be read";
        return REGDB_E_READREGDB;
    }
    path = buffer;
    return S_OK;
}

// Takes over the caller's factory reference and releases it whether or not the creation succeeded.
HRESULT CreateFromFactory(IClassFactory* pFactory, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv) {
    const HRESULT hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

}  // namespace

extern "C" {

// malloc(0) may return null, which a caller would take for lack of memory.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb != 0 ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < GUID_TEXT_LENGTH + 1) return 0;
    char text[GUID_TEXT_LENGTH + 1];
    FormatGuid(rguid, text);
    // The loop runs through GUID_TEXT_LENGTH itself to copy the terminating zero, which the
    // returned count includes.
    for (int i = 0; i <= GUID_TEXT_LENGTH; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
    return GUID_TEXT_LENGTH + 1;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    if (pvReserved != nullptr) return E_INVALIDARG;
    // A nested call returns S_FALSE but still raises the depth, so it needs its own
    // CoUninitialize.
    if (t_initCount++ > 0) return S_FALSE;
    g_initThreads.fetch_add(1);
    return S_OK;
}

void CoUninitialize() {
    if (t_initCount == 0) return;
    // fetch_sub returns the value before the subtraction: with two threads initialized, the first
    // to finish gets 2 and does nothing more, the second gets 1 and frees the unused modules.
    if (--t_initCount == 0 && g_initThreads.fetch_sub(1) == 1) CoFreeUnusedLibraries();
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    if ((dwClsContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
    // Checked before the registry, so a registration cannot replace the built-in filter mapper.
    if (IsFilterMapperClass(rclsid)) return CreateFilterMapper(rclsid, pUnkOuter, riid, ppv);

    std::string path;
    HRESULT hr = FindServer(rclsid, path);
    // Only "not registered" falls through to the activation modules; an unreadable registry ends
    // the call.
    if (FAILED(hr) && hr != REGDB_E_CLASSNOTREG) return hr;
    IClassFactory* pFactory = nullptr;
    if (SUCCEEDED(hr)) {
        // A registered server is final: when it fails, its error is returned and no activation
        // module is tried.
        hr = GetClassFactory(path, rclsid, &pFactory);
        return SUCCEEDED(hr) ? CreateFromFactory(pFactory, pUnkOuter, riid, ppv) : hr;
    }

    // Not registered: the host's own modules.
    std::vector<std::string> modules;
    {
        // Works on a copy, so that the lock is not held while objects are created and the list may
        // change meanwhile.
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        modules = g_activationModules;
    }
    for (const auto& module : modules) {
        hr = GetClassFactory(module, rclsid, &pFactory);
        if (SUCCEEDED(hr)) return CreateFromFactory(pFactory, pUnkOuter, riid, ppv);
        // A module that lacks the class, cannot be loaded or is no COM server is passed over; any
        // other failure, such as E_OUTOFMEMORY, ends the search.
        if (hr != CLASS_E_CLASSNOTAVAILABLE && hr != HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) && hr != CO_E_ERRORINDLL)
            return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_modules.begin(); it != g_modules.end();) {
        // The module is asked under the lock, so GetClassFactory cannot be fetching a factory from
        // it between its answer and the dlclose.
        if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
            ::dlclose(it->handle);
            it = g_modules.erase(it);
        } else {
            ++it;
        }
    }
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (lpFilename == nullptr || nSize == 0) return 0;
    std::string path;
    if (hModule == nullptr) {
        char self[PATH_MAX + 1];
        const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
        if (length <= 0) return 0;
        path.assign(self, static_cast<size_t>(length));
    } else {
        // The address of the module's resource data lies in its loaded image, from which dladdr
        // finds the file.
        const MODULE_RESOURCES* pResources = GetModuleResources(hModule);
        Dl_info info{};
        if (pResources == nullptr || ::dladdr(pResources, &info) == 0 || info.dli_fname == nullptr) return 0;
        path = FullPath(info.dli_fname);
    }
    const size_t copied = path.size() < nSize ? path.size() : nSize - 1;
    std::memcpy(lpFilename, path.data(), copied);
    lpFilename[copied] = '\0';
    // A cut path returns nSize: with nSize 10, a 9-character path fits and returns 9, while a
    // 10-character one is cut to 9 characters and returns 10.
    return copied < path.size() ? nSize : static_cast<DWORD>(copied);
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;
    struct utsname name {};
    unsigned major = 0, minor = 0, build = 0;
    // A release such as "6.8.0-45-generic" gives 6, 8 and 0; numbers that cannot be read stay 0.
    if (::uname(&name) == 0) std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
    lpVersionInformation->dwMajorVersion = major;
    lpVersionInformation->dwMinorVersion = minor;
    lpVersionInformation->dwBuildNumber = build;
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    lpVersionInformation->szCSDVersion[0] = '\0';
    return TRUE;
}

}  // extern "C"

void CoAddActivationModule(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Compares the text as given, without FullPath. The order of adding is the order in which
    // CoCreateInstance tries the modules.
    for (const auto& module : g_activationModules)
        if (module == path) return;
    g_activationModules.push_back(path);
}

void CoClearActivationModules() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_activationModules.clear();
}

// Uses the given module alone, without the filter mapper, the registry or the activation list.
HRESULT CoCreateInstanceFromModule(const std::string& path, REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid,
                                   LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    IClassFactory* pFactory = nullptr;
    const HRESULT hr = GetClassFactory(path, rclsid, &pFactory);
    return SUCCEEDED(hr) ? CreateFromFactory(pFactory, pUnkOuter, riid, ppv) : hr;
}

std::string GetLastModuleError() { return t_moduleError; }

std::vector<std::string> GetLoadedModules() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<std::string> paths;
    for (const auto& module : g_modules) paths.push_back(module.path);
    return paths;
}

std::string GetProgramDirectory() {
    char self[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0) return ".";
    // readlink writes no terminating zero, so the length bounds the text; "/opt/app/host" gives
    // "/opt/app".
    return std::filesystem::path(std::string(self, static_cast<size_t>(length))).parent_path().string();
}

CModuleLibrary::~CModuleLibrary() {
    if (m_handle != nullptr) ::dlclose(m_handle);
}

bool CModuleLibrary::Load(const std::string& path, std::string& error) {
    // The old module is let go before the new one is tried, so after a failed load the object
    // holds none and Entry returns null. Pointers obtained from Entry must not be used after this.
    if (m_handle != nullptr) ::dlclose(m_handle);
    // A path without a slash would be searched for in the system's folders; a module is a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    m_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* message = ::dlerror();
        error = message != nullptr ? message : path + ": cannot be loaded";
        return false;
    }
    return true;
}

void* CModuleLibrary::Entry(const char* name) const { return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr; }
