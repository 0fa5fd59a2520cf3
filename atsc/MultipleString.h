#pragma once
// The ATSC multiple_string_structure: strings in several languages, each made of
// segments, with one display text that joins every uncompressed segment in structure
// order. Compressed segments are kept with their header but give no text.
//
// Two texts each: GetText, the uncompressed bytes as 8-bit characters as they stand, and
// GetUtf8, the characters that the segment's mode gives them, in UTF-8: a mode that selects
// a page of 256 Unicode characters (0x00 ISO 8859-1, 0x01 to 0x06, 0x09 to 0x10, 0x20 to
// 0x27 and 0x30 to 0x33) makes each byte the character of that page; 0x3F is big-endian
// UTF-16. Under the other modes (reserved, private, 0x3E SCSU) a byte below 0x80 is ASCII
// and any other U+FFFD.
//
// A structure carries no length of its own. It is read from a reader bounded by the
// length field in front of it (or by the section): a count that runs past that bound
// ends the structure there, keeping the complete segments and strings before it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sections/ByteReader.h"
#include "sections/ObjectPool.h"
#include "sections/Unicode.h"
#include "sections/OwnedList.h"

class CStringSegment : public CPooled {
public:
    // The reader holds the whole segment: 3 + number_bytes bytes.
    explicit CStringSegment(CByteReader segment);
    virtual ~CStringSegment();
    CStringSegment(const CStringSegment&) = delete;
    CStringSegment& operator=(const CStringSegment&) = delete;

    uint8_t GetCompressionType() const { return compression_type; }
    uint8_t GetMode() const { return mode; }
    uint8_t GetNumberBytes() const { return number_bytes; }
    // The segment's bytes when compression_type is 0; empty otherwise.
    const std::vector<uint8_t>& GetCompressedString() const { return compressed_string; }
    // The same bytes as 8-bit characters, zero bytes included.
    const std::string& GetText() const { return text; }
    // The segment's characters as its mode gives them, in UTF-8.
    const std::string& GetUtf8() const { return m_pUtf8 != nullptr ? m_pUtf8->text : text; }

private:
    uint8_t compression_type;
    uint8_t mode;
    uint8_t number_bytes;
    std::vector<uint8_t> compressed_string;
    std::string text;
    std::unique_ptr<SPooledText> m_pUtf8;  // null where the text equals the bytes
};

class CLanguageString : public CPooled {
public:
    // From byte 0 of the string; the reader ends where the structure's bound ends. Only
    // the segments that lie whole before that end are read.
    explicit CLanguageString(CByteReader string);
    virtual ~CLanguageString();
    CLanguageString(const CLanguageString&) = delete;
    CLanguageString& operator=(const CLanguageString&) = delete;

    const std::string& GetIso639LanguageCode() const { return ISO_639_language_code; }
    uint8_t GetNumberSegments() const { return number_segments; }
    const CPooledVector<CStringSegment*>& GetSegments() const { return m_segments.Items(); }
    // The bytes that the string occupies: 4 plus 3 + number_bytes for each segment read.
    uint16_t GetLength() const { return length; }
    // False when the bound cut the string before its last segment.
    bool IsComplete() const { return m_segments.Items().size() == number_segments; }

private:
    std::string ISO_639_language_code;
    uint8_t number_segments;
    COwnedList<CStringSegment> m_segments;
    uint16_t length;
};

class CMultipleString : public CPooled {
public:
    // From byte 0 of the structure; the reader ends at the bound of the structure.
    explicit CMultipleString(CByteReader structure);
    virtual ~CMultipleString();
    CMultipleString(const CMultipleString&) = delete;
    CMultipleString& operator=(const CMultipleString&) = delete;

    uint8_t GetNumberStrings() const { return number_strings; }
    const CPooledVector<CLanguageString*>& GetStrings() const { return m_strings.Items(); }
    // Every segment's text, strings of all languages joined in structure order.
    const std::string& GetText() const { return text; }
    // The same in UTF-8, from each segment's GetUtf8.
    const std::string& GetUtf8() const { return m_pUtf8 != nullptr ? m_pUtf8->text : text; }

private:
    uint8_t number_strings;
    COwnedList<CLanguageString> m_strings;
    std::string text;
    std::unique_ptr<SPooledText> m_pUtf8;  // null where the text equals the bytes
};

// The structure that a length field places: null when length is 0, otherwise read from
// the next length bytes (cut where the reader ends). The reader moves past them.
std::unique_ptr<CMultipleString> TakeMultipleString(CByteReader& from, size_t length);

// The display text of a structure that may be absent: empty for null.
inline const std::string& TextOf(const CMultipleString* structure) {
    static const std::string empty;
    return structure ? structure->GetText() : empty;
}

// The UTF-8 text of a structure that may be absent: empty for null.
inline const std::string& Utf8TextOf(const CMultipleString* structure) {
    static const std::string empty;
    return structure ? structure->GetUtf8() : empty;
}

// The characters of a language string's segments, joined, in UTF-8.
std::string Utf8TextOf(const CLanguageString& string);
