/*
 * Spreads the descriptor row sets, on first use, into one array of makers per context, so that a
 * lookup is a single index by tag.
 */
#include "sections/DescriptorRows.h"

namespace {
const SDescriptorRows* const kAllRows[] = {
    &g_mpegSystemsRows, &g_mpegDvbContextRows, &g_dvbRows, &g_dvbSystemRows,
    &g_dvbStreamRows,   &g_dvbSharedRows,      &g_atscRows,
};

struct CContextTable {
    // A tag without a row stays null, which makes CreateDescriptor build a generic CDescriptor.
    DescriptorMaker make[256] = {};
};

struct CContextTables {
    CContextTable context[2];

    CContextTables() {
        for (const SDescriptorRows* set : AllDescriptorRows()) {
            for (int c = 0; c < 2; ++c) {
                if (!(set->contexts & (1u << c))) continue;
                // Where two sets give one context the same tag, the later in kAllRows wins.
                for (size_t i = 0; i < set->count; ++i) context[c].make[set->rows[i].tag] = set->rows[i].make;
            }
        }
    }
};

const CContextTables& Tables() {
    static const CContextTables tables;
    return tables;
}
}  // namespace

SDescriptorRowSets AllDescriptorRows() { return {kAllRows, sizeof kAllRows / sizeof kAllRows[0]}; }

DescriptorMaker FindDescriptorMaker(int context, uint8_t tag) {
    if (context != kDvbContext && context != kAtscContext) return nullptr;
    return Tables().context[context].make[tag];
}
