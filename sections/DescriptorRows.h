#pragma once
// The rows of the descriptor tag maps. Each descriptor family defines its rows beside its
// classes; the factory enters them in the tables of the contexts that each set names.
// Adding a descriptor class is adding a row to its family's set.

#include <cstddef>

#include "sections/Descriptor.h"

struct SDescriptorRows {
    const SDescriptorRow* rows;
    size_t count;
    unsigned contexts;  // bit n set: the rows belong to the map of context n

    const SDescriptorRow* begin() const { return rows; }
    const SDescriptorRow* end() const { return rows + count; }
};

inline constexpr unsigned kContext0 = 1u << kDvbContext;
inline constexpr unsigned kContext1 = 1u << kAtscContext;

template <size_t N>
constexpr SDescriptorRows MakeRows(const SDescriptorRow (&rows)[N], unsigned contexts) {
    return SDescriptorRows{rows, N, contexts};
}

// MPEG-2 systems descriptors 0x02 to 0x15, both contexts (psi/).
extern const SDescriptorRows g_mpegSystemsRows;
// MPEG-2 descriptors that only the DVB context maps, 0x28 (psi/).
extern const SDescriptorRows g_mpegDvbContextRows;
// DVB descriptors of context 0 (dvb/).
extern const SDescriptorRows g_dvbRows;
// DVB delivery system, network, service and stream descriptors of context 0 (dvb/).
extern const SDescriptorRows g_dvbSystemRows;
// DVB stream and other descriptors of context 0 (dvb/).
extern const SDescriptorRows g_dvbStreamRows;
// Descriptors that both contexts map to a DVB class, 0x83 (dvb/).
extern const SDescriptorRows g_dvbSharedRows;
// ATSC descriptors of context 1 (atsc/).
extern const SDescriptorRows g_atscRows;

// Every row set above, in the order in which the factory enters them.
struct SDescriptorRowSets {
    const SDescriptorRows* const* sets;
    size_t count;
    const SDescriptorRows* const* begin() const { return sets; }
    const SDescriptorRows* const* end() const { return sets + count; }
};
SDescriptorRowSets AllDescriptorRows();
