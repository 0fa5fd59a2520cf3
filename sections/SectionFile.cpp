/*
 * Reads a whole file into memory and cuts it into consecutive sections by following the length in
 * each header. Load does the file access and passes the bytes to Parse, which replaces the stored
 * bytes, spans and damage text together. Spans are offsets into the stored bytes, so they hold
 * only for the bytes of the same Parse call. Failures to read go to the error string; faults in
 * the data end the scan and go to the damage text, with the earlier spans kept.
 */
#include "sections/SectionFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sections/Section.h"

namespace {
std::string OffsetText(size_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "offset %zu (0x%zX)", offset, offset);
    return text;
}
}  // namespace

bool CSectionFile::Load(const std::string& path, std::string& error) {
    std::error_code ec;
    // Some platforms open a directory as a stream and fail only on the first read, so it is ruled
    // out first. With the error_code form a failed query returns false instead of throwing, and
    // the open below reports the problem.
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": cannot read: is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& e) {
        // The stream buffer throws when the underlying read fails.
        error = path + ": read error: " + e.what();
        return false;
    }
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    Parse(std::move(bytes), path);
    return true;
}

void CSectionFile::Parse(std::vector<uint8_t> bytes, const std::string& name) {
    m_bytes = std::move(bytes);
    m_sections.clear();
    m_damage.clear();
    size_t offset = 0;
    while (offset < m_bytes.size()) {
        size_t remain = m_bytes.size() - offset;
        const uint8_t* p = m_bytes.data() + offset;
        // Tested before the header size, so that a lone 0xFF at the end is reported as stuffing
        // and not as a truncated header.
        if (p[0] == 0xFF) {
            m_damage = name + ": malformed section at " + OffsetText(offset) + ": table_id 0xFF is stuffing, not a table";
            return;
        }
        if (remain < 3) {
            m_damage = name + ": truncated section at " + OffsetText(offset) + ": the header needs 3 bytes, " +
                       std::to_string(remain) + " remain";
            return;
        }
        // The extent includes the 3 header bytes, which the message takes off again: an extent of
        // 16 is reported as section_length 13.
        size_t length = CSection::ExtentOf(p);
        if (length > remain) {
            m_damage = name + ": truncated section at " + OffsetText(offset) + ": section_length " +
                       std::to_string(length - 3) + " needs " + std::to_string(length) + " bytes, " +
                       std::to_string(remain) + " remain";
            return;
        }
        m_sections.push_back({offset, length});
        offset += length;
    }
}
