#pragma once
// The bundled demo input: a small multiplex's tables, built with the section builder.

#include <cstdint>
#include <vector>

// The demo sections back to back, as a section file holds them.
std::vector<uint8_t> BuildDemoSections();

// The demo multiplex as 188-byte transport stream packets: PSI, DVB SI and ATSC PSIP of
// four programmes, repeated as a broadcast repeats them, with the programmes' video and
// audio PES packets and null packets between them.
std::vector<uint8_t> BuildDemoTransportStream();
