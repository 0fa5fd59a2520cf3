/*
 * Turns an event information section into a list of owned events. The section constructor works
 * out each event's size by peeking, then passes exactly those bytes to the event constructor,
 * which reads its fields in stream order and needs no bounds checks of its own.
 */
#include "atsc/AtscEitSection.h"

#include "sections/PackedWord.h"

CAtscEitEvent::CAtscEitEvent(CByteReader event) {
    event_id = CPackedWord::Read(event, 2).Field(2, 14);
    start_time = event.U32();
    CPackedWord word = CPackedWord::Read(event, 3);
    word.Skip(2);
    ETM_location = word.Bits(2);
    length_in_seconds = word.Bits(20);
    title_length = event.U8();
    title_text = TakeMultipleString(event, title_length);
    descriptors_length = CPackedWord::Read(event, 2).Field(4, 12);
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
        // The second length sits behind the variable title, so the title must be known to fit
        // first. With a title of 20 bytes and 6 bytes of descriptors, it is read at offset 30 and
        // the size is 38.
        const size_t size = 12u + title + CPackedWord::Peek(body, 10 + title, 2).Field(4, 12);
        if (!body.Has(size)) break;
        m_events.Append(std::make_unique<CAtscEitEvent>(body.Sub(size)));
    }
}

CAtscEitSection::~CAtscEitSection() = default;
