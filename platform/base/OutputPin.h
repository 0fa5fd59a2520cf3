#pragma once
// CBaseOutputPin: an output pin that delivers samples from an allocator agreed with the
// connected input pin. The derived pin proposes types (GetMediaType), checks them
// (CheckMediaType) and sizes the buffers (DecideBufferSize).

#include "platform/base/BasePin.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/Types.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // The peer must be an input pin with IMemInputPin.
    HRESULT CheckConnect(IPin* pPin) override;
    // Agrees the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Decommits and releases the allocator and lets go of the peer's IMemInputPin.
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Called on an output pin, these are mistakes: E_UNEXPECTED.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Asks the input pin for its requirements and allocator, sizes the buffers, and tells
    // the input pin the outcome; falls back to an allocator of our own.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Sets the allocator's properties; pProperties holds the input pin's requirements.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) = 0;
    // A new memory allocator with one reference.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // A free sample of the allocator (which may wait; see IMemAllocator::GetBuffer).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Passes a sample to the connected input pin's Receive and returns its result.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    IMemInputPin* m_pInputPin = nullptr;    // the peer's, with a reference
};
