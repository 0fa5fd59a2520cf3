#pragma once
// The host's registry: the keys and values of the registry functions (platform/base/
// SystemFunctions.h), kept in one file.
//
// The file's location is a setting: the environment variable KESTRIVAL_REGISTRY names it;
// without it the file is "kestrival/registry" in $XDG_DATA_HOME, or in ~/.local/share when
// that is not set. A file that does not exist is an empty registry. Every call reads the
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

#include <string>

// The file the registry is kept in now.
std::string RegistryFilePath();

// What was wrong with the registry file at the last registry call of this thread that failed
// because of it (damaged, unreadable, unwritable), with the file's name; empty when none did.
std::string GetRegistryProblem();
