/*
 * Implements samples that circulate between an allocator's free list and their users. Commit
 * builds the samples over aligned memory, GetBuffer takes one from the free list with a reference
 * count of one, and the last Release of the sample passes it to ReleaseBuffer, which puts it back
 * and wakes a waiting GetBuffer. SetProperties has to come before the first Commit, since the
 * sizes start at zero. One mutex guards the free list, the sizes and the committed flag, while a
 * sample's own fields have no lock and rely on its holders. Memory is freed once the allocator is
 * decommitted and the free list is as long as the full list of samples.
 */
#include "platform/base/MediaSample.h"

#include "platform/base/MediaErrors.h"

// The count starts at zero, so a sample created outside an allocator needs an AddRef before its
// first Release.
CMediaSample::CMediaSample(IMemAllocator* pAllocator, BYTE* pBuffer, LONG cbBuffer)
    : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_cbBuffer(cbBuffer) {}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IUnknown) return GetInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    // Relaxed order is enough for adding, because the caller already holds a reference that keeps
    // the sample alive.
    return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // Acquire-release order lets the thread that reaches zero see what the other holders wrote
    // before they let go.
    const LONG count = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        if (m_pAllocator != nullptr) {
            m_pAllocator->ReleaseBuffer(this);  // may delete this sample
        } else {
            delete this;
        }
        // A literal zero, because the sample may already be gone and its members must not be read
        // here.
        return 0;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

// A start without a stop still gives a usable interval one unit long: a start of 500 yields an end
// of 501 and VFW_S_NO_STOP_TIME. Without a start the outputs stay untouched.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if ((m_dwFlags & kStartTimeValid) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_start;
    if ((m_dwFlags & kStopTimeValid) == 0) {
        *pTimeEnd = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_end;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // Both marks are cleared first, so a null start removes the times, and a start alone does not
    // keep the stop of an earlier call.
    m_dwFlags &= ~(kStartTimeValid | kStopTimeValid);
    if (pTimeStart == nullptr) return S_OK;
    m_start = *pTimeStart;
    m_dwFlags |= kStartTimeValid;
    if (pTimeEnd != nullptr) {
        m_end = *pTimeEnd;
        m_dwFlags |= kStopTimeValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & kSyncPoint) != 0 ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    m_dwFlags = bIsSyncPoint ? (m_dwFlags | kSyncPoint) : (m_dwFlags & ~kSyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & kPreroll) != 0 ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    m_dwFlags = bIsPreroll ? (m_dwFlags | kPreroll) : (m_dwFlags & ~kPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    // Keeps the data length within the buffer. With a buffer of 188 bytes, 188 is accepted and 189
    // is refused, and a refusal leaves the earlier length in place.
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    if (m_pMediaType == nullptr) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // The old type goes before the copy is made, so after E_OUTOFMEMORY the sample carries no
    // type. Null is the way to remove one.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (pMediaType == nullptr) return S_OK;
    m_pMediaType = CreateMediaType(pMediaType);
    return m_pMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & kDiscontinuity) != 0 ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    m_dwFlags = bDiscontinuity ? (m_dwFlags | kDiscontinuity) : (m_dwFlags & ~kDiscontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if ((m_dwFlags & kMediaTimeValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_mediaStart;
    *pTimeEnd = m_mediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~kMediaTimeValid;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is refused, and the earlier media times then remain
    // valid.
    if (pTimeEnd == nullptr) return E_POINTER;
    m_mediaStart = *pTimeStart;
    m_mediaEnd = *pTimeEnd;
    m_dwFlags |= kMediaTimeValid;
    return S_OK;
}

void CMediaSample::SetBuffer(BYTE* pBuffer, LONG cbBuffer) {
    m_pBuffer = pBuffer;
    m_cbBuffer = cbBuffer;
    // The old length could exceed the new buffer, so it restarts at zero. Times, flags and media
    // type are kept.
    m_lActual = 0;
}

void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_lActual = 0;
    // The sample object is reused, so a type left here would reach the next user as a format
    // change.
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

CMemAllocator::CMemAllocator(const char* pName, LPUNKNOWN pOuter, HRESULT* phr) : CUnknown(pName, pOuter) {
    (void)phr;
}

CMemAllocator::~CMemAllocator() {
    // Every sample holds a reference while it is out, so all of them are back by now.
    std::lock_guard<std::mutex> lock(m_mutex);
    FreeBuffersLocked();
}

STDMETHODIMP CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv != nullptr && riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // A free list shorter than the sample list means some samples are still out, and their memory
    // cannot be replaced under their holders.
    if (m_free.size() != m_samples.size()) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 12 & 11 is 8
    // and is refused. Commit's rounding mask relies on this.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    // Zero counts and sizes pass here; Commit is what refuses them.
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    FreeBuffersLocked();  // sizes change: the next Commit allocates afresh
    m_props = *pRequest;
    m_props.cbAlign = align;
    *pActual = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pProps = m_props;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCommitted) return S_OK;
    if (m_props.cBuffers <= 0 || m_props.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    if (m_samples.empty()) {
        // Samples left from an earlier commit, whose last ones are still coming back, are
        // used again as they are.
        const size_t count = static_cast<size_t>(m_props.cBuffers);
        // The extra cbAlign bytes leave room for rounding the address up, which moves it by at
        // most cbAlign - 1.
        const size_t stride = static_cast<size_t>(m_props.cbPrefix) + static_cast<size_t>(m_props.cbBuffer) +
                              static_cast<size_t>(m_props.cbAlign);
        m_samples.reserve(count);
        m_memory.reserve(count);
        m_free.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            auto memory = std::make_unique<BYTE[]>(stride);
            auto address = reinterpret_cast<uintptr_t>(memory.get()) + static_cast<uintptr_t>(m_props.cbPrefix);
            const auto align = static_cast<uintptr_t>(m_props.cbAlign);
            // Rounds up to the next multiple of the alignment after skipping the prefix. With
            // memory at 0x1008, a prefix of 4 and an alignment of 16, 0x100C becomes 0x1010, so 8
            // bytes lie before the buffer and the prefix still fits.
            address = (address + align - 1) & ~(align - 1);
            auto sample =
                std::make_unique<CMediaSample>(static_cast<IMemAllocator*>(this), reinterpret_cast<BYTE*>(address),
                                               m_props.cbBuffer);
            m_free.push_back(sample.get());
            m_samples.push_back(std::move(sample));
            m_memory.push_back(std::move(memory));
        }
    }
    m_bCommitted = true;
    return S_OK;
}

STDMETHODIMP CMemAllocator::Decommit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    // With samples still out nothing is freed here; ReleaseBuffer does it when the last one
    // returns.
    if (m_free.size() == m_samples.size()) FreeBuffersLocked();
    // Waiters in GetBuffer wake, find the flag cleared and return VFW_E_NOT_COMMITTED.
    m_freed.notify_all();
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                      DWORD dwFlags) {
    (void)pStartTime;
    (void)pEndTime;
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The state is tested again after each wake-up, since another thread may have taken the
        // sample or the wake-up may be spurious. The committed flag comes first, so a decommitted
        // allocator hands out nothing even when samples are free.
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_free.empty()) break;
            if ((dwFlags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
            m_freed.wait(lock);
        }
        pSample = m_free.back();
        m_free.pop_back();
        pSample->ResetProperties();
        // The count fell to zero at the last Release, so it is set directly to the one reference
        // the caller receives.
        pSample->m_cRef.store(1, std::memory_order_relaxed);
    }
    AddRef();  // held for the sample until it comes back
    *ppBuffer = pSample;
    return S_OK;
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* pSample = static_cast<CMediaSample*>(pBuffer);
        // Resetting on return frees an attached media type at once instead of holding it while the
        // sample lies idle.
        pSample->ResetProperties();
        m_free.push_back(pSample);
        // This may destroy pSample, which is why nothing below uses it.
        if (!m_bCommitted && m_free.size() == m_samples.size()) FreeBuffersLocked();
        m_freed.notify_one();
    }
    Release();  // the reference that GetBuffer took; may delete the allocator
    return S_OK;
}

void CMemAllocator::FreeBuffersLocked() {
    // The free list holds plain pointers into m_samples, so it is emptied along with the owners.
    // The caller must hold m_mutex and have all samples back; the destructor, SetProperties,
    // Decommit and ReleaseBuffer call it that way.
    m_free.clear();
    m_samples.clear();
    m_memory.clear();
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pAllocator = new CMemAllocator("memory allocator", nullptr, &hr);
    if (FAILED(hr)) {
        // No reference has been handed out at this point, so the object is deleted directly rather
        // than released.
        delete pAllocator;
        *ppAllocator = nullptr;
        return hr;
    }
    *ppAllocator = static_cast<IMemAllocator*>(pAllocator);
    pAllocator->AddRef();
    return S_OK;
}
