#pragma once
// CMediaSample, a buffer with its data length, times and flags, and CMemAllocator, which
// owns a fixed set of such samples over plain memory and hands them out between Commit and
// Decommit.
//
// A sample that GetBuffer hands out holds one reference; its last Release gives it back to
// the allocator (IMemAllocator::ReleaseBuffer). The allocator stays alive while any of its
// samples is out.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/MediaType.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

class CMediaSample : public IMediaSample {
public:
    // pBuffer (cbBuffer bytes) stays owned by the caller. pAllocator, when set, gets the
    // sample back on its last Release.
    CMediaSample(IMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // Points the sample at another buffer; only while nobody holds it.
    void SetBuffer(BYTE* pBuffer, LONG cbBuffer);
    // Clears times, flags, media type and data length, as for a sample handed out afresh.
    void ResetProperties();

private:
    enum : DWORD {
        kSyncPoint = 1,
        kPreroll = 2,
        kDiscontinuity = 4,
        kStartTimeValid = 8,
        kStopTimeValid = 16,
        kMediaTimeValid = 32,
    };

    std::atomic<LONG> m_cRef{0};
    IMemAllocator* m_pAllocator;
    BYTE* m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual = 0;
    DWORD m_dwFlags = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_end = 0;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;

    friend class CMemAllocator;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    CMemAllocator(const char* pName, LPUNKNOWN pOuter, HRESULT* phr);
    ~CMemAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Refused with VFW_E_ALREADY_COMMITTED while committed and VFW_E_BUFFERS_OUTSTANDING
    // while samples of an earlier commit are still out. An alignment of 0 counts as 1.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates the buffers; VFW_E_SIZENOTSET without a count and size.
    STDMETHODIMP Commit() override;
    // Wakes every GetBuffer that waits; the memory goes when the last sample comes back.
    STDMETHODIMP Decommit() override;
    // Waits for a free sample unless AM_GBF_NOWAIT is set (then VFW_E_TIMEOUT).
    // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

private:
    void FreeBuffersLocked();

    std::mutex m_mutex;
    std::condition_variable m_freed;
    ALLOCATOR_PROPERTIES m_props{};
    bool m_bCommitted = false;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<std::unique_ptr<BYTE[]>> m_memory;
    std::vector<CMediaSample*> m_free;
};

// A new CMemAllocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
