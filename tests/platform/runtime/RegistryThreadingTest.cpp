// Threads changing one registry file at once, in transactions and call by call: every change
// succeeds, and a reader never finds a transaction half done.
#include "tests/support/TestData.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/SystemFunctions.h"
#include "platform/runtime/Registry.h"

namespace {

LONG SetText(HKEY hKey, const char* name, const std::string& text) {
    return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<LPCBYTE>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// What a registration does: a key, its subkey and their values, or all of it removed.
LONG Register(bool bRegister) {
    HKEY hClass = nullptr, hServer = nullptr;
    if (!bRegister) {
        LONG error = RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32");
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) error = RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}");
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    LONG error = RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}", &hClass);
    if (error == ERROR_SUCCESS) error = SetText(hClass, nullptr, "the class");
    if (error == ERROR_SUCCESS) error = RegCreateKeyA(hClass, "InprocServer32", &hServer);
    if (error == ERROR_SUCCESS) error = SetText(hServer, nullptr, "/x/Morvanel.ax");
    if (error == ERROR_SUCCESS) error = SetText(hServer, "ThreadingModel", "Both");
    if (hServer != nullptr) RegCloseKey(hServer);
    if (hClass != nullptr) RegCloseKey(hClass);
    return error;
}

TEST(RegistryThreadingTest, TransactionsOfThreadsNeverMeet) {
    const std::filesystem::path file = TestTempDir() / "threads.registry";
    std::filesystem::remove(file);
    setenv("KESTRIVAL_REGISTRY", file.c_str(), 1);  // before the threads start

    constexpr int kWriters = 4, kRounds = 25;
    std::atomic<int> failures{0}, halfDone{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                CRegistryTransaction transaction;
                LONG error = transaction.Status();
                if (error == ERROR_SUCCESS) error = Register((w + i) % 2 == 0);
                if (error == ERROR_SUCCESS) error = transaction.Commit();
                if (error != ERROR_SUCCESS) failures.fetch_add(1);
            }
        });
    }
    // A change of its own, call by call, between the transactions.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            HKEY hKey = nullptr;
            LONG error = RegCreateKeyA(HKEY_CLASSES_ROOT, "Other", &hKey);
            if (error == ERROR_SUCCESS) error = SetText(hKey, "Count", std::to_string(i));
            if (hKey != nullptr) RegCloseKey(hKey);
            if (error != ERROR_SUCCESS) failures.fetch_add(1);
        }
    });
    // The file as it is at each moment: whole, and with the class either registered in full
    // or not at all.
    std::thread reader([&] {
        while (!done.load()) {
            std::ifstream in(file, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.empty()) continue;  // before the first change
            const bool whole = text.size() > 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
            const bool registered = text.find("key \"CLSID\" \"{X}\"\n") != std::string::npos;
            if (!whole || (registered && (text.find("key \"CLSID\" \"{X}\" \"InprocServer32\"\n") == std::string::npos ||
                                          text.find("value \"ThreadingModel\" sz \"Both\"") == std::string::npos)))
                halfDone.fetch_add(1);
        }
    });
    for (auto& thread : threads) thread.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(halfDone.load(), 0);
}

}  // namespace
