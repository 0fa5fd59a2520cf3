#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "sections/DescriptorRows.h"

namespace {
constexpr SDescriptorRow kAtscRows[] = {
    {0x80, &MakeDescriptor<CAtscStuffingDescriptor>},
    {0x81, &MakeDescriptor<CAc3AudioDescriptor>},
    {0x86, &MakeDescriptor<CCaptionServiceDescriptor>},
    {0x87, &MakeDescriptor<CContentAdvisoryDescriptor>},
    {0xA0, &MakeDescriptor<CExtendedChannelNameDescriptor>},
    {0xA1, &MakeDescriptor<CServiceLocationDescriptor>},
    {0xA2, &MakeDescriptor<CAtscTimeShiftedServiceDescriptor>},
    {0xA3, &MakeDescriptor<CComponentNameDescriptor>},
    {0xA8, &MakeDescriptor<CDccDepartingRequestDescriptor>},
    {0xA9, &MakeDescriptor<CDccArrivingRequestDescriptor>},
    {0xAA, &MakeDescriptor<CRedistributionControlDescriptor>},
};
}  // namespace

const SDescriptorRows g_atscRows = MakeRows(kAtscRows, kContext1);
