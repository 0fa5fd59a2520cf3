#include "sections/DescriptorRows.h"

// The DVB descriptor classes enter their rows here as they are built.
namespace {
constexpr SDescriptorRow kDvbRows[] = {{0, nullptr}};
constexpr SDescriptorRow kDvbSharedRows[] = {{0, nullptr}};
}  // namespace

const SDescriptorRows g_dvbRows = {kDvbRows, 0, kContext0};
const SDescriptorRows g_dvbSharedRows = {kDvbSharedRows, 0, kContext0 | kContext1};
