// Windows: the program's side of COM over the system's own. The system's CoCreateInstance
// and registry stand where the Linux runtime's do; what a host adds to them (the modules it
// ships, activated from its own folder when their classes are not registered) is here.

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/ComRuntime.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/WideText.h"

namespace {

// A plain array: mingw's emulated thread-local storage frees a thread's variables before
// their destructors run, so no thread-local object here has one.
thread_local char t_lastModuleError[1024];

void SetLastModuleError(const std::string& text) {
    const size_t length = std::min(text.size(), sizeof t_lastModuleError - 1);
    text.copy(t_lastModuleError, length);
    t_lastModuleError[length] = '\0';
}

// Guards both g_activationModules and g_loaded. It is not recursive, so code that holds it must
// not call another function here that locks it.
std::mutex g_modulesMutex;
std::vector<std::string> g_activationModules;
// Modules loaded for objects; kept until the process ends, as COM keeps an in-process
// server while it may have objects out.
std::vector<std::pair<std::string, HMODULE>> g_loaded;

std::string Utf8(const std::wstring& wide) {
    // WideCharToMultiByte treats a length of 0 as an error, so an empty text is answered here.
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// The system's text for an error about a file, without its line end; an insert of the text
// (the "%1" of "%1 is not a valid Win32 application") names the file.
std::string ErrorText(DWORD error, const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    const std::wstring name = Utf8ToWide(slash == std::string::npos ? path : path.substr(slash + 1));
    DWORD_PTR inserts[9];
    for (DWORD_PTR& insert : inserts) insert = reinterpret_cast<DWORD_PTR>(name.c_str());
    wchar_t text[512] = L"";
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0, text,
                                  512, reinterpret_cast<va_list*>(inserts));
    if (length == 0)
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
    std::string out = Utf8(std::wstring(text, length));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

HMODULE LoadModule(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    for (const auto& [loaded, module] : g_loaded)
        if (loaded == path) return module;
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (module == nullptr) {
        SetLastModuleError(path + ": " + ErrorText(GetLastError(), path));
        return nullptr;
    }
    g_loaded.emplace_back(path, module);
    return module;
}

}  // namespace

void CoAddActivationModule(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    // A path already listed is not added again and keeps its first position.
    for (const std::string& known : g_activationModules)
        if (known == path) return;
    g_activationModules.push_back(path);
}

void CoClearActivationModules() {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    g_activationModules.clear();
}

HRESULT CoCreateInstanceFromModule(const std::string& path, REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid,
                                   LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    HMODULE module = LoadModule(path);
    if (module == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject == nullptr) {
        SetLastModuleError(path + ": the module is not a COM server (no DllGetClassObject)");
        return CO_E_ERRORINDLL;
    }
    IClassFactory* pFactory = nullptr;
    HRESULT hr = getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory));
    if (FAILED(hr)) return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    return hr;
}

std::string GetLastModuleError() { return t_lastModuleError; }

// Hands out a copy made under the lock, in the order of loading, so the caller may walk it while
// other threads load modules.
std::vector<std::string> GetLoadedModules() {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    std::vector<std::string> paths;
    for (const auto& [path, module] : g_loaded) paths.push_back(path);
    return paths;
}

std::string GetProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // When the buffer is too small the call fills it and returns its full size, so only a
        // smaller value means a whole path; otherwise 260 grows to 520 and so on. A failure
        // returns 0, which leaves an empty path and ends as ".".
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return Utf8(slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash));
}

// The object owns its handle, so entries obtained from it must not be called after it is gone.
CModuleLibrary::~CModuleLibrary() {
    if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
}

bool CModuleLibrary::Load(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (module == nullptr) {
        error = ErrorText(GetLastError(), path);
        return false;
    }
    m_handle = module;
    return true;
}

void* CModuleLibrary::Entry(const char* name) const {
    // Null means either that no module is loaded or that it has no such export.
    return m_handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name)) : nullptr;
}

// COM must already be initialised on the calling thread; the caller owns the returned reference.
HRESULT CreateFilterGraph(IGraphBuilder** ppGraph) {
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(ppGraph));
}
