#pragma once
// CBaseInputPin: an input pin that receives samples through IMemInputPin, with the
// admission that every Receive runs first; CRenderedInputPin: an input pin that ends a
// stream in its filter and reports EC_COMPLETE for it.

#include <atomic>

#include "platform/base/BasePin.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/Types.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // IMemInputPin, then IPin.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // The allocator in use, or a new memory allocator when none was agreed yet.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Admission only: CheckStreaming, then a media type carried by the sample must pass
    // CheckMediaType (else VFW_E_INVALIDMEDIATYPE and EC_ERRORABORT, and the pin refuses
    // until it is stopped). A derived pin calls it first and returns anything but S_OK
    // unchanged.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Receive for each sample in turn, up to the first that does not give S_OK.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    // S_OK when the filter has no connected output pin, or one of them leads to a pin that
    // may block; S_FALSE otherwise.
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Releases the allocator.
    HRESULT BreakConnect() override;
    // Clears the flushing and run-time error marks and decommits the allocator.
    HRESULT Inactive() override;

    // S_OK when a sample may be taken: VFW_E_NOT_CONNECTED when not connected,
    // VFW_E_WRONG_STATE when the filter is stopped, S_FALSE while flushing,
    // VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();

    BOOL IsFlushing() const { return m_bFlushing.load() ? TRUE : FALSE; }
    BOOL IsReadOnly() const { return m_bReadOnly; }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    BOOL m_bReadOnly = FALSE;
    std::atomic<bool> m_bFlushing{false};
};

class CRenderedInputPin : public CBaseInputPin {
public:
    CRenderedInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                      LPCWSTR pName);

    // Refused as CheckStreaming refuses. Otherwise marks the end of the stream once and,
    // when the filter runs, sends EC_COMPLETE once.
    STDMETHODIMP EndOfStream() override;
    // Clears the end-of-stream marks.
    STDMETHODIMP EndFlush() override;
    HRESULT Active() override;
    // Sends the EC_COMPLETE that is pending when the stream ended while paused.
    HRESULT Run(REFERENCE_TIME tStart) override;

protected:
    void DoCompleteHandling();

    std::atomic<bool> m_bAtEndOfStream{false};
    std::atomic<bool> m_bCompleteNotified{false};
};
