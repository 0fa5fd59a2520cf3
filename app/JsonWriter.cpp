/*
 * Builds a JSON document in one text buffer, placing commas, line breaks and indentation from a
 * stack of open containers. Each key, value and opening bracket first passes through BeforeValue,
 * which separates it from its predecessor. Callers must give a key before each value in an object
 * and pair each begin with its matching end, since neither is checked. With an output file, the
 * buffer is offered to it after strings and container ends.
 */
#include "app/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "app/TextOut.h"

void AppendJsonCharacter(std::string& out, char32_t code) {
    switch (code) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: break;
    }
    // Other controls, DEL, the C1 controls that stand for bytes without a character, and
    // the characters that turn the text's direction or break its line.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || IsLayoutControl(code)) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%.4X", static_cast<unsigned>(code));
        out += escape;
    } else {
        AppendUtf8(out, code);
    }
}

std::string JsonString(const std::string& text) {
    std::string out(1, '"');
    for (const char32_t code : StreamTextCharacters(text)) AppendJsonCharacter(out, code);
    out.push_back('"');
    return out;
}

void CJsonWriter::NewLine(size_t depth) {
    m_text.push_back('\n');
    m_text.append(2 * depth, ' ');
}

void CJsonWriter::BeforeValue() {
    // The outermost value needs no separator, and a value after its key needs none either: the
    // comma and line break went in before the key.
    if (m_afterKey || m_frames.empty()) {
        m_afterKey = false;
        return;
    }
    Frame& frame = m_frames.back();
    if (!frame.empty) m_text.push_back(',');
    if (frame.compact) {
        if (!frame.empty) m_text.push_back(' ');
    } else {
        NewLine(m_frames.size());
    }
    frame.empty = false;
}

void CJsonWriter::Key(std::string_view key) {
    BeforeValue();
    m_text += JsonString(std::string(key));
    m_text += ": ";
    m_afterKey = true;
}

void CJsonWriter::Begin(char open, bool compact) {
    BeforeValue();
    m_text.push_back(open);
    // Read before the push, while back() is still the enclosing container.
    const bool insideCompact = !m_frames.empty() && m_frames.back().compact;
    m_frames.push_back({compact || insideCompact, true});
}

void CJsonWriter::End(char close) {
    if (m_frames.empty()) return;
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    // The frame is already popped, so the bracket aligns with the line that opened it: closing the
    // second of two open containers indents by two blanks. An empty container stays on one line,
    // as {}.
    if (!frame.compact && !frame.empty) NewLine(m_frames.size());
    m_text.push_back(close);
    if (m_frames.empty()) m_text.push_back('\n');
    Spill();
}

void CJsonWriter::Spill() {
    if (m_out != nullptr) SpillText(m_text, m_out, m_frames.empty() ? 0 : kOutputPiece);
}

void CJsonWriter::BeginObject(bool compact) { Begin('{', compact); }
void CJsonWriter::EndObject() { End('}'); }
void CJsonWriter::BeginArray(bool compact) { Begin('[', compact); }
void CJsonWriter::EndArray() { End(']'); }

void CJsonWriter::String(const std::string& text) {
    BeforeValue();
    m_text += JsonString(text);
    Spill();
}

// Numbers and booleans do not spill; their text waits for the next string or container end.
void CJsonWriter::Number(long long value) {
    BeforeValue();
    m_text += std::to_string(value);
}

void CJsonWriter::Real(double value) {
    BeforeValue();
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", std::isfinite(value) ? value : 0.0);
    m_text += text;
}

void CJsonWriter::Bool(bool value) {
    BeforeValue();
    m_text += value ? "true" : "false";
}
