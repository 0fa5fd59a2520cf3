#include "sections/DescriptorRows.h"

#include "dvb/DeliveryDescriptors.h"
#include "dvb/NetworkServiceDescriptors.h"

// The delivery system, frequency, cell, network and service descriptors of context 0, in
// ascending tag order. The logical channel descriptor, which both contexts map, has its
// row in DvbDescriptorRows.cpp.
namespace {
constexpr SDescriptorRow kDvbSystemRows[] = {
    {0x41, &MakeDescriptor<CServiceListDescriptor>},
    {0x43, &MakeDescriptor<CSatelliteDeliverySystemDescriptor>},
    {0x44, &MakeDescriptor<CCableDeliverySystemDescriptor>},
    {0x49, &MakeDescriptor<CCountryAvailabilityDescriptor>},
    {0x4A, &MakeDescriptor<CLinkageDescriptor>},
    {0x4B, &MakeDescriptor<CNvodReferenceDescriptor>},
    {0x4C, &MakeDescriptor<CTimeShiftedServiceDescriptor>},
    {0x53, &MakeDescriptor<CCaIdentifierDescriptor>},
    {0x58, &MakeDescriptor<CLocalTimeOffsetDescriptor>},
    {0x5A, &MakeDescriptor<CTerrestrialDeliverySystemDescriptor>},
    {0x5F, &MakeDescriptor<CPrivateDataSpecifierDescriptor>},
    {0x60, &MakeDescriptor<CServiceMoveDescriptor>},
    {0x62, &MakeDescriptor<CFrequencyListDescriptor>},
    {0x6C, &MakeDescriptor<CCellListDescriptor>},
    {0x6D, &MakeDescriptor<CCellFrequencyLinkDescriptor>},
};
}  // namespace

const SDescriptorRows g_dvbSystemRows = MakeRows(kDvbSystemRows, kContext0);
