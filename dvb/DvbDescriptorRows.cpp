#include "sections/DescriptorRows.h"

#include <algorithm>
#include <iterator>

#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"

// The DVB descriptor classes of context 0, one row per tag in ascending order; a class
// added later takes the place of its tag.
namespace {
constexpr SDescriptorRow kDvbRows[] = {
    {0x40, &MakeDescriptor<CNetworkNameDescriptor>},
    {0x47, &MakeDescriptor<CBouquetNameDescriptor>},
    {0x48, &MakeDescriptor<CServiceDescriptor>},
    {0x4D, &MakeDescriptor<CShortEventDescriptor>},
    {0x4E, &MakeDescriptor<CExtendedEventDescriptor>},
    {0x4F, &MakeDescriptor<CTimeShiftedEventDescriptor>},
    {0x50, &MakeDescriptor<CComponentDescriptor>},
    {0x54, &MakeDescriptor<CContentDescriptor>},
    {0x55, &MakeDescriptor<CParentalRatingDescriptor>},
    {0x5B, &MakeDescriptor<CMultilingualNetworkNameDescriptor>},
    {0x5C, &MakeDescriptor<CMultilingualBouquetNameDescriptor>},
    {0x5D, &MakeDescriptor<CMultilingualServiceNameDescriptor>},
    {0x5E, &MakeDescriptor<CMultilingualComponentDescriptor>},
    {0x64, &MakeDescriptor<CDataBroadcastDescriptor>},
    {0x71, &MakeDescriptor<CServiceIdentifierDescriptor>},
};
static_assert(std::is_sorted(std::begin(kDvbRows), std::end(kDvbRows),
                             [](const SDescriptorRow& a, const SDescriptorRow& b) { return a.tag < b.tag; }),
              "kDvbRows must stay in ascending tag order");

constexpr SDescriptorRow kDvbSharedRows[] = {{0x83, &MakeDescriptor<CLogicalChannelDescriptor>}};
}  // namespace

const SDescriptorRows g_dvbRows = MakeRows(kDvbRows, kContext0);
const SDescriptorRows g_dvbSharedRows = {kDvbSharedRows, 1, kContext0 | kContext1};
