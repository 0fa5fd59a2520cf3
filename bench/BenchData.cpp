/*
 * Supplies the benchmarks with their input, loading it on first use into function-local statics so
 * that later calls cost no disk access. Section files become pointer views into buffers that stay
 * loaded; a store can narrow those views to the ones it counts as repeats, and either set can be
 * packed into transport packets. The captures are joined in memory and also serve as the unit from
 * which the large file is built when none exists. A missing section or capture file yields an
 * empty result, which callers have to test for.
 */
#include "bench/BenchData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <map>

#include "platform/runtime/TsPacketiser.h"
#include "platform/runtime/TsPackets.h"
#include "sections/SectionFile.h"

namespace bench {

std::string DataDir() {
    // A variable that is set but empty still wins, because getenv returns null only for an unset
    // one.
    if (const char* dir = std::getenv("KESTRIVAL_DATA")) return dir;
    return KESTRIVAL_BENCH_DATA;
}

const std::vector<SSection>& SectionMix() {
    // Owns the bytes that the views in mix point into, so it has to live as long as mix does.
    static std::vector<CSectionFile> files;
    static const std::vector<SSection> mix = [] {
        std::vector<SSection> sections;
        for (const char* name : {"dvb-sdt-other-bat-eit.bin", "dvb-eit-schedule.bin", "dvb-sit.bin", "ca-message.bin",
                                 "atsc-mgt-tvct-stt.bin", "atsc-eit.bin", "atsc-rrt.bin"}) {
            CSectionFile file;
            std::string error;
            // One unreadable file empties the whole mix, so a benchmark never runs on part of it.
            if (!file.Load(DataDir() + "/sections/" + name, error)) return std::vector<SSection>();
            files.push_back(std::move(file));
        }
        // Views are taken only once all files are loaded, since growing the vector relocates its
        // elements.
        for (const CSectionFile& file : files)
            for (size_t i = 0; i < file.GetSections().size(); ++i)
                sections.push_back({file.SectionData(i), file.GetSections()[i].length});
        return sections;
    }();
    return mix;
}

size_t BytesOf(const std::vector<SSection>& sections) {
    size_t bytes = 0;
    for (const SSection& s : sections) bytes += s.length;
    return bytes;
}

std::vector<SSection> RepeatableSections(CTableStore& store, const std::vector<SSection>& mix) {
    for (const SSection& s : mix) store.ProcessSection(s.data, static_cast<LONG>(s.length));
    std::vector<SSection> repeatable = mix;
    // Two versions of one table replace each other on every pass, so neither counts as a repeat
    // and both go. Dropping sections changes what the store sees between the others, hence another
    // pass until one drops nothing, with eight as the limit.
    for (int pass = 0; pass < 8; ++pass) {
        std::vector<SSection> kept;
        for (const SSection& s : repeatable) {
            const uint64_t repeats = store.GetIntakeCounts().repeats;
            store.ProcessSection(s.data, static_cast<LONG>(s.length));
            if (store.GetIntakeCounts().repeats != repeats) kept.push_back(s);
        }
        const bool allRepeats = kept.size() == repeatable.size();
        repeatable.swap(kept);
        if (allRepeats) break;
    }
    return repeatable;
}

SPacketisedMix PacketiseSections(const std::vector<SSection>& sections) {
    SPacketisedMix mix;
    // Ordered by PID, with the sections of each PID in input order; the output carries one PID's
    // packets after another, not interleaved.
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> byPid;
    std::map<uint16_t, uint16_t> pmtPidOfProgram;
    for (const SSection& s : sections) {
        const uint8_t tableId = s.data[0];
        uint16_t pid = 0x1F00;
        if (tableId == 0x00) pid = 0x0000;
        else if (tableId == 0x01) pid = 0x0001;
        else if (tableId == 0x02) {
            const uint16_t program = static_cast<uint16_t>((s.data[3] << 8) | s.data[4]);
            auto it = pmtPidOfProgram.find(program);
            if (it == pmtPidOfProgram.end()) {
                // The map's size before the insertion picks the PID: the first programme gets
                // 0x0100, the second 0x0101. Later sections of a programme find its entry and
                // share that PID.
                it = pmtPidOfProgram.emplace(program, static_cast<uint16_t>(0x0100 + pmtPidOfProgram.size())).first;
                mix.pmtPids.emplace_back(it->second, program);
            }
            pid = it->second;
        } else if (tableId == 0x40 || tableId == 0x41) pid = 0x0010;
        else if (tableId == 0x42 || tableId == 0x46 || tableId == 0x4A) pid = 0x0011;
        else if (tableId >= 0x4E && tableId <= 0x6F) pid = 0x0012;
        else if (tableId == 0x70 || tableId == 0x73) pid = 0x0014;
        else if (tableId == 0xC7 || tableId == 0xC8 || tableId == 0xC9 || tableId == 0xCA || tableId == 0xCD) pid = 0x1FFB;
        else if (tableId == 0xCB) pid = 0x1D00;
        else if (tableId == 0xCC) pid = 0x1E00;
        byPid[pid].emplace_back(s.data, s.data + s.length);
    }
    for (const auto& [pid, list] : byPid) {
        mix.pids.push_back(pid);
        CTsPacketiser packetiser(pid);
        packetiser.AddSections(list, mix.packets);
        // Stuffing-only packets (no unit start, payload all 0xFF) up to a whole turn of
        // the continuity counter.
        for (uint8_t cc = packetiser.GetContinuityCounter(); cc != 0; cc = static_cast<uint8_t>((cc + 1) & 0x0F)) {
            uint8_t packet[kTsPacketSize];
            std::memset(packet, 0xFF, sizeof packet);
            packet[0] = kTsSyncByte;
            // These PIDs fit in 13 bits, so the unit start flag above them stays clear.
            packet[1] = static_cast<uint8_t>(pid >> 8);
            packet[2] = static_cast<uint8_t>(pid);
            // 0x10 marks a packet with payload only. If the loop starts at 13, it writes counters
            // 13, 14 and 15, and the next feed continues at 0.
            packet[3] = static_cast<uint8_t>(0x10 | cc);
            mix.packets.insert(mix.packets.end(), packet, packet + sizeof packet);
        }
    }
    return mix;
}

const std::vector<uint8_t>& CaptureStream() {
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> bytes;
        for (const char* name : {"dvb-cat-nit-sdt-tdt-tot.ts", "dvb-bat-eit-ca.ts", "atsc-pmt-tvct.ts"}) {
            std::ifstream in(DataDir() + "/ts/" + name, std::ios::binary);
            if (!in) return std::vector<uint8_t>();
            bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return bytes;
    }();
    return stream;
}

const std::string& BigCaptureFile() {
    static const std::string path = []() -> std::string {
        if (const char* given = std::getenv("KESTRIVAL_BIG_CAPTURE")) return given;
        if (std::filesystem::exists("/tmp/kestrival-1g.ts")) return "/tmp/kestrival-1g.ts";
        const std::string made = "/tmp/kestrival-bench-256m.ts";
        const std::vector<uint8_t>& unit = CaptureStream();
        // With an empty unit the write loop below would never advance.
        if (unit.empty()) return std::string();
        struct stat info {};
        const uint64_t want = uint64_t{256} << 20;
        if (::stat(made.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) >= want) return made;
        std::FILE* out = std::fopen((made + ".part").c_str(), "wb");
        if (out == nullptr) return std::string();
        // Whole copies are written, so the file ends on a capture boundary and may pass 256 MiB by
        // less than one copy.
        for (uint64_t written = 0; written < want; written += unit.size())
            std::fwrite(unit.data(), 1, unit.size(), out);
        if (std::fclose(out) != 0) return std::string();
        // The final name appears only after a successful close; a run stopped midway leaves just
        // the .part file, which the size test above ignores.
        std::filesystem::rename(made + ".part", made);
        return made;
    }();
    return path;
}

// The extra packet of room holds the cut packet carried in front of a full block. A 65536-byte
// block is 348 packets and 112 bytes, so the next read starts at offset 112.
CBlockReader::CBlockReader(const std::string& path, size_t block)
    : m_fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY)), m_block(block), m_buffer(block + kTsPacketSize) {
    if (m_fd < 0) return;
    struct stat info {};
    if (::fstat(m_fd, &info) == 0) m_size = static_cast<uint64_t>(info.st_size);
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

CBlockReader::~CBlockReader() {
    if (m_fd >= 0) ::close(m_fd);
}

void CBlockReader::Rewind() {
    if (m_fd >= 0) ::lseek(m_fd, 0, SEEK_SET);
}

// End of file, a read error and an unopened file all return 0, which ends ReadAll. The caller
// keeps `at` within one packet size, or the read would overrun the buffer.
size_t CBlockReader::Read(size_t at) {
    if (m_fd < 0) return 0;
    const ssize_t got = ::read(m_fd, m_buffer.data() + at, m_block);
    return got <= 0 ? 0 : static_cast<size_t>(got);
}

}  // namespace bench
