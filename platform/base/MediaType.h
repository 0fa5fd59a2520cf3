#pragma once
// CMediaType: an AM_MEDIA_TYPE that owns its format block and its pUnk reference, plus the
// free functions that copy and free AM_MEDIA_TYPE structures handed across interfaces.

#include "platform/base/MediaTypes.h"
#include "platform/base/Types.h"

// Releases what the structure holds (format block, pUnk) and clears those members.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a CoTaskMemAlloc'd AM_MEDIA_TYPE and what it holds; null does nothing.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into *pmtTarget, whose old contents are not freed. E_OUTOFMEMORY leaves the
// target with no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A CoTaskMemAlloc'd deep copy, or null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

class CMediaType : public AM_MEDIA_TYPE {
public:
    // Null GUIDs, fixed-size samples of 1 byte, no format.
    CMediaType();
    // As above with the major type set.
    explicit CMediaType(const GUID* pMajorType);
    CMediaType(const AM_MEDIA_TYPE& mt);  // deep copy; implicit on purpose
    CMediaType(const CMediaType& mt);
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(const CMediaType& mt);

    // Equal types, subtypes, format types and format blocks.
    bool operator==(const CMediaType& mt) const;
    bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

    // Deep copy; E_OUTOFMEMORY when the format block cannot be copied.
    HRESULT Set(const AM_MEDIA_TYPE& mt);

    // A major type is set.
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* pType) { majortype = *pType; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* pType) { subtype = *pType; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pType) { formattype = *pType; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of cb bytes; FALSE when memory runs out.
    BOOL SetFormat(const BYTE* pFormat, ULONG cb);
    // Replaces the format block with an uninitialised one; null when memory runs out.
    BYTE* AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

    // Frees what the type holds and resets it to the defaults of the constructor.
    void InitMediaType();

    // The major type or the format type is null: a pattern rather than a full type.
    BOOL IsPartiallySpecified() const;
    // Every non-null GUID of the pattern pPartial equals this type's, and the format block
    // too when the pattern sets a format type.
    BOOL MatchesPartial(const CMediaType* pPartial) const;
};
