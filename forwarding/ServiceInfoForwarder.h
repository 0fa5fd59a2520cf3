#pragma once
// Passes service names, event names and texts and the broadcast time on to the sibling
// decoder filter, "Kestrival VBI Decoder", when the owning filter's graph holds one.
//
// The store hands every new SDT, EIT and TDT section to the forwarder, on the streaming
// thread with the receive lock held. The forwarder copies what the decoder needs into
// the blocks of include/kestrival/ServiceInfoSink.h and delivers them one call at a time. The
// decoder is looked up by name on every message until it is found, and kept from then on.
// Without a decoder nothing is sent and the section handling goes on unchanged.

#include "forwarding/SectionForwarder.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Types.h"

class CBaseFilter;

class CServiceInfoForwarder : public ISectionForwarder {
public:
    // pOwner is the owning filter (the section filter), not reference-counted; it gives
    // the graph that the decoder is looked up in. It may be null: then nothing is sent.
    explicit CServiceInfoForwarder(CBaseFilter* pOwner);
    // Releases the decoder, if one was found.
    ~CServiceInfoForwarder() override;
    CServiceInfoForwarder(const CServiceInfoForwarder&) = delete;
    CServiceInfoForwarder& operator=(const CServiceInfoForwarder&) = delete;

    // Finds the decoder if it has not been found yet and delivers one message. The
    // decoder's result; E_FAIL when there is no decoder or it has no IServiceInfoSink.
    virtual HRESULT SendToDecoder(DWORD reserved, DWORD code, void* pBlock);
    // One message per event, in section order. E_INVALIDARG for a null section, E_FAIL
    // for one without events, S_OK otherwise, whatever the deliveries gave.
    virtual HRESULT ForwardEit(const CEitSection* pEit);
    // One message with a record for every service that has a service descriptor; none
    // when no service has one. E_FAIL for a null section or one without services, S_OK
    // otherwise, whatever the delivery gave.
    virtual HRESULT ForwardSdt(const CSdtSection* pSdt);
    // One message with the date and time. E_INVALIDARG for a null section; otherwise the
    // delivery's result.
    virtual HRESULT ForwardTdt(const CTdtSection* pTdt);
    // The owning filter's graph, without a reference (null when the filter is in no
    // graph); E_FAIL without an owning filter.
    virtual HRESULT GetFilterGraph(IFilterGraph** ppGraph);

    // ISectionForwarder: the store's calls; the results are not needed there.
    void ForwardSdt(const CSdtSection& sdt) override { ForwardSdt(&sdt); }
    void ForwardEit(const CEitSection& eit) override { ForwardEit(&eit); }
    void ForwardTdt(const CTdtSection& tdt) override { ForwardTdt(&tdt); }

    // Whether the decoder has been found (from then on it is not looked up again).
    BOOL IsDecoderFound() const { return m_bDecoderFound; }

private:
    CBaseFilter* m_pOwner;
    IBaseFilter* m_pDecoder = nullptr;
    BOOL m_bDecoderFound = FALSE;
};
