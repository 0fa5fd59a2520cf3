#pragma once
// The control ids of the property pages' dialogs, as the module's resources lay them out:
// one namespace per dialog template. The pages write and read their controls by these ids,
// the templates place them, and a host that shows the pages may find a control by them.
// Controls that nobody finds (plain labels) have no id of their own.

// Dialog 101, the programmes page.
namespace ProgramsDialog {
inline constexpr int kProgramList = 1002;
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kPatVersionField = 1004;
inline constexpr int kStreamList = 1005;  // the selected programme's elementary streams
inline constexpr int kAudioPidBox = 1006;
inline constexpr int kVideoPidBox = 1007;
inline constexpr int kViewingButton = 1008;  // "Start Viewing" or "Stop Viewing"
inline constexpr int kRefreshButton = 1009;
}  // namespace ProgramsDialog

// Dialog 102, the MGT page.
namespace MgtDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kVersionField = 1005;
inline constexpr int kTableList = 1010;
}  // namespace MgtDialog

// Dialog 103, the VCT page.
namespace VctDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kStreamList = 1005;  // the selected channel's elementary streams
inline constexpr int kVersionField = 1011;
inline constexpr int kChannelList = 1012;
}  // namespace VctDialog

// Dialog 104, the SDT page.
namespace SdtDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kVersionField = 1013;
inline constexpr int kActualList = 1014;
inline constexpr int kOtherList = 1015;
inline constexpr int kSdtTransportStreamIdField = 1016;  // the SDT actual's transport_stream_id
inline constexpr int kOriginalNetworkIdField = 1017;
}  // namespace SdtDialog

// What dialogs 105 (NIT) and 112 (BAT) share: the header's transport stream ID and name,
// the service list and the delivery system fields of the selected transport stream.
namespace TransportStreamDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kNameField = 1005;  // the network or bouquet name
inline constexpr int kServiceList = 1017;
inline constexpr int kDeliverySystemField = 1018;
inline constexpr int kFrequencyField = 1019;
inline constexpr int kPolarisationField = 1020;  // polarisation or bandwidth
inline constexpr int kModulationField = 1021;
inline constexpr int kSymbolRateField = 1022;
inline constexpr int kOrbitalPositionField = 1023;
inline constexpr int kWestEastField = 1024;
inline constexpr int kFecInnerField = 1026;
inline constexpr int kFecOuterField = 1027;
}  // namespace TransportStreamDialog

// Dialog 105, the NIT page.
namespace NitDialog {
using namespace TransportStreamDialog;
inline constexpr int kNetworkIdField = 1004;
inline constexpr int kVersionField = 1015;
inline constexpr int kTransportStreamList = 1016;
}  // namespace NitDialog

// Dialog 112, the BAT page.
namespace BatDialog {
using namespace TransportStreamDialog;
inline constexpr int kBouquetIdField = 1033;
inline constexpr int kVersionField = 1034;
inline constexpr int kTransportStreamList = 1035;
}  // namespace BatDialog

// Dialog 106, the CAT page.
namespace CatDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kVersionField = 1018;
inline constexpr int kCaSystemIdField = 1019;
inline constexpr int kCaPidField = 1020;
inline constexpr int kPrivateDataField = 1021;
}  // namespace CatDialog

// Dialog 107, the ATSC EIT page.
namespace AtscEitDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kVersionField = 1019;
inline constexpr int kEventList = 1020;
inline constexpr int kTitleField = 1022;
inline constexpr int kStartField = 1023;
inline constexpr int kLengthField = 1024;
inline constexpr int kAdvisoryField = 1027;  // content advisory
inline constexpr int kCaptionField = 1028;   // caption services
inline constexpr int kDescriptionField = 1029;
inline constexpr int kEventBox = 1030;      // the "Event Informations" group box
inline constexpr int kListingLabel = 1031;  // "Events Listing:", rewritten with the count
inline constexpr int kAudioField = 1032;
}  // namespace AtscEitDialog

// Dialog 108, the four DVB EIT pages.
namespace DvbEitDialog {
inline constexpr int kTransportStreamIdField = 1003;
inline constexpr int kVersionField = 1019;
inline constexpr int kEventList = 1020;
inline constexpr int kTitleField = 1022;  // the event name
inline constexpr int kStartField = 1023;
inline constexpr int kDurationField = 1024;
inline constexpr int kTextField = 1029;     // the event text
inline constexpr int kEventBox = 1030;      // the "Event Informations" group box
inline constexpr int kListingLabel = 1031;  // "Events Listing:", rewritten with the count
}  // namespace DvbEitDialog
