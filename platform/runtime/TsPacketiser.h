#pragma once
// Builds transport stream packets: sections cut into 188-byte packets of one PID with
// pointer fields and stuffing, PES packets with adaptation-field stuffing, and the 192-
// and 204-byte wrappings. Used by the tests and the demo input generator.

#include <cstddef>
#include <cstdint>
#include <vector>

class CTsPacketiser {
public:
    explicit CTsPacketiser(uint16_t pid, uint8_t continuityCounter = 0)
        : m_pid(static_cast<uint16_t>(pid & 0x1FFF)), m_cc(static_cast<uint8_t>(continuityCounter & 0x0F)) {}

    // When true (the default), a section starts right after the one before it, in the same
    // packet when there is room; when false, every section starts a packet of its own and
    // the packet it ends in is filled with stuffing.
    void SetPacking(bool pack) { m_pack = pack; }

    // Appends to `out` the packets that carry these sections, back to back; the last
    // packet is filled with 0xFF stuffing.
    void AddSections(const std::vector<std::vector<uint8_t>>& sections, std::vector<uint8_t>& out);
    void AddSection(const std::vector<uint8_t>& section, std::vector<uint8_t>& out) { AddSections({section}, out); }

    // Appends the packets that carry one PES packet; the last one is padded with an
    // adaptation field.
    void AddPes(const std::vector<uint8_t>& pesPacket, std::vector<uint8_t>& out);

    uint16_t GetPid() const { return m_pid; }
    // The continuity_counter that the next packet will carry.
    uint8_t GetContinuityCounter() const { return m_cc; }

private:
    void AddSectionStream(const std::vector<uint8_t>& bytes, const std::vector<size_t>& starts,
                          std::vector<uint8_t>& out);
    uint8_t* NewPacket(std::vector<uint8_t>& out, bool unitStart, bool adaptation);

    uint16_t m_pid;
    uint8_t m_cc;
    bool m_pack = true;
};

// A PES packet of this stream_id around the payload, with a PES header that carries
// `headerData` (the optional fields; PES_header_data_length is its size). `bounded`
// false writes PES_packet_length 0, as video streams may.
std::vector<uint8_t> BuildPesPacket(uint8_t streamId, const std::vector<uint8_t>& payload,
                                    const std::vector<uint8_t>& headerData = {}, bool bounded = true);

// 188-byte packets re-wrapped as 192-byte units (a 4-byte time stamp before each packet:
// firstStamp's two copy-permission bits, then a 30-bit arrival time counter from its low
// bits on, 1000 more in each unit) or 204-byte units (16 bytes after each packet). Any
// other size returns the packets unchanged.
std::vector<uint8_t> WrapTsPackets(const std::vector<uint8_t>& packets, size_t packetSize,
                                   uint32_t firstStamp = 0x00012345);
