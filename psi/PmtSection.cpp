#include "psi/PmtSection.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CPmtStream::CPmtStream(CByteReader entry) {
    stream_type = entry.U8();
    elementary_PID = CPackedWord::Read(entry, 2).Field(3, 13);
    ES_info_length = CPackedWord::Read(entry, 2).Field(4, 12);
    AddLoop(entry.Sub(ES_info_length), kDvbContext);
}

CPmtStream::~CPmtStream() = default;

CPmtSection::CPmtSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    PCR_PID = CPackedWord::Read(body, 2).Field(3, 13);
    program_info_length = CPackedWord::Read(body, 2).Field(4, 12);
    AddLoop(body.Sub(program_info_length), kDvbContext);
    // A stream entry needs its five fixed bytes; its ES_info loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 5, m_streams, &CPmtStream::GetEsInfoLength);
}

CPmtSection::~CPmtSection() = default;
