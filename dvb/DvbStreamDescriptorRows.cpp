/*
 * Builds at compile time a constant array with one row per descriptor class, checks its order, and
 * publishes it as g_dvbStreamRows for context 0.
 */
#include "dvb/OtherDvbDescriptors.h"
#include "dvb/StreamDescriptors.h"
#include "sections/DescriptorRows.h"

// The stream descriptors and the other DVB descriptors of context 0.
namespace {
// A new class goes in at the place its tag gives it, not at the end. The array is constexpr so
// that the assertion below can read it.
constexpr SDescriptorRow kDvbStreamRows[] = {
    Row<CStuffingDescriptor>(),
    Row<CVbiDataDescriptor>(),
    Row<CVbiTeletextDescriptor>(),
    Row<CMosaicDescriptor>(),
    Row<CStreamIdentifierDescriptor>(),
    Row<CTeletextDescriptor>(),
    Row<CTelephoneDescriptor>(),
    Row<CSubtitlingDescriptor>(),
    Row<CShortSmoothingBufferDescriptor>(),
    Row<CPartialTransportStreamDescriptor>(),
    Row<CDataBroadcastIdDescriptor>(),
    Row<CTransportStreamDescriptor>(),
    Row<CDsngDescriptor>(),
    Row<CPdcDescriptor>(),
    Row<CDvbAc3Descriptor>(),
    Row<CAncillaryDataDescriptor>(),
    Row<CAnnouncementSupportDescriptor>(),
    Row<CApplicationSignallingDescriptor>(),
    Row<CAdaptationFieldDataDescriptor>(),
    Row<CServiceAvailabilityDescriptor>(),
    Row<CDefaultAuthorityDescriptor>(),
    Row<CRelatedContentDescriptor>(),
    Row<CTvaIdDescriptor>(),
    Row<CContentIdentifierDescriptor>(),
    Row<CTimeSliceFecIdentifierDescriptor>(),
    Row<CEcmRepetitionRateDescriptor>(),
};
// A row out of order stops the build here.
static_assert(InTagOrder(kDvbStreamRows), "the rows of kDvbStreamRows stand in ascending tag order");
}  // namespace

// Only kContext0 is passed, so these rows are not offered for kContext1 as the shared logical
// channel row is.
const SDescriptorRows g_dvbStreamRows = MakeRows(kDvbStreamRows, kContext0);
