/*
 * Builds transport stream packets of 188 bytes from sections or PES packets and appends them to
 * the caller's vector. Sections and PES data both go through NewPacket, which writes the four
 * header bytes and advances the one continuity counter, so successive calls on an object continue
 * a single numbered sequence. BuildPesPacket makes input for AddPes. WrapTsPackets works last, on
 * finished packets, and puts extra bytes before or after each.
 */
#include "platform/runtime/TsPacketiser.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kPacket = 188;
constexpr size_t kPayload = kPacket - 4;
}  // namespace

// The returned pointer leads into out and holds only until out grows again, so each packet must be
// filled before the next is requested. The PID must be below 8192, or its high bits would spill
// into the flags of the second byte.
uint8_t* CTsPacketiser::NewPacket(std::vector<uint8_t>& out, bool unitStart, bool adaptation) {
    size_t at = out.size();
    // Filling with 0xFF first means that whatever the caller leaves unwritten is already valid
    // stuffing.
    out.resize(at + kPacket, 0xFF);
    uint8_t* p = out.data() + at;
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | (m_pid >> 8));
    p[2] = static_cast<uint8_t>(m_pid);
    p[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | m_cc);
    m_cc = static_cast<uint8_t>((m_cc + 1) & 0x0F);
    return p;
}

// When packing, sections are joined and may share a packet; otherwise each begins a new packet and
// the remainder of its last one stays stuffed.
void CTsPacketiser::AddSections(const std::vector<std::vector<uint8_t>>& sections, std::vector<uint8_t>& out) {
    if (m_pack) {
        std::vector<uint8_t> bytes;
        std::vector<size_t> starts;
        for (const auto& section : sections) {
            starts.push_back(bytes.size());
            bytes.insert(bytes.end(), section.begin(), section.end());
        }
        AddSectionStream(bytes, starts, out);
    } else {
        for (const auto& section : sections) AddSectionStream(section, {0}, out);
    }
}

void CTsPacketiser::AddSectionStream(const std::vector<uint8_t>& bytes, const std::vector<size_t>& starts,
                                     std::vector<uint8_t>& out) {
    size_t pos = 0;
    size_t next = 0;  // index of the first section start at or after pos
    while (pos < bytes.size()) {
        while (next < starts.size() && starts[next] < pos) ++next;
        // A section starts in this packet when its first byte falls among the 183 bytes
        // that follow a pointer_field.
        bool unitStart = next < starts.size() && starts[next] < pos + kPayload - 1;
        uint8_t* p = NewPacket(out, unitStart, false);
        uint8_t* payload = p + 4;
        size_t room = kPayload;
        if (unitStart) {
            // The pointer counts the bytes of the earlier section that precede the new one: with
            // pos 183 and a start at 200 it is 17.
            payload[0] = static_cast<uint8_t>(starts[next] - pos);
            ++payload;
            --room;
        } else if (next < starts.size() && starts[next] < pos + kPayload) {
            // The next section would start in the packet's last byte, where no pointer
            // can lead: end this packet with the section before it, stuffed.
            room = starts[next] - pos;
        }
        // With pos 183 and a start at 366, room is 183: one stuffing byte remains, and the next
        // packet opens with pointer 0.
        size_t take = std::min(room, bytes.size() - pos);
        std::memcpy(payload, bytes.data() + pos, take);
        pos += take;
    }
}

void CTsPacketiser::AddPes(const std::vector<uint8_t>& pesPacket, std::vector<uint8_t>& out) {
    size_t pos = 0;
    bool first = true;
    while (pos < pesPacket.size()) {
        size_t left = pesPacket.size() - pos;
        if (left >= kPayload) {
            uint8_t* p = NewPacket(out, first, false);
            std::memcpy(p + 4, pesPacket.data() + pos, kPayload);
            pos += kPayload;
        } else {
            // The last piece: an adaptation field of stuffing fills the packet up.
            uint8_t* p = NewPacket(out, first, true);
            // With 100 bytes left this is 83, so the data begins at offset 88 and ends exactly at
            // 188. With 183 left it is 0, and the length byte alone fills the gap.
            size_t adaptationLength = kPayload - 1 - left;  // 183 - left; 0..183
            p[4] = static_cast<uint8_t>(adaptationLength);
            if (adaptationLength > 0) p[5] = 0x00;  // no flags; the rest stays 0xFF
            std::memcpy(p + 5 + adaptationLength, pesPacket.data() + pos, left);
            pos += left;
        }
        first = false;
    }
}

std::vector<uint8_t> BuildPesPacket(uint8_t streamId, const std::vector<uint8_t>& payload,
                                    const std::vector<uint8_t>& headerData, bool bounded) {
    std::vector<uint8_t> pes(9 + headerData.size() + payload.size());
    pes[2] = 0x01;
    pes[3] = streamId;
    pes[6] = 0x80;  // '10', no scrambling, no flags
    pes[8] = static_cast<uint8_t>(headerData.size());
    std::copy(headerData.begin(), headerData.end(), pes.begin() + 9);
    std::copy(payload.begin(), payload.end(), pes.begin() + 9 + static_cast<std::ptrdiff_t>(headerData.size()));
    // Counts what follows the length field. When unbounded or above 65535, the field stays 0,
    // which CTsDemuxCore takes as no given length.
    size_t length = pes.size() - 6;
    if (bounded && length <= 0xFFFF) {
        pes[4] = static_cast<uint8_t>(length >> 8);
        pes[5] = static_cast<uint8_t>(length);
    }
    return pes;
}

// Sizes other than 192 and 204 return the input unchanged; for those two, an incomplete packet at
// the end is dropped.
std::vector<uint8_t> WrapTsPackets(const std::vector<uint8_t>& packets, size_t packetSize, uint32_t firstStamp) {
    if (packetSize != 192 && packetSize != 204) return packets;
    std::vector<uint8_t> out;
    out.reserve(packets.size() / kPacket * packetSize);
    const uint32_t copyPermission = firstStamp & 0xC0000000u;
    uint32_t arrival = firstStamp & 0x3FFFFFFFu;
    for (size_t at = 0; at + kPacket <= packets.size(); at += kPacket) {
        if (packetSize == 192) {
            // The top two bits stay fixed while the lower 30 wrap: after 0xFFFFFFFF comes
            // 0xC00003E7.
            const uint32_t stamp = copyPermission | (arrival & 0x3FFFFFFFu);
            out.push_back(static_cast<uint8_t>(stamp >> 24));
            out.push_back(static_cast<uint8_t>(stamp >> 16));
            out.push_back(static_cast<uint8_t>(stamp >> 8));
            out.push_back(static_cast<uint8_t>(stamp));
            arrival += 1000;
        }
        out.insert(out.end(), packets.begin() + static_cast<std::ptrdiff_t>(at),
                   packets.begin() + static_cast<std::ptrdiff_t>(at + kPacket));
        if (packetSize == 204) out.insert(out.end(), 16, 0x00);
    }
    return out;
}
