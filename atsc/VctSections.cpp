#include "atsc/VctSections.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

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

}  // namespace

CVctChannel::CVctChannel(CByteReader channel) {
    short_name = ReadShortName(channel);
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
    additional_descriptors_length = 0;
    // A channel is 32 bytes and its descriptor loop, whose length is in bytes 30 and 31.
    const bool whole = ReadCountedEntries(body, num_channels_in_section, m_channels, [](const CByteReader& at) {
        return at.Has(32) ? size_t{32} + CPackedWord::Peek(at, 30, 2).Field(6, 10) : size_t{0};
    });
    if (!whole) return;
    additional_descriptors_length = CPackedWord::Read(body, 2).Field(6, 10);
    AddLoop(body.Sub(additional_descriptors_length), kAtscContext);
}

template <class TChannel>
CVctSection<TChannel>::~CVctSection() = default;

template class CVctSection<CTvctChannel>;
template class CVctSection<CCvctChannel>;

CTvctSection::CTvctSection(const uint8_t* pSection) : CVctSection(pSection) {}

CTvctSection::~CTvctSection() = default;

CCvctSection::CCvctSection(const uint8_t* pSection) : CVctSection(pSection) {}

CCvctSection::~CCvctSection() = default;
