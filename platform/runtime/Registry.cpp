/*
 * Keeps a tree of named keys and their values in one text file and serves handle-based calls on
 * it. A handle stands for a path of names, not for a node: a read turns it into a path, parses the
 * file into a fresh tree, walks to the key and copies out the answer. A change does the same under
 * a lock on the file's folder, then writes the whole tree out again if something changed. While a
 * thread has a transaction open, its calls skip the file and work on the tree the transaction
 * loaded. The handle table is shared by all threads, while the problem text and the current
 * transaction belong to one thread each.
 */
#include "platform/runtime/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/SystemFunctions.h"

namespace {

// Parse compares the whole first line with this text, so a trailing blank or a carriage return
// there makes it refuse the file.
constexpr char kHeader[] = "KESTRIVAL REGISTRY 1";
// The problem given when a change is tried with an empty path. Reads do not reach it: Load takes
// an empty path as an empty registry.
constexpr char kNoRegistry[] =
    "no registry file: neither XDG_DATA_HOME nor HOME is an absolute path and the password database names no "
    "home folder for this user; set KESTRIVAL_REGISTRY to the file to use";

// The makers of a value, Parse and RegSetValueExA, let in just REG_SZ and REG_DWORD, and a
// REG_DWORD has exactly four bytes in data. WriteKey copies those four bytes out without checking
// the size, so new code that fills a value must keep to this.
struct SValue {
    std::string name;  // empty for the default value
    DWORD type;
    std::string data;  // REG_SZ: the text without terminator; REG_DWORD: 4 bytes
};

struct SKey {
    std::string name;
    std::vector<SValue> values;
    // Held by pointer so that an SKey* stays good when the vector grows; Parse and RegCreateKeyA
    // keep such pointers across insertions. The values above are held directly, so an SValue* does
    // not outlast a push_back or an erase.
    std::vector<std::unique_ptr<SKey>> subkeys;

    SKey* Find(const std::string& child) const;
    SValue* FindValue(const std::string& valueName);
};

// Folds the letters A to Z only, whatever the locale: "Foo" equals "FOO", while bytes from 0x80 up
// must match exactly. Key lookup, value lookup and the duplicate checks in Parse all rest on this
// one rule.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A linear search that gives the first match; null when there is none. The key stays owned by this
// one, so the pointer ends with it.
SKey* SKey::Find(const std::string& child) const {
    for (const auto& key : subkeys)
        if (SameName(key->name, child)) return key.get();
    return nullptr;
}

// An empty name finds the default value, which is kept in the same list under the empty name.
SValue* SKey::FindValue(const std::string& valueName) {
    for (auto& value : values)
        if (SameName(value.name, valueName)) return &value;
    return nullptr;
}

typedef std::vector<std::string> KeyPath;

// Open handles and the path of the key each one names; the mutex guards them only, and is
// never held while the file's lock is waited for.
std::mutex g_mutex;
// Paths are kept instead of tree pointers because the tree is loaded anew for each call outside a
// transaction. A handle therefore outlives its key, and works again if a key with the same path is
// created later.
std::map<uintptr_t, KeyPath> g_handles;
// Counts up and is never set back, so the number of a closed handle does not come to name another
// key. It starts above zero, so a null handle is not in the table.
uintptr_t g_nextHandle = 0x1000;
// Set just before a failure of the file is returned. Success does not clear it, so it has a
// meaning only after a call that failed because of the file.
thread_local std::string t_problem;

// ---- the file ----

void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and so less than
        // 0x20. As unsigned they pass through unchanged, and UTF-8 text stays readable in the
        // file.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%.2X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Writes a key's line and values before its subkeys, the order Parse demands. A key A with a
// subkey B gives key "A", the values of A, then key "A" "B". The one path vector is pushed and
// popped around each descent, so it comes back as it was given.
void WriteKey(std::string& out, const SKey& key, KeyPath& path) {
    if (!path.empty()) {
        out += "key";
        for (const auto& name : path) {
            out += ' ';
            AppendQuoted(out, name);
        }
        out += '\n';
        for (const auto& value : key.values) {
            if (value.name.empty()) {
                out += "default";
            } else {
                out += "value ";
                AppendQuoted(out, value.name);
            }
            if (value.type == REG_DWORD) {
                // The bytes are in the machine's own order in memory and are written as a number,
                // so the file does not depend on byte order. Parse takes the way back.
                DWORD number = 0;
                std::memcpy(&number, value.data.data(), sizeof number);
                char text[32];
                std::snprintf(text, sizeof text, " dword 0x%.8X\n", number);
                out += text;
            } else {
                out += " sz ";
                AppendQuoted(out, value.data);
                out += '\n';
            }
        }
    }
    for (const auto& subkey : key.subkeys) {
        path.push_back(subkey->name);
        WriteKey(out, *subkey, path);
        path.pop_back();
    }
}

// Reads one line's words: bare words and quoted texts.
class CLineReader {
public:
    // Keeps a reference to the line, not a copy: the line must live as long as the reader. In
    // Parse both belong to the same turn of the loop.
    explicit CLineReader(const std::string& line) : m_line(line) {}

    bool AtEnd() {
        SkipBlanks();
        return m_pos >= m_line.size();
    }
    // Refuses at a quote or the line's end, having passed nothing but blanks, so a caller can tell
    // the two kinds of word apart. A word ends at a blank only: sz"a" without a blank between is
    // one word, and Parse then finds an unknown type.
    bool Word(std::string& word) {
        SkipBlanks();
        if (m_pos >= m_line.size() || m_line[m_pos] == '"') return false;
        const size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ') ++m_pos;
        word = m_line.substr(start, m_pos - start);
        return true;
    }
    // Reads one quoted text and undoes the escapes of AppendQuoted. When the next word does not
    // start with a quote, text is left alone and only blanks are passed, which is how the loop
    // over a key line's names comes to its end.
    bool Quoted(std::string& text) {
        SkipBlanks();
        if (m_pos >= m_line.size() || m_line[m_pos] != '"') return false;
        text.clear();
        for (++m_pos; m_pos < m_line.size(); ++m_pos) {
            const char c = m_line[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash needs a partner: one at the end of the line, or one followed by anything
            // but a backslash, a quote or x with two hex digits, makes the text invalid instead of
            // being taken literally.
            if (++m_pos >= m_line.size()) return false;
            const char e = m_line[m_pos];
            if (e == '\\' || e == '"') {
                text += e;
            } else if (e == 'x' && m_pos + 2 < m_line.size() && std::isxdigit(static_cast<unsigned char>(m_line[m_pos + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(m_line[m_pos + 2]))) {
                text += static_cast<char>(std::stoi(m_line.substr(m_pos + 1, 2), nullptr, 16));
                // Passes the two digits; the loop's own step then moves on. For \x41 the position
                // goes from the x to the 1, the character A is added, and reading continues after
                // the 1.
                m_pos += 2;
            } else {
                return false;
            }
        }
        return false;
    }

private:
    void SkipBlanks() {
        while (m_pos < m_line.size() && m_line[m_pos] == ' ') ++m_pos;
    }
    const std::string& m_line;
    size_t m_pos = 0;
};

// Parses the file's text into root; false with what is wrong in problem.
bool Parse(const std::string& text, SKey& root, std::string& problem) {
    size_t pos = 0;
    int lineNumber = 0;
    // The key that the value lines belong to: the one of the latest key line, null before the
    // first.
    SKey* current = nullptr;
    bool header = false, ended = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline still counts as a line. Then pos becomes one more than the
        // text's size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        auto fail = [&](const char* what) {
            problem = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (!header) {
            if (line != kHeader) return fail("not a registry file (no \"KESTRIVAL REGISTRY 1\" header)");
            header = true;
            continue;
        }
        if (ended) {
            if (!line.empty()) return fail("text after the end line");
            continue;
        }
        if (line.empty()) continue;
        CLineReader reader(line);
        std::string word;
        if (!reader.Word(word)) return fail("a line that is not a key, a value or the end");
        if (word == "end") {
            if (!reader.AtEnd()) return fail("text after \"end\"");
            ended = true;
        } else if (word == "key") {
            KeyPath path;
            std::string name;
            while (reader.Quoted(name)) {
                // A name is a C string at the API: a zero byte in it could never be opened.
                if (name.empty() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
                    return fail("a key name that is empty or holds a backslash or a zero byte");
                path.push_back(name);
            }
            if (path.empty() || !reader.AtEnd()) return fail("a key line that is not a list of quoted names");
            SKey* parent = &root;
            // Walks all names but the last, and each must already be in the tree. For key "A" "B"
            // "C" the lines for A and for A B must have come before.
            for (size_t i = 0; i + 1 < path.size() && parent != nullptr; ++i) parent = parent->Find(path[i]);
            if (parent == nullptr) return fail("a key before its parent key");
            // Find gives the first match, so a second key of the same name could never be reached.
            // Names that differ only in the case of A to Z count as the same here.
            if (parent->Find(path.back()) != nullptr) return fail("a key that is there twice");
            parent->subkeys.push_back(std::make_unique<SKey>());
            // Still good after later keys are added beside it, because the vector moves the owning
            // pointers and not the keys.
            current = parent->subkeys.back().get();
            current->name = path.back();
        } else if (word == "default" || word == "value") {
            if (current == nullptr) return fail("a value before the first key");
            SValue value{};
            // An empty name is kept for the default value, which has its own word in the file, so
            // value "" is refused.
            if (word == "value" && (!reader.Quoted(value.name) || value.name.empty()))
                return fail("a value without a quoted name");
            if (value.name.find('\0') != std::string::npos) return fail("a value name that holds a zero byte");
            std::string type;
            if (!reader.Word(type)) return fail("a value without a type");
            if (type == "sz") {
                value.type = REG_SZ;
                if (!reader.Quoted(value.data) || value.data.find('\0') != std::string::npos)
                    return fail("a text value that is not a quoted text");
            } else if (type == "dword") {
                std::string number;
                if (!reader.Word(number)) return fail("a number value without its number");
                char* numberEnd = nullptr;
                // strtoull reports a number too large for it through errno and does not reset
                // errno on success, so an old error must be cleared first.
                errno = 0;
                // Base 0 takes the form from the prefix: 0x0000000A, 10 and 012 all give ten.
                // WriteKey writes the first form.
                const unsigned long long parsed = std::strtoull(number.c_str(), &numberEnd, 0);
                // The minus sign needs its own check because strtoull accepts it and wraps around:
                // -18446744073709551615 would come out as 1 and pass the range check.
                if (number.empty() || *numberEnd != '\0' || errno != 0 || parsed > 0xFFFFFFFFull || number[0] == '-')
                    return fail("a number value that is not a 32-bit number");
                const DWORD dword = static_cast<DWORD>(parsed);
                value.type = REG_DWORD;
                value.data.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
            } else {
                return fail("a value of an unknown type");
            }
            if (!reader.AtEnd()) return fail("text after a value");
            // The default value is covered too: its name is empty, so a second default line
            // matches the first.
            if (current->FindValue(value.name) != nullptr) return fail("a value that is there twice");
            current->values.push_back(std::move(value));
        } else {
            return fail("a line that is not a key, a value or the end");
        }
    }
    // Reached for a file of no bytes at all. Such a file is damaged, unlike a missing one, which
    // Load takes as an empty registry.
    if (!header) {
        problem = "empty (no \"KESTRIVAL REGISTRY 1\" header)";
        return false;
    }
    // Without this check a file cut off at a line's end would pass as a smaller registry, and the
    // next change would write that loss back for good.
    if (!ended) {
        problem = "cut short (no \"end\" line)";
        return false;
    }
    return true;
}

// Loads the registry as the file holds it now.
LONG Load(const std::string& file, SKey& root) {
    // Starts from an empty tree, so a missing file gives a registry without keys and nothing from
    // an earlier load is left in root.
    root = SKey{};
    if (file.empty()) return ERROR_SUCCESS;  // no registry: nothing is registered
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as empty. Other errors, such as a lack of permission, must
        // fail, or ChangeKey would go on to replace a file it could not read.
        if (errno == ENOENT) return ERROR_SUCCESS;
        t_problem = file + ": cannot be read: " + std::strerror(errno);
        return ERROR_BADDB;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            t_problem = file + ": cannot be read: " + std::strerror(errno);
            ::close(fd);
            return ERROR_BADDB;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    std::string problem;
    if (!Parse(text, root, problem)) {
        t_problem = file + ": damaged registry file: " + problem;
        // Parse fills root as it goes, so after a failure the part read so far is thrown away.
        root = SKey{};
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

// A write may take fewer bytes than asked, so it goes on from what is done. A signal before the
// first byte is no failure; the write is tried again.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// Holds the lock that serialises the processes and threads that change one registry file:
// an exclusive lock on its folder (created when missing), which the renames of the file
// inside it leave in place. Held() is false, with the problem said, when it cannot be taken.
class CFileLock {
public:
    explicit CFileLock(const std::string& file) {
        if (file.empty()) {
            t_problem = kNoRegistry;
            return;
        }
        std::filesystem::path folder = std::filesystem::path(file).parent_path();
        // A bare file name has no parent path; its folder is the current one.
        if (folder.empty()) folder = ".";
        std::error_code error;
        // Gives no error when the folder is already there.
        std::filesystem::create_directories(folder, error);
        if (error) {
            t_problem = file + ": cannot be written: its folder cannot be made: " + error.message();
            return;
        }
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            t_problem = file + ": cannot be written: its folder cannot be opened to lock it: " + std::strerror(errno);
            return;
        }
        int result;
        // Waits without a time limit, and starts again when a signal interrupts it. The lock
        // belongs to this one opening of the folder, so two threads of a process exclude each
        // other as well. A thread that holds one CFileLock and makes a second for the same folder
        // would wait for itself forever, which is why calls inside a transaction take none.
        while ((result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) {
            t_problem = file + ": cannot be written: its folder cannot be locked: " + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CFileLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    // The folder, open: flushed after a rename, so that the new name outlives a crash.
    int Folder() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace

// This thread's change made of many calls (CRegistryTransaction): the file's lock, held, and
// the registry as read at the start with the changes since.
struct SRegistryUpdate {
    explicit SRegistryUpdate(const std::string& path) : file(path), lock(path) {}
    std::string file;
    CFileLock lock;
    SKey root;
    bool changed = false;
};

namespace {

// Points into the CRegistryTransaction that owns the update. ReadKey and ChangeKey look here first
// to choose between the transaction's tree and the file.
thread_local SRegistryUpdate* t_update = nullptr;

// Writes root as the new file: a new file beside it, flushed, then renamed over it; the
// folder (open, under the lock) is flushed after the rename.
LONG Save(const std::string& file, const SKey& root, int folder) {
    std::string text = std::string(kHeader) + "\n";
    KeyPath path;
    WriteKey(text, root, path);
    text += "end\n";
    // The name is fixed, so two writers at once would spoil each other's file; the folder's lock
    // prevents that. A remnant of an interrupted run is emptied by O_TRUNC.
    const std::string temporary = file + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        t_problem = temporary + ": cannot be written: " + std::strerror(errno);
        return ERROR_CANTWRITE;
    }
    // The data must be on disk before the rename. In the other order a crash could leave the
    // registry's name on a file whose contents never arrived.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept because close may change errno before the message is made.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        t_problem = temporary + ": cannot be written: " + std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        t_problem = file + ": cannot be replaced: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    if (folder >= 0) ::fsync(folder);
    return ERROR_SUCCESS;
}

KeyPath SplitPath(LPCSTR subKey) {
    KeyPath path;
    if (subKey == nullptr) return path;
    std::string name;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!name.empty()) path.push_back(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    return path;
}

// Reads the handle table, so the caller must hold g_mutex. The root key has no entry there and
// stands for the empty path.
LONG HandlePath(HKEY hKey, KeyPath& path) {
    if (hKey == HKEY_CLASSES_ROOT) {
        path.clear();
        return ERROR_SUCCESS;
    }
    const auto it = g_handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    path = it->second;
    return ERROR_SUCCESS;
}

// An empty path gives root itself; a missing name anywhere on the way gives null.
SKey* FindKey(SKey& root, const KeyPath& path) {
    SKey* key = &root;
    for (size_t i = 0; i < path.size() && key != nullptr; ++i) key = key->Find(path[i]);
    return key;
}

// Changes the handle table and the counter, so the caller must hold g_mutex.
HKEY NewHandle(KeyPath path) {
    const uintptr_t handle = g_nextHandle++;
    g_handles[handle] = std::move(path);
    return reinterpret_cast<HKEY>(handle);
}

// The path of a handle's key, below HKEY_CLASSES_ROOT.
LONG LockedHandlePath(HKEY hKey, KeyPath& path) {
    // The path is copied out, so the mutex is free again before the file or its lock is touched.
    std::lock_guard<std::mutex> lock(g_mutex);
    return HandlePath(hKey, path);
}

// Runs one read of the registry: loads it (or takes this thread's transaction's copy) and
// finds the key of hKey and subKey.
template <class F>
LONG ReadKey(HKEY hKey, LPCSTR subKey, F&& read) {
    KeyPath path;
    if (const LONG error = LockedHandlePath(hKey, path); error != ERROR_SUCCESS) return error;
    const KeyPath sub = SplitPath(subKey);
    path.insert(path.end(), sub.begin(), sub.end());
    SKey loaded;
    SKey* root = &loaded;
    // Inside a transaction the tree already holds this thread's changes, which are not in the file
    // yet. Outside one no lock is taken: Save renames a finished file into place, so an open finds
    // the old or the new one whole.
    if (t_update != nullptr) {
        root = &t_update->root;
    } else if (const LONG error = Load(RegistryFilePath(), loaded); error != ERROR_SUCCESS) {
        return error;
    }
    SKey* key = FindKey(*root, path);
    // Tells a handle whose own key has gone from a subkey that is not there. With a subkey given
    // the answer is ERROR_FILE_NOT_FOUND, even when it is the handle's key that is missing.
    if (key == nullptr) return sub.empty() && hKey != HKEY_CLASSES_ROOT ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    return read(*key, path);
}

// Runs one change of the registry: change returns the result and reports whether it changed
// something. Alone it is a read-modify-write of the file under the file's lock, written when
// it succeeded and changed something; in this thread's transaction it changes the
// transaction's copy.
template <class F>
LONG ChangeKey(HKEY hKey, F&& change) {
    KeyPath path;
    if (const LONG error = LockedHandlePath(hKey, path); error != ERROR_SUCCESS) return error;
    bool changed = false;
    if (t_update != nullptr) {
        const LONG result = change(t_update->root, path, changed);
        // There is no way back to an earlier tree here, so a change function must make its checks
        // before it alters anything. The ones below do so.
        if (result == ERROR_SUCCESS && changed) t_update->changed = true;
        return result;
    }
    const std::string file = RegistryFilePath();
    // Taken before Load, so that no other change can come between the reading and the writing. It
    // is released when the function returns, after Save.
    CFileLock fileLock(file);
    if (!fileLock.Held()) return ERROR_CANTWRITE;
    SKey root;
    if (const LONG error = Load(file, root); error != ERROR_SUCCESS) return error;
    const LONG result = change(root, path, changed);
    // A change that altered nothing, such as creating a key that exists, leaves the file
    // untouched.
    if (result != ERROR_SUCCESS || !changed) return result;
    return Save(file, root, fileLock.Folder());
}

LONG CopyData(const SValue& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType != nullptr) *lpType = value.type;
    // The size counts the terminator that is not stored: the text abc has three bytes in data and
    // reports 4, a number reports 4 as well.
    const DWORD size = static_cast<DWORD>(value.data.size() + (value.type == REG_SZ ? 1 : 0));
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    // Without a buffer this is a question for the size. With one that is too small the needed size
    // is given back and no data is copied, so the caller can try again with enough room.
    if (lpData != nullptr) {
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpData, value.data.data(), value.data.size());
        if (value.type == REG_SZ) lpData[value.data.size()] = 0;
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFileFrom(const char* setting, const char* dataHome, const char* home,
                             const std::function<std::string()>& accountHome) {
    // Taken as it stands, even when relative; an empty setting counts as unset.
    if (setting != nullptr && setting[0] != '\0') return setting;
    std::filesystem::path data;
    // With a data home of "share" and a home of "/home/u" the first is passed over, and the result
    // is /home/u/.local/share/kestrival/registry.
    if (dataHome != nullptr && dataHome[0] == '/') {
        data = dataHome;
    } else if (home != nullptr && home[0] == '/') {
        data = std::filesystem::path(home) / ".local" / "share";
    } else if (const std::string account = accountHome(); !account.empty() && account[0] == '/') {
        data = std::filesystem::path(account) / ".local" / "share";
    } else {
        return {};  // no home folder: never one relative to wherever the program runs
    }
    return (data / "kestrival" / "registry").string();
}

static std::string AccountHomeFolder() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, and its answer is just a suggestion, so the loop
    // below still has to cope with a buffer that is too small.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubles the buffer, 4096 to 8192 and so on, until it has reached 1 MiB; after that
        // ERANGE is a failure like others and gives an empty text.
        if (error == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives error 0 and a null found. pw_dir points into buffer, so it
        // has to be copied into the returned string before buffer goes.
        return error == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : std::string();
    }
}

// The environment is read at each call, so a changed variable takes effect with the next one. A
// transaction keeps the path it found at its start.
std::string RegistryFilePath() {
    return RegistryFileFrom(std::getenv("KESTRIVAL_REGISTRY"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                            AccountHomeFolder);
}

std::string GetRegistryProblem() { return t_problem; }

CRegistryTransaction::CRegistryTransaction() {
    // Leaves m_update null with a status of success. The calls reach the outer transaction through
    // t_update, and taking the lock again would block this thread on itself.
    if (t_update != nullptr) return;  // part of the transaction this thread has
    auto update = std::make_unique<SRegistryUpdate>(RegistryFilePath());
    if (!update->lock.Held()) {
        m_status = ERROR_CANTWRITE;
        return;
    }
    m_status = Load(update->file, update->root);
    // Here, as when the lock is not held, the local update is destroyed and its lock released.
    // t_update is set only after both steps have worked.
    if (m_status != ERROR_SUCCESS) return;
    m_update = std::move(update);
    t_update = m_update.get();
}

CRegistryTransaction::~CRegistryTransaction() {
    // Only the object that owns the update clears the thread's pointer; a joined one leaves the
    // outer transaction running. The object must end on the thread that made it, since t_update is
    // that thread's own.
    if (m_update != nullptr) t_update = nullptr;
}

LONG CRegistryTransaction::Commit() {
    // A joined transaction returns success and writes nothing: its changes are in the outer one's
    // tree and wait for that one's Commit. One that could not start returns its first error, and a
    // second Commit does nothing more.
    if (m_update == nullptr) return m_status;
    t_update = nullptr;
    // Moved to a local so that the lock is held until Save has finished and is released on return,
    // whether or not it worked.
    const std::unique_ptr<SRegistryUpdate> update = std::move(m_update);
    return update->changed ? Save(update->file, update->root, update->lock.Folder()) : ERROR_SUCCESS;
}

extern "C" {

// Opens the key and creates what is missing on the way. With A there and the subkey A\B\C, it
// creates B and C in one change. An empty subkey gives a second handle to the same key. Even when
// nothing is missing, the file's lock is needed outside a transaction.
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath opened;
    const LONG result = ChangeKey(hKey, [&](SKey& root, KeyPath path, bool& changed) {
        SKey* key = FindKey(root, path);
        if (key == nullptr) return ERROR_KEY_DELETED;
        for (const auto& name : SplitPath(lpSubKey)) {
            SKey* child = key->Find(name);
            if (child == nullptr) {
                key->subkeys.push_back(std::make_unique<SKey>());
                child = key->subkeys.back().get();
                child->name = name;
                changed = true;
            }
            key = child;
            // Takes the name as stored, so the handle's path has the registry's spelling and not
            // the caller's.
            path.push_back(child->name);
        }
        opened = path;
        return ERROR_SUCCESS;
    });
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> lock(g_mutex);
        *phkResult = NewHandle(opened);
    }
    return result;
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath opened;
    // The handle is made after ReadKey has returned and records the path alone; the tree it was
    // found in is already gone, unless a transaction holds it.
    const LONG result = ReadKey(hKey, lpSubKey, [&](SKey&, const KeyPath& path) {
        opened = path;
        return ERROR_SUCCESS;
    });
    if (result == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> lock(g_mutex);
        *phkResult = NewHandle(opened);
    }
    return result;
}

LONG RegCloseKey(HKEY hKey) {
    // The root key is not in the handle table, so closing it does nothing and succeeds.
    if (hKey == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_handles.erase(reinterpret_cast<uintptr_t>(hKey)) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, LPCBYTE lpData, DWORD cbData) {
    // With this check passed, a null lpData means no bytes: a text becomes empty, and a number
    // fails the size check below.
    if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    SValue value{lpValueName != nullptr ? lpValueName : "", dwType, {}};
    if (dwType == REG_SZ) {
        const char* text = reinterpret_cast<const char*>(lpData);
        size_t length = 0;
        while (length < cbData && text[length] != '\0') ++length;
        // The text stops at the first zero byte or after cbData bytes, whichever comes first: six
        // bytes holding ab, a zero, cd and a zero are stored as ab. Parse refuses a text with a
        // zero byte inside, so none may be stored.
        value.data.assign(text != nullptr ? text : "", length);
    } else if (dwType == REG_DWORD) {
        if (cbData != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
        value.data.assign(reinterpret_cast<const char*>(lpData), sizeof(DWORD));
    } else {
        // The file has no form for other types, so they are refused before a lock is taken.
        return ERROR_INVALID_PARAMETER;
    }
    return ChangeKey(hKey, [&](SKey& root, const KeyPath& path, bool& changed) {
        SKey* key = FindKey(root, path);
        if (key == nullptr) return ERROR_KEY_DELETED;
        // An existing value keeps its place and the spelling of its name. It counts as changed
        // even when the new data is the same, so the file is written again.
        if (SValue* existing = key->FindValue(value.name)) {
            existing->type = value.type;
            existing->data = value.data;
        } else {
            key->values.push_back(value);
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    const std::string name = lpValueName != nullptr ? lpValueName : "";
    // With no subkey, ReadKey answers ERROR_KEY_DELETED when the handle's key has gone, so
    // ERROR_FILE_NOT_FOUND here means that the value is missing.
    return ReadKey(hKey, nullptr, [&](SKey& key, const KeyPath&) {
        const SValue* value = key.FindValue(name);
        return value != nullptr ? CopyData(*value, lpType, lpData, lpcbData) : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    if (lpName == nullptr) return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, nullptr, [&](SKey& key, const KeyPath&) {
        // The index is a place in the stored order, looked up anew at each call. Deleting a key
        // moves the later ones down by one, and another process may do that between two calls;
        // inside a transaction only this thread's changes can.
        if (dwIndex >= key.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        const std::string& name = key.subkeys[dwIndex]->name;
        // cchName includes the terminator: a name of three letters needs 4.
        if (name.size() + 1 > cchName) return ERROR_MORE_DATA;
        std::memcpy(lpName, name.c_str(), name.size() + 1);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
    if (lpValueName == nullptr || lpcchValueName == nullptr) return ERROR_INVALID_PARAMETER;
    return ReadKey(hKey, nullptr, [&](SKey& key, const KeyPath&) {
        const SValue* found = nullptr;
        DWORD index = 0;
        for (const auto& value : key.values) {
            // The default value is passed over without being counted. With the values default, a
            // and b, index 0 gives a, index 1 gives b and index 2 ends the list.
            if (value.name.empty()) continue;
            if (index++ == dwIndex) {
                found = &value;
                break;
            }
        }
        if (found == nullptr) return ERROR_NO_MORE_ITEMS;
        // On entry the length is the buffer's room, terminator included; on success it becomes the
        // name's length without it. A caller that loops has to set it again before each call.
        if (found->name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
        std::memcpy(lpValueName, found->name.c_str(), found->name.size() + 1);
        *lpcchValueName = static_cast<DWORD>(found->name.size());
        // Comes after the name is copied, so when the data buffer is too small the name and its
        // length have already been handed over.
        return CopyData(*found, lpType, lpData, lpcbData);
    });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    const KeyPath sub = SplitPath(lpSubKey);
    if (sub.empty()) return ERROR_INVALID_PARAMETER;  // a key is deleted from its parent
    return ChangeKey(hKey, [&](SKey& root, KeyPath path, bool& changed) {
        // Goes to the parent only, all names but the last: for A\B\C the path is extended by A and
        // B, and C is looked up there.
        path.insert(path.end(), sub.begin(), sub.end() - 1);
        SKey* parent = FindKey(root, path);
        SKey* key = parent != nullptr ? parent->Find(sub.back()) : nullptr;
        if (key == nullptr) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused, so a caller removes a branch from its leaves upward. The
        // key's own values go with it.
        if (!key->subkeys.empty()) return ERROR_ACCESS_DENIED;
        for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
            if (it->get() == key) {
                // Destroys the key, so neither key nor the iterator may be used after this; the
                // loop ends at once.
                parent->subkeys.erase(it);
                break;
            }
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

// A null or empty name deletes the default value. When the value is not there nothing is marked as
// changed, and the file is not written.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    const std::string name = lpValueName != nullptr ? lpValueName : "";
    return ChangeKey(hKey, [&](SKey& root, const KeyPath& path, bool& changed) {
        SKey* key = FindKey(root, path);
        if (key == nullptr) return ERROR_KEY_DELETED;
        for (auto it = key->values.begin(); it != key->values.end(); ++it) {
            if (SameName(it->name, name)) {
                key->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

}  // extern "C"
