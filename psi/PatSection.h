#pragma once
// Program association section, table_id 0x00.

#include <cstdint>
#include <vector>

#include "sections/ObjectPool.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CPatEntry : public CPooled {
public:
    explicit CPatEntry(CByteReader entry);

    uint16_t GetProgramNumber() const { return program_number; }
    // The network_PID for a network entry, the program_map_PID for a programme entry.
    uint16_t GetPid() const { return pid; }

private:
    uint32_t program_number : 16;
    uint32_t pid : 13;
};

class CPatSection : public CCrcSection {
public:
    explicit CPatSection(const uint8_t* pSection);
    ~CPatSection() override;

    // Entries of program_number 0, in section order.
    const CPooledVector<CPatEntry*>& GetNetworkEntries() const { return m_networkEntries.Items(); }
    // Every other entry, in section order.
    const CPooledVector<CPatEntry*>& GetProgramEntries() const { return m_programEntries.Items(); }

private:
    COwnedList<CPatEntry> m_networkEntries;
    COwnedList<CPatEntry> m_programEntries;
};
