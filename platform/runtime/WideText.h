#pragma once
// Wide names from the COM surface as the UTF-8 paths and addresses of this system.

#include <string>

#include "platform/base/Types.h"

// The UTF-8 of a wide text (UTF-32, or UTF-16 where wchar_t has 16 bits); false for a text
// that holds a code that is no character.
bool WideToUtf8(LPCOLESTR text, std::string& out);
