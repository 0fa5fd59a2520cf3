/*
 * Decodes the descriptor's three fixed bytes into bit fields and builds a display line from them.
 * The constructor reads those bytes in order, then looks ahead for the main id byte through a copy
 * of the reader, so that byte still appears in the remaining bytes. BuildSummary runs last,
 * because it uses the decoded fields as table indexes.
 */
#include "atsc/Ac3AudioDescriptor.h"

#include <iterator>

#include "sections/PackedWord.h"

namespace {
const char* const kSampleRates[8] = {
    "48kHz", "44.1kHz", "32kHz", "Reserved", "48 or 44.1kHz", "48 or 32kHz", "44.1 or 32kHz", "48 or 44.1 or 32kHz",
};

// The rates that the low 5 bits of bit_rate_code index; higher indexes name no rate.
const int kBitRatesKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

const char* const kServiceTypes[8] = {
    ", Complete Main", ", Music and Effects", ", Visually Impaired", ", Hearing Impaired",
    ", Dialogue",      ", Commentary",        ", Emergency",          ", Voice Over",
};

const char* const kChannelConfigurations[16] = {
    ", 1+1", ", 1/0",  ", 2/0",  ", 3/0",  ", 2/1",  ", 3/1",  ", 2/2",          ", 3/2",
    ", 1",   ", <= 2", ", <= 3", ", <= 4", ", <= 5", ", <= 6", ", Reserved (E)", ", Reserved (F)",
};

constexpr unsigned kSurroundEncoded = 2;
// Service types from this one on carry associated service flags instead of a main id.
constexpr unsigned kFirstAssociatedService = 2;
}  // namespace

CAc3AudioDescriptor::CAc3AudioDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // Asked before the reads below move the reader on; afterwards it would test the bytes behind
    // the fixed fields.
    const bool hasFixedFields = p.Has(3);

    CPackedWord rates = CPackedWord::Read(p, 1);
    sample_rate_code = rates.Bits(3);
    bsid = rates.Bits(5);
    // For example 0x3A splits into rate code 14 and surround mode 2, shown as "Exact 384kbps,
    // Dolby surround".
    CPackedWord bitRate = CPackedWord::Read(p, 1);
    bit_rate_code = bitRate.Bits(6);
    surround_mode = bitRate.Bits(2);
    CPackedWord service = CPackedWord::Read(p, 1);
    bsmod = service.Bits(3);
    num_channels = service.Bits(4);
    full_svc = service.Bits(1);

    // langcod, then langcod2 when the channels are 1+1, then the main id byte.
    const CByteReader rest = p;
    const size_t mainidOffset = num_channels == 0 ? 2 : 1;
    mainid = 0;
    asvcflags = 0;
    if (rest.Has(mainidOffset + 1)) {
        const uint8_t mainidByte = rest.Peek(mainidOffset);
        // The same byte has two readings: 0x40 is main id 2 for a main service, but the flags 0x40
        // for an associated one.
        if (bsmod < kFirstAssociatedService)
            mainid = CPackedWord(mainidByte, 8).Field(0, 3);
        else
            asvcflags = mainidByte;
    }
    m_remainingBytes = p.Rest();

    if (hasFixedFields) BuildSummary();
}

CAc3AudioDescriptor::~CAc3AudioDescriptor() = default;

void CAc3AudioDescriptor::BuildSummary() {
    summary = kSampleRates[sample_rate_code];
    // Bit 0x20 marks an upper limit, so 0x2E gives "Upper 384kbps". Indexes 19 to 31 lie past the
    // table, and the rate is left out.
    const unsigned rateIndex = bit_rate_code & 0x1F;
    if (rateIndex < std::size(kBitRatesKbps)) {
        summary += (bit_rate_code & 0x20) ? ", Upper " : ", Exact ";
        summary += std::to_string(kBitRatesKbps[rateIndex]);
        summary += "kbps";
    }
    if (surround_mode == kSurroundEncoded) summary += ", Dolby surround";
    // No range check is needed: bsmod has 3 bits for 8 texts, num_channels 4 bits for 16.
    summary += kServiceTypes[bsmod];
    summary += kChannelConfigurations[num_channels];
}
