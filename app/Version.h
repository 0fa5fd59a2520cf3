#pragma once
// kestrival --version: the version of the project and, where the build knew it, the commit.

#include <string>

// "kestrival 0.1.0 (commit 57a128b4c3d2)", or without the commit when the build had none (a
// build from a tarball).
std::string VersionText();
