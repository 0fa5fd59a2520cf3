#pragma once
// A small JSON writer for the commands' documents: objects and arrays indented by two
// blanks, or on one line where the caller asks for a compact container.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A text from the stream as a JSON string literal, in UTF-8: the characters that
// PrintableText reads (Windows-1252 for bytes that are not UTF-8), with the quote, the
// backslash and every control character escaped. The text ends at its first zero byte.
std::string JsonString(const std::string& text);
// One character inside a JSON string literal, escaped as JsonString escapes it.
void AppendJsonCharacter(std::string& out, char32_t code);

class CJsonWriter {
public:
    CJsonWriter() = default;
    // The document goes to `out` as it is made, in pieces (SpillText), the rest when the
    // outermost container ends; Text() holds only what has not gone yet.
    explicit CJsonWriter(FILE* out) : m_out(out) {}

    // A container inside a compact one is compact too.
    void BeginObject(bool compact = false);
    void EndObject();
    void BeginArray(bool compact = false);
    void EndArray();
    // The key of the next member of the object being written.
    void Key(std::string_view key);
    void String(const std::string& text);
    void Number(long long value);
    // A number with a fraction, to the microsecond's digit (a finite value; anything else is 0).
    void Real(double value);
    void Bool(bool value);

    // The document so far; complete once every container has ended.
    const std::string& Text() const { return m_text; }

private:
    struct Frame {
        bool compact;
        bool empty;
    };
    void BeforeValue();
    void Begin(char open, bool compact);
    void End(char close);
    void NewLine(size_t depth);

    void Spill();

    FILE* m_out = nullptr;
    std::string m_text;
    std::vector<Frame> m_frames;
    bool m_afterKey = false;
};
