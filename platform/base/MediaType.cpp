/*
 * Keeps the two resources of a media type properly owned: the format block, which comes from the
 * COM task allocator, and the reference in pUnk. Copies go through CopyMediaType, which writes
 * over its target without freeing it, so Set runs FreeMediaType first. CMediaType also frees both
 * in its destructor, while DeleteMediaType serves structures that were themselves allocated from
 * the task allocator.
 */
#include "platform/base/MediaType.h"

#include <cstring>

#include "platform/base/ComRuntime.h"
#include "platform/base/Unknown.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != nullptr) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            // The plain assignment above copied this pointer without a reference; left in place, a
            // later FreeMediaType would release one that was never taken.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // Also reached for a length without a block or a block without a length, so the target
        // gets both or neither.
        pmtTarget->pbFormat = nullptr;
        pmtTarget->cbFormat = 0;
    }
    if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == nullptr) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

CMediaType::CMediaType(const GUID* pMajorType) : CMediaType() {
    if (pMajorType != nullptr) majortype = *pMajorType;
}

// The base is zeroed first because Set frees the old pointers, which would otherwise be
// indeterminate.
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : AM_MEDIA_TYPE{} { Set(mt); }

CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE{} { Set(mt); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    // Without this test a self-assignment would free the format block and pUnk and leave the type
    // without them.
    if (&mt == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &mt);
}

// Sample size, the flags and pUnk are not compared. A length of 0 skips memcmp, as the blocks may
// be null.
bool CMediaType::operator==(const CMediaType& mt) const {
    return IsEqualGUID(majortype, mt.majortype) && IsEqualGUID(subtype, mt.subtype) &&
           IsEqualGUID(formattype, mt.formattype) && cbFormat == mt.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

BOOL CMediaType::IsValid() const { return IsEqualGUID(majortype, GUID_NULL) ? FALSE : TRUE; }

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG cb) {
    if (cb != 0 && pFormat == nullptr) return FALSE;
    // This frees the old block, so pFormat must not point into it, and a failed allocation leaves
    // the type with no format. A cb of 0 also yields null here but counts as success.
    BYTE* pBlock = AllocFormatBuffer(cb);
    if (cb != 0 && pBlock == nullptr) return FALSE;
    if (cb != 0) std::memcpy(pBlock, pFormat, cb);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    ResetFormatBuffer();
    if (length == 0) return nullptr;
    pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pbFormat != nullptr) cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat != nullptr) CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        // lSampleSize keeps its old value: after sizes 4 and then 0 the field still holds 4, but
        // GetSampleSize gives 0.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

BOOL CMediaType::IsPartiallySpecified() const {
    // A null subtype alone does not make the type partial.
    return (IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL)) ? TRUE : FALSE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
    if (pPartial == nullptr) return TRUE;
    // Only null GUIDs in the pattern act as wildcards; a null GUID in this type fails against one
    // that the pattern sets.
    if (!IsEqualGUID(pPartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, pPartial->majortype)) return FALSE;
    if (!IsEqualGUID(pPartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, pPartial->subtype)) return FALSE;
    // A pattern without a format type matches whatever format block this type has, even if the
    // pattern carries a block of its own.
    if (!IsEqualGUID(pPartial->formattype, GUID_NULL)) {
        if (!IsEqualGUID(formattype, pPartial->formattype)) return FALSE;
        if (cbFormat != pPartial->cbFormat) return FALSE;
        if (cbFormat != 0 && std::memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}
