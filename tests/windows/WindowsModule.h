#pragma once
// What the Windows tests of the module share: the module's path as Windows names it, and
// regsvr32 run on it in a process of its own, as a user registers the module.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// The module's full path with Windows separators (KESTRIVAL_MODULE_FILE, given by the build).
inline std::string ModulePath() {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(KESTRIVAL_MODULE_FILE, MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full, length) : std::string(KESTRIVAL_MODULE_FILE);
}

// Runs "regsvr32 /s [/u] module" and returns its exit code; a failure to start it or a run
// longer than a minute fails the test and gives -1.
inline long RunRegsvr32(bool unregister) {
    std::string command = std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + ModulePath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "could not start '" << command << "': error " << GetLastError();
        return -1;
    }
    CloseHandle(process.hThread);
    long result = -1;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "'" << command << "' did not end within a minute";
        TerminateProcess(process.hProcess, 1);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result = static_cast<long>(code);
    }
    CloseHandle(process.hProcess);
    return result;
}

// Registers the module for the scope and unregisters it at its end.
class CRegisteredModule {
public:
    CRegisteredModule() { m_registered = RunRegsvr32(false) == 0; }
    ~CRegisteredModule() {
        if (m_registered) {
            EXPECT_EQ(RunRegsvr32(true), 0) << "regsvr32 /u " << ModulePath();
        }
    }
    CRegisteredModule(const CRegisteredModule&) = delete;
    CRegisteredModule& operator=(const CRegisteredModule&) = delete;

    bool IsRegistered() const { return m_registered; }

private:
    bool m_registered = false;
};
