#include "sections/DescriptorRows.h"

#include "dvb/DeliveryDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"

// The delivery system, frequency, cell, network and service descriptors of context 0, in
// ascending tag order. The logical channel descriptor, which both contexts map, has its
// row in DvbDescriptorRows.cpp.
namespace {
constexpr SDescriptorRow kDvbSystemRows[] = {
    Row<CServiceListDescriptor>(),
    Row<CSatelliteDeliverySystemDescriptor>(),
    Row<CCableDeliverySystemDescriptor>(),
    Row<CCountryAvailabilityDescriptor>(),
    Row<CLinkageDescriptor>(),
    Row<CNvodReferenceDescriptor>(),
    Row<CTimeShiftedServiceDescriptor>(),
    Row<CCaIdentifierDescriptor>(),
    Row<CLocalTimeOffsetDescriptor>(),
    Row<CTerrestrialDeliverySystemDescriptor>(),
    Row<CPrivateDataSpecifierDescriptor>(),
    Row<CServiceMoveDescriptor>(),
    Row<CFrequencyListDescriptor>(),
    Row<CCellListDescriptor>(),
    Row<CCellFrequencyLinkDescriptor>(),
};
static_assert(InTagOrder(kDvbSystemRows), "the rows of kDvbSystemRows stand in ascending tag order");
}  // namespace

const SDescriptorRows g_dvbSystemRows = MakeRows(kDvbSystemRows, kContext0);
