#pragma once
// The host's registry: the keys and values of the registry functions (platform/base/
// SystemFunctions.h), kept in one file.
//
// The file's location is a setting: the environment variable KESTRIVAL_REGISTRY names it;
// without it the file is "kestrival/registry" in $XDG_DATA_HOME, or in ~/.local/share when
// that is not set, the home folder being $HOME or, without it, the user's home folder in
// the password database. A data or home folder that is not an absolute path is passed over:
// the registry is never looked for relative to the folder the program runs in. Without any,
// there is no registry: nothing is registered, and every change fails and says why. A file
// that does not exist is an empty registry. Every call reads the
// file as it is; every change writes the whole file anew beside it and renames it into place,
// under a lock that serialises the processes changing it, so that the file is always whole.
//
// A file that cannot be read as a registry is reported, never replaced: every call fails
// with ERROR_BADDB and leaves the file as it is, and GetRegistryProblem() says what is wrong
// and where, until the file is mended or removed.
//
// The file is text: a first line "KESTRIVAL REGISTRY 1", then for each key, parents first,
// a line `key "NAME" "NAME" ...` with the names of its path, followed by its values,
// `default sz "TEXT"`, `value "NAME" sz "TEXT"` or `value "NAME" dword NUMBER`, and a last
// line "end". Texts are in double quotes, with \\, \" and \xHH escapes.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/SystemFunctions.h"

// The file the registry is kept in now; empty when there is none.
std::string RegistryFilePath();

// The rule of RegistryFilePath(), from the values of KESTRIVAL_REGISTRY, XDG_DATA_HOME and
// HOME (null when unset) and the password database's home folder of the user, asked for
// only when needed (empty when there is none).
std::string RegistryFileFrom(const char* setting, const char* dataHome, const char* home,
                             const std::function<std::string()>& accountHome);

// What was wrong with the registry file at the last registry call of this thread that failed
// because of it (damaged, unreadable, unwritable), with the file's name; empty when none did.
std::string GetRegistryProblem();

struct SRegistryUpdate;

// One change of the registry made of many calls: from its start to Commit (or its end), the
// registry calls of this thread work on the registry as the start read it under the file's
// lock, and Commit writes the result in one piece. Other threads and processes see the
// registry as it was before or as it is after, never in between, and none of their changes
// comes between these calls. Without Commit nothing is written. A transaction started while
// this thread has one is part of that one.
class CRegistryTransaction {
public:
    CRegistryTransaction();  // waits for the lock
    ~CRegistryTransaction();
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;

    // ERROR_SUCCESS when it holds the lock and has read the file; else ERROR_CANTWRITE (the
    // lock cannot be taken) or ERROR_BADDB (the file cannot be read), GetRegistryProblem()
    // says why, and the calls of this thread go to the file one by one as without it.
    LONG Status() const { return m_status; }
    // Writes the changes, when there are any, and ends the transaction; ERROR_CANTWRITE, with
    // GetRegistryProblem(), when the file cannot be written (it stays as it was).
    LONG Commit();

private:
    LONG m_status = ERROR_SUCCESS;
    std::unique_ptr<SRegistryUpdate> m_update;
};
