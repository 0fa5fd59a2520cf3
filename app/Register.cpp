/*
 * Loads a module, looks up its self-registration export by name, calls it and turns the resulting
 * HRESULT into a printed line and an exit status. Loading and lookup failures end the run before
 * the module's entry is called. On Windows the call is bracketed by COM initialisation and the
 * module writes to the system registry itself. Elsewhere it runs inside a registry transaction
 * that is committed only after the entry has succeeded.
 */
#include "app/Register.h"

#include "app/AnalyserGraph.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/SystemFunctions.h"
#include "platform/runtime/ComRuntime.h"
#ifndef _WIN32
#include "platform/runtime/Registry.h"
#endif

namespace {

struct SResultText {
    HRESULT hr;
    const char* text;
};

// DescribeResult searches this from the top and stops at the first equal code, so when two
// constants share a value the earlier text is the one printed.
constexpr SResultText kResultTexts[] = {
    {S_OK, "success"},
    {S_FALSE, "success, with nothing to do"},
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "no such interface"},
    {E_POINTER, "a missing pointer"},
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_INVALIDARG, "an invalid argument"},
    {CLASS_E_NOAGGREGATION, "the class cannot be aggregated"},
    {CLASS_E_CLASSNOTAVAILABLE, "the module does not provide the class"},
    {REGDB_E_READREGDB, "the registry cannot be read"},
    {REGDB_E_CLASSNOTREG, "the class is not registered"},
    {CO_E_NOTINITIALIZED, "COM is not initialised"},
    {CO_E_ERRORINDLL, "the module is not a COM server"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "not found"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "access denied"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "an invalid registry key"},
    {HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), "an invalid parameter"},
    {HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), "the module's path is too long"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "the module cannot be loaded"},
    {HRESULT_FROM_WIN32(ERROR_BADDB), "the registry file is damaged"},
#ifdef _WIN32
    {SELFREG_E_CLASS, "the classes cannot be registered"},
    {SELFREG_E_TYPELIB, "the type library cannot be registered"},
    {HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION), "the module's path cannot be written into the registry"},
#endif
    {HRESULT_FROM_WIN32(ERROR_CANTWRITE), "the registry file cannot be written"},
    {HRESULT_FROM_WIN32(ERROR_KEY_DELETED), "the registry key was deleted"},
};

}  // namespace

// A listed code gets its phrase, so E_FAIL becomes "0x80004005 (unspecified failure)". An unlisted
// one still tells its outcome from the severity bit: 0x80041234 ends in "(failure)", 0x00041234 in
// "(success)".
std::string DescribeResult(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(hr));
    for (const auto& entry : kResultTexts)
        if (entry.hr == hr) return std::string(text) + " (" + entry.text + ")";
    return std::string(text) + (FAILED(hr) ? " (failure)" : " (success)");
}

int RunRegister(const std::string& module, bool bRegister, FILE* out, FILE* err) {
    const std::string path = module.empty() ? ProgramModule() : module;
    const char* entryName = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    // Declared at function scope so that it outlives the entry pointer taken from it below.
    CModuleLibrary library;
    std::string error;
    if (!library.Load(path, error)) {
        std::fprintf(err, "kestrival: cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(library.Entry(entryName));
    if (entry == nullptr) {
        std::fprintf(err, "kestrival: %s has no %s\n", path.c_str(), entryName);
        return 1;
    }
#ifdef _WIN32
    // The system's registry, as regsvr32 writes it: the module writes its keys itself.
    const bool comEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const HRESULT hr = entry();
    // CoUninitialize may only balance a successful CoInitializeEx, and S_FALSE (already
    // initialised on this thread) counts as one. When the thread already has another apartment
    // model the call fails and must not be balanced.
    if (comEntered) CoUninitialize();
    if (FAILED(hr)) {
        std::fprintf(err, "kestrival: %s of %s failed: %s\n", entryName, path.c_str(), DescribeResult(hr).c_str());
        return 1;
    }
    std::fprintf(out, "%s of %s: %s; registry of the system\n", entryName, path.c_str(), DescribeResult(hr).c_str());
    return 0;
#else
    // The whole registration is one read-modify-write of the registry file: no other
    // registration comes between its calls, nor sees it half done.
    CRegistryTransaction transaction;
    // Checked before the entry runs, so that the module is never called without an open
    // transaction.
    if (transaction.Status() != ERROR_SUCCESS) {
        std::fprintf(err, "kestrival: %s of %s failed: %s\n", entryName, path.c_str(), GetRegistryProblem().c_str());
        return 1;
    }
    HRESULT hr = entry();
    // S_FALSE passes too and is committed. A failed commit is converted into an HRESULT, so it
    // takes the same failure path below as a failed entry.
    if (SUCCEEDED(hr)) {
        if (const LONG written = transaction.Commit(); written != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(written);
    }
    if (FAILED(hr)) {
        std::fprintf(err, "kestrival: %s of %s failed: %s; the registry %s is left as it was\n", entryName, path.c_str(),
                     DescribeResult(hr).c_str(), RegistryFilePath().c_str());
        // The HRESULT gives only a general reason; the registry's own description, when there is
        // one, follows on a second line.
        const std::string problem = GetRegistryProblem();
        if (!problem.empty()) std::fprintf(err, "kestrival: %s\n", problem.c_str());
        return 1;
    }
    std::fprintf(out, "%s of %s: %s; registry %s\n", entryName, path.c_str(), DescribeResult(hr).c_str(),
                 RegistryFilePath().c_str());
    return 0;
#endif
}
