#pragma once
// The filter's only pin, "Input": a rendered input pin that takes one complete section
// per sample and keeps the table store.

#include "filter/TableStore.h"
#include "platform/base/InputPin.h"
#include "platform/base/Mpeg2Interfaces.h"

class CSectionFilter;

// The second major type that a section output may offer.
inline constexpr GUID MEDIATYPE_MPEG2_SECTIONS_ALTERNATIVE = MakeGuid("{78C4E641-0ED1-11D3-BC6B-00A0C90D63B5}");

class CSectionInputPin : public CRenderedInputPin, public CTableStore, private ISectionPinHost {
public:
    CSectionInputPin(CSectionFilter* pFilter, CCritSec* pFilterLock, CCritSec* pReceiveLock, HRESULT* phr);
    ~CSectionInputPin() override;

    // Either major type of a section output; subtype and format are not looked at.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Empties the store and unmaps what it mapped, then lets the allocator go.
    HRESULT BreakConnect() override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;

    // The PID map of the output pin that feeds this pin, with a reference that the caller
    // releases; null without a connection or without a demultiplexer upstream.
    IMPEG2PIDMap* GetUpstreamPidMap();

private:
    // ISectionPinHost
    HRESULT MapSectionPid(WORD pid) override;
    HRESULT UnmapSectionPid(WORD pid) override;
    void NotifyFilterEvent(LONG code, LONG_PTR param1) override;
    ISectionForwarder* CreateForwarder() override;

    CSectionFilter* m_pSectionFilter;
};
