#pragma once
// Texts from the stream on their way to a terminal or a file: UTF-8 out, whatever came in.

#include <cstddef>
#include <cstdio>
#include <string>

#include "sections/Unicode.h"

// A valid UTF-8 sequence is kept as it is; any other byte is taken as its Windows-1252
// character. Control characters are shown escaped (\n, \r, \t, \xNN) so that they never
// reach the terminal raw, and so are the characters that turn the direction of the text or
// break its line (\u202E, \u2028). The text ends at its first zero byte, as the pages
// show it.
std::string PrintableText(const std::string& text);

// The bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and the line and paragraph separators (U+2028, U+2029): characters that change how the
// text around them is laid out, shown escaped wherever stream texts are written.
bool IsLayoutControl(char32_t code);

// The characters of a text as PrintableText reads them, before any escaping: a well-formed
// UTF-8 sequence (other than one of a C1 control) is one character, any other byte its
// Windows-1252 character, or the C1 control of its value where that code page has none.
// Ends at the first zero byte.
std::u32string StreamTextCharacters(const std::string& text);

// AppendUtf8: a character in UTF-8 (sections/Unicode.h).

// A control's text as one line shows it: up to its first zero, without the line breaks that
// end it (the time texts end in one). Not escaped yet.
std::string OneLineText(std::string text);

// The pieces that a document written as it is made goes out in.
inline constexpr size_t kOutputPiece = 64 * 1024;

// A document written as it is made: once `text` holds at least `atLeast` bytes (with 0,
// whatever it holds), it goes to `out` and `text` is emptied. After a write that failed,
// the rest is dropped: ferror(out) says so.
void SpillText(std::string& text, FILE* out, size_t atLeast = 0);
