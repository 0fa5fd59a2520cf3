/*
 * Finds a genre name by using the two classification nibbles as row and column of a constant
 * table. The names are string literals, so a returned pointer stays valid for the whole run and is
 * not to be freed.
 */
#include "dvb/ContentGenres.h"

namespace {

// One row per level 1 value: its level 2 names, [0] the general one; null where level 2
// is reserved or user defined.
constexpr const char* kGenres[16][16] = {
    {},
    {"movie/drama (general)", "detective/thriller", "adventure/western/war", "science fiction/fantasy/horror",
     "comedy", "soap/melodrama/folklore", "romance", "serious/classical/religious/historical movie/drama",
     "adult movie/drama"},
    {"news/current affairs (general)", "news/weather report", "news magazine", "documentary",
     "discussion/interview/debate"},
    {"show/game show (general)", "game show/quiz/contest", "variety show", "talk show"},
    {"sports (general)", "special events (Olympic Games, World Cup, etc.)", "sports magazines", "football/soccer",
     "tennis/squash", "team sports (excluding football)", "athletics", "motor sport", "water sport", "winter sports",
     "equestrian", "martial sports"},
    {"children's/youth programmes (general)", "pre-school children's programmes",
     "entertainment programmes for 6 to 14", "entertainment programmes for 10 to 16",
     "informational/educational/school programmes", "cartoons/puppets"},
    {"music/ballet/dance (general)", "rock/pop", "serious music/classical music", "folk/traditional music", "jazz",
     "musical/opera", "ballet"},
    {"arts/culture (without music, general)", "performing arts", "fine arts", "religion",
     "popular culture/traditional arts", "literature", "film/cinema", "experimental film/video",
     "broadcasting/press", "new media", "arts/culture magazines", "fashion"},
    {"social/political issues/economics (general)", "magazines/reports/documentary", "economics/social advisory",
     "remarkable people"},
    {"education/science/factual topics (general)", "nature/animals/environment", "technology/natural sciences",
     "medicine/physiology/psychology", "foreign countries/expeditions", "social/spiritual sciences",
     "further education", "languages"},
    {"leisure hobbies (general)", "tourism/travel", "handicraft", "motoring", "fitness and health", "cooking",
     "advertisement/shopping", "gardening"},
    // Special characteristics: each level 2 value a characteristic of its own, no general one.
    {"original language", "black and white", "unpublished", "live broadcast", "plano-stereoscopic",
     "local or regional"},
    {},
    {},
    {},
    {},
};

// The row whose column 0 is a name in its own right and so cannot serve as the fallback.
constexpr uint8_t kSpecialCharacteristics = 0xB;

}  // namespace

const char* ContentGenreName(uint8_t level1, uint8_t level2) {
    // Both values index the table directly, so anything wider than a nibble has to be turned away
    // first.
    if (level1 > 0xF || level2 > 0xF) return nullptr;
    const char* const* row = kGenres[level1];
    // Columns that a row leaves out are null. Level 1 of 4 with level 2 of 3 gives
    // "football/soccer"; with level 2 of 0xC the slot is null and the lookup falls through to the
    // general name.
    if (row[level2] != nullptr) return row[level2];
    // Without the exception, 0xB with level 2 of 7 would come out as "original language". An empty
    // row has a null column 0 too, so undefined and reserved level 1 values return null by the
    // same path.
    return level1 == kSpecialCharacteristics ? nullptr : row[0];
}
