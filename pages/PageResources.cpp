/*
 * Builds, at compile time, constant tables that describe the property pages' dialogs and titles.
 * Small constexpr functions turn an id, a text and a rectangle into one control entry with a fixed
 * window class and style. Each dialog lists its entries in an array, and PageDialog wraps that
 * array in a template with the common size and font. The templates and titles are gathered in
 * kDialogs and kStrings, which kResources points to and GetPageResources hands out. Nothing is
 * copied on the way: templates keep pointers to the control arrays, so those arrays must have
 * static storage.
 */
#include "pages/PageResources.h"

#include <array>
#include <cstddef>

#include "include/kestrival/PageControls.h"
#include "platform/base/WindowTypes.h"

namespace {

// WS_VISIBLE is needed on each control: without it the dialog would create the control hidden, and
// it would stay so until something showed it.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_GROUP makes each static text start a new control group, as the LTEXT statement of a resource
// script does by default.
constexpr DWORD kTextStyle = kChild | WS_GROUP | SS_LEFT;
constexpr DWORD kSunkenTextStyle = kTextStyle | SS_SUNKEN;
// LVS_REPORT gives the column view that SetUpList's columns need. Without LVS_SINGLESEL several
// rows can be selected at once; FindSelectedRow then settles on the last of them.
constexpr DWORD kReportListStyle = kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT;
// LVS_SHOWSELALWAYS keeps the selected row marked while the focus is in another control, for
// instance in the description box that belongs to that row.
constexpr DWORD kSingleSelectionListStyle = kReportListStyle | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
// ES_NUMBER restricts typing to digits but sets no range and does not prevent an empty box, so the
// reader of the value still has to check it. ES_AUTOHSCROLL accepts more digits than the box is
// wide.
constexpr DWORD kDigitsEditStyle = kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL | ES_NUMBER;
// Without ES_AUTOHSCROLL a multi-line edit wraps its lines at the control's width. Read-only text
// can still be selected and copied, which a static text would not allow.
constexpr DWORD kMultiLineReadOnlyEditStyle = kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_MULTILINE | ES_READONLY;
constexpr DWORD kBorderlessMultiLineReadOnlyEditStyle = kChild | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_READONLY;
// A single line does not wrap; ES_AUTOHSCROLL lets the user move along a text that is wider than
// the box.
constexpr DWORD kBorderlessReadOnlyEditStyle = kChild | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY;
constexpr DWORD kPushButtonStyle = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// The frame has no WS_TABSTOP, since there is nothing in it to operate; the Tab key goes past it.
constexpr DWORD kGroupBoxStyle = kChild | BS_GROUPBOX;
// DS_CONTROL: the page is part of its frame's dialog, in the frame's tab order.
constexpr DWORD kPageDialogStyle = WS_CHILD | DS_CONTROL | DS_SETFONT;

// A label: a static text that nobody finds by id.
constexpr DIALOG_CONTROL Label(const char* text, short x, short y, short cx, short cy) {
    // IDC_STATIC is shared by the labels of a dialog, so GetDlgItem cannot tell them apart. A text
    // that has to change at run time needs Value or NamedLabel instead.
    return {IDC_STATIC, WC_STATICA, text, kTextStyle, 0, x, y, cx, cy};
}
// A static text that the page writes.
constexpr DIALOG_CONTROL Value(int id, short x, short y, short cx, short cy) {
    // The word "Static" is a placeholder that stays on screen until the page sets the control's
    // text.
    return {id, WC_STATICA, "Static", kTextStyle, 0, x, y, cx, cy};
}
constexpr DIALOG_CONTROL SunkenValue(int id, short x, short y, short cx, short cy) {
    return {id, WC_STATICA, "Static", kSunkenTextStyle, 0, x, y, cx, cy};
}
// A static label that the page rewrites.
constexpr DIALOG_CONTROL NamedLabel(int id, const char* text, short x, short y, short cx, short cy) {
    // Unlike Value, the control starts with a meaningful text, so it reads correctly even before
    // the page replaces it.
    return {id, WC_STATICA, text, kTextStyle, 0, x, y, cx, cy};
}
// The template creates the list without columns; they are added at run time, and cell texts of
// further columns need them first.
constexpr DIALOG_CONTROL ReportList(int id, short x, short y, short cx, short cy) {
    return {id, WC_LISTVIEWA, "", kReportListStyle, 0, x, y, cx, cy};
}
constexpr DIALOG_CONTROL SingleSelectionList(int id, short x, short y, short cx, short cy) {
    return {id, WC_LISTVIEWA, "", kSingleSelectionListStyle, 0, x, y, cx, cy};
}
// The style is a parameter because the edit boxes differ in border, line count and whether they
// accept input.
constexpr DIALOG_CONTROL Edit(int id, DWORD style, short x, short y, short cx, short cy) {
    return {id, WC_EDITA, "", style, 0, x, y, cx, cy};
}
constexpr DIALOG_CONTROL PushButton(int id, const char* text, short x, short y, short cx, short cy) {
    return {id, WC_BUTTONA, text, kPushButtonStyle, 0, x, y, cx, cy};
}
// In Win32 a group box is a style of the button class, hence the same window class as PushButton.
constexpr DIALOG_CONTROL GroupBox(int id, const char* text, short x, short y, short cx, short cy) {
    return {id, WC_BUTTONA, text, kGroupBoxStyle, 0, x, y, cx, cy};
}

// The array order is the creation order and so the tab order: program list, stream list, video
// PID, audio PID, viewing button, Refresh. Lists end at x = 7 + 286 = 293, which leaves the same
// margin of 7 units on the right of the 300 unit page as on the left.
constexpr DIALOG_CONTROL kProgramsControls[] = {
    Label("Transport Stream ID:", 10, 9, 66, 8),
    Value(ProgramsDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("PAT Version Number:", 7, 25, 69, 8),
    Value(ProgramsDialog::kPatVersionField, 84, 23, 80, 12),
    Label("Programs (Sources/Services)  Contained in  the Transport Stream:", 7, 41, 208, 8),
    ReportList(ProgramsDialog::kProgramList, 7, 54, 286, 80),
    Label("Elementary Streams of the Selected Program (Source/Service) :", 7, 138, 201, 8),
    ReportList(ProgramsDialog::kStreamList, 7, 151, 286, 80),
    Label("V.PID:", 7, 262, 22, 8),
    Edit(ProgramsDialog::kVideoPidBox, kDigitsEditStyle, 37, 259, 40, 14),
    Label("A.PID", 85, 262, 20, 8),
    Edit(ProgramsDialog::kAudioPidBox, kDigitsEditStyle, 113, 259, 40, 14),
    PushButton(ProgramsDialog::kViewingButton, "Start Viewing", 161, 259, 50, 14),
    PushButton(ProgramsDialog::kRefreshButton, "Refresh", 219, 259, 50, 14),
};

// With a single list, the table takes the remaining height: 53 + 220 = 273, or 7 units above the
// page's lower edge at 280.
constexpr DIALOG_CONTROL kMgtControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(MgtDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("MGT Version Number:", 7, 25, 71, 8),
    Value(MgtDialog::kVersionField, 84, 23, 80, 12),
    Label("Tables Listing:", 7, 41, 46, 8),
    ReportList(MgtDialog::kTableList, 7, 53, 286, 220),
};

// The upper list ends at 51 + 80 = 131 and the lower one begins at 151; the label of the lower
// list stands in the gap at 137.
constexpr DIALOG_CONTROL kVctControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(VctDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("VCT Version Number:", 7, 23, 69, 8),
    Value(VctDialog::kVersionField, 84, 21, 80, 12),
    Label("Channels Listing:", 7, 37, 54, 8),
    ReportList(VctDialog::kChannelList, 7, 51, 286, 80),
    Label("Elementary Streams of the selected channel:", 7, 137, 141, 8),
    ReportList(VctDialog::kStreamList, 7, 151, 286, 80),
};

// Two transport stream ids appear here: one in the header row, and one beside the original network
// id on the line that introduces the actual services. They have separate control ids and must be
// written separately.
constexpr DIALOG_CONTROL kSdtControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(SdtDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("SDT Version Number:", 7, 25, 70, 8),
    Value(SdtDialog::kVersionField, 84, 23, 80, 12),
    Label("Actual Services Listing:", 7, 45, 74, 8),
    Label("TSID:", 84, 45, 20, 8),
    Value(SdtDialog::kSdtTransportStreamIdField, 107, 43, 60, 12),
    Label("ONID:", 170, 45, 21, 8),
    Value(SdtDialog::kOriginalNetworkIdField, 194, 43, 60, 12),
    ReportList(SdtDialog::kActualList, 7, 58, 286, 64),
    Label("Other Services Listing:", 7, 135, 72, 8),
    ReportList(SdtDialog::kOtherList, 7, 148, 286, 64),
};

// The NIT and BAT dialogs share their layout; they differ in three ids and three labels
// above the delivery system fields, which both end with.
constexpr DIALOG_CONTROL kDeliverySystemControls[] = {
    Label("Delivery System:", 30, 179, 53, 8),
    Value(TransportStreamDialog::kDeliverySystemField, 87, 177, 80, 12),
    Label("Frequency:", 47, 193, 36, 8),
    Value(TransportStreamDialog::kFrequencyField, 87, 191, 80, 12),
    Label("Polarisation/Bandwidth:", 7, 207, 76, 8),
    Value(TransportStreamDialog::kPolarisationField, 87, 205, 80, 12),
    Label("Modulation:", 45, 221, 38, 8),
    Value(TransportStreamDialog::kModulationField, 87, 219, 80, 12),
    Label("Symbol Rate:", 40, 235, 43, 8),
    Value(TransportStreamDialog::kSymbolRateField, 87, 233, 80, 12),
    Label("Orbital Position:", 33, 249, 50, 8),
    Value(TransportStreamDialog::kOrbitalPositionField, 87, 247, 80, 12),
    Value(TransportStreamDialog::kWestEastField, 174, 247, 80, 12),
    Label("FEC Inner/Outer:", 28, 263, 55, 8),
    Value(TransportStreamDialog::kFecInnerField, 87, 261, 80, 12),
    Value(TransportStreamDialog::kFecOuterField, 174, 261, 80, 12),
};

// The controls of `head` followed by those of `tail`, as one array.
template <size_t H, size_t T>
constexpr std::array<DIALOG_CONTROL, H + T> Joined(const DIALOG_CONTROL (&head)[H], const DIALOG_CONTROL (&tail)[T]) {
    // The value initialisation is required before C++20, where a constexpr function may not leave
    // a local uninitialised. The plain loops serve the same end, since std::copy is constexpr only
    // from C++20.
    std::array<DIALOG_CONTROL, H + T> all{};
    for (size_t i = 0; i < H; ++i) all[i] = head[i];
    // Tail entries start at index H. For the NIT dialog H is 11 and T is 16, so the first delivery
    // system label lands at index 11 of 27.
    for (size_t i = 0; i < T; ++i) all[H + i] = tail[i];
    return all;
}

// The two lists stand side by side: the left one ends at 7 + 130 = 137, the right one runs from
// 143 to 293. Both end at y = 147, above the first delivery system field at 177.
constexpr DIALOG_CONTROL kNitHeadControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(NitDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("Network ID:", 39, 26, 39, 8),
    Value(NitDialog::kNetworkIdField, 84, 23, 80, 12),
    Value(NitDialog::kNameField, 166, 23, 100, 12),
    Label("NIT Version Number:", 11, 41, 67, 8),
    Value(NitDialog::kVersionField, 84, 39, 80, 12),
    Label("Actual Transport Stream Listing:", 7, 55, 101, 8),
    ReportList(NitDialog::kTransportStreamList, 7, 67, 130, 80),
    Label("Service list in Transport Stream", 143, 55, 98, 8),
    ReportList(NitDialog::kServiceList, 143, 67, 150, 80),
};
// The joined array is a named constant because the template stores a pointer to its elements; a
// temporary would be gone by then.
constexpr auto kNitControls = Joined(kNitHeadControls, kDeliverySystemControls);

// The head must stay clear of the rows from y = 177 down, which the delivery system fields occupy
// in both dialogs.
constexpr DIALOG_CONTROL kBatHeadControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(BatDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("Bouquet ID:", 39, 26, 39, 8),
    Value(BatDialog::kBouquetIdField, 84, 23, 80, 12),
    Value(BatDialog::kNameField, 166, 23, 100, 12),
    Label("BAT Version Number:", 11, 41, 69, 8),
    Value(BatDialog::kVersionField, 84, 39, 80, 12),
    Label("Transport Stream Listing:", 7, 55, 79, 8),
    ReportList(BatDialog::kTransportStreamList, 7, 67, 130, 80),
    Label("Service list in Transport Stream", 143, 55, 98, 8),
    ReportList(BatDialog::kServiceList, 143, 67, 150, 80),
};
constexpr auto kBatControls = Joined(kBatHeadControls, kDeliverySystemControls);

// There is no list here: the dialog has one field each for the CA system ID, its PID and the
// private data, the last in a wrapping box.
constexpr DIALOG_CONTROL kCatControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(CatDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("CAT Version Number:", 9, 25, 69, 8),
    Value(CatDialog::kVersionField, 84, 23, 80, 12),
    Label("CA System ID:", 32, 41, 46, 8),
    Value(CatDialog::kCaSystemIdField, 84, 39, 80, 12),
    Label("PID:", 173, 41, 15, 8),
    Value(CatDialog::kCaPidField, 195, 39, 80, 12),
    Label("Private Data:", 7, 59, 42, 8),
    Edit(CatDialog::kPrivateDataField, kMultiLineReadOnlyEditStyle, 7, 70, 286, 115),
};

// The list allows one selected row, to match the single set of detail fields below it. The frame
// spans y = 157 to 273 and its fields end at x = 288, inside its right edge at 293.
constexpr DIALOG_CONTROL kAtscEitControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(AtscEitDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("EIT Version Number:", 7, 25, 66, 8),
    Value(AtscEitDialog::kVersionField, 84, 23, 80, 12),
    NamedLabel(AtscEitDialog::kListingLabel, "Events Listing:", 7, 40, 80, 8),
    SingleSelectionList(AtscEitDialog::kEventList, 7, 53, 286, 100),
    GroupBox(AtscEitDialog::kEventBox, "Event Informations", 7, 157, 286, 116),
    Label("Title:", 13, 171, 16, 8),
    SunkenValue(AtscEitDialog::kTitleField, 53, 169, 235, 12),
    Label("Start Time:", 13, 186, 35, 8),
    SunkenValue(AtscEitDialog::kStartField, 53, 184, 130, 12),
    Label("Length (sec):", 190, 186, 42, 8),
    SunkenValue(AtscEitDialog::kLengthField, 238, 184, 50, 12),
    Label("Description:", 13, 198, 38, 8),
    Edit(AtscEitDialog::kDescriptionField, kBorderlessMultiLineReadOnlyEditStyle, 13, 208, 150, 60),
    Label("Audio:", 168, 198, 21, 8),
    Edit(AtscEitDialog::kAudioField, kBorderlessReadOnlyEditStyle, 168, 208, 120, 12),
    Label("Content Advisory:", 168, 223, 56, 8),
    SunkenValue(AtscEitDialog::kAdvisoryField, 168, 232, 120, 12),
    Label("Caption Service:", 168, 246, 53, 8),
    SunkenValue(AtscEitDialog::kCaptionField, 168, 256, 120, 12),
};

// The upper part matches the ATSC event dialog. Without audio, advisory and caption fields the
// description takes the full width, 13 + 275 = 288.
constexpr DIALOG_CONTROL kDvbEitControls[] = {
    Label("Transport Stream ID:", 12, 9, 66, 8),
    Value(DvbEitDialog::kTransportStreamIdField, 84, 7, 80, 12),
    Label("EIT Version Number:", 7, 25, 66, 8),
    Value(DvbEitDialog::kVersionField, 84, 23, 80, 12),
    NamedLabel(DvbEitDialog::kListingLabel, "Events Listing:", 7, 40, 80, 8),
    SingleSelectionList(DvbEitDialog::kEventList, 7, 53, 286, 100),
    GroupBox(DvbEitDialog::kEventBox, "Event Informations", 7, 157, 286, 116),
    Label("Title:", 13, 171, 16, 8),
    SunkenValue(DvbEitDialog::kTitleField, 53, 169, 235, 12),
    Label("Start Time:", 13, 186, 35, 8),
    SunkenValue(DvbEitDialog::kStartField, 53, 184, 130, 12),
    Label("Length (sec):", 190, 186, 42, 8),
    SunkenValue(DvbEitDialog::kDurationField, 238, 184, 50, 12),
    Label("Description:", 13, 198, 38, 8),
    Edit(DvbEitDialog::kTextField, kBorderlessMultiLineReadOnlyEditStyle, 13, 208, 275, 60),
};

// Keeps only the pointer and the count, so the controls must outlive the template. As the results
// are constexpr, the compiler rejects an array without static storage.
constexpr DIALOG_TEMPLATE PageDialog(int id, const DIALOG_CONTROL* controls, size_t count) {
    return {id,      kPageDialogStyle, 0, 0, kPageDialogWidth, kPageDialogHeight, nullptr, kPageFontName,
            kPageFontPointSize, controls, count};
}
// Deduces the count from the array type, so an added or removed control needs no second edit.
template <size_t N>
constexpr DIALOG_TEMPLATE PageDialog(int id, const DIALOG_CONTROL (&controls)[N]) {
    return PageDialog(id, controls, N);
}
// A std::array does not bind to the built-in array parameter above, so the joined dialogs need
// this overload.
template <size_t N>
constexpr DIALOG_TEMPLATE PageDialog(int id, const std::array<DIALOG_CONTROL, N>& controls) {
    return PageDialog(id, controls.data(), N);
}

// A page whose id is not listed here has no template to find, so a new page needs its entry as
// well as its id constant.
constexpr DIALOG_TEMPLATE kDialogs[] = {
    PageDialog(IDD_PROGRAMS_PAGE, kProgramsControls), PageDialog(IDD_MGT_PAGE, kMgtControls),
    PageDialog(IDD_VCT_PAGE, kVctControls),           PageDialog(IDD_SDT_PAGE, kSdtControls),
    PageDialog(IDD_NIT_PAGE, kNitControls),           PageDialog(IDD_CAT_PAGE, kCatControls),
    PageDialog(IDD_ATSC_EIT_PAGE, kAtscEitControls),  PageDialog(IDD_DVB_EIT_PAGE, kDvbEitControls),
    PageDialog(IDD_BAT_PAGE, kBatControls),
};

// There are more titles than templates: four DVB EIT titles stand beside the single
// IDD_DVB_EIT_PAGE layout.
constexpr STRING_RESOURCE kStrings[] = {
    {IDS_PROGRAMS_TITLE, "Programs PAT/PMT"},
    {IDS_MGT_TITLE, "ATSC - MGT"},
    {IDS_VCT_TITLE, "ATSC - TVCT"},
    {IDS_SDT_TITLE, "DVB - SDT"},
    {IDS_NIT_TITLE, "DVB - NIT"},
    {IDS_CAT_TITLE, "CAT"},
    {IDS_ATSC_EIT_TITLE, "ATSC - EIT"},
    {IDS_DVB_EIT_ACTUAL_TITLE, "DVB - EIT Actual"},
    {IDS_DVB_EIT_OTHER_TITLE, "DVB - EIT Other"},
    {IDS_DVB_EIT_ACTUAL_SCHEDULE_TITLE, "DVB - EIT Actual Schedule"},
    {IDS_DVB_EIT_OTHER_SCHEDULE_TITLE, "DVB - EIT Other Schedule"},
    {IDS_BAT_TITLE, "DVB - BAT"},
};

// Both counts are computed from the arrays, at present 9 templates and 12 strings, and so follow
// any change to them.
constexpr MODULE_RESOURCES kResources = {kDialogs, sizeof kDialogs / sizeof kDialogs[0], kStrings,
                                         sizeof kStrings / sizeof kStrings[0]};

}  // namespace

// The returned object is a compile-time constant, so the reference stays valid for the whole run
// and may be used even during static initialisation.
const MODULE_RESOURCES& GetPageResources() { return kResources; }
