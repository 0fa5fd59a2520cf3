// The registry file reader on any file: the registry functions read it as it is, refuse a
// damaged one with ERROR_BADDB (and leave it untouched), and what they read from a whole
// one survives a change and its undoing unchanged: the writer writes what the reader reads.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/SystemFunctions.h"
#include "platform/runtime/Registry.h"

namespace {

std::string g_folder, g_path;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

void Init() {
    if (!g_path.empty()) return;
    // In memory where there is a tmpfs: every change flushes the file to its disk.
    char inMemory[] = "/dev/shm/kestrival-fuzz-registry-XXXXXX";
    char onDisk[] = "/tmp/kestrival-fuzz-registry-XXXXXX";
    const char* folder = mkdtemp(inMemory);
    if (folder == nullptr) folder = mkdtemp(onDisk);
    if (folder == nullptr) std::abort();
    g_folder = folder;
    g_path = g_folder + "/registry";
    std::atexit(RemoveFolder);
    setenv("KESTRIVAL_REGISTRY", g_path.c_str(), 1);
}

std::string ReadFile() {
    std::ifstream in(g_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The keys and values below hKey as text, depth first; false when a call failed because of
// the file.
bool Walk(HKEY hKey, int depth, std::string& out) {
    if (depth > 16) return true;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(hKey, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        DWORD got = size;
        if (RegQueryValueExA(hKey, nullptr, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) return false;
        out += "default " + std::to_string(type) + " " + std::string(data.begin(), data.end()) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD nameSize = sizeof name, valueSize = 0;
        const LONG result = RegEnumValueA(hKey, i, name, &nameSize, nullptr, &type, nullptr, &valueSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_MORE_DATA) continue;  // a name longer than the buffer
        if (result != ERROR_SUCCESS) return false;
        std::vector<BYTE> data(valueSize + 1);
        DWORD got = valueSize;
        if (RegQueryValueExA(hKey, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) return false;
        // A buffer one byte short is refused with the size it needs.
        if (got > 0) {
            DWORD shortSize = got - 1;
            if (RegQueryValueExA(hKey, name, nullptr, &type, data.data(), &shortSize) != ERROR_MORE_DATA ||
                shortSize != got)
                std::abort();
        }
        out += "value " + std::string(name, nameSize) + " " + std::to_string(type) + " " +
               std::string(data.begin(), data.begin() + got) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[300];
        const LONG result = RegEnumKeyA(hKey, i, name, sizeof name);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) return false;
        out += "key " + std::string(name) + "\n";
        HKEY hSub = nullptr;
        if (RegOpenKeyA(hKey, name, &hSub) != ERROR_SUCCESS) return false;
        const bool ok = Walk(hSub, depth + 1, out);
        RegCloseKey(hSub);
        if (!ok) return false;
    }
    out += "up\n";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Init();
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string before;
    if (!Walk(HKEY_CLASSES_ROOT, 0, before)) {
        // A damaged file: reported, and never replaced by a change.
        if (GetRegistryProblem().empty()) std::abort();
        HKEY hKey = nullptr;
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, "FuzzKey", &hKey) != ERROR_BADDB) std::abort();
        if (ReadFile() != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
        return 0;
    }
    // A change and its undoing leave the registry reading as before (when the file does not
    // hold the key that the change makes; names compare without case).
    std::string lower = before;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("key fuzzkey\n") != std::string::npos) return 0;
    HKEY hKey = nullptr;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, "FuzzKey\\Below", &hKey) != ERROR_SUCCESS) std::abort();
    const BYTE text[] = "a\\b\"c\x01\x7F\xFFz";
    if (RegSetValueExA(hKey, "Text", 0, REG_SZ, text, sizeof text) != ERROR_SUCCESS) std::abort();
    DWORD type = 0, got = sizeof text + 4;
    BYTE back[sizeof text + 4] = {};
    if (RegQueryValueExA(hKey, "Text", nullptr, &type, back, &got) != ERROR_SUCCESS || got != sizeof text ||
        std::string(reinterpret_cast<const char*>(back), got) != std::string(reinterpret_cast<const char*>(text), got))
        std::abort();
    RegCloseKey(hKey);
    if (RegDeleteKeyA(HKEY_CLASSES_ROOT, "FuzzKey\\Below") != ERROR_SUCCESS) std::abort();
    if (RegDeleteKeyA(HKEY_CLASSES_ROOT, "FuzzKey") != ERROR_SUCCESS) std::abort();
    std::string after;
    if (!Walk(HKEY_CLASSES_ROOT, 0, after) || after != before) std::abort();
    return 0;
}
