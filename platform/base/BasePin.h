#pragma once
// CBasePin: connection, media type agreement and the IPin queries common to input and
// output pins; CEnumMediaTypes, which lists what a pin's GetMediaType proposes.
//
// A pin lives inside its filter: its AddRef and Release go to the filter, and the filter
// destroys it. Connection runs under the filter lock and only while the filter is stopped.
// The connecting (output) pin agrees a type: a fully specified type given to Connect is
// tried alone; otherwise the receiving pin's proposals are tried first, then its own.

#include <atomic>
#include <string>

#include "platform/base/CritSec.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/MediaType.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin {
public:
    // pLock is the filter lock; pName the pin's name (QueryId, QueryPinInfo, FindPin).
    CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The filter's count.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // This side only; VFW_E_NOT_STOPPED while the filter runs or is paused, S_FALSE when not
    // connected. Calls BreakConnect.
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    // Keeps the segment's times and rate.
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // S_OK for a type the pin accepts; any other value refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Records the agreed type.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Checks the peer before a connection; the base refuses a peer of the same direction.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes what CheckConnect and CompleteConnect set up; runs on disconnection and when a
    // connection attempt fails.
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The pin's proposal number iPosition; VFW_S_NO_MORE_ITEMS past the last. The base
    // proposes nothing (E_UNEXPECTED).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    // State notifications from the filter, for connected pins only.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() const { return m_Connected.load() != nullptr ? TRUE : FALSE; }
    // The peer, without a reference.
    IPin* GetConnected() const { return m_Connected.load(); }
    BOOL IsStopped() const;
    LPCWSTR Name() const { return m_name.c_str(); }
    CMediaType& CurrentMediaType() { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    // Releases the peer after BreakConnect; S_FALSE when not connected.
    HRESULT DisconnectInternal();

    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);

    std::wstring m_name;
    std::atomic<IPin*> m_Connected{nullptr};  // with a reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    CBaseFilter* m_pFilter;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
    double m_dRate = 1.0;
    std::atomic<bool> m_bRunTimeError{false};
    BOOL m_bCanReconnectWhenActive = FALSE;
    BOOL m_bTryMyTypesFirst = FALSE;
};

// Lists a pin's proposals through GetMediaType, holding a reference on the pin.
class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(CBasePin* pPin);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    CBasePin* m_pPin;
    int m_position = 0;
};
