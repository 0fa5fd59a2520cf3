/*
 * Exercises the file-backed registry through its Reg* calls, its transactions and the choice of
 * its path, and compares the outcome with the bytes and inode of the file on disk. The fixture
 * names a file after the running test and points KESTRIVAL_REGISTRY at it, so the calls work on a
 * scratch file. Failures are checked both by the returned error code and by the text of
 * GetRegistryProblem. Tests of damaged files write the file behind the registry's back and expect
 * the next call to notice, so they depend on the file being read again after an outside change.
 */
#include "tests/support/TestData.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/SystemFunctions.h"
#include "platform/runtime/Registry.h"

namespace {

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, so a missing file and an empty one look the same here.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the length of a scope.
class CScopedEnvironment {
public:
    // The old value is copied into a string because the setenv or unsetenv below may invalidate
    // the pointer that getenv returned. A null value removes the variable, which is not the same
    // as setting it to "".
    CScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back what the constructor found, so objects for the same variable must be destroyed in
    // reverse order of construction, as nested scopes do.
    ~CScopedEnvironment() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept: the name must outlive the object, as a string literal does.
    const char* m_name;
    // Empty when the variable was unset, which keeps that apart from a variable set to "".
    std::optional<std::string> m_old;
};

class RegistryFileTest : public testing::Test {
protected:
    // Clears what an aborted run may have left under the same name. The ".new" path needs
    // remove_all because a test puts a directory there.
    void SetUp() override {
        m_file = TestTempDir() /
                 (std::string("registry-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_file.string() + ".new");
        std::filesystem::remove(m_file);
        m_setting.emplace("KESTRIVAL_REGISTRY", m_file.c_str());
    }
    void TearDown() override {
        std::filesystem::remove_all(m_file.string() + ".new");
        std::filesystem::remove(m_file);
    }

    // The size counts the terminating zero, so "Both" is stored as 5 bytes. A null name sets the
    // key's default value.
    static LONG SetText(HKEY hKey, const char* name, const std::string& text) {
        return RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<LPCBYTE>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    // A failed query returns its error number in angle brackets, such as "<234>", so the mismatch
    // shows the cause in the test's output. Texts must fit in 256 bytes with their zero.
    static std::string Text(HKEY hKey, const char* name) {
        char buffer[256];
        DWORD size = sizeof buffer, type = 0;
        const LONG error = RegQueryValueExA(hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
        return error == ERROR_SUCCESS ? std::string(buffer) : "<" + std::to_string(error) + ">";
    }

    std::filesystem::path m_file;
    // Optional because the path is known only in SetUp. It is destroyed with the fixture, so the
    // variable is restored after TearDown has removed the files.
    std::optional<CScopedEnvironment> m_setting;
};

TEST_F(RegistryFileTest, TheLocationIsASettingWithADefaultInTheDataFolder) {
    EXPECT_EQ(RegistryFilePath(), m_file.string());
    // Hides the fixture's setting until the test ends, so that the fallbacks below come into play.
    CScopedEnvironment noSetting("KESTRIVAL_REGISTRY", nullptr);
    {
        CScopedEnvironment data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(RegistryFilePath(), "/data/home/kestrival/registry");
    }
    CScopedEnvironment noData("XDG_DATA_HOME", nullptr);
    CScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(RegistryFilePath(), "/home/someone/.local/share/kestrival/registry");
}

// The home folder comes from the password database when HOME is unset or relative; a data
// or home folder that is not absolute is never used, and without any there is no registry.
TEST(RegistryFileRule, NeverAFolderRelativeToWhereTheProgramRuns) {
    // The first four columns are the sources in order of precedence and the last is the expected
    // path, where "" means no registry. In the third row the empty setting and the relative "data"
    // are both passed over, so the path comes from /home/a.
    const struct {
        const char *setting, *data, *home, *account;
        std::string file;
    } cases[] = {
        {"/set/registry", "/data", "/home/a", "/account", "/set/registry"},
        {nullptr, "/data", "/home/a", "/account", "/data/kestrival/registry"},
        {"", "data", "/home/a", "/account", "/home/a/.local/share/kestrival/registry"},
        {nullptr, nullptr, nullptr, "/account", "/account/.local/share/kestrival/registry"},
        {nullptr, "", "", "/account", "/account/.local/share/kestrival/registry"},
        {nullptr, "./data", "home/a", "/account", "/account/.local/share/kestrival/registry"},
        {nullptr, nullptr, ".", "/account", "/account/.local/share/kestrival/registry"},
        {nullptr, nullptr, nullptr, "", ""},
        {nullptr, nullptr, "home", "relative", ""},
        {nullptr, "data", ".", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home != nullptr ? c.home : "(unset)") + " / " + c.account);
        int asked = 0;
        // The account folder is passed as a callback so that the test can count how often it is
        // asked for.
        const std::string file = RegistryFileFrom(c.setting, c.data, c.home, [&] {
            ++asked;
            return std::string(c.account);
        });
        EXPECT_EQ(file, c.file);
        // The password database is read only when neither setting names the folder.
        const bool needed = c.file.rfind("/account", 0) == 0 || c.file.empty();
        // An expected path that starts with /account, or an empty one, means that the search got
        // as far as the callback. The last three rows ask once and still end without a path.
        EXPECT_EQ(asked, needed ? 1 : 0);
    }
}

TEST_F(RegistryFileTest, KeysAndValuesSurviveTheFile) {
    EXPECT_FALSE(std::filesystem::exists(m_file));
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", &hKey), ERROR_SUCCESS);
    ASSERT_TRUE(std::filesystem::exists(m_file));
    // Backslash, quotes, tab, newline and a two-byte UTF-8 character: a line-based text file with
    // quoted strings must carry each of them through unchanged.
    const std::string awkward = "C:\\a \"quoted\"\ttab\nline \xC3\xA9";
    EXPECT_EQ(SetText(hKey, nullptr, awkward), ERROR_SUCCESS);
    EXPECT_EQ(SetText(hKey, "ThreadingModel", "Both"), ERROR_SUCCESS);
    const DWORD merit = 0x200000;
    EXPECT_EQ(RegSetValueExA(hKey, "Merit", 0, REG_DWORD, reinterpret_cast<LPCBYTE>(&merit), sizeof merit), ERROR_SUCCESS);
    RegCloseKey(hKey);
    HKEY hOther = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{B}", &hOther), ERROR_SUCCESS);
    RegCloseKey(hOther);

    // Names are found whatever their case; texts and numbers come back as they went in.
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid\\{a}\\inprocserver32", &hKey), ERROR_SUCCESS);
    EXPECT_EQ(Text(hKey, nullptr), awkward);
    EXPECT_EQ(Text(hKey, "threadingmodel"), "Both");
    DWORD number = 0, size = sizeof number, type = 0;
    EXPECT_EQ(RegQueryValueExA(hKey, "Merit", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, merit);
    // "Both" with its zero needs 5 bytes, one more than this buffer holds; the failing call must
    // still report the needed size.
    char small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(hKey, "ThreadingModel", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    char name[32];
    DWORD nameSize = sizeof name;
    // The key holds a default value and two named ones. Index 0 gives ThreadingModel and index 2
    // is already past the end, so the default value is not enumerated.
    EXPECT_EQ(RegEnumValueA(hKey, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "ThreadingModel");
    // The size is both input and output: the call before left the name's length in it, so the full
    // buffer size is set again.
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(hKey, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(hKey);

    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &hKey), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyA(hKey, 0, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "{A}");
    EXPECT_EQ(RegEnumKeyA(hKey, 1, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "{B}");
    EXPECT_EQ(RegEnumKeyA(hKey, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
    // A key with subkeys stays; a key's handle outlives the key.
    EXPECT_EQ(RegDeleteKeyA(hKey, "{A}"), ERROR_ACCESS_DENIED);
    // Opened before the deletion, to have a handle whose key is gone when SetText uses it below.
    HKEY hB = nullptr;
    ASSERT_EQ(RegOpenKeyA(hKey, "{B}", &hB), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(hKey, "{B}"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(hKey, "{B}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetText(hB, nullptr, "gone"), ERROR_KEY_DELETED);
    RegCloseKey(hB);
    RegCloseKey(hKey);
    // Closes the same handle a second time on purpose: a closed handle must be recognised, not
    // accepted.
    EXPECT_EQ(RegCloseKey(hKey), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryFileTest, AChangeReplacesTheFileWhole) {
    HKEY hKey = nullptr;
    // Creating the key already writes the file, so the first stat has to come after it.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}", &hKey), ERROR_SUCCESS);
    struct stat before {};
    ASSERT_EQ(::stat(m_file.c_str(), &before), 0);
    EXPECT_EQ(SetText(hKey, nullptr, "name"), ERROR_SUCCESS);
    struct stat after {};
    ASSERT_EQ(::stat(m_file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed into place, not rewritten
    EXPECT_FALSE(std::filesystem::exists(m_file.string() + ".new"));

    // When the new file cannot be written, the change fails and the old file stays.
    const std::string kept = ReadFile(m_file);
    // A directory in the place of the temporary file makes the write fail without relying on
    // permissions, which do not stop a root user.
    std::filesystem::create_directory(m_file.string() + ".new");
    EXPECT_EQ(SetText(hKey, nullptr, "other"), ERROR_CANTWRITE);
    EXPECT_NE(GetRegistryProblem().find(".new"), std::string::npos);
    EXPECT_EQ(ReadFile(m_file), kept);
    // The failed change must not linger in what the calls read either: the value is still the old
    // one.
    EXPECT_EQ(Text(hKey, nullptr), "name");
    RegCloseKey(hKey);
}

// A transaction's calls see their own changes at once; the file holds them from Commit on,
// in one write, and never without it.
TEST_F(RegistryFileTest, ATransactionWritesItsChangesAtOnceOnCommit) {
    // Makes the file exist with known content before the loop, which needs it for stat and for the
    // comparison with the saved bytes.
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID", &hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
    const std::string before = ReadFile(m_file);
    // The uncommitted round must come first. It leaves the file as it was, so both rounds start
    // from the same bytes; after a commit the file would hold {A} and the comparison with the
    // earlier content would fail.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        struct stat start {};
        ASSERT_EQ(::stat(m_file.c_str(), &start), 0);
        {
            CRegistryTransaction transaction;
            ASSERT_EQ(transaction.Status(), ERROR_SUCCESS);
            ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", &hKey), ERROR_SUCCESS);
            EXPECT_EQ(SetText(hKey, nullptr, "/a/Morvanel.ax"), ERROR_SUCCESS);
            EXPECT_EQ(Text(hKey, nullptr), "/a/Morvanel.ax");
            RegCloseKey(hKey);
            {
                CRegistryTransaction inner;  // part of the outer one
                EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32"), ERROR_SUCCESS);
                // Succeeds without writing: the file is compared below, while the outer
                // transaction is still open, and must be unchanged.
                EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
            }
            ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}", &hKey), ERROR_SUCCESS);
            EXPECT_EQ(SetText(hKey, "Name", "a"), ERROR_SUCCESS);
            RegCloseKey(hKey);
            EXPECT_EQ(ReadFile(m_file), before);
            if (commit) {
                EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
            }
        }
        struct stat end {};
        ASSERT_EQ(::stat(m_file.c_str(), &end), 0);
        // A new inode shows that the file was replaced. That must happen in the committed round
        // and not in the other, where leaving the block drops the changes.
        EXPECT_EQ(end.st_ino != start.st_ino, commit);
        ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}", &hKey), commit ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (commit) {
            EXPECT_EQ(Text(hKey, "Name"), "a");
            HKEY hServer = nullptr;
            // The deletion made in the inner transaction reached the file with the outer commit.
            // {A} itself remains, since only its subkey was deleted.
            EXPECT_EQ(RegOpenKeyA(hKey, "InprocServer32", &hServer), ERROR_FILE_NOT_FOUND);
            RegCloseKey(hKey);
        }
    }
}

// A file whose folder cannot be made or locked, or a damaged one, cannot be changed: the
// change and a transaction fail, naming the file.
TEST_F(RegistryFileTest, AFileThatCannotBeLockedOrReadFailsChangesAndTransactions) {
    // One plain file serves both cases: as the parent of "/registry" it cannot be a folder, and
    // read as a registry its text has no valid header.
    std::ofstream(m_file) << "not a folder";
    const std::string below = m_file.string() + "/registry";
    const struct {
        std::string file;
        LONG error;
        const char* problem;
    } cases[] = {
        {below, ERROR_CANTWRITE, "cannot be written"},
        {m_file.string(), ERROR_BADDB, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CScopedEnvironment setting("KESTRIVAL_REGISTRY", c.file.c_str());
        HKEY hKey = nullptr;
        EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID", &hKey), c.error);
        EXPECT_NE(GetRegistryProblem().find(c.file), std::string::npos) << GetRegistryProblem();
        CRegistryTransaction transaction;
        EXPECT_EQ(transaction.Status(), c.error);
        EXPECT_NE(GetRegistryProblem().find(c.file), std::string::npos) << GetRegistryProblem();
        EXPECT_NE(GetRegistryProblem().find(c.problem), std::string::npos) << GetRegistryProblem();
        // Commit repeats the error that Status gave, so a caller that checks only Commit still
        // learns of the failure.
        EXPECT_EQ(transaction.Commit(), c.error);
    }
    EXPECT_EQ(ReadFile(m_file), "not a folder");
}

TEST_F(RegistryFileTest, ADamagedFileIsReportedAndNeverReplaced) {
    const struct {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"empty", "", "empty"},
        {"no header", "key \"CLSID\"\nend\n", "line 1"},
        {"cut short", "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\n", "cut short"},
        {"bad escape", "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\ndefault sz \"a\\q\"\nend\n", "line 3"},
        {"orphan key", "KESTRIVAL REGISTRY 1\nkey \"CLSID\" \"{A}\"\nend\n", "line 2"},
        {"twice", "KESTRIVAL REGISTRY 1\nkey \"CLSID\"\nkey \"clsid\"\nend\n", "line 3"},
        {"bad number", "KESTRIVAL REGISTRY 1\nkey \"A\"\nvalue \"M\" dword 0x1FFFFFFFF\nend\n", "line 3"},
        {"unknown type", "KESTRIVAL REGISTRY 1\nkey \"A\"\nvalue \"M\" binary 00\nend\n", "line 3"},
        {"value first", "KESTRIVAL REGISTRY 1\ndefault sz \"x\"\nend\n", "line 2"},
        {"after end", "KESTRIVAL REGISTRY 1\nend\nkey \"A\"\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the registry reads it.
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << c.text;
        HKEY hKey = nullptr;
        // Some cases hold no CLSID key at all, yet the result is ERROR_BADDB and not
        // ERROR_FILE_NOT_FOUND: damage takes precedence over the lookup.
        EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &hKey), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A}", &hKey), ERROR_BADDB);
        EXPECT_EQ(hKey, nullptr);
        const std::string problem = GetRegistryProblem();
        EXPECT_NE(problem.find(m_file.string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(ReadFile(m_file), c.text);
    }
}

}  // namespace

namespace {

// Names reach the API as C strings: a name with a zero byte in the file could never be
// opened, queried or deleted, and two such names would read as one.
TEST_F(RegistryFileTest, ANameWithAZeroByteIsADamagedFile) {
    // The first text holds raw zero bytes, so its length of 63 is given; without it the string
    // would end at the first zero. The other two spell the zero as the escape \x00 in the file's
    // own text and need no length.
    const std::string cases[] = {
        std::string("KESTRIVAL REGISTRY 1\nkey \"A\"\nvalue \"Thre\x01\0\0\x05gModel\" sz \"x\"\nend\n", 63),
        "KESTRIVAL REGISTRY 1\nkey \"A\"\nvalue \"B\\x00C\" sz \"x\"\nend\n",
        "KESTRIVAL REGISTRY 1\nkey \"A\\x00B\"\nend\n",
    };
    for (const std::string& text : cases) {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc) << text;
        HKEY hKey = nullptr;
        // In the last case a name cut at its zero byte would read as "A" and be found, so the
        // error also shows that the name is not shortened silently.
        EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "A", &hKey), ERROR_BADDB);
        EXPECT_NE(GetRegistryProblem().find("zero byte"), std::string::npos) << GetRegistryProblem();
        EXPECT_EQ(ReadFile(m_file), text);
    }
}

}  // namespace
