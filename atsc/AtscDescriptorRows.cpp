/*
 * Gathers the ATSC descriptor classes into one constant table and publishes it with kContext1 as
 * g_atscRows; a new class needs its row at its tag's place, because the build stops when the order
 * check fails.
 */
#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "sections/DescriptorRows.h"

namespace {
constexpr SDescriptorRow kAtscRows[] = {
    Row<CAtscStuffingDescriptor>(),
    Row<CAc3AudioDescriptor>(),
    Row<CCaptionServiceDescriptor>(),
    Row<CContentAdvisoryDescriptor>(),
    Row<CExtendedChannelNameDescriptor>(),
    Row<CServiceLocationDescriptor>(),
    Row<CAtscTimeShiftedServiceDescriptor>(),
    Row<CComponentNameDescriptor>(),
    Row<CDccDepartingRequestDescriptor>(),
    Row<CDccArrivingRequestDescriptor>(),
    Row<CRedistributionControlDescriptor>(),
};
static_assert(InTagOrder(kAtscRows), "the rows of kAtscRows stand in ascending tag order");
}  // namespace

const SDescriptorRows g_atscRows = MakeRows(kAtscRows, kContext1);
