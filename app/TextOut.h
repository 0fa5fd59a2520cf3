#pragma once
// Texts from the stream on their way to a terminal or a file: UTF-8 out, whatever came in.

#include <string>

// A valid UTF-8 sequence is kept as it is; any other byte is taken as its Windows-1252
// character. Control characters are shown escaped (\n, \r, \t, \xNN) so that they never
// reach the terminal raw. The text ends at its first zero byte, as the pages show it.
std::string PrintableText(const std::string& text);
