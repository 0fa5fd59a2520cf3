#include "atsc/MgtSection.h"

#include <memory>

#include "sections/PackedWord.h"

CMgtTableEntry::CMgtTableEntry(CByteReader entry) {
    table_type = entry.U16();
    table_type_PID = CPackedWord::Read(entry, 2).Field(3, 13);
    table_type_version_number = CPackedWord::Read(entry, 1).Field(3, 5);
    number_bytes = entry.U32();
    table_type_descriptors_length = CPackedWord::Read(entry, 2).Field(4, 12);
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
        const size_t size = 11u + CPackedWord::Peek(body, 9, 2).Field(4, 12);
        if (!body.Has(size)) return;
        m_tables.Append(std::make_unique<CMgtTableEntry>(body.Sub(size)));
    }
    descriptors_length = CPackedWord::Read(body, 2).Field(4, 12);
    AddLoop(body.Sub(descriptors_length), kAtscContext);
}

CMgtSection::~CMgtSection() = default;
