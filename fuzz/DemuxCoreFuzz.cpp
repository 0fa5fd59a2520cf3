// Raw transport stream bytes through the packet scanner and a long-lived demultiplexer core, with a
// sink that changes the PID map from inside its deliveries, as the section filter does.
//
// Input: a mode byte, then the stream. The mode's low two bits choose the packet size (the
// one found from the data, 188, 192 or 204); the stream is fed in chunks whose sizes come
// from the bytes themselves. Every delivery is checked against what the core promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"

namespace {

volatile uint64_t g_sink = 0;

// Maps a PID on the core and remembers it, so that the next input can start from an
// empty map without walking all 8192 PIDs.
std::vector<uint16_t> g_touched;
bool Map(CTsDemuxCore* core, uint16_t pid, ETsPidMode mode) {
    g_touched.push_back(pid);
    return core->MapPid(pid, mode);
}

class CRemappingSink : public ITsDemuxSink {
public:
    CTsDemuxCore* core = nullptr;

    void OnSection(uint16_t pid, const uint8_t* section, size_t length) override {
        if (length < 3 || length > kTsMaxSectionSize) std::abort();
        if (TsSectionSize(section) != length) std::abort();
        if (core->GetPidMode(pid) != ETsPidMode::Psi) std::abort();
        // Every byte handed over must be readable.
        uint64_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum += section[i];
        g_sink = g_sink + sum;
        // The section's own bytes say what to change: PIDs it names become mapped for
        // sections or payload, the delivering PID may go or come back.
        const uint8_t op = section[length - 1];
        const uint16_t named = static_cast<uint16_t>(((section[length > 4 ? 3 : 1] & 0x1F) << 8) | section[length > 4 ? 4 : 2]);
        switch (op & 0x07) {
        case 0:
            Map(core, named, ETsPidMode::Psi);
            break;
        case 1:
            Map(core, named, ETsPidMode::ElementaryStream);
            break;
        case 2:
            core->UnmapPid(pid);
            break;
        case 3:
            core->UnmapPid(pid);
            Map(core, pid, ETsPidMode::Psi);
            break;
        case 4:
            Map(core, pid, ETsPidMode::ElementaryStream);
            break;
        case 5:
            core->UnmapPid(named);
            break;
        default:
            break;
        }
        if ((op & 0x08) != 0) core->PushPacket(section);  // ignored from inside the sink
    }

    void OnPesPayload(uint16_t pid, const uint8_t* data, size_t length, bool) override {
        if (length == 0 || length > kTsPacketSize - 4) std::abort();
        if (core->GetPidMode(pid) != ETsPidMode::ElementaryStream) std::abort();
        uint64_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum += data[i];
        g_sink = g_sink + sum;
        if (data[0] == 0x47) core->UnmapPid(pid);
        if (data[length - 1] == 0x00) Map(core, static_cast<uint16_t>(pid ^ 1), ETsPidMode::Psi);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> stream(data + 1, data + size);

    static const size_t kSizes[] = {0, 188, 192, 204};
    size_t packetSize = kSizes[mode & 0x03];
    if (packetSize == 0) {
        const STsFormat format = DetectTsFormat(stream.data(), stream.size());
        packetSize = format.IsTransportStream() ? format.packetSize : kTsPacketSize;
    }

    // One long-lived core, as the filter keeps it: every input starts from an empty map.
    static CRemappingSink sink;
    static CTsDemuxCore& core = *new CTsDemuxCore(&sink);
    sink.core = &core;
    for (uint16_t pid : g_touched) core.UnmapPid(pid);
    g_touched.clear();
    core.ResetCounters();
    // The chain PIDs, and PIDs the first packets name, start mapped.
    Map(&core, 0x0000, ETsPidMode::Psi);
    Map(&core, 0x1FFB, ETsPidMode::Psi);
    Map(&core, 0x0010, ETsPidMode::Psi);
    Map(&core, 0x0011, ETsPidMode::Psi);
    for (size_t i = 0; i + 3 <= stream.size() && i < 8 * 188; i += 188) {
        const uint16_t pid = static_cast<uint16_t>(((stream[i + 1] & 0x1F) << 8) | stream[i + 2]);
        Map(&core, pid, (stream[i + 1] & 0x20) != 0 ? ETsPidMode::ElementaryStream : ETsPidMode::Psi);
    }
    if (core.MapPid(0x2000, ETsPidMode::Psi) || core.MapPid(0x0100, ETsPidMode::None)) std::abort();

    CTsPacketScanner scanner(packetSize);
    uint64_t pushed = 0;
    auto onPacket = [&](const uint8_t* packet) {
        if (packet[0] != kTsSyncByte) std::abort();
        core.PushPacket(packet);
        ++pushed;
    };
    // Chunks of sizes taken from the stream: 1 to 512 bytes, exact-size copies.
    size_t pos = 0, step = 0;
    while (pos < stream.size()) {
        const size_t want = 1 + ((stream[(step * 7) % stream.size()] | ((mode & 0x80) != 0 ? 0x100 : 0)) & 0x1FF);
        const size_t take = std::min(want, stream.size() - pos);
        const std::vector<uint8_t> chunk(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                                         stream.begin() + static_cast<std::ptrdiff_t>(pos + take));
        scanner.Feed(chunk.data(), chunk.size(), onPacket);
        pos += take;
        ++step;
        if ((mode & 0x40) != 0 && step == 3) core.Discontinue();
    }
    scanner.Finish(onPacket);
    if (scanner.GetPacketCount() != pushed || core.GetCounters().packets != pushed) std::abort();
    if (pushed * packetSize > stream.size() + packetSize) std::abort();
    return 0;
}
