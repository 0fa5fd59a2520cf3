#pragma once
// The genre names of the content descriptor's classification (content_nibble_level_1 and
// content_nibble_level_2), as the DVB standard names them.

#include <cstdint>

// The name of a classification: the level 2 name where level 2 names one, otherwise the
// general name of level 1 ("sports (general)"). Null for undefined content (level 1 0),
// the reserved and user-defined level 1 values, and a level 2 of "special
// characteristics" that names nothing.
const char* ContentGenreName(uint8_t level1, uint8_t level2);
