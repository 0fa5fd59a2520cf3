#pragma once
// The DVB delivery system descriptors (satellite 0x43, cable 0x44, terrestrial 0x5A) and
// the frequency and cell descriptors (0x62, 0x6C, 0x6D), with BcdToBinary.
//
// A field that the descriptor's bytes do not hold whole reads as 0. A loop keeps the
// entries that the descriptor holds whole, in descriptor order; an entry cut by the end of
// the descriptor is dropped, and so is a cell whose subcell loop runs past that end.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// The decimal value of a packed BCD number: each nibble is one digit, the least
// significant nibble the units (0x1925 gives 1925). A nibble above 9 is not rejected and
// counts with its own value.
uint32_t BcdToBinary(uint32_t bcd);

// 0x43
class CSatelliteDeliverySystemDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x43;
    explicit CSatelliteDeliverySystemDescriptor(CByteReader descriptor);
    ~CSatelliteDeliverySystemDescriptor() override;

    // The eight BCD digits as a number, in units of 10 kHz (1175725 is 11.75725 GHz).
    uint32_t GetFrequency() const { return frequency; }
    // BCD as received, in tenths of a degree: 0x0192 is 19.2 degrees.
    uint16_t GetOrbitalPosition() const { return orbital_position; }
    uint8_t GetWestEastFlag() const { return west_east_flag; }
    uint8_t GetPolarization() const { return polarization; }
    uint8_t GetModulation() const { return modulation; }
    // The seven BCD digits as a number, in units of 100 symbols/s.
    uint32_t GetSymbolRate() const { return symbol_rate; }
    uint8_t GetFecInner() const { return FEC_inner; }

private:
    uint32_t frequency;
    uint16_t orbital_position;
    uint8_t west_east_flag : 1;
    uint8_t polarization : 2;
    uint8_t modulation : 5;
    uint32_t symbol_rate : 28;
    uint32_t FEC_inner : 4;
};

// 0x44
class CCableDeliverySystemDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x44;
    explicit CCableDeliverySystemDescriptor(CByteReader descriptor);
    ~CCableDeliverySystemDescriptor() override;

    // The eight BCD digits as a number, in units of 100 Hz (3120000 is 312 MHz).
    uint32_t GetFrequency() const { return frequency; }
    uint8_t GetFecOuter() const { return FEC_outer; }
    uint8_t GetModulation() const { return modulation; }
    // The seven BCD digits as a number, in units of 100 symbols/s.
    uint32_t GetSymbolRate() const { return symbol_rate; }
    uint8_t GetFecInner() const { return FEC_inner; }

private:
    uint32_t frequency;
    uint16_t FEC_outer : 4;
    uint16_t modulation : 8;
    uint32_t symbol_rate : 28;
    uint32_t FEC_inner : 4;
};

// 0x5A
class CTerrestrialDeliverySystemDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x5A;
    explicit CTerrestrialDeliverySystemDescriptor(CByteReader descriptor);
    ~CTerrestrialDeliverySystemDescriptor() override;

    // A plain big-endian number in units of 10 Hz, not BCD.
    uint32_t GetCentreFrequency() const { return centre_frequency; }
    uint8_t GetBandwidth() const { return bandwidth; }
    uint8_t GetConstellation() const { return constellation; }
    uint8_t GetHierarchyInformation() const { return hierarchy_information; }
    uint8_t GetCodeRateHpStream() const { return code_rate_HP_stream; }
    uint8_t GetCodeRateLpStream() const { return code_rate_LP_stream; }
    uint8_t GetGuardInterval() const { return guard_interval; }
    uint8_t GetTransmissionMode() const { return transmission_mode; }
    uint8_t GetOtherFrequencyFlag() const { return other_frequency_flag; }

private:
    uint32_t centre_frequency;
    uint32_t bandwidth : 3;
    uint32_t constellation : 2;
    uint32_t hierarchy_information : 3;
    uint32_t code_rate_HP_stream : 3;
    uint32_t code_rate_LP_stream : 3;
    uint32_t guard_interval : 2;
    uint32_t transmission_mode : 2;
    uint32_t other_frequency_flag : 1;
};

// 0x62
class CFrequencyListDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x62;
    explicit CFrequencyListDescriptor(CByteReader descriptor);
    ~CFrequencyListDescriptor() override;

    uint8_t GetCodingType() const { return coding_type; }
    // The centre_frequency values as received, whatever the coding type.
    const std::vector<uint32_t>& GetCentreFrequencies() const { return m_centreFrequencies; }

private:
    uint8_t coding_type : 2;
    std::vector<uint32_t> m_centreFrequencies;
};

// Latitudes and longitudes are the raw 16-bit values, the extents the raw 12-bit ones.
class CSubcell : public CPooled {
public:
    // From byte 0 of a whole 8-byte subcell.
    explicit CSubcell(CByteReader subcell);
    virtual ~CSubcell();

    uint8_t GetCellIdExtension() const { return cell_id_extension; }
    uint16_t GetSubcellLatitude() const { return subcell_latitude; }
    uint16_t GetSubcellLongitude() const { return subcell_longitude; }
    uint16_t GetSubcellExtentOfLatitude() const { return subcell_extent_of_latitude; }
    uint16_t GetSubcellExtentOfLongitude() const { return subcell_extent_of_longitude; }

private:
    uint8_t cell_id_extension;
    uint16_t subcell_latitude;
    uint16_t subcell_longitude;
    uint32_t subcell_extent_of_latitude : 12;
    uint32_t subcell_extent_of_longitude : 12;
};

class CCell : public CPooled {
public:
    // From byte 0 of a whole cell: 10 bytes and its subcell loop.
    explicit CCell(CByteReader cell);
    virtual ~CCell();
    CCell(const CCell&) = delete;
    CCell& operator=(const CCell&) = delete;

    uint16_t GetCellId() const { return cell_id; }
    uint16_t GetCellLatitude() const { return cell_latitude; }
    uint16_t GetCellLongitude() const { return cell_longitude; }
    uint16_t GetCellExtentOfLatitude() const { return cell_extent_of_latitude; }
    uint16_t GetCellExtentOfLongitude() const { return cell_extent_of_longitude; }
    uint8_t GetSubcellInfoLoopLength() const { return subcell_info_loop_length; }
    // The whole 8-byte subcells of the loop; a shorter tail is not a subcell.
    const CPooledVector<CSubcell*>& GetSubcells() const { return m_subcells.Items(); }

private:
    uint16_t cell_id;
    uint16_t cell_latitude;
    uint16_t cell_longitude;
    uint32_t cell_extent_of_latitude : 12;
    uint32_t cell_extent_of_longitude : 12;
    uint32_t subcell_info_loop_length : 8;
    COwnedList<CSubcell> m_subcells;
};

// 0x6C
class CCellListDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6C;
    explicit CCellListDescriptor(CByteReader descriptor);
    ~CCellListDescriptor() override;

    const CPooledVector<CCell*>& GetEntries() const { return m_cells.Items(); }

private:
    COwnedList<CCell> m_cells;
};

class CSubcellFrequency : public CPooled {
public:
    // From byte 0 of a whole 5-byte subcell.
    explicit CSubcellFrequency(CByteReader subcell);
    virtual ~CSubcellFrequency();

    uint8_t GetCellIdExtension() const { return cell_id_extension; }
    // As received.
    uint32_t GetTransposerFrequency() const { return transposer_frequency; }

private:
    uint8_t cell_id_extension;
    uint32_t transposer_frequency;
};

class CCellFrequency : public CPooled {
public:
    // From byte 0 of a whole cell: 7 bytes and its subcell loop.
    explicit CCellFrequency(CByteReader cell);
    virtual ~CCellFrequency();
    CCellFrequency(const CCellFrequency&) = delete;
    CCellFrequency& operator=(const CCellFrequency&) = delete;

    uint16_t GetCellId() const { return cell_id; }
    // As received.
    uint32_t GetFrequency() const { return frequency; }
    uint8_t GetSubcellInfoLoopLength() const { return subcell_info_loop_length; }
    // The whole 5-byte subcells of the loop; a shorter tail is not a subcell.
    const CPooledVector<CSubcellFrequency*>& GetSubcells() const { return m_subcells.Items(); }

private:
    uint16_t cell_id;
    uint32_t frequency;
    uint8_t subcell_info_loop_length;
    COwnedList<CSubcellFrequency> m_subcells;
};

// 0x6D
class CCellFrequencyLinkDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x6D;
    explicit CCellFrequencyLinkDescriptor(CByteReader descriptor);
    ~CCellFrequencyLinkDescriptor() override;

    const CPooledVector<CCellFrequency*>& GetEntries() const { return m_cells.Items(); }

private:
    COwnedList<CCellFrequency> m_cells;
};
