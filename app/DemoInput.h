#pragma once
// The bundled demo input: a small multiplex's tables, built with the section builder.

#include <cstdint>
#include <vector>

// The demo sections back to back, as a section file holds them.
std::vector<uint8_t> BuildDemoSections();
