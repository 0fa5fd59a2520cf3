#pragma once
// The operating system's functions that a module calls besides COM and the windows: its own
// file name and load notifications, the system version, and the registry. The host provides
// them (platform/runtime; on Windows the system); they have C linkage, like the system they
// stand for.
//
// The registry holds keys below HKEY_CLASSES_ROOT, each with a default value and named
// values. Key names are compared without regard to ASCII case and keep the case they were
// created with; a key path separates its names with backslashes. Functions return a Win32
// error code, ERROR_SUCCESS when they succeed.

#include "platform/base/DialogResources.h"
#include "platform/base/Types.h"
#include "platform/base/WindowTypes.h"

#ifdef _WIN32
#include "platform/base/SystemHeaders.h"
#else

typedef HINSTANCE HMODULE;

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));

// Value types: a zero-terminated 8-bit (UTF-8) text, and a 32-bit number.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

// Win32 error codes, and the HRESULT that carries one.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;          // the registry file is damaged
inline constexpr LONG ERROR_CANTWRITE = 1013;      // the registry file cannot be written
inline constexpr LONG ERROR_KEY_DELETED = 1018;    // the key of the handle was deleted

constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

inline constexpr int MAX_PATH = 260;

// The reasons of a module's entry point DllMain.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // the caller sets sizeof(OSVERSIONINFOA)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

extern "C" {

// The full path of the module whose instance handle hModule is (the program's for null),
// as a zero-terminated text, cut to nSize - 1 characters when longer. Returns the characters
// written without the terminator, or 0 when the handle is no loaded module.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// Thread notifications do not exist here; TRUE.
BOOL DisableThreadLibraryCalls(HMODULE hModule);
// Fills the version of the system. FALSE when the size field is not sizeof(OSVERSIONINFOA).
BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation);

// Opens the key lpSubKey below hKey, creating the missing keys on the way; an empty or null
// lpSubKey opens hKey again. The handle is closed with RegCloseKey.
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);
// Sets the value lpValueName (null or empty: the default value). REG_SZ data is a text of
// cbData bytes, a terminator included or not; REG_DWORD data is 4 bytes.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, LPCBYTE lpData, DWORD cbData);
// Reads a value: its type in *lpType, its data (REG_SZ with the terminator) in lpData when
// that is not null, and its size in *lpcbData. ERROR_MORE_DATA with the needed size when the
// buffer is too small; ERROR_FILE_NOT_FOUND when the value is not set.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
// The name of the dwIndex-th subkey, in the order of creation; ERROR_NO_MORE_ITEMS past the
// last, ERROR_MORE_DATA when cchName cannot hold the name and its terminator.
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
// The name of the dwIndex-th named value in *lpcchValueName (on entry the buffer's size),
// its type and data as RegQueryValueExA gives them. The default value is not enumerated.
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

}  // extern "C"

#endif  // _WIN32
