#pragma once
// A DVB text field decoded to one 8-bit display text.
//
// The first byte of a field may select a character table. One-byte tables keep their
// bytes as they stand (shown in whatever single-byte code page the viewer uses); the
// two-byte tables are read as big-endian 16-bit codes and converted to the multibyte
// text of the user's default locale. Emphasis and other control codes are dropped and
// the CR/LF code becomes the two bytes 0x0D 0x0A.

#include <cstdint>
#include <string>

#include "sections/ByteReader.h"
#include "sections/ObjectPool.h"

class CDvbString : public CPooled {
public:
    // The field is the reader's whole range, its character-table byte included.
    explicit CDvbString(CByteReader field);
    // Takes the next length bytes of the reader as the field; the reader moves past them.
    // A length of 0 or below gives an empty text and takes nothing. A length running past
    // the reader's end is cut to the bytes that remain (and marks the reader failed).
    CDvbString(CByteReader& from, int length);
    virtual ~CDvbString();

    // The display text; may hold any byte value, 0x00 included (consumers show the
    // characters up to the first zero byte).
    const std::string& GetText() const { return text; }

private:
    void Decode(CByteReader field);
    void DecodeEightBit(CByteReader bytes, bool utf8);
    void DecodeSixteenBit(CByteReader bytes);

    std::string text;
};
