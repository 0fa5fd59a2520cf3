#pragma once
// The COM runtime functions that a module calls. The host provides them (platform/runtime;
// on Windows the system); they have C linkage, like the runtime they stand for.

#include "platform/base/Guid.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
// The system names no type for DllRegisterServer and DllUnregisterServer.
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)();
#else

// Results of object creation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

// Where CoCreateInstance may run the object; only in-process servers exist here.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | 0x10;

inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

// Makes the objects of one class. CreateInstance: E_POINTER when ppv is null; with an outer
// object only IID_IUnknown may be asked for. LockServer(TRUE) keeps the module loaded until
// the matching LockServer(FALSE).
struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) = 0;
    STDMETHOD(LockServer)(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

// The entry points of an in-process server that the runtime looks up by name.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)();

extern "C" {

// Task memory: a block that one party allocates and another frees, such as the CLSID array
// handed out by ISpecifyPropertyPages::GetPages. Null when the allocation fails; a request
// for 0 bytes still yields a distinct block. Freeing null does nothing.
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// Writes the registry form of rguid ("{XXXXXXXX-...}", upper case) with a terminating zero
// into lpsz. Returns the characters written including the terminator (39), or 0, with the
// buffer untouched, when lpsz is null or cchMax is below 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Enters the calling thread into COM: S_OK the first time, S_FALSE when it was already
// entered (each call still needs its CoUninitialize). pvReserved must be null (E_INVALIDARG).
HRESULT CoInitialize(LPVOID pvReserved);
// Leaves COM once; a thread that has not entered it is ignored. When the last thread of the
// process leaves, the modules that can be unloaded are unloaded.
void CoUninitialize();

// Creates an object of a class: a class of the runtime itself (the filter mapper), else the
// module that the registry names under HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, else a
// module of the host's activation list (registration-free activation). The module is loaded
// once, asked for its class factory with DllGetClassObject and the factory for the object.
// E_POINTER for a null ppv; CO_E_NOTINITIALIZED when the thread has not entered COM;
// REGDB_E_CLASSNOTREG when no one provides the class (or dwClsContext has no in-process
// server); REGDB_E_READREGDB when the registry file is damaged; 0x8007007E when the module
// cannot be loaded; CO_E_ERRORINDLL when it has no DllGetClassObject; otherwise the module's
// result. *ppv is null on every failure.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Unloads every module loaded by CoCreateInstance whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

}  // extern "C"

#endif  // _WIN32
