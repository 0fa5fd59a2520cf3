#include "sections/DescriptorRows.h"

// The delivery system, network, service and stream descriptor classes enter their rows
// here as they are built.
namespace {
constexpr SDescriptorRow kDvbSystemRows[] = {{0, nullptr}};
}  // namespace

const SDescriptorRows g_dvbSystemRows = {kDvbSystemRows, 0, kContext0};
