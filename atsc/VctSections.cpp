/*
 * Turns the bytes of an ATSC virtual channel table section into channel objects. The section
 * constructor reads two header bytes, sizes and builds each channel in turn, then reads the
 * additional descriptors. Each channel constructor walks its 32 fixed bytes strictly in wire
 * order, since every read moves the reader on, and ends with its descriptor loop.
 */
#include "atsc/VctSections.h"

#include <memory>

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"
#include "sections/Unicode.h"

namespace {

// The seven UTF-16 units of short_name up to the first 0x0000 unit, in UTF-8; a surrogate
// pair is one character, a lone surrogate U+FFFD.
std::string ReadShortName(CByteReader& channel) {
    uint8_t units[14];
    // All 14 bytes are consumed even when the name ends early, so the next read starts at byte 14.
    for (uint8_t& byte : units) byte = channel.U8();
    // Counts bytes in steps of a unit, and a unit ends the name only if both bytes are zero: 00 41
    // 00 42 00 00 gives 4, "AB".
    size_t length = 0;
    while (length < sizeof units && (units[length] != 0 || units[length + 1] != 0)) length += 2;
    std::string name;
    const uint8_t* p = units;
    const uint8_t* const end = units + length;
    while (p < end) AppendUtf8(name, NextUtf16(p, end));
    return name;
}

}  // namespace

CVctChannel::CVctChannel(CByteReader channel) {
    short_name = ReadShortName(channel);
    // After four reserved bits come two 10-bit numbers: F0 1C 02 gives major 7, minor 2.
    CPackedWord numbers = CPackedWord::Read(channel, 3);
    numbers.Skip(4);
    major_channel_number = numbers.Bits(10);
    minor_channel_number = numbers.Bits(10);
    modulation_mode = channel.U8();
    carrier_frequency = channel.U32();
    channel_TSID = channel.U16();
    program_number = channel.U16();
    CPackedWord flags = CPackedWord::Read(channel, 1);
    ETM_location = flags.Bits(2);
    access_controlled = flags.Bits(1);
    hidden = flags.Bits(1);
    flags.Skip(2);  // path_select and out_of_band, which the cable channel reads
    hide_guide = flags.Bits(1);
    service_type = CPackedWord::Read(channel, 1).Field(2, 6);
    source_id = channel.U16();
    descriptors_length = CPackedWord::Read(channel, 2).Field(6, 10);
    AddLoop(channel.Sub(descriptors_length), kAtscContext);
}

CVctChannel::~CVctChannel() = default;

CTvctChannel::CTvctChannel(CByteReader channel) : CVctChannel(channel) {}

CTvctChannel::~CTvctChannel() = default;

// The base constructor advances its own copy of the reader, so offsets here still count from the
// channel's first byte.
CCvctChannel::CCvctChannel(CByteReader channel) : CVctChannel(channel) {
    // Byte 26: the two flags that the terrestrial channel reserves.
    const CPackedWord flags(channel.Peek(26), 8);
    path_select = flags.Field(4, 1);
    out_of_band = flags.Field(5, 1);
}

CCvctChannel::~CCvctChannel() = default;

template <class TChannel>
CVctSection<TChannel>::CVctSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    num_channels_in_section = body.U8();
    // Set before the early return below, which would otherwise leave it uninitialised.
    additional_descriptors_length = 0;
    // A channel is 32 bytes and its descriptor loop, whose length is in bytes 30 and 31.
    const bool whole = ReadCountedEntries(body, num_channels_in_section, m_channels, [](const CByteReader& at) {
        // Has(32) guards the peek at bytes 30 and 31; a length word of FC 06 gives 32 + 6 = 38
        // bytes.
        return at.Has(32) ? size_t{32} + CPackedWord::Peek(at, 30, 2).Field(6, 10) : size_t{0};
    });
    if (!whole) return;
    additional_descriptors_length = CPackedWord::Read(body, 2).Field(6, 10);
    AddLoop(body.Sub(additional_descriptors_length), kAtscContext);
}

template <class TChannel>
CVctSection<TChannel>::~CVctSection() = default;

// The header declares these instantiations extern and the template's constructor is defined here,
// so another channel class needs its own line.
template class CVctSection<CTvctChannel>;
template class CVctSection<CCvctChannel>;

CTvctSection::CTvctSection(const uint8_t* pSection) : CVctSection(pSection) {}

CTvctSection::~CTvctSection() = default;

CCvctSection::CCvctSection(const uint8_t* pSection) : CVctSection(pSection) {}

CCvctSection::~CCvctSection() = default;
