#pragma once
// The real data the benchmarks run over: the sections of ../shared/data/sections as one
// mix, the captures of ../shared/data/ts as one in-memory stream, and a large capture
// file for the read baseline. A benchmark whose data is missing skips with the reason.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filter/TableStore.h"
#include "platform/runtime/TsPackets.h"

namespace bench {

struct SSection {
    const uint8_t* data;
    size_t length;
};

// The shared data folder: $KESTRIVAL_DATA, else ../shared/data beside the source tree.
std::string DataDir();

// Every section of the section files, in a fixed file order (PSI first, so that the
// SDT gate opens). Empty when the folder is missing. The bytes live as long as the program.
const std::vector<SSection>& SectionMix();
size_t BytesOf(const std::vector<SSection>& sections);

// The sections of the mix that are repeats of what `store` holds once it has taken the
// mix: sections whose key another section of the mix holds in another version, and those
// of the tables that replace on every arrival, are left out.
std::vector<SSection> RepeatableSections(CTableStore& store, const std::vector<SSection>& mix);

// The sections carried in transport packets, one PID per table family as a multiplex
// carries them (PAT 0x0000, CAT 0x0001, each programme's PMT on a PID of its own, NIT
// 0x0010, SDT and BAT 0x0011, EIT 0x0012, TDT and TOT 0x0014, the ATSC base PID 0x1FFB,
// ATSC EIT 0x1D00, ETT 0x1E00, the rest 0x1F00). Each PID's packets are padded with
// stuffing-only packets to a multiple of 16, so that the stream can be fed again and again
// with no continuity gap.
struct SPacketisedMix {
    std::vector<uint8_t> packets;
    std::vector<uint16_t> pids;                                     // every PID used
    std::vector<std::pair<uint16_t, uint16_t>> pmtPids;  // PID and program_number
};
SPacketisedMix PacketiseSections(const std::vector<SSection>& sections);

// The shared captures, back to back (188-byte packets). Empty when missing.
const std::vector<uint8_t>& CaptureStream();

// A large transport stream file: $KESTRIVAL_BIG_CAPTURE when set, else /tmp/kestrival-1g.ts
// when it exists (bench/make-big-capture.sh), else a 256 MiB file made once in /tmp from
// the captures. Empty when none can be had.
const std::string& BigCaptureFile();

// A file read with read(2) from its start in blocks of `block` bytes, the whole packets of
// each block handed to consume(data, size), which returns how many bytes it used; the rest
// waits for the next block. The file's size, or 0 when it cannot be opened.
class CBlockReader {
public:
    CBlockReader(const std::string& path, size_t block);
    ~CBlockReader();
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }

    template <class Consume>
    void ReadAll(Consume&& consume) {
        Rewind();
        size_t carry = 0;
        for (;;) {
            const size_t got = Read(carry);
            if (got == 0) break;
            const size_t have = carry + got;
            const size_t used = consume(m_buffer.data(), have);
            carry = have - used;
            if (carry != 0) std::memmove(m_buffer.data(), m_buffer.data() + used, carry);
        }
    }

private:
    void Rewind();
    size_t Read(size_t at);

    int m_fd = -1;
    uint64_t m_size = 0;
    size_t m_block;
    std::vector<uint8_t> m_buffer;
};

}  // namespace bench
