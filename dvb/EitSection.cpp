/*
 * Parses an event section: the section constructor reads its fixed fields, then the entry loop
 * builds the events, which read their own fields in byte order.
 */
#include "dvb/EitSection.h"

#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CEitEvent::CEitEvent(CByteReader entry) {
    event_id = entry.U16();
    start_time_mjd = entry.U16();
    start_time_bcd = entry.U24();
    duration = entry.U24();
    // The fields come off from the top bit down: 0x8123 gives running_status 4, free_CA_mode 0 and
    // a loop length of 291.
    CPackedWord word = CPackedWord::Read(entry, 2);
    running_status = word.Bits(3);
    free_CA_mode = word.Bits(1);
    descriptors_loop_length = word.Bits(12);
    // A length running past the entry is cut to the bytes that remain.
    AddLoop(entry.Sub(descriptors_loop_length), kDvbContext);
}

CEitEvent::~CEitEvent() = default;

CEitSection::CEitSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    transport_stream_id = body.U16();
    original_network_id = body.U16();
    segment_last_section_number = body.U8();
    last_table_id = body.U8();
    // An event needs its twelve fixed bytes; its descriptor loop is cut at the CRC_32.
    ReadEntriesToCrc(body, 12, m_events, &CEitEvent::GetDescriptorsLoopLength);
}

CEitSection::~CEitSection() = default;
