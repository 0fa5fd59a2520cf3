/*
 * Generates DVB sections from counts alone, with no clock or random input, so one shape gives the
 * same bytes on each run of this code. Small byte builders make descriptors and events, Pack
 * groups them into section-sized runs, and CSectionBuilder wraps each run before it is appended to
 * one buffer. The service and stream ids come from two shared formulas, which keep PAT, PMT, SDT
 * and EIT in agreement. GuideFile adds a cache on disk keyed by the shape.
 */
#include "bench/GuideInput.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "sections/SectionBuilder.h"

namespace bench {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOriginalNetworkId = 1;
constexpr uint32_t kFirstDay = 60676;  // MJD of 2025-01-01
// Events run back to back, so 48 of them fill a day.
constexpr unsigned kEventSeconds = 1800;
constexpr size_t kMaxEitSection = 4093;  // the bytes after section_length's field at most
constexpr size_t kMaxSdtSection = 1021;

// Byte by byte: GCC 12 sees out-of-bounds copies in vector::insert of short vectors.
void Append(Bytes& out, const Bytes& more) {
    for (const uint8_t b : more) out.push_back(b);
}

// The length goes in one byte, so a text must stay within 255 bytes; 256 would be written as 0.
void Counted(Bytes& out, std::string_view text) {
    out.push_back(static_cast<uint8_t>(text.size()));
    for (const char c : text) out.push_back(static_cast<uint8_t>(c));
}

Bytes Descriptor(uint8_t tag, const Bytes& payload) {
    Bytes out = {tag, static_cast<uint8_t>(payload.size())};
    Append(out, payload);
    return out;
}

// Holds for 0 to 99 only: 30 gives 0x30. BcdTime(5400) is therefore 0x013000, or 01:30:00.
uint32_t Bcd2(unsigned v) { return ((v / 10) << 4) | (v % 10); }
uint32_t BcdTime(unsigned seconds) {
    return (Bcd2(seconds / 3600) << 16) | (Bcd2(seconds / 60 % 60) << 8) | Bcd2(seconds % 60);
}

// Stream 2, service 5 gives 2006. From 1000 services a stream the ids run into those of the next
// stream, and the cast wraps at 65536.
uint16_t ServiceId(unsigned stream, unsigned service) { return static_cast<uint16_t>(stream * 1000 + service + 1); }
uint16_t StreamId(unsigned stream) { return static_cast<uint16_t>(stream + 1); }

// The bytes of one event in the event loop.
Bytes Event(unsigned service, unsigned index) {
    const unsigned start = index * kEventSeconds;
    Bytes out;
    auto u16 = [&](unsigned v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    auto u24 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v >> 16));
        u16(v & 0xFFFF);
    };
    u16(index + 1);
    // Index 50 starts at 90000 s, which is the second day (MJD 60677) at 01:00:00.
    u16(kFirstDay + start / 86400);
    u24(BcdTime(start % 86400));
    u24(BcdTime(kEventSeconds));
    Bytes shortEvent = {'e', 'n', 'g'};
    const std::string title = "Programme " + std::to_string(index + 1) + " of service " + std::to_string(service);
    Counted(shortEvent, title);
    Counted(shortEvent, "What happens in this programme, told in a sentence or two & <more>.");
    // Descriptor number 0 of last number 0, the language, and an item list of length 0; the text
    // follows.
    Bytes extended = {0x00, 'e', 'n', 'g', 0x00};
    Counted(extended, "The longer story of the programme, as a guide gives it: who is in it, where it is set, "
                      "and what it is about.");
    Bytes descriptors = Descriptor(0x4D, shortEvent);
    Append(descriptors, Descriptor(0x4E, extended));
    Append(descriptors, {0x54, 0x02, 0x10, 0x00});  // content: movie
    // The loop length fills the low 12 bits ahead of the descriptors, so they have to be complete
    // by now.
    u16(0x8000 | static_cast<unsigned>(descriptors.size()));  // running, not scrambled
    Append(out, descriptors);
    return out;
}

// Splits entries into sections of at most `room` bytes of entries each.
std::vector<Bytes> Pack(const std::vector<Bytes>& entries, size_t room) {
    // Starting with one empty section means the result is not empty even without entries, so the
    // callers can subtract 1 from its size.
    std::vector<Bytes> sections(1);
    for (const Bytes& entry : entries) {
        // An entry larger than the room still goes in, alone in its section; the empty check
        // avoids leaving a blank section before it.
        if (!sections.back().empty() && sections.back().size() + entry.size() > room) sections.emplace_back();
        Append(sections.back(), entry);
    }
    return sections;
}

}  // namespace

std::vector<uint8_t> BuildGuideSections(const SGuideShape& shape) {
    Bytes file;
    const uint16_t firstService = ServiceId(0, 0);
    Append(file, CSectionBuilder::Long(0x00, StreamId(0)).U16(firstService).Pid(0x0100).Build());
    // PCR PID 0x1FFF means no PCR, and each 0xF000 is a descriptor length of zero under set
    // reserved bits. The program number must be the one the PAT names.
    Append(file, CSectionBuilder::Long(0x02, firstService).Pid(0x1FFF).U16(0xF000).U8(0x02).Pid(0x0101).U16(0xF000).Build());
    for (unsigned stream = 0; stream < shape.transportStreams; ++stream) {
        std::vector<Bytes> services;
        for (unsigned service = 0; service < shape.servicesPerStream; ++service) {
            const uint16_t sid = ServiceId(stream, service);
            Bytes descriptor = {0x01};
            Counted(descriptor, "Provider");
            Counted(descriptor, "Service " + std::to_string(sid));
            const Bytes service_descriptor = Descriptor(0x48, descriptor);
            Bytes entry = {static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid), 0xFC,
                           static_cast<uint8_t>(0x80 | (service_descriptor.size() >> 8)),
                           static_cast<uint8_t>(service_descriptor.size())};
            Append(entry, service_descriptor);
            services.push_back(entry);
        }
        // Takes off the 8-byte long header, 3 bytes for the network id and reserved byte, and the
        // 4-byte CRC, leaving 1006 for services.
        const std::vector<Bytes> sdts = Pack(services, kMaxSdtSection - 8 - 3 - 4);
        for (size_t n = 0; n < sdts.size(); ++n) {
            CSectionBuilder sdt = CSectionBuilder::Long(stream == 0 ? 0x42 : 0x46, StreamId(stream), 0,
                                                        static_cast<uint8_t>(n), static_cast<uint8_t>(sdts.size() - 1));
            sdt.U16(kOriginalNetworkId).U8(0xFF).Bytes(sdts[n]);
            Append(file, sdt.Build());
        }
    }
    // Both clocks say 12:00:00 on the first day, the moment event_id 25 starts.
    Append(file, CSectionBuilder::Short(0x70).U16(kFirstDay).U24(0x120000).Build());
    Append(file, CSectionBuilder::Short(0x73, true).U16(kFirstDay).U24(0x120000).U16(0xF000).Build());
    for (unsigned stream = 0; stream < shape.transportStreams; ++stream) {
        const uint8_t tableId = stream == 0 ? 0x50 : 0x60;
        for (unsigned service = 0; service < shape.servicesPerStream; ++service) {
            const uint16_t sid = ServiceId(stream, service);
            std::vector<Bytes> events;
            for (unsigned index = 0; index < shape.eventsPerService; ++index) events.push_back(Event(sid, index));
            // 256 sections a table_id, the next ones under the next table_id (16 at most).
            const std::vector<Bytes> eits = Pack(events, kMaxEitSection - 11 - 4);
            const size_t sections = std::min<size_t>(eits.size(), 16 * 256);
            // With 300 sections in the actual stream, 0x50 holds numbers 0 to 255 with last 255,
            // and 0x51 holds 0 to 43 with last 43. Sections past 4096 are dropped, which keeps the
            // ids within 0x5F or 0x6F.
            const auto lastTableId = static_cast<uint8_t>(tableId + (sections - 1) / 256);
            for (size_t n = 0; n < sections; ++n) {
                const auto id = static_cast<uint8_t>(tableId + n / 256);
                const auto last = static_cast<uint8_t>(id == lastTableId ? (sections - 1) % 256 : 255);
                CSectionBuilder eit = CSectionBuilder::Long(id, sid, 0, static_cast<uint8_t>(n % 256), last);
                eit.U16(StreamId(stream)).U16(kOriginalNetworkId).U8(last).U8(lastTableId).Bytes(eits[n]);
                Append(file, eit.Build());
            }
        }
    }
    return file;
}

std::string GuideFile(const SGuideShape& shape) {
    const std::string path = "/tmp/kestrival-bench-guide-" + std::to_string(shape.transportStreams) + "x" +
                             std::to_string(shape.servicesPerStream) + "x" + std::to_string(shape.eventsPerService) +
                             ".bin";
    // Only the name is compared, so after a change to the generated bytes the old file must be
    // deleted by hand.
    if (std::filesystem::exists(path)) return path;
    const Bytes bytes = BuildGuideSections(shape);
    // Written under another name and renamed when complete, so an interrupted run leaves no
    // partial guide for the check above to find.
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return "";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // its failure can mean lost data. An empty path tells the caller that no guide was made.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return "";
    }
    return path;
}

}  // namespace bench
