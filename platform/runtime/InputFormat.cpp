/*
 * Settles the format of an input from its first bytes or from a subtype the caller gives.
 * DetectInputFormat probes for packets first, since that layout goes into the result even when the
 * subtype is given. Only when neither answers are the bytes parsed as sections, and the parser's
 * complaint then goes into the error text.
 */
#include "platform/runtime/InputFormat.h"

#include "platform/base/MediaTypes.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "sections/Crc32.h"
#include "sections/SectionFile.h"

namespace {

// Whether the head is a section file by the rule above; `why` says what is wrong when not
// (the damage report without the name in front).
bool LooksLikeSectionFile(const std::vector<uint8_t>& head, bool ended, const std::string& name, std::string& why) {
    CSectionFile file;
    file.Parse(head, name);
    const std::vector<SSectionSpan>& sections = file.GetSections();
    // A head with neither damage nor sections is refused with `why` left empty, so the error text
    // gets no bracketed part.
    if (file.GetDamage().empty()) return !sections.empty();
    if (!sections.empty()) {
        const SSectionSpan& last = sections.back();
        const size_t end = last.offset + last.length;
        // Sections of 100 and 50 bytes from offset 0 give an end of 150. In a 200-byte head of a
        // longer input, a byte other than 0xFF there is taken as the start of a section that the
        // head cut short.
        const bool cutByHead = !ended && end < head.size() && head[end] != 0xFF;
        const uint8_t* first = file.SectionData(0);
        // The top bit of the second byte marks the long section form, the one that ends in a
        // CRC_32.
        const bool firstHolds = (first[1] & 0x80) != 0 && CheckSectionCrc(first, sections[0].length);
        if (cutByHead || firstHolds) return true;
    }
    why = file.GetDamage();
    const std::string prefix = name + ": ";
    // DetectInputFormat puts the name in front itself, so it would otherwise appear twice.
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    return false;
}

}  // namespace

GUID SInputFormat::Subtype() const {
    switch (format) {
    case EInputFormat::TransportStream:
        return MEDIASUBTYPE_MPEG2_TRANSPORT;
    case EInputFormat::SectionFile:
        return MEDIASUBTYPE_SectionFile;
    default:
        return GUID_NULL;
    }
}

STsFormat DetectInputPackets(const uint8_t* head, size_t size) {
    STsFormat format;
    ProbeTsFormat(head, size, true, kInputTsProbe, format);
    return format;
}

bool InputNeedsSectionHead(const std::vector<uint8_t>& head, const GUID& given) {
    return given == GUID_NULL && !DetectInputPackets(head.data(), head.size()).IsTransportStream();
}

SInputFormat DetectInputFormat(const std::vector<uint8_t>& head, bool ended, const std::string& name,
                               const GUID& given) {
    SInputFormat result;
    result.packets = DetectInputPackets(head.data(), head.size());
    if (given == MEDIASUBTYPE_MPEG2_TRANSPORT) {
        result.format = EInputFormat::TransportStream;
    } else if (given == MEDIASUBTYPE_SectionFile) {
        result.format = EInputFormat::SectionFile;
    } else if (result.packets.IsTransportStream()) {
        result.format = EInputFormat::TransportStream;
    } else {
        std::string why;
        if (LooksLikeSectionFile(head, ended, name, why)) {
            result.format = EInputFormat::SectionFile;
        } else {
            result.error = name + ": unknown format: neither a transport stream nor a section file";
            if (!why.empty()) result.error += " (as sections: " + why + ")";
        }
    }
    return result;
}
