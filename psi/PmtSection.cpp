#include "psi/PmtSection.h"

#include "sections/EntryLoop.h"

CPmtStream::CPmtStream(CByteReader entry) {
    stream_type = entry.U8();
    elementary_PID = entry.U16() & 0x1FFF;
    ES_info_length = entry.U16() & 0x0FFF;
    AddLoop(entry.Sub(ES_info_length), kDvbContext);
}

CPmtStream::~CPmtStream() = default;

CPmtSection::CPmtSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    PCR_PID = body.U16() & 0x1FFF;
    program_info_length = body.U16() & 0x0FFF;
    AddLoop(body.Sub(program_info_length), kDvbContext);
    // A stream entry needs its five fixed bytes; its ES_info loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 5, m_streams, &CPmtStream::GetEsInfoLength);
}

CPmtSection::~CPmtSection() = default;
