#pragma once
// Wide names from the COM surface as the UTF-8 paths and addresses of this system.
//
// A path on this system is bytes, and not every byte string is UTF-8. Widening keeps every
// name: a byte that is no part of valid UTF-8 widens to the lone surrogate U+DC80 + byte
// (U+DC80..U+DCFF), which no valid UTF-8 can produce, and narrows back to that byte. So
// WideToUtf8(Utf8ToWide(bytes)) gives the bytes again, whatever they are.

#include <string>

#include "platform/base/Types.h"

// The UTF-8 of a wide text (UTF-32, or UTF-16 where wchar_t has 16 bits), with each of
// U+DC80..U+DCFF as the byte it stands for; false for a text that holds any other code
// that is no character.
bool WideToUtf8(LPCOLESTR text, std::string& out);

// The wide form of a byte string (a path from the command line): UTF-8 decoded strictly
// (no overlong forms, no encoded surrogates, nothing past U+10FFFF), every other byte as
// U+DC80 + byte.
std::wstring Utf8ToWide(const std::string& text);

// A name for messages: valid UTF-8 as it is, every other byte and every byte of a control
// character (C0, DEL, C1) as \xHH, so that no stray byte or terminal escape reaches the
// terminal.
std::string DisplayName(const std::string& text);

// DisplayName of a name that a message may have to hold whole, as an error text handed out
// through a buffer of a fixed size: a name of more than 200 bytes (a path longer than
// PATH_MAX, say) keeps its first and last 96 bytes with "..." between them, so that what
// the message says after the name stays in it.
std::string ShortDisplayName(const std::string& text);
