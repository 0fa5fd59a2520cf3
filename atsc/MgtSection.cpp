#include "atsc/MgtSection.h"

#include <memory>

CMgtTableEntry::CMgtTableEntry(CByteReader entry) {
    table_type = entry.U16();
    table_type_PID = entry.U16() & 0x1FFF;
    table_type_version_number = entry.U8() & 0x1F;
    number_bytes = entry.U32();
    table_type_descriptors_length = entry.U16() & 0x0FFF;
    AddLoop(entry.Sub(table_type_descriptors_length), kAtscContext);
}

CMgtTableEntry::~CMgtTableEntry() = default;

CMgtSection::CMgtSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    tables_defined = body.U16();
    descriptors_length = 0;
    // tables_defined is trusted only while the entries fit before the CRC_32: an entry
    // that runs past it is not read, and neither is the trailing loop behind it.
    for (unsigned i = 0; i < tables_defined; ++i) {
        if (!body.Has(11)) return;
        const size_t size = 11u + (((body.Peek(9) & 0x0Fu) << 8) | body.Peek(10));
        if (!body.Has(size)) return;
        m_tables.Append(std::make_unique<CMgtTableEntry>(body.Sub(size)));
    }
    descriptors_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(descriptors_length), kAtscContext);
}

CMgtSection::~CMgtSection() = default;
