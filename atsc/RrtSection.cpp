/*
 * Parses a rating region table as nested variable-length items: region name, dimensions, their
 * values, then the descriptors. Values and dimensions carry no total size, so each is parsed from
 * a copy of the reader and its computed length moves the caller's reader on. The section keeps a
 * dimension only after checking that length against what is left.
 */
#include "atsc/RrtSection.h"

#include "sections/PackedWord.h"

CRrtValue::CRrtValue(CByteReader value) {
    abbrev_rating_value_length = value.U8();
    abbrev_rating_value_text = TakeMultipleString(value, abbrev_rating_value_length);
    rating_value_length = value.U8();
    rating_value_text = TakeMultipleString(value, rating_value_length);
}

CRrtValue::~CRrtValue() = default;

CRrtDimension::CRrtDimension(CByteReader dimension) {
    dimension_name_length = dimension.U8();
    dimension_name_text = TakeMultipleString(dimension, dimension_name_length);
    CPackedWord flags = CPackedWord::Read(dimension, 1);
    flags.Skip(3);
    graduated_scale = flags.Bits(1);
    values_defined = flags.Bits(4);
    // Every byte that is read lies inside length, so a dimension that runs past the
    // reader's end has a length above what the reader held.
    length = static_cast<uint16_t>(2u + dimension_name_length);
    for (unsigned i = 0; i < values_defined; ++i) {
        auto value = std::make_unique<CRrtValue>(dimension);
        dimension.Skip(value->GetLength());
        // A 10-byte name and two values of 19 bytes give 12 + 38 = 50. The largest sum, 257 + 15 x
        // 512 = 7937, fits in 16 bits.
        length = static_cast<uint16_t>(length + value->GetLength());
        m_values.Append(std::move(value));
    }
}

CRrtDimension::~CRrtDimension() = default;

CRrtSection::CRrtSection(const uint8_t* pSection) : CCrcSection(pSection) {
    CByteReader body = Body(pSection);
    protocol_version = body.U8();
    rating_region_name_length = body.U8();
    rating_region_name_text = TakeMultipleString(body, rating_region_name_length);
    dimensions_defined = body.U8();
    descriptors_length = 0;
    if (body.Failed()) return;
    for (unsigned i = 0; i < dimensions_defined; ++i) {
        if (!body.Has(2)) return;
        auto dimension = std::make_unique<CRrtDimension>(body);
        // Checked after parsing, because the length depends on every value inside. Returning drops
        // this dimension and leaves descriptors_length at 0.
        if (!body.Has(dimension->GetLength())) return;
        body.Skip(dimension->GetLength());
        m_dimensions.Append(std::move(dimension));
    }
    descriptors_length = CPackedWord::Read(body, 2).Field(6, 10);
    AddLoop(body.Sub(descriptors_length), kAtscContext);
}

CRrtSection::~CRrtSection() = default;
