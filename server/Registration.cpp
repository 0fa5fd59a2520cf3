/*
 * Writes or removes the registry keys through which COM finds the module's classes, and the filter
 * mapper's entries for its filters. RegisterModule finds the module's own path, then the factory
 * templates are walked once for the class keys and once for the mapper. Registering writes the
 * class keys first and takes them back if one of them fails; unregistering clears the mapper first
 * and the keys last. Registry calls report LONG codes, which become HRESULTs before they leave the
 * helpers that touch a whole class.
 */
#include "server/Registration.h"

#include <climits>
#include <string>
#include <vector>

#include "platform/base/ComRuntime.h"
#include "platform/base/DialogResources.h"
#include "platform/base/FilterMapperInterfaces.h"
#include "platform/base/SystemFunctions.h"
#include "server/FactoryTemplates.h"

namespace {

// The UTF-8 form of a wide text, as the registry keeps texts.
std::string Narrow(const WCHAR* text) {
    std::string out;
    // A null text gives an empty string, like a text of no characters.
    for (; text != nullptr && *text != 0; ++text) {
        auto code = static_cast<uint32_t>(*text);
        // Surrogates and values above 0x10FFFF have no UTF-8 form and become U+FFFD. Where WCHAR
        // has 16 bits, each half of a surrogate pair is replaced on its own.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        // The number of bytes after the lead byte. For U+00E9 it is 1: the lead byte is 0xC0 |
        // (0xE9 >> 6) = 0xC3 and the next is 0x80 | (0xE9 & 0x3F) = 0xA9.
        const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        constexpr uint32_t kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
        out += static_cast<char>(kLead[extra] | (code >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
    return out;
}

HRESULT FromRegistry(LONG error) { return HRESULT_FROM_WIN32(error); }

std::string ClassKeyName(REFCLSID clsid) {
    // The extra element holds the terminating zero, at which Narrow stops.
    OLECHAR text[GUID_TEXT_LENGTH + 1];
    StringFromGUID2(clsid, text, GUID_TEXT_LENGTH + 1);
    return "CLSID\\" + Narrow(text);
}

LONG SetText(HKEY hKey, const char* name, const std::string& text) {
    // The size of a REG_SZ value counts its terminating zero, hence the + 1. A null name sets the
    // key's default value.
    return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<LPCBYTE>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

#ifdef _WIN32
// Windows: the name and the path as the system's wide texts, whatever the ANSI code page can
// hold; the path read back, so that a registry that did not keep it whole fails the
// registration rather than naming another file.
LONG SetText(HKEY hKey, const ModulePathChar* text) {
    const std::wstring value(text);
    // The wide call also takes its size in bytes, so the characters and the terminator are
    // multiplied by the character size.
    return RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG SetPath(HKEY hKey, const ModulePathChar* path) {
    LONG error = SetText(hKey, path);
    if (error != ERROR_SUCCESS) return error;
    const std::wstring written(path);
    // Room for the terminator and one character more. A path of 5 characters is stored as 6 and
    // read into 7; a stored value longer than the buffer gives ERROR_MORE_DATA, which is treated
    // below as a path that was not kept.
    std::wstring back(written.size() + 2, L'\0');
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(back.size() * sizeof(wchar_t));
    error = RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(back.data()), &bytes);
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) return error;
    if (error == ERROR_MORE_DATA || type != REG_SZ || back.c_str() != written) return ERROR_NO_UNICODE_TRANSLATION;
    return ERROR_SUCCESS;
}
#else
LONG SetPath(HKEY hKey, const ModulePathChar* path) { return SetText(hKey, nullptr, path); }
#endif

// HKEY_CLASSES_ROOT\CLSID\{clsid} = name, with InprocServer32 = the module's path and its
// ThreadingModel "Both".
HRESULT WriteServerEntries(const CFactoryTemplate& factory, const ModulePathChar* modulePath) {
    HKEY hClass = nullptr;
    LONG error = RegCreateKeyA(HKEY_CLASSES_ROOT, ClassKeyName(*factory.m_ClsID).c_str(), &hClass);
    if (error != ERROR_SUCCESS) return FromRegistry(error);
#ifdef _WIN32
    error = SetText(hClass, factory.m_Name);
#else
    error = SetText(hClass, nullptr, Narrow(factory.m_Name));
#endif
    HKEY hServer = nullptr;
    // Each step runs only while error is still ERROR_SUCCESS, so the first failure is the one
    // returned, and both keys are closed on either path. hServer stays null when its key was not
    // opened.
    if (error == ERROR_SUCCESS) error = RegCreateKeyA(hClass, "InprocServer32", &hServer);
    if (error == ERROR_SUCCESS) error = SetPath(hServer, modulePath);
    if (error == ERROR_SUCCESS) error = SetText(hServer, "ThreadingModel", "Both");
    if (hServer != nullptr) RegCloseKey(hServer);
    RegCloseKey(hClass);
    return FromRegistry(error);
}

// Deletes a key below hParent with every key below it, depth-first; a missing key is no error.
LONG DeleteKeyTree(HKEY hParent, const std::string& name) {
    HKEY hKey = nullptr;
    LONG error = RegOpenKeyA(hParent, name.c_str(), &hKey);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    std::vector<std::string> children;
    char child[MAX_PATH];
    // The names are collected before anything is deleted, because deleting a subkey during the
    // enumeration would shift the indices and skip others. An enumeration that ends with another
    // error than ERROR_NO_MORE_ITEMS deletes nothing.
    for (DWORD i = 0; (error = RegEnumKeyA(hKey, i, child, sizeof child)) == ERROR_SUCCESS; ++i) children.push_back(child);
    if (error == ERROR_NO_MORE_ITEMS) error = ERROR_SUCCESS;
    for (size_t i = 0; error == ERROR_SUCCESS && i < children.size(); ++i) error = DeleteKeyTree(hKey, children[i]);
    RegCloseKey(hKey);
    // The key goes last, after its subkeys, since RegDeleteKeyA does not remove a key that still
    // has some. Our own handle is closed first.
    if (error == ERROR_SUCCESS) error = RegDeleteKeyA(hParent, name.c_str());
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

// 0x80070002: the mapper had nothing to remove.
HRESULT NothingRegisteredIsSuccess(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr; }

HRESULT RegisterWithMapper2(IFilterMapper2* pMapper, const CFactoryTemplate& factory, BOOL bRegister) {
    const AMOVIESETUP_FILTER& setup = *factory.m_pAMovieSetup_Filter;
    // An earlier entry is removed even when registering, so that the new one replaces it. In that
    // case RegisterFilter's result overwrites this one, and a failed removal does not stop the
    // registration.
    HRESULT hr = pMapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsID);
    if (bRegister) {
        // Version 1 of the structure is the form that describes the pins by a count and an array
        // of AMOVIESETUP_PIN.
        const REGFILTER2 description = {1, setup.dwMerit, {{setup.nPins, setup.lpPin}}};
        hr = pMapper->RegisterFilter(*setup.clsID, factory.m_Name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                     &description);
    }
    return NothingRegisteredIsSuccess(hr);
}

HRESULT RegisterWithMapper(IFilterMapper* pMapper, const CFactoryTemplate& factory, BOOL bRegister) {
    const AMOVIESETUP_FILTER& setup = *factory.m_pAMovieSetup_Filter;
    // Unlike with the newer mapper, a removal that fails for another reason than a missing entry
    // ends the work here.
    HRESULT hr = NothingRegisteredIsSuccess(pMapper->UnregisterFilter(*setup.clsID));
    if (!bRegister || FAILED(hr)) return hr;
    hr = pMapper->RegisterFilter(*setup.clsID, factory.m_Name, setup.dwMerit);
    // This mapper takes the description piece by piece: the filter, then each pin by the filter's
    // CLSID, then each media type by the pin's name. The order matters, as each call refers to
    // what an earlier one added. Optional CLSIDs that are null are passed as GUID_NULL.
    for (ULONG i = 0; SUCCEEDED(hr) && i < setup.nPins; ++i) {
        const AMOVIESETUP_PIN& pin = setup.lpPin[i];
        hr = pMapper->RegisterPin(*setup.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                  pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : GUID_NULL,
                                  pin.strConnectsToPin);
        for (ULONG t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            hr = pMapper->RegisterPinType(*setup.clsID, pin.strName,
                                          type.clsMajorType != nullptr ? *type.clsMajorType : GUID_NULL,
                                          type.clsMinorType != nullptr ? *type.clsMinorType : GUID_NULL);
        }
    }
    return NothingRegisteredIsSuccess(hr);
}

// The mapper's entries of every template that describes a filter, through whichever mapper
// the runtime provides.
HRESULT RegisterFilters(BOOL bRegister) {
    // Kept apart from hr: CoInitialize fails when the thread already uses another threading model,
    // but COM still works there. Only a successful call, S_FALSE included, may be balanced by
    // CoUninitialize.
    const HRESULT hrInit = CoInitialize(nullptr);
    IFilterMapper2* pMapper2 = nullptr;
    IFilterMapper* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&pMapper2));
    // The older mapper is tried only when the newer one cannot be created. If both fail, the loop
    // is not entered and the second error is returned.
    if (FAILED(hr))
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&pMapper));
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
        const CFactoryTemplate& factory = g_Templates[i];
        if (factory.m_pAMovieSetup_Filter == nullptr) continue;
        hr = pMapper2 != nullptr ? RegisterWithMapper2(pMapper2, factory, bRegister)
                                 : RegisterWithMapper(pMapper, factory, bRegister);
    }
    // The mappers must be released while COM is still initialised on this thread.
    if (pMapper2 != nullptr) pMapper2->Release();
    if (pMapper != nullptr) pMapper->Release();
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrInit)) CoUninitialize();
    return hr;
}

}  // namespace

HRESULT RegisterAllServers(const ModulePathChar* modulePath, BOOL bRegister) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& factory = g_Templates[i];
        const HRESULT hr = bRegister ? WriteServerEntries(factory, modulePath)
                                     : FromRegistry(DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyName(*factory.m_ClsID)));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RegisterModule(BOOL bRegister) {
    // The full path, never a shortened one: a path that does not fit is refused.
    ModulePathChar path[PATH_MAX];
    constexpr DWORD kSize = sizeof path / sizeof path[0];
#ifdef _WIN32
    const DWORD length = GetModuleFileNameW(GetModuleInstance(), path, kSize);
#else
    const DWORD length = GetModuleFileNameA(GetModuleInstance(), path, kSize);
#endif
    if (length == 0) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // A path that was cut returns the buffer's full size, so only a smaller length proves that the
    // path and its terminator fitted.
    if (length >= kSize) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    HRESULT hr = S_OK;
    if (bRegister) {
        hr = RegisterAllServers(path, TRUE);
        if (FAILED(hr)) {
            // No class is left naming a module that cannot be found by what was written.
            RegisterAllServers(path, FALSE);
            return hr;
        }
    }
    // A mapper failure while registering leaves the class keys in place, and one while
    // unregistering returns before they are removed.
    hr = RegisterFilters(bRegister);
    if (FAILED(hr) || bRegister) return hr;
    return RegisterAllServers(path, FALSE);
}
