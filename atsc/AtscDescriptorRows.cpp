#include "sections/DescriptorRows.h"

// The ATSC descriptor classes enter their rows here as they are built.
namespace {
constexpr SDescriptorRow kAtscRows[] = {{0, nullptr}};
}  // namespace

const SDescriptorRows g_atscRows = {kAtscRows, 0, kContext1};
