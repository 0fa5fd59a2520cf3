/*
 * Decodes the MPEG-2 systems descriptors and lists their classes in two constant tables. A
 * constructor hands the descriptor to CDescriptor, then reads the payload in stream order and
 * splits packed words with Field(offset, width), where offset 0 is the word's most significant
 * bit. The tables take in the carousel classes too, and MakeRows ties each table to the contexts
 * it serves.
 */
#include "psi/MpegDescriptors.h"

#include <memory>

#include "psi/CarouselDescriptors.h"
#include "sections/DescriptorRows.h"
#include "sections/EntryLoop.h"
#include "sections/PackedWord.h"

CVideoStreamDescriptor::CVideoStreamDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord flags(p, 1);
    // A byte of 0x2C is 0 0101 1 0 0 in bits: multiple_frame_rate_flag 0, frame_rate_code 5,
    // MPEG_1_only_flag 1, constrained_parameter_flag 0. The last bit is not kept.
    multiple_frame_rate_flag = flags.Field(0, 1);
    frame_rate_code = flags.Field(1, 4);
    MPEG_1_only_flag = flags.Field(5, 1);
    constrained_parameter_flag = flags.Field(6, 1);
    // Bit-fields without default values: unless cleared here, these three would stay indeterminate
    // when MPEG_1_only_flag is 1.
    profile_and_level_indication = 0;
    chroma_format = 0;
    frame_rate_extension_flag = 0;
    // An empty payload reads the flag as 0 and so comes in here as well; the fields still end up
    // 0.
    if (MPEG_1_only_flag == 0) {
        CPackedWord mpeg2(p, 2);
        profile_and_level_indication = mpeg2.Field(0, 8);
        chroma_format = mpeg2.Field(8, 2);
        frame_rate_extension_flag = mpeg2.Field(10, 1);
    }
}

CVideoStreamDescriptor::~CVideoStreamDescriptor() = default;

CAudioStreamDescriptor::CAudioStreamDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord flags(p, 1);
    free_format_flag = flags.Field(0, 1);
    ID = flags.Field(1, 1);
    layer = flags.Field(2, 2);
    variable_rate_audio_indicator = flags.Field(4, 1);
}

CAudioStreamDescriptor::~CAudioStreamDescriptor() = default;

// The header only declares these destructors, so each needs its definition here even though the
// class decodes nothing.
CHierarchyDescriptor::~CHierarchyDescriptor() = default;
CRegistrationDescriptor::~CRegistrationDescriptor() = default;
CDataStreamAlignmentDescriptor::~CDataStreamAlignmentDescriptor() = default;

CTargetBackgroundGridDescriptor::CTargetBackgroundGridDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    // The three fields fill the 32 bits exactly: 0x0B402402 gives 720, 576 and 2.
    CPackedWord grid(p, 4);
    horizontal_size = grid.Field(0, 14);
    vertical_size = grid.Field(14, 14);
    aspect_ratio_information = grid.Field(28, 4);
}

CTargetBackgroundGridDescriptor::~CTargetBackgroundGridDescriptor() = default;

CVideoWindowDescriptor::CVideoWindowDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CPackedWord window(p, 4);
    horizontal_offset = window.Field(0, 14);
    vertical_offset = window.Field(14, 14);
    window_priority = window.Field(28, 4);
}

CVideoWindowDescriptor::~CVideoWindowDescriptor() = default;

CCaDescriptor::CCaDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CA_system_ID = p.U16();
    // The three bits above the PID are dropped: 0xE123 gives 0x0123.
    CA_PID = CPackedWord::Read(p, 2).Field(3, 13);
    m_privateData = p.Rest();
}

CCaDescriptor::~CCaDescriptor() = default;

CIso639LanguageEntry::CIso639LanguageEntry(CByteReader entry) {
    // Text moves the reader past the code, which leaves the fourth byte for audio_type.
    ISO_639_language_code = entry.Text(3);
    audio_type = entry.U8();
}

CIso639LanguageDescriptor::CIso639LanguageDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    ReadFixedEntries(Payload(descriptor), 4, m_languages);
}

CIso639LanguageDescriptor::~CIso639LanguageDescriptor() = default;

CSystemClockDescriptor::~CSystemClockDescriptor() = default;
CMultiplexBufferUtilizationDescriptor::~CMultiplexBufferUtilizationDescriptor() = default;
CCopyrightDescriptor::~CCopyrightDescriptor() = default;
CMaximumBitrateDescriptor::~CMaximumBitrateDescriptor() = default;
CPrivateDataIndicatorDescriptor::~CPrivateDataIndicatorDescriptor() = default;
CSmoothingBufferDescriptor::~CSmoothingBufferDescriptor() = default;
CStdDescriptor::~CStdDescriptor() = default;
CIbpDescriptor::~CIbpDescriptor() = default;

CAvcVideoDescriptor::CAvcVideoDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    profile_idc = p.U8();
    CPackedWord flags(p, 1);
    // A byte of 0x60 sets flags 1 and 2, and leaves flag 0 and AVC_compatible_flags at 0.
    constraint_set0_flag = flags.Field(0, 1);
    constraint_set1_flag = flags.Field(1, 1);
    constraint_set2_flag = flags.Field(2, 1);
    AVC_compatible_flags = flags.Field(3, 5);
}

CAvcVideoDescriptor::~CAvcVideoDescriptor() = default;

namespace {
// One row for each tag from 0x02 to 0x15, without a gap. A new class goes in at the place of its
// kTag, not at the end, or the assertion below stops the build.
constexpr SDescriptorRow kMpegSystemsRows[] = {
    Row<CVideoStreamDescriptor>(),
    Row<CAudioStreamDescriptor>(),
    Row<CHierarchyDescriptor>(),
    Row<CRegistrationDescriptor>(),
    Row<CDataStreamAlignmentDescriptor>(),
    Row<CTargetBackgroundGridDescriptor>(),
    Row<CVideoWindowDescriptor>(),
    Row<CCaDescriptor>(),
    Row<CIso639LanguageDescriptor>(),
    Row<CSystemClockDescriptor>(),
    Row<CMultiplexBufferUtilizationDescriptor>(),
    Row<CCopyrightDescriptor>(),
    Row<CMaximumBitrateDescriptor>(),
    Row<CPrivateDataIndicatorDescriptor>(),
    Row<CSmoothingBufferDescriptor>(),
    Row<CStdDescriptor>(),
    Row<CIbpDescriptor>(),
    Row<CCarouselIdentifierDescriptor>(),
    Row<CAssociationTagDescriptor>(),
    Row<CDeferredAssociationTagsDescriptor>(),
};
static_assert(InTagOrder(kMpegSystemsRows), "the rows of kMpegSystemsRows stand in ascending tag order");
// Kept apart from the table above because a context mask applies to a whole table, and this row is
// for fewer contexts.
constexpr SDescriptorRow kMpegDvbContextRows[] = {
    Row<CAvcVideoDescriptor>(),
};
static_assert(InTagOrder(kMpegDvbContextRows), "the rows of kMpegDvbContextRows stand in ascending tag order");
}  // namespace

// The systems rows serve both contexts; the AVC row below serves kContext0 alone.
const SDescriptorRows g_mpegSystemsRows = MakeRows(kMpegSystemsRows, kContext0 | kContext1);
const SDescriptorRows g_mpegDvbContextRows = MakeRows(kMpegDvbContextRows, kContext0);
