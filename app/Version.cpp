#include "app/Version.h"

// Written at every build by cmake/BuildVersion.cmake.
#include "kestrival/BuildVersion.h"

std::string VersionText() {
    std::string text = "kestrival " KESTRIVAL_VERSION;
    if (const std::string commit = KESTRIVAL_COMMIT; !commit.empty()) text += " (commit " + commit + ")";
    return text;
}
