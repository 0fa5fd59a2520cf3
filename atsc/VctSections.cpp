#include "atsc/VctSections.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

bool InCLocale() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    return current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0;
}

// The seven units of short_name up to the first 0x0000 unit, narrowed to 8-bit text. A
// unit that cannot be represented ends the name: it keeps the characters before it.
std::string ReadShortName(CByteReader& channel) {
    uint16_t units[7];
    for (uint16_t& unit : units) unit = channel.U16();
    std::string name;
    if (InCLocale()) {
        // The C library's C locale refuses every unit above 0x7F; ours takes the
        // units up to 0x00FF as the bytes of the same value.
        for (uint16_t unit : units) {
            if (unit == 0 || unit > 0xFF) break;
            name += static_cast<char>(unit);
        }
        return name;
    }
    std::mbstate_t state{};
    for (size_t i = 0; i < 7 && units[i] != 0; ++i) {
        uint32_t code = units[i];
        if constexpr (sizeof(wchar_t) >= 4) {
            // A surrogate pair is one character.
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < 7 && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                code = 0x10000u + ((code - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            }
        }
        char bytes[MB_LEN_MAX];
        const std::mbstate_t before = state;
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(code), &state);
        if (n == static_cast<size_t>(-1)) {
            state = before;
            break;
        }
        name.append(bytes, n);
    }
    // A locale with shift states ends the name in its initial state.
    char reset[MB_LEN_MAX];
    const size_t n = std::wcrtomb(reset, L'\0', &state);
    if (n != static_cast<size_t>(-1) && n > 1) name.append(reset, n - 1);
    return name;
}

// The channel bytes 14 to 31 that both channel classes share, with byte 26 whole.
struct SChannelFields {
    uint32_t major;
    uint32_t minor;
    uint32_t modulation;
    uint32_t frequency;
    uint16_t tsid;
    uint16_t program;
    uint8_t flags;
    uint8_t serviceType;
    uint16_t sourceId;
    uint16_t descriptorsLength;
};

SChannelFields ReadChannelFields(CByteReader& channel) {
    SChannelFields f;
    const uint32_t numbers = channel.U24();
    f.major = (numbers >> 10) & 0x3FF;
    f.minor = numbers & 0x3FF;
    f.modulation = channel.U8();
    f.frequency = channel.U32();
    f.tsid = channel.U16();
    f.program = channel.U16();
    f.flags = channel.U8();
    f.serviceType = channel.U8() & 0x3F;
    f.sourceId = channel.U16();
    f.descriptorsLength = channel.U16() & 0x03FF;
    return f;
}

// The channels that lie whole before the CRC_32, then the additional descriptors when
// every channel was read.
template <class Channel>
void ReadChannelLoop(CByteReader& body, uint8_t count, COwnedList<Channel>& channels, CDescriptorList& additional,
                     uint16_t& additionalLength) {
    additionalLength = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!body.Has(32)) return;
        const size_t size = 32u + (((body.Peek(30) & 0x03u) << 8) | body.Peek(31));
        if (!body.Has(size)) return;
        channels.Append(std::make_unique<Channel>(body.Sub(size)));
    }
    additionalLength = body.U16() & 0x03FF;
    additional.AddLoop(body.Sub(additionalLength), kAtscContext);
}

}  // namespace

CTvctChannel::CTvctChannel(CByteReader channel) {
    short_name = ReadShortName(channel);
    const SChannelFields f = ReadChannelFields(channel);
    major_channel_number = f.major;
    minor_channel_number = f.minor;
    modulation_mode = f.modulation;
    carrier_frequency = f.frequency;
    channel_TSID = f.tsid;
    program_number = f.program;
    ETM_location = f.flags >> 6;
    access_controlled = (f.flags >> 5) & 1;
    hidden = (f.flags >> 4) & 1;
    hide_guide = (f.flags >> 1) & 1;
    service_type = f.serviceType;
    source_id = f.sourceId;
    descriptors_length = f.descriptorsLength;
    AddLoop(channel.Sub(descriptors_length), kAtscContext);
}

CTvctChannel::~CTvctChannel() = default;

CCvctChannel::CCvctChannel(CByteReader channel) {
    short_name = ReadShortName(channel);
    const SChannelFields f = ReadChannelFields(channel);
    major_channel_number = f.major;
    minor_channel_number = f.minor;
    modulation_mode = f.modulation;
    carrier_frequency = f.frequency;
    channel_TSID = f.tsid;
    program_number = f.program;
    ETM_location = f.flags >> 6;
    access_controlled = (f.flags >> 5) & 1;
    hidden = (f.flags >> 4) & 1;
    path_select = (f.flags >> 3) & 1;
    out_of_band = (f.flags >> 2) & 1;
    hide_guide = (f.flags >> 1) & 1;
    service_type = f.serviceType;
    source_id = f.sourceId;
    descriptors_length = f.descriptorsLength;
    AddLoop(channel.Sub(descriptors_length), kAtscContext);
}

CCvctChannel::~CCvctChannel() = default;

CTvctSection::CTvctSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    num_channels_in_section = body.U8();
    ReadChannelLoop(body, num_channels_in_section, m_channels, *this, additional_descriptors_length);
}

CTvctSection::~CTvctSection() = default;

CCvctSection::CCvctSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    num_channels_in_section = body.U8();
    ReadChannelLoop(body, num_channels_in_section, m_channels, *this, additional_descriptors_length);
}

CCvctSection::~CCvctSection() = default;
