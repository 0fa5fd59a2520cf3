#include "sections/DescriptorRows.h"

#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"

// The DVB descriptor classes of context 0, one row per tag in ascending order; a class
// added later takes the place of its tag.
namespace {
constexpr SDescriptorRow kDvbRows[] = {
    Row<CNetworkNameDescriptor>(),
    Row<CBouquetNameDescriptor>(),
    Row<CServiceDescriptor>(),
    Row<CShortEventDescriptor>(),
    Row<CExtendedEventDescriptor>(),
    Row<CTimeShiftedEventDescriptor>(),
    Row<CComponentDescriptor>(),
    Row<CContentDescriptor>(),
    Row<CParentalRatingDescriptor>(),
    Row<CMultilingualNetworkNameDescriptor>(),
    Row<CMultilingualBouquetNameDescriptor>(),
    Row<CMultilingualServiceNameDescriptor>(),
    Row<CMultilingualComponentDescriptor>(),
    Row<CDataBroadcastDescriptor>(),
    Row<CServiceIdentifierDescriptor>(),
};
static_assert(InTagOrder(kDvbRows), "the rows of kDvbRows stand in ascending tag order");

constexpr SDescriptorRow kDvbSharedRows[] = {Row<CLogicalChannelDescriptor>()};
static_assert(InTagOrder(kDvbSharedRows), "the rows of kDvbSharedRows stand in ascending tag order");
}  // namespace

const SDescriptorRows g_dvbRows = MakeRows(kDvbRows, kContext0);
const SDescriptorRows g_dvbSharedRows = MakeRows(kDvbSharedRows, kContext0 | kContext1);
