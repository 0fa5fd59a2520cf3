#include "dvb/OtherDvbDescriptors.h"
#include "dvb/StreamDescriptors.h"
#include "sections/DescriptorRows.h"

// The stream descriptors and the other DVB descriptors of context 0.
namespace {
constexpr SDescriptorRow kDvbStreamRows[] = {
    {0x42, &MakeDescriptor<CStuffingDescriptor>},
    {0x45, &MakeDescriptor<CVbiDataDescriptor>},
    {0x46, &MakeDescriptor<CVbiTeletextDescriptor>},
    {0x51, &MakeDescriptor<CMosaicDescriptor>},
    {0x52, &MakeDescriptor<CStreamIdentifierDescriptor>},
    {0x56, &MakeDescriptor<CTeletextDescriptor>},
    {0x57, &MakeDescriptor<CTelephoneDescriptor>},
    {0x59, &MakeDescriptor<CSubtitlingDescriptor>},
    {0x61, &MakeDescriptor<CShortSmoothingBufferDescriptor>},
    {0x63, &MakeDescriptor<CPartialTransportStreamDescriptor>},
    {0x66, &MakeDescriptor<CDataBroadcastIdDescriptor>},
    {0x67, &MakeDescriptor<CTransportStreamDescriptor>},
    {0x68, &MakeDescriptor<CDsngDescriptor>},
    {0x69, &MakeDescriptor<CPdcDescriptor>},
    {0x6A, &MakeDescriptor<CDvbAc3Descriptor>},
    {0x6B, &MakeDescriptor<CAncillaryDataDescriptor>},
    {0x6E, &MakeDescriptor<CAnnouncementSupportDescriptor>},
    {0x6F, &MakeDescriptor<CApplicationSignallingDescriptor>},
    {0x70, &MakeDescriptor<CAdaptationFieldDataDescriptor>},
    {0x72, &MakeDescriptor<CServiceAvailabilityDescriptor>},
    {0x73, &MakeDescriptor<CDefaultAuthorityDescriptor>},
    {0x74, &MakeDescriptor<CRelatedContentDescriptor>},
    {0x75, &MakeDescriptor<CTvaIdDescriptor>},
    {0x76, &MakeDescriptor<CContentIdentifierDescriptor>},
    {0x77, &MakeDescriptor<CTimeSliceFecIdentifierDescriptor>},
    {0x78, &MakeDescriptor<CEcmRepetitionRateDescriptor>},
};
}  // namespace

const SDescriptorRows g_dvbStreamRows = MakeRows(kDvbStreamRows, kContext0);
