#pragma once
// CBaseFilter: the state, clock, graph membership, name and pin enumeration of a filter.
// A filter derives from it, owns its pins (classes derived from CBasePin) and answers
// GetPinCount and GetPin.
//
// State changes run under the filter lock that the derived filter hands in, which its pins
// share. Stop calls Inactive on every connected pin, Pause from stopped calls Active, and
// Run calls each connected pin's Run. The state itself is readable from any thread without
// the lock, so that streaming threads can test it while a state change runs.

#include <atomic>
#include <string>

#include "platform/base/CritSec.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Types.h"
#include "platform/base/Unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // pLock is the filter lock, owned by the derived filter; clsid is what GetClassID gives.
    CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup, then CUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMovieSetup: a filter registers through its setup data, which none of ours has (a
    // module registers its filters from its factory templates); S_FALSE, nothing done.
    STDMETHODIMP Register() override { return S_FALSE; }
    STDMETHODIMP Unregister() override { return S_FALSE; }

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // The pin whose name equals Id; VFW_E_NOT_FOUND with *ppPin null otherwise.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    // The name given when joining, and the graph with a reference that the caller releases.
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph and its IMediaEventSink without references: the graph holds the
    // filter, and calls this again with null before it lets go.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The pins, numbered from 0; GetPin gives null outside 0..GetPinCount()-1.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Changes whenever the set of pins changes; open pin enumerators then report
    // VFW_E_ENUM_OUT_OF_SYNC.
    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    BOOL IsActive() const { return m_State.load() != State_Stopped ? TRUE : FALSE; }
    BOOL IsStopped() const { return m_State.load() == State_Stopped ? TRUE : FALSE; }

    // The graph that the filter joined, without a reference; null when in no graph.
    IFilterGraph* GetFilterGraph() const { return m_pGraph.load(); }

    // Raises an event through the graph's IMediaEventSink; E_NOTIMPL when in no graph.
    // For EC_COMPLETE the second parameter becomes this filter's IBaseFilter.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::wstring m_name;
    std::atomic<IFilterGraph*> m_pGraph{nullptr};
    std::atomic<IMediaEventSink*> m_pSink{nullptr};
    std::atomic<LONG> m_PinVersion{1};
};

// Enumerates a filter's pins through GetPinCount and GetPin, holding a reference on the
// filter.
class CEnumPins : public CUnknown, public IEnumPins {
public:
    explicit CEnumPins(CBaseFilter* pFilter);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    CBaseFilter* m_pFilter;
    int m_position = 0;
    LONG m_version;
};
