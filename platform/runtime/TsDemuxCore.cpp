#include "platform/runtime/TsDemuxCore.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
constexpr uint8_t kStuffing = 0xFF;


// PES streams that carry no optional header after PES_packet_length.
bool HasNoOptionalPesHeader(uint8_t streamId) {
    switch (streamId) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM
    case 0xF1:  // EMM
    case 0xF2:  // DSM-CC
    case 0xF8:  // H.222.1 type E
    case 0xFF:  // program_stream_directory
        return true;
    default:
        return false;
    }
}

// How many bytes the PES header takes, judged from the `have` bytes at hand: a size
// larger than `have` asks for more; 0 means that this is no PES packet.
size_t PesHeaderSize(const uint8_t* header, size_t have) {
    if (have < 6) return 6;
    if (header[0] != 0x00 || header[1] != 0x00 || header[2] != 0x01) return 0;
    if (HasNoOptionalPesHeader(header[3])) return 6;
    if (have < 9) return 9;
    return 9 + static_cast<size_t>(header[8]);
}
}  // namespace

CTsDemuxCore::CTsDemuxCore(ITsDemuxSink* sink) : m_sink(sink), m_pids(new SPidState[kTsPidCount]),
      m_modes(new ETsPidMode[kModeKeyMask + 1]()) {
    std::fill(m_modes.get() + kErrorKeys, m_modes.get() + kModeKeyMask + 1, kErrorMark);
    m_buffers.emplace_back(new uint8_t[kTsMaxSectionSize]);
    m_spare = m_buffers.back().get();
}

CTsDemuxCore::~CTsDemuxCore() = default;

bool CTsDemuxCore::MapPid(uint16_t pid, ETsPidMode mode) {
    if (pid >= kTsPidCount || mode == ETsPidMode::None) return false;
    SPidState& s = m_pids[pid];
    if (s.mode == mode) return true;
    if (s.buffer == nullptr) {
        if (m_freeBuffers.empty()) {
            m_buffers.emplace_back(new uint8_t[kTsMaxSectionSize]);
            s.buffer = m_buffers.back().get();
        } else {
            s.buffer = m_freeBuffers.back();
            m_freeBuffers.pop_back();
        }
    }
    s.mode = mode;
    m_modes[pid] = mode;
    ResetState(s);
    return true;
}

bool CTsDemuxCore::UnmapPid(uint16_t pid) {
    if (pid >= kTsPidCount) return false;
    SPidState& s = m_pids[pid];
    if (s.mode == ETsPidMode::None) return false;
    // The buffer may hold the section being delivered right now: it goes back to the pool,
    // where nothing writes to it before the delivery has returned.
    m_freeBuffers.push_back(s.buffer);
    s.buffer = nullptr;
    s.mode = ETsPidMode::None;
    m_modes[pid] = ETsPidMode::None;
    ResetState(s);
    return true;
}

ETsPidMode CTsDemuxCore::GetPidMode(uint16_t pid) const {
    return pid < kTsPidCount ? m_pids[pid].mode : ETsPidMode::None;
}

void CTsDemuxCore::ResetState(SPidState& s) {
    s.have = 0;
    s.need = 0;
    s.pesRemaining = 0;
    s.lastCc = -1;
    s.duplicateSeen = false;
    s.collecting = false;
    s.pesActive = false;
    s.pesBounded = false;
    s.pesFirst = false;
}

void CTsDemuxCore::Discontinue() {
    for (unsigned pid = 0; pid < kTsPidCount; ++pid)
        if (m_pids[pid].mode != ETsPidMode::None) ResetState(m_pids[pid]);
}

void CTsDemuxCore::DropPartial(SPidState& s, uint64_t& sectionCounter) {
    if (s.mode == ETsPidMode::Psi) {
        if (s.collecting) ++sectionCounter;
    } else if (s.collecting || s.pesActive) {
        ++m_counters.pesPacketsCut;
    }
    s.collecting = false;
    s.pesActive = false;
}

void CTsDemuxCore::PushMapped(SPidState& s, uint16_t pid, const uint8_t* packet, bool error) {
    CTsPacket p(packet);

    // A damaged packet: its payload is not used, and what the PID had in progress is lost.
    if (error || p.HasBadAdaptationField()) {
        DropPartial(s, m_counters.sectionsDroppedError);
        s.lastCc = -1;
        s.duplicateSeen = false;
        return;
    }
    const uint8_t* payload = nullptr;
    size_t size = 0;
    // Without a payload (adaptation field only, or reserved) the counter does not move.
    if (!p.GetPayload(payload, size)) return;

    int8_t cc = static_cast<int8_t>(p.GetContinuityCounter());
    if (s.lastCc >= 0) {
        if (cc == s.lastCc) {
            // A packet may be sent twice in a row; a further copy means the count is lost.
            if (!s.duplicateSeen) {
                s.duplicateSeen = true;
                ++m_counters.duplicatePackets;
            } else {
                ++m_counters.continuityGaps;
                DropPartial(s, m_counters.sectionsDroppedGap);
            }
            return;
        }
        if (cc != ((s.lastCc + 1) & 0x0F)) {
            ++m_counters.continuityGaps;
            DropPartial(s, m_counters.sectionsDroppedGap);
        }
    }
    s.lastCc = cc;
    s.duplicateSeen = false;

    m_inPacket = true;
    m_packetCc = cc;
    if (s.mode == ETsPidMode::Psi)
        PushPsi(s, pid, p.GetPayloadUnitStartIndicator(), payload, size);
    else
        PushPes(s, pid, p.GetPayloadUnitStartIndicator(), payload, size);
    m_inPacket = false;
}

size_t CTsDemuxCore::AppendSection(SPidState& s, const uint8_t* data, size_t size, bool& invalid) {
    size_t used = 0;
    if (s.need == 0) {
        size_t take = 3 - s.have;
        if (take > size) take = size;
        std::memcpy(s.buffer + s.have, data, take);
        s.have = static_cast<uint16_t>(s.have + take);
        used = take;
        if (s.have < 3) return used;
        size_t total = TsSectionSize(s.buffer);
        if (total > kTsMaxSectionSize) {
            invalid = true;
            return used;
        }
        s.need = static_cast<uint16_t>(total);
    }
    size_t take = s.need - s.have;
    if (take > size - used) take = size - used;
    std::memcpy(s.buffer + s.have, data + used, take);
    s.have = static_cast<uint16_t>(s.have + take);
    return used + take;
}

bool CTsDemuxCore::Deliver(SPidState& s, uint16_t pid, const uint8_t* section, size_t length) {
    s.collecting = false;
    ++m_counters.sectionsDelivered;
    if (m_sink != nullptr) m_sink->OnSection(pid, section, length);
    if (s.mode != ETsPidMode::Psi) return false;
    // Unmapped and mapped again inside the delivery: the fresh state goes on from here.
    if (s.lastCc < 0) s.lastCc = m_packetCc;
    return true;
}

void CTsDemuxCore::PushPsi(SPidState& s, uint16_t pid, bool unitStart, const uint8_t* payload, size_t size) {
    size_t pos = 0;
    bool deliveredFromBuffer = false;
    if (unitStart) {
        size_t pointer = payload[0];
        if (1 + pointer > size) {
            // The pointer_field leads out of the packet: nothing in it can be trusted.
            if (s.collecting) ++m_counters.sectionsDroppedInvalid;
            s.collecting = false;
            return;
        }
        pos = 1 + pointer;
        if (s.collecting) {
            // The bytes before the first new section end the one in progress.
            bool invalid = false;
            AppendSection(s, payload + 1, pointer, invalid);
            if (invalid) {
                ++m_counters.sectionsDroppedInvalid;
                s.collecting = false;
            } else if (s.need != 0 && s.have == s.need) {
                if (!Deliver(s, pid, s.buffer, s.need)) return;
                deliveredFromBuffer = true;
            } else {
                ++m_counters.sectionsDroppedOverrun;
                s.collecting = false;
            }
        }
    } else {
        if (!s.collecting) return;  // the rest of a section that was not caught
        if (s.need != 0) {
            // The header is in: the rest of the section, or as much of it as the packet holds.
            size_t take = s.need - s.have;
            if (take > size) take = size;
            std::memcpy(s.buffer + s.have, payload, take);
            s.have = static_cast<uint16_t>(s.have + take);
            if (s.have == s.need) Deliver(s, pid, s.buffer, s.need);
            return;
        }
        bool invalid = false;
        AppendSection(s, payload, size, invalid);
        if (invalid) {
            ++m_counters.sectionsDroppedInvalid;
            s.collecting = false;
        } else if (s.need != 0 && s.have == s.need) {
            Deliver(s, pid, s.buffer, s.need);
        }
        // No section starts in a packet without payload_unit_start_indicator.
        return;
    }

    // New sections, back to back, until stuffing or the end of the packet.
    while (pos < size && payload[pos] != kStuffing) {
        const uint8_t* section = payload + pos;
        size_t avail = size - pos;
        if (avail >= 3) {
            size_t total = TsSectionSize(section);
            if (total > kTsMaxSectionSize) {
                // Where the next section would start is unknown: the packet ends here.
                ++m_counters.sectionsDroppedInvalid;
                return;
            }
            if (total <= avail) {
                // Whole in this packet: handed over from the packet itself.
                if (!Deliver(s, pid, section, total)) return;
                pos += total;
                continue;
            }
        }
        // Goes on in the next packets. The section just delivered from the buffer is left
        // as it is for the sink.
        if (deliveredFromBuffer) std::swap(s.buffer, m_spare);
        s.collecting = true;
        s.have = 0;
        s.need = 0;
        bool invalid = false;
        AppendSection(s, section, avail, invalid);
        if (invalid) {
            ++m_counters.sectionsDroppedInvalid;
            s.collecting = false;
        }
        return;
    }
}

void CTsDemuxCore::PushPes(SPidState& s, uint16_t pid, bool unitStart, const uint8_t* payload, size_t size) {
    size_t pos = 0;
    if (unitStart) {
        if (s.pesActive && s.pesBounded && s.pesRemaining != 0) ++m_counters.pesPacketsCut;
        ++m_counters.pesPackets;
        s.collecting = true;
        s.pesActive = false;
        s.have = 0;
    }
    if (s.collecting) {
        for (;;) {
            size_t headerSize = PesHeaderSize(s.buffer, s.have);
            if (headerSize == 0) {
                ++m_counters.pesPacketsCut;
                s.collecting = false;
                return;
            }
            if (s.have >= headerSize) break;
            size_t take = headerSize - s.have;
            if (take > size - pos) take = size - pos;
            if (take == 0) return;  // the header goes on in the next packet
            std::memcpy(s.buffer + s.have, payload + pos, take);
            s.have = static_cast<uint16_t>(s.have + take);
            pos += take;
        }
        s.collecting = false;
        size_t packetLength = (static_cast<size_t>(s.buffer[4]) << 8) | s.buffer[5];
        size_t headerAfterLength = s.have - 6;
        if (s.buffer[3] == 0xBE || (packetLength != 0 && packetLength < headerAfterLength)) {
            // Padding, or a header longer than its packet: no payload to pass on.
            if (s.buffer[3] != 0xBE) ++m_counters.pesPacketsCut;
            return;
        }
        s.pesActive = true;
        s.pesFirst = true;
        s.pesBounded = packetLength != 0;
        s.pesRemaining = static_cast<uint32_t>(s.pesBounded ? packetLength - headerAfterLength : 0);
        if (s.pesBounded && s.pesRemaining == 0) {
            s.pesActive = false;
            return;
        }
    }
    if (!s.pesActive || pos >= size) return;
    size_t length = size - pos;
    if (s.pesBounded) {
        if (length > s.pesRemaining) length = s.pesRemaining;
        s.pesRemaining -= static_cast<uint32_t>(length);
        if (s.pesRemaining == 0) s.pesActive = false;
    }
    bool first = s.pesFirst;
    s.pesFirst = false;
    m_counters.pesBytes += length;
    if (m_sink != nullptr) m_sink->OnPesPayload(pid, payload + pos, length, first);
}
