#pragma once
// The integer types, result codes and truth values that the module's COM surface speaks.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef DWORD LCID;
typedef int32_t BOOL;
typedef intptr_t LONG_PTR;
typedef int32_t HRESULT;
typedef size_t SIZE_T;
typedef void* LPVOID;

// Wide characters are the C runtime's wchar_t, so that its wide-to-multibyte conversion
// applies to them directly.
typedef wchar_t WCHAR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The calling conventions of COM methods, of the module's exported functions and of the
// functions that the system calls back (window and dialog procedures, handlers), in the
// system's forms. Only 32-bit Windows tells them apart (__stdcall there): here they expand
// to nothing. A COM method is declared STDMETHOD(Name)(...) = 0 in its interface and
// STDMETHODIMP Name(...) (STDMETHODIMP_(ULONG) for another result) where it is implemented.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define CALLBACK
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

#endif  // _WIN32
