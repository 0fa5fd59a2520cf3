#pragma once
// A generated section file of a large programme guide, for the benchmarks of the commands
// over it (kestrival dump --details, kestrival epg): the PAT and PMT that open the store's
// SDT, the SDT of every transport stream (actual for the first, other for the rest), a TDT
// and a TOT, and EIT schedule sections (0x50 actual, 0x60 other) with the events of every
// service, each with a title, a short text and an extended text.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct SGuideShape {
    unsigned transportStreams = 1;
    unsigned servicesPerStream = 1;
    unsigned eventsPerService = 1;
};

std::vector<uint8_t> BuildGuideSections(const SGuideShape& shape);

// The guide of `shape` written once to a file in /tmp (kept for later runs); its path.
std::string GuideFile(const SGuideShape& shape);

}  // namespace bench
