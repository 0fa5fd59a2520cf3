/*
 * Turns a stream_type into text with two tables for the dense ranges and a switch for scattered
 * values above them. The range tests run upwards, each relying on the ones before it, and whatever
 * matches none of them ends in a reserved or private text.
 */
#include "pages/StreamTypeNames.h"

namespace {

constexpr const char kAtscReserved[] = "Reserved y ATSC and SCTE for future use";

// 0x00 to 0x1B, in order.
constexpr const char* kMpegNames[] = {
    "ITU-T|ISO/IEC reserved",
    "ISO/IEC 11172-2 Video",
    "ISO/IEC 13818-2 Video or ISO/IEC 11172-2 constrained parameter video stream",
    "ISO/IEC 11172-3 Audio",
    "ISO/IEC 13818-3 Audio",
    "ITU-T Rec. H.222.0|ISO/IEC 13818-1 private_sections",
    "ITU-T Rec. H.222.0|ISO/IEC 13818-1 PES packets containing private data",
    "ISO/IEC 13522 MHEG",
    "Annex A-DSM CC",
    "ITU-T Rec. H.222.1",
    "ISO/IEC 13818-6 DSM-CC Type A",
    "ISO/IEC 13818-6 DSM-CC Type B",
    "ISO/IEC 13818-6 DSM-CC Type C",
    "ISO/IEC 13818-6 DSM-CC Type D",
    "ISO/IEC 13818-1 auxiliary",
    "ISO/IEC 13818-7 Audio with ADTS transport syntax",
    "MPEG-4 Audio Elementary Stream",
    "MPEG-4 Visual Elementary Stream",
    "ISO/IEC 14496 MPEG-4 SL-packetized Stream or FlexMux Stream in MPEG-2 PES",
    "ISO/IEC 14496 MPEG-4 SL-packetized Stream or FlexMux Stream in MPEG-4",
    "ISO/IEC 13818-6 DSM-CC Synch. Download Protocol (ATSC A/90)",
    "Metadata carried in PES packets",
    "Metadata carried in metadata_sections",
    "Metadata carried in MPEG-2 Data Carousel",
    "Metadata carried in MPEG-2 Object Carousel",
    "Metadata carried in MPEG-2 Synchronized Download Protocol",
    "IPMP Stream",
    "MPEG-4 Part 10 Video",
};
// GetStreamTypeName indexes with no check but its own 0x1C limit, so this fails the build if an
// entry is added or dropped without changing both.
static_assert(sizeof kMpegNames / sizeof kMpegNames[0] == 0x1C);

// 0x80 to 0x88, in order.
constexpr const char* kAtscNames[] = {
    "ISO/IEC 13818-2 Video",
    "ATSC A/53 audio (AC-3)",
    "SCTE Standard Subtitle (SCTE 54 and SCTE 27",
    "SCTE Isochronous Data (SCTE 54 and ANSI/SCTE 19",
    kAtscReserved,
    "ATSC Program Identifier",
    "SMPTE Splice Info per SMPTE 312M",
    "Dolby Digital Plus",
    "SMPE VC-9 Video",
};
// Nine entries serve 0x80 to 0x88; the upper limit in GetStreamTypeName has to move with this
// count.
static_assert(sizeof kAtscNames / sizeof kAtscNames[0] == 0x09);

}  // namespace

const char* GetStreamTypeName(uint8_t streamType) {
    if (streamType < 0x1C) return kMpegNames[streamType];
    if (streamType < 0x80) return "ITU-T Rec. H.222.0|ISO/IEC 13818-1 reserved";
    // Values below 0x80 have already returned, so the index cannot wrap: 0x87 gives entry 7,
    // "Dolby Digital Plus".
    if (streamType <= 0x88) return kAtscNames[streamType - 0x80];
    switch (streamType) {
        case 0x91:
            return "DTS Audio";
        case 0x95:
            return "ATSC Data Service Table, Network Resources Table (A/90)";
        case 0xC2:
            return "ATSC synchronous data stream (A/90)";
        case 0xC3:
            return "SCTE asynchronous data stream (SCTE 53)";
        default:
            break;
    }
    // 0xC2 and 0xC3 were answered by the switch, so the private range starts right after them and
    // runs to 0xFF.
    if (streamType >= 0xC4) return "User private";
    return kAtscReserved;  // 0x89 to 0x90, 0x92 to 0x94, 0x96 to 0xC1
}
