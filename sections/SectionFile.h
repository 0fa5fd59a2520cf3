#pragma once
// A section file: complete sections back to back, each with its own header,
// section_length bytes after it and, for long sections, its CRC_32.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SSectionSpan {
    size_t offset;
    size_t length;
};

class CSectionFile {
public:
    // Reads a file. False, with a message that names it, when it cannot be read. A file
    // that reads but is truncated or malformed loads the sections before the fault and
    // reports the fault through GetDamage.
    bool Load(const std::string& path, std::string& error);

    // Splits bytes already in memory; `name` is used in the damage report.
    void Parse(std::vector<uint8_t> bytes, const std::string& name);

    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    const std::vector<SSectionSpan>& GetSections() const { return m_sections; }
    const uint8_t* SectionData(size_t index) const { return m_bytes.data() + m_sections[index].offset; }

    // Empty when every byte of the file belongs to a complete section; otherwise the
    // file's name, the offset of the first bad section and what is wrong with it.
    const std::string& GetDamage() const { return m_damage; }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<SSectionSpan> m_sections;
    std::string m_damage;
};
