// The format that the file source and the stream source find from an input's head: the
// packet layout of a transport stream, the rule for a section file, and the exact text of
// an unknown input.

#include "platform/runtime/InputFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MediaTypes.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/TsPacketiser.h"
#include "sections/SectionBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Packets() {
    std::vector<Bytes> sections;
    for (uint16_t i = 0; i < 8; ++i) sections.push_back(CSectionBuilder::Long(0x42, i).Bytes(Bytes(300, 7)).Build());
    Bytes out;
    CTsPacketiser(0x0011).AddSections(sections, out);
    return out;
}

std::string Unknown(const std::string& why) {
    std::string text = "in: unknown format: neither a transport stream nor a section file";
    if (!why.empty()) text += " (as sections: " + why + ")";
    return text;
}

}  // namespace

TEST(InputFormatTest, HeadsOfEveryKind) {
    const Bytes packets = Packets();
    const Bytes pat = CSectionBuilder::Long(0x00, 1).U16(1).Pid(0x100).Build();  // long, its CRC holds
    const Bytes tdt = CSectionBuilder::Short(0x70).U16(0xC079).U24(0x123456).Build();  // short: no CRC
    const Bytes sdt = CSectionBuilder::Long(0x42, 2).Text("service").Build();
    const Bytes cutSdt(sdt.begin(), sdt.end() - 3);
    const std::string cutWhy = "truncated section at offset 8 (0x8): section_length " + std::to_string(sdt.size() - 3) +
                               " needs " + std::to_string(sdt.size()) + " bytes, " +
                               std::to_string(cutSdt.size()) + " remain";
    const std::string text(3000, 'x');
    const Bytes garbage(text.begin(), text.end());

    const struct {
        const char* name;
        Bytes head;
        bool ended;
        GUID given;
        EInputFormat format;
        size_t packetSize;  // of the layout reported
        std::string error;
    } cases[] = {
        {"188-byte packets", packets, true, GUID_NULL, EInputFormat::TransportStream, 188, ""},
        {"192-byte packets", WrapTsPackets(packets, 192), true, GUID_NULL, EInputFormat::TransportStream, 192, ""},
        {"204-byte packets", WrapTsPackets(packets, 204), false, GUID_NULL, EInputFormat::TransportStream, 204, ""},
        {"complete sections", Concatenate({pat, sdt, tdt}), true, GUID_NULL, EInputFormat::SectionFile, 0, ""},
        // The PAT in front proves a section file; the damage only ends the sections.
        {"damage after a long first section", Concatenate({pat, cutSdt}), true, GUID_NULL, EInputFormat::SectionFile,
         0, ""},
        // A short first section proves nothing: a section cut by the head counts only when
        // the input went on, and never before stuffing.
        {"cut by the head, more came", Concatenate({tdt, cutSdt}), false, GUID_NULL, EInputFormat::SectionFile, 0, ""},
        {"cut by the end of the input", Concatenate({tdt, cutSdt}), true, GUID_NULL, EInputFormat::Unknown, 0,
         Unknown(cutWhy)},
        {"stuffing after a short section", Concatenate({tdt, Bytes(20, 0xFF)}), false, GUID_NULL,
         EInputFormat::Unknown, 0,
         Unknown("malformed section at offset 8 (0x8): table_id 0xFF is stuffing, not a table")},
        {"garbage", garbage, true, GUID_NULL, EInputFormat::Unknown, 0,
         Unknown("truncated section at offset 2171 (0x87B): section_length 2168 needs 2171 bytes, 829 remain")},
        {"nothing", Bytes(), true, GUID_NULL, EInputFormat::Unknown, 0, Unknown("")},
        // A subtype given is taken as it is; the layout is what the head shows.
        {"given a transport stream", garbage, true, MEDIASUBTYPE_MPEG2_TRANSPORT, EInputFormat::TransportStream, 0, ""},
        {"given a section file", packets, true, MEDIASUBTYPE_SectionFile, EInputFormat::SectionFile, 188, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SInputFormat found = DetectInputFormat(c.head, c.ended, "in", c.given);
        EXPECT_EQ(found.format, c.format);
        EXPECT_EQ(found.packets.packetSize, c.packetSize);
        EXPECT_EQ(found.error, c.error);
        const GUID subtype = c.format == EInputFormat::TransportStream ? MEDIASUBTYPE_MPEG2_TRANSPORT
                             : c.format == EInputFormat::SectionFile   ? MEDIASUBTYPE_SectionFile
                                                                       : GUID_NULL;
        EXPECT_EQ(found.Subtype(), subtype);
        EXPECT_EQ(InputNeedsSectionHead(c.head, c.given), c.given == GUID_NULL && c.packetSize == 0);
    }
}
