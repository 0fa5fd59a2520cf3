#pragma once
// ATSC rating region table section, table_id 0xCA: the rating system of one region, its
// dimensions and their values. The rating region is the low 8 bits of the
// table_id_extension. Every name is a multiple string structure read within its own
// length field, null when that length is 0.

#include <cstdint>
#include <memory>
#include <vector>

#include "atsc/MultipleString.h"
#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

class CRrtValue : public CPooled {
public:
    // From byte 0 of the value; the reader ends where the section's dimension loop ends.
    explicit CRrtValue(CByteReader value);
    virtual ~CRrtValue();
    CRrtValue(const CRrtValue&) = delete;
    CRrtValue& operator=(const CRrtValue&) = delete;

    uint8_t GetAbbrevRatingValueLength() const { return abbrev_rating_value_length; }
    const CMultipleString* GetAbbrevRatingValueText() const { return abbrev_rating_value_text.get(); }
    uint8_t GetRatingValueLength() const { return rating_value_length; }
    const CMultipleString* GetRatingValueText() const { return rating_value_text.get(); }
    // 2 + abbrev_rating_value_length + rating_value_length.
    uint16_t GetLength() const { return static_cast<uint16_t>(2u + abbrev_rating_value_length + rating_value_length); }

private:
    uint8_t abbrev_rating_value_length;
    std::unique_ptr<CMultipleString> abbrev_rating_value_text;
    uint8_t rating_value_length;
    std::unique_ptr<CMultipleString> rating_value_text;
};

class CRrtDimension : public CPooled {
public:
    // From byte 0 of the dimension; the reader ends where the section's dimension loop
    // ends. The owner keeps the dimension only when its length fits there.
    explicit CRrtDimension(CByteReader dimension);
    virtual ~CRrtDimension();
    CRrtDimension(const CRrtDimension&) = delete;
    CRrtDimension& operator=(const CRrtDimension&) = delete;

    uint8_t GetDimensionNameLength() const { return dimension_name_length; }
    const CMultipleString* GetDimensionNameText() const { return dimension_name_text.get(); }
    uint8_t GetGraduatedScale() const { return graduated_scale; }
    uint8_t GetValuesDefined() const { return values_defined; }
    const CPooledVector<CRrtValue*>& GetValues() const { return m_values.Items(); }
    // The bytes the dimension occupies: 2 + dimension_name_length + its values.
    uint16_t GetLength() const { return length; }

private:
    uint8_t dimension_name_length;
    std::unique_ptr<CMultipleString> dimension_name_text;
    uint32_t graduated_scale : 1;
    uint32_t values_defined : 4;
    COwnedList<CRrtValue> m_values;
    uint16_t length;
};

// The descriptor list base holds the RRT's descriptors. dimensions_defined is trusted
// only while the dimensions fit before the CRC_32: a dimension that runs past it is not
// read, nor is the descriptor loop behind it.
class CRrtSection : public CCrcSection, public CDescriptorList {
public:
    explicit CRrtSection(const uint8_t* pSection);
    ~CRrtSection() override;

    uint8_t GetProtocolVersion() const { return protocol_version; }
    uint8_t GetRatingRegion() const { return static_cast<uint8_t>(GetTableIdExtension() & 0xFF); }
    uint8_t GetRatingRegionNameLength() const { return rating_region_name_length; }
    const CMultipleString* GetRatingRegionNameText() const { return rating_region_name_text.get(); }
    uint8_t GetDimensionsDefined() const { return dimensions_defined; }
    const CPooledVector<CRrtDimension*>& GetDimensions() const { return m_dimensions.Items(); }
    uint16_t GetDescriptorsLength() const { return descriptors_length; }

private:
    uint8_t protocol_version;
    uint8_t rating_region_name_length;
    std::unique_ptr<CMultipleString> rating_region_name_text;
    uint8_t dimensions_defined;
    COwnedList<CRrtDimension> m_dimensions;
    uint16_t descriptors_length;
};
