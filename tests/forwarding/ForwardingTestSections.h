/*
 * Turns short descriptions of services and events into the raw bytes of PAT, PMT, SDT, EIT and TDT
 * sections. The SDT and EIT builders make each descriptor's payload first and let CSectionBuilder
 * wrap it and fill in the loop lengths. Sections come back by value, so the caller must keep the
 * vector for as long as something reads from it. The last two helpers read and write 32-bit words
 * in message blocks.
 */
#pragma once
// Section bytes and block readers shared by the forwarding tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sections/SectionBuilder.h"

namespace forwarding_test {

// Without withDescriptor the name is ignored and the service's descriptor loop stays empty.
struct SService {
    uint16_t serviceId;
    bool withDescriptor;
    std::vector<uint8_t> name;  // the service_name field's bytes
};

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A service descriptor payload: type 1, provider "P", the name.
inline std::vector<uint8_t> ServiceDescriptorPayload(const std::vector<uint8_t>& name) {
    std::vector<uint8_t> payload;
    payload.reserve(4 + name.size());
    // The name's length has one byte, and so has the descriptor's own length, so a name may have
    // at most 251 bytes here.
    for (uint8_t b : {uint8_t{0x01}, uint8_t{0x01}, uint8_t{'P'}, static_cast<uint8_t>(name.size())}) payload.push_back(b);
    for (uint8_t b : name) payload.push_back(b);
    return payload;
}

inline std::vector<uint8_t> Sdt(uint8_t tableId, uint16_t tsid, const std::vector<SService>& services,
                                uint8_t version = 0) {
    CSectionBuilder sdt = CSectionBuilder::Long(tableId, tsid, version);
    sdt.U16(0x0001).U8(0xFF);
    for (const SService& s : services) {
        sdt.U16(s.serviceId).U8(0xFC).BeginLength(12, 0x8);
        if (s.withDescriptor) sdt.Descriptor(0x48, ServiceDescriptorPayload(s.name));
        sdt.EndLength();
    }
    return sdt.Build();
}

// Start and duration are BCD hhmmss: 0x124500 is 12:45:00. The defaults let a test stop after
// withDescriptor.
struct SEvent {
    uint16_t mjd;
    uint32_t startBcd;
    uint32_t durationBcd;
    bool withDescriptor = true;
    std::vector<uint8_t> name = {};
    std::vector<uint8_t> text = {};
};

inline std::vector<uint8_t> ShortEventPayload(const std::vector<uint8_t>& name, const std::vector<uint8_t>& text) {
    std::vector<uint8_t> payload;
    payload.reserve(5 + name.size() + text.size());
    for (uint8_t b : {uint8_t{'d'}, uint8_t{'e'}, uint8_t{'u'}, static_cast<uint8_t>(name.size())}) payload.push_back(b);
    for (uint8_t b : name) payload.push_back(b);
    payload.push_back(static_cast<uint8_t>(text.size()));
    for (uint8_t b : text) payload.push_back(b);
    return payload;
}

inline std::vector<uint8_t> Eit(uint8_t tableId, uint16_t serviceId, uint16_t tsid, const std::vector<SEvent>& events,
                                uint8_t version = 0, uint16_t firstEventId = 1) {
    CSectionBuilder eit = CSectionBuilder::Long(tableId, serviceId, version);
    // The service id is already in the header as the table id extension; the stream id follows in
    // the body.
    eit.U16(tsid).U16(0x0001).U8(0).U8(tableId);
    uint16_t eventId = firstEventId;
    for (const SEvent& e : events) {
        // Events are numbered upwards from firstEventId in the order given.
        eit.U16(eventId++).U16(e.mjd).U24(e.startBcd).U24(e.durationBcd).BeginLength(12, 0x8);
        if (e.withDescriptor) eit.Descriptor(0x4D, ShortEventPayload(e.name, e.text));
        eit.EndLength();
    }
    return eit.Build();
}

// A TDT carries no version, so two with the same time are identical bytes.
inline std::vector<uint8_t> Tdt(uint16_t mjd, uint32_t bcd) {
    return CSectionBuilder::Short(0x70).SyntaxBits(false, true).U16(mjd).U24(bcd).Build();
}

inline std::vector<uint8_t> Pat(uint16_t tsid) { return CSectionBuilder::Long(0x00, tsid).U16(1).Pid(0x100).Build(); }
inline std::vector<uint8_t> Pmt() { return CSectionBuilder::Long(0x02, 1).Pid(0x101).U16(0xF000).Build(); }

// Copies with memcpy because the offset need not be aligned. The result is in the host's byte
// order, and four bytes must exist at offset.
inline uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Little-endian bytes of a 32-bit value, for byte-for-byte expectations.
inline void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    // 0xC0791245 is stored as 45 12 79 C0. The vector must already be large enough.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace forwarding_test
