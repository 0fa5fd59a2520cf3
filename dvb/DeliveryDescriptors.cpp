/*
 * Decodes delivery and cell descriptors into plain fields, once, in their constructors. The base
 * class gets the whole descriptor, and Payload yields a reader over its body that each read moves
 * forward, so the order of the statements is the layout of the bytes. The two cell descriptors
 * nest: the descriptor cuts its payload into cells, and each cell cuts its own loop into subcells
 * of fixed size.
 */
#include "dvb/DeliveryDescriptors.h"

#include <memory>

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

// Takes the digits from the lowest nibble up: 0x117 gives 7 + 10 + 100 = 117. Nibbles above 9 are
// not rejected but weighted like digits, so 0x1A gives 20. Even eight nibbles of 0xF fit the
// 32-bit result.
uint32_t BcdToBinary(uint32_t bcd) {
    uint32_t value = 0;
    uint32_t weight = 1;
    for (; bcd != 0; bcd >>= 4) {
        value += (bcd & 0xF) * weight;
        weight *= 10;
    }
    return value;
}

CSatelliteDeliverySystemDescriptor::CSatelliteDeliverySystemDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    frequency = BcdToBinary(p.U32());
    orbital_position = p.U16();
    // One byte split from its high bit down, 1 + 2 + 5 bits; swapping these lines would swap the
    // fields.
    CPackedWord flags = CPackedWord::Read(p, 1);
    west_east_flag = flags.Bits(1);
    polarization = flags.Bits(2);
    modulation = flags.Bits(5);
    // Seven BCD digits and a 4-bit code share the word: 0x02750003 gives a symbol rate of 275000
    // and a FEC_inner of 3.
    CPackedWord rate = CPackedWord::Read(p, 4);
    symbol_rate = BcdToBinary(rate.Bits(28));
    FEC_inner = rate.Bits(4);
}

CSatelliteDeliverySystemDescriptor::~CSatelliteDeliverySystemDescriptor() = default;

CCableDeliverySystemDescriptor::CCableDeliverySystemDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    frequency = BcdToBinary(p.U32());
    // The upper 12 bits of the two bytes are reserved and skipped.
    FEC_outer = CPackedWord::Read(p, 2).Field(12, 4);
    modulation = p.U8();
    CPackedWord rate = CPackedWord::Read(p, 4);
    symbol_rate = BcdToBinary(rate.Bits(28));
    FEC_inner = rate.Bits(4);
}

CCableDeliverySystemDescriptor::~CCableDeliverySystemDescriptor() = default;

CTerrestrialDeliverySystemDescriptor::CTerrestrialDeliverySystemDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // A plain binary number, unlike the BCD frequencies of satellite and cable.
    centre_frequency = p.U32();
    bandwidth = CPackedWord::Read(p, 1).Field(0, 3);
    CPackedWord modes = CPackedWord::Read(p, 1);
    constellation = modes.Bits(2);
    hierarchy_information = modes.Bits(3);
    code_rate_HP_stream = modes.Bits(3);
    CPackedWord rest = CPackedWord::Read(p, 1);
    code_rate_LP_stream = rest.Bits(3);
    guard_interval = rest.Bits(2);
    transmission_mode = rest.Bits(2);
    other_frequency_flag = rest.Bits(1);
}

CTerrestrialDeliverySystemDescriptor::~CTerrestrialDeliverySystemDescriptor() = default;

CFrequencyListDescriptor::CFrequencyListDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    coding_type = CPackedWord::Read(p, 1).Field(6, 2);
    // The values are kept as read, without BCD conversion, so a user has to consult coding_type. A
    // tail under four bytes is dropped: 10 bytes give two entries.
    m_centreFrequencies.reserve(p.Remaining() / 4);
    while (p.Has(4)) m_centreFrequencies.push_back(p.U32());
}

CFrequencyListDescriptor::~CFrequencyListDescriptor() = default;

// Reads 1 + 2 + 2 + 3 = 8 bytes, the entry size that CCell passes for its loop.
CSubcell::CSubcell(CByteReader subcell) {
    cell_id_extension = subcell.U8();
    subcell_latitude = subcell.U16();
    subcell_longitude = subcell.U16();
    // Two 12-bit values packed in three bytes: 0x123456 splits into 0x123 and 0x456.
    CPackedWord extents = CPackedWord::Read(subcell, 3);
    subcell_extent_of_latitude = extents.Bits(12);
    subcell_extent_of_longitude = extents.Bits(12);
}

CSubcell::~CSubcell() = default;

CCell::CCell(CByteReader cell) {
    cell_id = cell.U16();
    cell_latitude = cell.U16();
    cell_longitude = cell.U16();
    CPackedWord extents = CPackedWord::Read(cell, 3);
    cell_extent_of_latitude = extents.Bits(12);
    cell_extent_of_longitude = extents.Bits(12);
    subcell_info_loop_length = cell.U8();
    // The subcells are read from a reader of their own, made from the loop length.
    ReadFixedEntries(cell.Sub(subcell_info_loop_length), 8, m_subcells);
}

CCell::~CCell() = default;

CCellListDescriptor::CCellListDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // A cell is 10 bytes and its subcell loop, whose length is the cell's byte 9.
    ReadSizedEntries(Payload(descriptor), m_cells, [](const CByteReader& at) { return LengthPrefixedSize(at, 10, 9); });
}

CCellListDescriptor::~CCellListDescriptor() = default;

// Reads 1 + 4 = 5 bytes, the entry size that CCellFrequency passes.
CSubcellFrequency::CSubcellFrequency(CByteReader subcell) {
    cell_id_extension = subcell.U8();
    transposer_frequency = subcell.U32();
}

CSubcellFrequency::~CSubcellFrequency() = default;

CCellFrequency::CCellFrequency(CByteReader cell) {
    cell_id = cell.U16();
    frequency = cell.U32();
    // The seventh byte of the cell; its offset and the header size must agree with the 7 and 6
    // given to LengthPrefixedSize below.
    subcell_info_loop_length = cell.U8();
    ReadFixedEntries(cell.Sub(subcell_info_loop_length), 5, m_subcells);
}

CCellFrequency::~CCellFrequency() = default;

CCellFrequencyLinkDescriptor::CCellFrequencyLinkDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // A cell is 7 bytes and its subcell loop, whose length is the cell's byte 6.
    ReadSizedEntries(Payload(descriptor), m_cells, [](const CByteReader& at) { return LengthPrefixedSize(at, 7, 6); });
}

CCellFrequencyLinkDescriptor::~CCellFrequencyLinkDescriptor() = default;
