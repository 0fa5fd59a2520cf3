#pragma once
// TS program map section, table_id 0x02.

#include <cstdint>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CPmtStream : public CDescriptorList {
public:
    // From byte 0 of the entry; the reader ends where the section's stream loop ends.
    explicit CPmtStream(CByteReader entry);
    ~CPmtStream() override;

    uint8_t GetStreamType() const { return stream_type; }
    uint16_t GetElementaryPid() const { return elementary_PID; }
    uint16_t GetEsInfoLength() const { return ES_info_length; }

private:
    uint32_t stream_type : 8;
    uint32_t elementary_PID : 13;
    uint16_t ES_info_length;
};

// The descriptor list base holds the program_info descriptors.
class CPmtSection : public CCrcSection, public CDescriptorList {
public:
    explicit CPmtSection(const uint8_t* pSection);
    ~CPmtSection() override;

    uint16_t GetPcrPid() const { return PCR_PID; }
    uint16_t GetProgramInfoLength() const { return program_info_length; }
    const CPooledVector<CPmtStream*>& GetStreams() const { return m_streams.Items(); }

private:
    uint32_t PCR_PID : 13;
    uint32_t program_info_length : 12;
    COwnedList<CPmtStream> m_streams;
};
