#pragma once
// ATSC master guide table section, table_id 0xC7: the directory of the other PSIP
// tables, each with its type, PID, version and size. table_type is stored as received.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CMgtTableEntry : public CDescriptorList {
public:
    // The reader holds the whole entry: 11 + table_type_descriptors_length bytes.
    explicit CMgtTableEntry(CByteReader entry);
    ~CMgtTableEntry() override;

    uint16_t GetTableType() const { return table_type; }
    uint16_t GetTableTypePid() const { return table_type_PID; }
    uint8_t GetTableTypeVersionNumber() const { return table_type_version_number; }
    uint32_t GetNumberBytes() const { return number_bytes; }
    uint16_t GetTableTypeDescriptorsLength() const { return table_type_descriptors_length; }

private:
    uint32_t table_type : 16;
    uint32_t table_type_PID : 13;
    uint32_t table_type_version_number : 5;
    uint32_t number_bytes;
    uint32_t table_type_descriptors_length : 12;
};

// The descriptor list base holds the trailing descriptors.
class CMgtSection : public CCrcSection, public CDescriptorList {
public:
    explicit CMgtSection(const uint8_t* pSection);
    ~CMgtSection() override;

    uint8_t GetProtocolVersion() const { return protocol_version; }
    // As received; GetTables holds only the entries that lie whole before the CRC_32.
    uint16_t GetTablesDefined() const { return tables_defined; }
    const CPooledVector<CMgtTableEntry*>& GetTables() const { return m_tables.Items(); }
    // 0 when the entries did not fit and the trailing loop was not reached.
    uint16_t GetDescriptorsLength() const { return descriptors_length; }

private:
    uint8_t protocol_version;
    uint16_t tables_defined;
    uint16_t descriptors_length;
    COwnedList<CMgtTableEntry> m_tables;
};
