/*
 * Declares one class for each descriptor tag, derived from CDescriptor and naming its tag in kTag.
 * Construction does all the decoding, and the getters then return what was stored. Classes that
 * inherit the base constructors add a type and a tag but no fields. Most fixed fields are
 * bit-fields as wide as in the stream, and variable parts are copied out of the descriptor's
 * bytes.
 */
#pragma once
// The MPEG-2 systems descriptors, tags 0x02 to 0x12 and 0x28. The carousel descriptors
// 0x13 to 0x15 are in psi/CarouselDescriptors.h.
//
// A descriptor shorter than its fixed fields keeps its tag and length; every field that
// its bytes do not hold whole reads as 0.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"

// 0x02
class CVideoStreamDescriptor : public CDescriptor {
public:
    // The row tables in psi/MpegDescriptors.cpp must stand in ascending order of these tags, so
    // changing one can mean moving its row.
    static constexpr uint8_t kTag = 0x02;
    // Reads one payload byte, and two more only when MPEG_1_only_flag is 0.
    explicit CVideoStreamDescriptor(CByteReader descriptor);
    ~CVideoStreamDescriptor() override;

    uint8_t GetMultipleFrameRateFlag() const { return multiple_frame_rate_flag; }
    // The raw four-bit code, 0 to 15, not a rate in frames per second.
    uint8_t GetFrameRateCode() const { return frame_rate_code; }
    uint8_t GetMpeg1OnlyFlag() const { return MPEG_1_only_flag; }
    uint8_t GetConstrainedParameterFlag() const { return constrained_parameter_flag; }
    // These three are present only when MPEG_1_only_flag is 0; 0 otherwise.
    uint8_t GetProfileAndLevelIndication() const { return profile_and_level_indication; }
    uint8_t GetChromaFormat() const { return chroma_format; }
    uint8_t GetFrameRateExtensionFlag() const { return frame_rate_extension_flag; }

private:
    // The values arrive through CPackedWord and the class is never laid over the stream's bytes,
    // so the compiler's bit-field layout does not matter. None has a default value: a field added
    // here must be set on every path through the constructor.
    uint32_t multiple_frame_rate_flag : 1;
    uint32_t frame_rate_code : 4;
    uint32_t MPEG_1_only_flag : 1;
    uint32_t constrained_parameter_flag : 1;
    uint32_t profile_and_level_indication : 8;
    uint32_t chroma_format : 2;
    uint32_t frame_rate_extension_flag : 1;
};

// 0x03
class CAudioStreamDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x03;
    // Reads a single payload byte and keeps its upper five bits.
    explicit CAudioStreamDescriptor(CByteReader descriptor);
    ~CAudioStreamDescriptor() override;

    uint8_t GetFreeFormatFlag() const { return free_format_flag; }
    // The one-bit ID field of the stream, 0 or 1; it is not the descriptor's tag.
    uint8_t GetId() const { return ID; }
    // The raw two-bit code, 0 to 3, not translated into a layer number.
    uint8_t GetLayer() const { return layer; }
    uint8_t GetVariableRateAudioIndicator() const { return variable_rate_audio_indicator; }

private:
    uint32_t free_format_flag : 1;
    uint32_t ID : 1;
    uint32_t layer : 2;
    uint32_t variable_rate_audio_indicator : 1;
};

// 0x04
class CHierarchyDescriptor : public CDescriptor {
public:
    // With the inherited constructor no payload byte is decoded into a field of this class. To add
    // fields, declare a constructor that reads the payload, as CAudioStreamDescriptor does; the
    // row in the table can stay as it is.
    static constexpr uint8_t kTag = 0x04;
    using CDescriptor::CDescriptor;
    ~CHierarchyDescriptor() override;
};

// 0x05
class CRegistrationDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x05;
    using CDescriptor::CDescriptor;
    ~CRegistrationDescriptor() override;
};

// 0x06
class CDataStreamAlignmentDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x06;
    using CDescriptor::CDescriptor;
    ~CDataStreamAlignmentDescriptor() override;
};

// 0x07
class CTargetBackgroundGridDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x07;
    // Reads four payload bytes as one word. With fewer than four, all three fields are 0, even
    // where the bytes of the first are there.
    explicit CTargetBackgroundGridDescriptor(CByteReader descriptor);
    ~CTargetBackgroundGridDescriptor() override;

    uint16_t GetHorizontalSize() const { return horizontal_size; }
    uint16_t GetVerticalSize() const { return vertical_size; }
    uint8_t GetAspectRatioInformation() const { return aspect_ratio_information; }

private:
    // Fourteen bits hold 0 to 16383, so the uint16_t getters lose nothing.
    uint32_t horizontal_size : 14;
    uint32_t vertical_size : 14;
    uint32_t aspect_ratio_information : 4;
};

// 0x08
class CVideoWindowDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x08;
    // Splits its four bytes 14, 14 and 4, as the background grid does, but the first two values
    // are offsets instead of sizes.
    explicit CVideoWindowDescriptor(CByteReader descriptor);
    ~CVideoWindowDescriptor() override;

    uint16_t GetHorizontalOffset() const { return horizontal_offset; }
    uint16_t GetVerticalOffset() const { return vertical_offset; }
    uint8_t GetWindowPriority() const { return window_priority; }

private:
    uint32_t horizontal_offset : 14;
    uint32_t vertical_offset : 14;
    // Four bits, so 0 to 15.
    uint32_t window_priority : 4;
};

// 0x09
class CCaDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x09;
    explicit CCaDescriptor(CByteReader descriptor);
    ~CCaDescriptor() override;

    uint16_t GetCaSystemId() const { return CA_system_ID; }
    // In the MPEG-2 systems standard the place of the descriptor decides what this PID carries:
    // EMMs when it stands in the conditional access section, ECMs when it stands in a program map
    // section.
    uint16_t GetCaPid() const { return CA_PID; }
    // What follows the first four payload bytes; empty when there are no more than four.
    const std::vector<uint8_t>& GetPrivateData() const { return m_privateData; }

private:
    uint32_t CA_system_ID : 16;
    // Exactly the width of a PID, 0 to 0x1FFF; a wider value assigned here would lose its upper
    // bits.
    uint32_t CA_PID : 13;
    std::vector<uint8_t> m_privateData;
};

// One language of the 0x0A descriptor, built from a reader over its four bytes: three of code, one
// of audio_type.
class CIso639LanguageEntry : public CPooled {
public:
    explicit CIso639LanguageEntry(CByteReader entry);

    // The three characters of the code, zero-terminated, as they stand in the stream.
    const char* GetLanguageCode() const { return ISO_639_language_code.c_str(); }
    uint8_t GetAudioType() const { return audio_type; }

private:
    // Keeps all three bytes, but a zero byte among them ends the text early for a caller that
    // reads GetLanguageCode as a C string.
    std::string ISO_639_language_code;
    uint8_t audio_type;
};

// 0x0A
class CIso639LanguageDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x0A;
    explicit CIso639LanguageDescriptor(CByteReader descriptor);
    ~CIso639LanguageDescriptor() override;

    // One entry for every whole 4 bytes of payload; a shorter tail is not an entry.
    const CPooledVector<CIso639LanguageEntry*>& GetLanguages() const { return m_languages.Items(); }

private:
    // Owns the entries, so the pointers from GetLanguages must not be used after the descriptor is
    // gone. A payload of 9 bytes gives two entries, and the ninth byte is ignored.
    COwnedList<CIso639LanguageEntry> m_languages;
};

// 0x0B
class CSystemClockDescriptor : public CDescriptor {
public:
    // This class and those after it up to 0x12 decode no fields; each gives its tag a type of its
    // own.
    static constexpr uint8_t kTag = 0x0B;
    using CDescriptor::CDescriptor;
    ~CSystemClockDescriptor() override;
};

// 0x0C
class CMultiplexBufferUtilizationDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x0C;
    using CDescriptor::CDescriptor;
    ~CMultiplexBufferUtilizationDescriptor() override;
};

// 0x0D
class CCopyrightDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x0D;
    using CDescriptor::CDescriptor;
    ~CCopyrightDescriptor() override;
};

// 0x0E
class CMaximumBitrateDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x0E;
    using CDescriptor::CDescriptor;
    ~CMaximumBitrateDescriptor() override;
};

// 0x0F
class CPrivateDataIndicatorDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x0F;
    using CDescriptor::CDescriptor;
    ~CPrivateDataIndicatorDescriptor() override;
};

// 0x10
class CSmoothingBufferDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x10;
    using CDescriptor::CDescriptor;
    ~CSmoothingBufferDescriptor() override;
};

// 0x11
class CStdDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x11;
    using CDescriptor::CDescriptor;
    ~CStdDescriptor() override;
};

// 0x12
class CIbpDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x12;
    using CDescriptor::CDescriptor;
    ~CIbpDescriptor() override;
};

// 0x28, mapped in the DVB context only.
class CAvcVideoDescriptor : public CDescriptor {
public:
    // Stands outside the run of systems tags and has its row in g_mpegDvbContextRows, so a search
    // of g_mpegSystemsRows alone does not find this class.
    static constexpr uint8_t kTag = 0x28;
    // Reads two payload bytes; later bytes are not decoded into fields here.
    explicit CAvcVideoDescriptor(CByteReader descriptor);
    ~CAvcVideoDescriptor() override;

    uint8_t GetProfileIdc() const { return profile_idc; }
    // The byte after profile_idc, kept whole: the three flags and AVC_compatible_flags.
    uint8_t GetConstraintSet0Flag() const { return constraint_set0_flag; }
    uint8_t GetConstraintSet1Flag() const { return constraint_set1_flag; }
    uint8_t GetConstraintSet2Flag() const { return constraint_set2_flag; }
    // The low five bits of that byte, 0 to 31, as one number.
    uint8_t GetAvcCompatibleFlags() const { return AVC_compatible_flags; }

private:
    uint32_t profile_idc : 8;
    uint32_t constraint_set0_flag : 1;
    uint32_t constraint_set1_flag : 1;
    uint32_t constraint_set2_flag : 1;
    uint32_t AVC_compatible_flags : 5;
};
