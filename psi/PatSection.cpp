#include "psi/PatSection.h"

#include <memory>

#include "sections/PackedWord.h"

CPatEntry::CPatEntry(CByteReader entry) {
    program_number = entry.U16();
    pid = CPackedWord::Read(entry, 2).Field(3, 13);
}

CPatSection::CPatSection(const uint8_t* pSection) : CCrcSection(pSection) {
    // Four bytes an entry; a partial entry in front of the CRC_32 is not one.
    CByteReader body = Body(pSection);
    while (body.Has(4)) {
        auto entry = std::make_unique<CPatEntry>(body.Sub(4));
        (entry->GetProgramNumber() == 0 ? m_networkEntries : m_programEntries).Append(std::move(entry));
    }
}

CPatSection::~CPatSection() = default;
