#pragma once
// The tables of the demo multiplex, shared by its three parts: the DVB tables
// (DemoDvb.cpp), the ATSC tables (DemoAtsc.cpp) and the packet multiplex (DemoInput.cpp).
//
// The multiplex: transport stream 0x0401 of network 0x3001, four programmes (one of them
// scrambled), their PSI and DVB SI, and the PSIP of an ATSC broadcaster that carries three
// of the programmes as virtual channels 7.1 to 7.3. Its clock runs from 2026-12-22
// 19:59:54 UTC, one second per repetition of the tables; at 20:00:00 the programme of
// service 0x0101 changes, and with it the version of that service's EIT present/following.

#include <cstdint>
#include <string_view>
#include <vector>

#include "atsc/SttSection.h"  // kGpsEpoch
#include "dvb/DvbTime.h"     // kMjdOfUnixEpoch

namespace demo_input {

using Section = std::vector<uint8_t>;
using Sections = std::vector<Section>;
using Bytes = std::vector<uint8_t>;

// Byte by byte: GCC 12 sees out-of-bounds copies in vector::insert of short vectors.
inline void Append(Bytes& out, const Bytes& more) {
    for (uint8_t b : more) out.push_back(b);
}
inline void Append(Bytes& out, std::string_view text) {
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
}

// A descriptor: its tag, its length and the payload.
inline Bytes Descriptor(uint8_t tag, const Bytes& payload) {
    Bytes d = {tag, static_cast<uint8_t>(payload.size())};
    Append(d, payload);
    return d;
}

// Calendar helpers. Times are UTC seconds since 1970-01-01.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
constexpr int64_t UtcSeconds(int64_t y, unsigned m, unsigned d, unsigned hh = 0, unsigned mm = 0, unsigned ss = 0) {
    return DaysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

inline constexpr int64_t kDay = UtcSeconds(2026, 12, 22);               // the broadcast day
inline constexpr int64_t kFirstCycleTime = UtcSeconds(2026, 12, 22, 19, 59, 54);
inline constexpr int kCycles = 12;                                      // one per second
inline constexpr uint8_t kGpsUtcOffset = 18;                            // leap seconds since 1980

inline constexpr uint16_t kTransportStreamId = 0x0401;
inline constexpr uint16_t kOriginalNetworkId = 0x3001;
inline constexpr uint16_t kOtherNetworkId = 0x3002;
inline constexpr uint16_t kEmmPid = 0x0600;
inline constexpr uint16_t kSecondEmmPid = 0x0610;
inline constexpr uint16_t kEcmPid = 0x0700;
inline constexpr uint16_t kSecondEcmPid = 0x0710;

// One elementary stream of a programme. `pesStreamId` 0: the stream carries no PES
// packets in the demo.
struct SStream {
    uint8_t streamType;
    uint16_t pid;
    const char* language;  // ISO 639 code, or null
    uint8_t pesStreamId;
    uint16_t pesSize;      // payload bytes of one PES packet
    std::vector<uint8_t> descriptors;  // the ES_info loop
};

// One programme: its PAT entry, its PMT and the names of its DVB service.
struct SProgramme {
    uint16_t programNumber;
    uint16_t pmtPid;
    uint16_t pcrPid;
    uint8_t serviceType;   // DVB service_type
    const char* serviceName;
    bool scrambled;
    uint16_t logicalChannel;
    std::vector<uint8_t> programInfo;  // the program_info loop
    std::vector<SStream> streams;
};

const std::vector<SProgramme>& Programmes();

// One event of a programme guide; the DVB EIT and the ATSC EIT are both built from these.
struct SGuideEvent {
    uint16_t eventId = 0;   // below 0x4000, so that it fits the ATSC event_id too
    int64_t start = 0;
    uint32_t duration = 0;  // seconds
    const char* title = "";
    const char* summary = "";           // the short event text
    const char* description = nullptr;  // the extended text
    const char* director = nullptr;     // items of the extended event descriptor
    const char* cast = nullptr;
    uint8_t content = 0;                // content_nibble_level_1 and _2
    uint8_t minimumAge = 0;             // 0: no parental rating
    const char* germanTitle = nullptr;  // a second short event descriptor, in German
    const char* germanSummary = "";
};

// The guide of a service (DVB service_id); empty for services without one.
const std::vector<SGuideEvent>& Guide(uint16_t serviceId);

// Sections of the DVB part, per table. `now` is the cycle's clock.
Section Pat();
Section Cat();
Sections Pmts();
Sections Nit();                        // other (0x41), then actual (0x40)
Sections Sdt();                        // actual (0x42) and other (0x46)
Sections Bat();
Sections EitPresentFollowing(int64_t now);  // actual (0x4E) and other (0x4F)
Sections EitSchedule();                // actual (0x50, 0x51) and other (0x60)
Section Tdt(int64_t now);
Section Tot(int64_t now);
Section Emm(uint16_t pid, int cycle);
Section Ecm(uint16_t pid, int cycle);

// The PSIP of the ATSC part, per PID.
struct SAtscPid {
    uint16_t pid;
    Sections sections;
    bool texts = false;  // ETTs, which a broadcaster repeats less often
};
// The base PID 0x1FFB (MGT, TVCT, STT, and the RRT when `withRrt`) first, then the PIDs that
// the MGT names, in its order.
std::vector<SAtscPid> AtscTables(int64_t now, bool withRrt);

}  // namespace demo_input
