#include "dvb/DeliveryDescriptors.h"

#include <memory>

#include "sections/EntryLoop.h"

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
    const uint8_t flags = p.U8();
    west_east_flag = flags >> 7;
    polarization = (flags >> 5) & 0x3;
    modulation = flags & 0x1F;
    const uint32_t rate = p.U32();
    symbol_rate = BcdToBinary(rate >> 4);
    FEC_inner = rate & 0xF;
}

CSatelliteDeliverySystemDescriptor::~CSatelliteDeliverySystemDescriptor() = default;

CCableDeliverySystemDescriptor::CCableDeliverySystemDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    frequency = BcdToBinary(p.U32());
    FEC_outer = p.U16() & 0xF;
    modulation = p.U8();
    const uint32_t rate = p.U32();
    symbol_rate = BcdToBinary(rate >> 4);
    FEC_inner = rate & 0xF;
}

CCableDeliverySystemDescriptor::~CCableDeliverySystemDescriptor() = default;

CTerrestrialDeliverySystemDescriptor::CTerrestrialDeliverySystemDescriptor(CByteReader descriptor)
    : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    centre_frequency = p.U32();
    bandwidth = p.U8() >> 5;
    const uint8_t modes = p.U8();
    constellation = modes >> 6;
    hierarchy_information = (modes >> 3) & 0x7;
    code_rate_HP_stream = modes & 0x7;
    const uint8_t rest = p.U8();
    code_rate_LP_stream = rest >> 5;
    guard_interval = (rest >> 3) & 0x3;
    transmission_mode = (rest >> 1) & 0x3;
    other_frequency_flag = rest & 0x1;
}

CTerrestrialDeliverySystemDescriptor::~CTerrestrialDeliverySystemDescriptor() = default;

CFrequencyListDescriptor::CFrequencyListDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    coding_type = p.U8() & 0x3;
    m_centreFrequencies.reserve(p.Remaining() / 4);
    while (p.Has(4)) m_centreFrequencies.push_back(p.U32());
}

CFrequencyListDescriptor::~CFrequencyListDescriptor() = default;

CSubcell::CSubcell(CByteReader subcell) {
    cell_id_extension = subcell.U8();
    subcell_latitude = subcell.U16();
    subcell_longitude = subcell.U16();
    const uint32_t extents = subcell.U24();
    subcell_extent_of_latitude = extents >> 12;
    subcell_extent_of_longitude = extents & 0xFFF;
}

CSubcell::~CSubcell() = default;

CCell::CCell(CByteReader cell) {
    cell_id = cell.U16();
    cell_latitude = cell.U16();
    cell_longitude = cell.U16();
    const uint32_t extents = cell.U24();
    cell_extent_of_latitude = extents >> 12;
    cell_extent_of_longitude = extents & 0xFFF;
    subcell_info_loop_length = cell.U8();
    ReadFixedEntries(cell.Sub(subcell_info_loop_length), 8, m_subcells);
}

CCell::~CCell() = default;

CCellListDescriptor::CCellListDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // A cell is 10 bytes and its subcell loop, whose length is the cell's byte 9.
    ReadSizedEntries(Payload(descriptor), m_cells, [](const CByteReader& at) { return LengthPrefixedSize(at, 10, 9); });
}

CCellListDescriptor::~CCellListDescriptor() = default;

CSubcellFrequency::CSubcellFrequency(CByteReader subcell) {
    cell_id_extension = subcell.U8();
    transposer_frequency = subcell.U32();
}

CSubcellFrequency::~CSubcellFrequency() = default;

CCellFrequency::CCellFrequency(CByteReader cell) {
    cell_id = cell.U16();
    frequency = cell.U32();
    subcell_info_loop_length = cell.U8();
    ReadFixedEntries(cell.Sub(subcell_info_loop_length), 5, m_subcells);
}

CCellFrequency::~CCellFrequency() = default;

CCellFrequencyLinkDescriptor::CCellFrequencyLinkDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    // A cell is 7 bytes and its subcell loop, whose length is the cell's byte 6.
    ReadSizedEntries(Payload(descriptor), m_cells, [](const CByteReader& at) { return LengthPrefixedSize(at, 7, 6); });
}

CCellFrequencyLinkDescriptor::~CCellFrequencyLinkDescriptor() = default;
