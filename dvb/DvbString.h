#pragma once
// A DVB text field, decoded once: its text in Unicode (UTF-8), and its display bytes as
// the field's classes have always given them.
//
// The first byte of a field may select a character table (dvb/CharacterTables.h). The
// text is decoded in that table; a field without a selector is in the default table, read
// as CurrentDefaultTable() says (by the evidence of the text between ISO/IEC 6937 and
// ISO/IEC 8859-1 unless set otherwise), helped by the ISO 639 language code that the
// field's descriptor gives it. Reserved selectors (0x00, 0x08, 0x0C to 0x0F, 0x16 to 0x1F
// and 0x10 with a part that is no ISO/IEC 8859 part) are skipped as before and their bytes
// read in the default table.
//
// The display bytes (GetText): in the 8-bit forms the bytes as they stand after the
// selector, in the 16-bit forms (0x10 and 0x11 to 0x14) the big-endian 16-bit codes, up to
// the first zero code, in UTF-8. Emphasis and other control codes are dropped and the
// CR/LF code becomes the two bytes 0x0D 0x0A in both.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sections/ByteReader.h"
#include "sections/ObjectPool.h"
#include "sections/Unicode.h"

class CDvbString : public CPooled {
public:
    // The field is the reader's whole range, its character-table byte included.
    // language: the ISO 639 code of the field's descriptor, where it has one.
    explicit CDvbString(CByteReader field, std::string_view language = {});
    // Takes the next length bytes of the reader as the field; the reader moves past them.
    // A length of 0 or below gives an empty text and takes nothing. A length running past
    // the reader's end is cut to the bytes that remain (and marks the reader failed).
    CDvbString(CByteReader& from, int length, std::string_view language = {});
    virtual ~CDvbString();

    // The display text; may hold any byte value, 0x00 included (consumers show the
    // characters up to the first zero byte).
    const std::string& GetText() const { return text; }
    // The text in Unicode as UTF-8, what the pages, dumps and guides show. A zero byte in the
    // field stays a zero character.
    const std::string& GetUtf8() const { return m_pUtf8 != nullptr ? m_pUtf8->text : text; }

private:
    void Decode(CByteReader field, std::string_view language);
    void DecodeEightBit(CByteReader bytes, bool utf8);
    void DecodeSixteenBit(CByteReader bytes);

    std::string text;
    std::unique_ptr<SPooledText> m_pUtf8;  // null where the text equals the display bytes
};
