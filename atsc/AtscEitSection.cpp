#include "atsc/AtscEitSection.h"

CAtscEitEvent::CAtscEitEvent(CByteReader event) {
    event_id = event.U16() & 0x3FFF;
    start_time = event.U32();
    const uint32_t word = event.U24();
    ETM_location = (word >> 20) & 0x3;
    length_in_seconds = word & 0xFFFFF;
    title_length = event.U8();
    title_text = TakeMultipleString(event, title_length);
    descriptors_length = event.U16() & 0x0FFF;
    AddLoop(event.Sub(descriptors_length), kAtscContext);
}

CAtscEitEvent::~CAtscEitEvent() = default;

CAtscEitSection::CAtscEitSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    num_events_in_section = body.U8();
    for (unsigned i = 0; i < num_events_in_section; ++i) {
        if (!body.Has(10)) break;
        const size_t title = body.Peek(9);
        if (!body.Has(12u + title)) break;
        const size_t size = 12u + title + (((body.Peek(10 + title) & 0x0Fu) << 8) | body.Peek(11 + title));
        if (!body.Has(size)) break;
        m_events.Append(std::make_unique<CAtscEitEvent>(body.Sub(size)));
    }
}

CAtscEitSection::~CAtscEitSection() = default;
