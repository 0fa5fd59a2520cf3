/*
 * Data runs from the source pin's Send, which fills a buffer of the agreed allocator, through
 * Deliver into the sink pin's Receive, which stores a copy of the bytes. Each filter owns its pin
 * as a member, so the pin lives exactly as long as the filter. Filters are created only through
 * Create, which returns them with one reference for the caller to adopt or release. The sink
 * guards what it has stored with a receive lock separate from its filter lock, so tests can read
 * the results while samples arrive.
 */
#pragma once
// Small filters for the media framework tests: a source with one output pin that sends
// what the test gives it, and a sink whose rendered input pin accepts section samples and
// keeps what it receives.

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"

namespace media_test {

inline constexpr CLSID CLSID_TestSource = MakeGuid("{0B7E2A61-4C1D-4E8F-9A20-5D3C6B7A8E01}");
inline constexpr CLSID CLSID_TestSink = MakeGuid("{0B7E2A62-4C1D-4E8F-9A20-5D3C6B7A8E01}");

// Holds one reference; adopts the pointer it is given.
template <class T>
class TRef {
public:
    TRef() = default;
    // Adds no reference: pass only a pointer whose reference the caller owns and gives up here.
    explicit TRef(T* p) : m_p(p) {}
    // Copying is ruled out because two holders of one reference would release it twice.
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    ~TRef() { Reset(); }
    void Reset() {
        if (m_p != nullptr) m_p->Release();
        m_p = nullptr;
    }
    // The old reference is released before the new pointer is stored, so p must carry a reference
    // of its own.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    // Meant for output parameters. It releases the current pointer first, so the callee can
    // overwrite it without a leak, and a callee that writes nothing leaves null.
    T** operator&() {
        Reset();
        return &m_p;
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// The result carries a reference that the caller must release. T must be the interface that riid
// names, since the void pointer is cast without a check.
template <class T>
T* Query(IUnknown* pUnk, REFIID riid) {
    void* pv = nullptr;
    return SUCCEEDED(pUnk->QueryInterface(riid, &pv)) ? static_cast<T*>(pv) : nullptr;
}

inline CMediaType MakeType(const GUID& major, const GUID& sub = GUID_NULL) {
    CMediaType type(&major);
    type.SetSubtype(&sub);
    type.SetFormatType(&FORMAT_None);
    return type;
}

class CTestSource;

class CTestSourcePin final : public CBaseOutputPin {
public:
    CTestSourcePin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin("test source output", pFilter, pLock, phr, L"Output") {}

    // Compares major types only, so a listed type also admits its other subtypes. With an empty
    // list, all types are refused.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        for (const CMediaType& type : m_types) {
            if (IsEqualGUID(*pmt->Type(), *type.Type())) return S_OK;
        }
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0) return E_INVALIDARG;
        // The end of the list is a success code, so callers must compare with S_OK. With two
        // types, positions 0 and 1 yield a type and 2 ends the list.
        if (static_cast<size_t>(iPosition) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
        *pMediaType = m_types[static_cast<size_t>(iPosition)];
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        // Starts from the properties passed in, so their alignment and prefix survive; only the
        // number and size of the buffers are replaced.
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = 4;
        request.cbBuffer = 4096;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(&request, &actual);
    }

    // One sample holding the bytes; the input pin's answer, or why no sample was had.
    HRESULT Send(const BYTE* pData, LONG length, const AM_MEDIA_TYPE* pTypeChange = nullptr) {
        IMediaSample* pSample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        // The length must fit the buffer, which DecideBufferSize requests at 4096 bytes.
        std::memcpy(pBuffer, pData, static_cast<size_t>(length));
        // The buffer is larger than the data, and the sink copies as many bytes as this length
        // says, so it has to be set before Deliver.
        pSample->SetActualDataLength(length);
        if (pTypeChange != nullptr) pSample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(pTypeChange));
        hr = Deliver(pSample);
        // Gives up the sender's reference whatever the answer was. The buffer can be reused once
        // the receiver holds none either; without this, the four buffers would soon run out.
        pSample->Release();
        return hr;
    }

    // Filled in by CTestSource::Create after construction; the order is the order of proposal.
    std::vector<CMediaType> m_types;
};

class CTestSource final : public CBaseFilter {
public:
    // A new source with one reference, proposing the given types in order.
    static CTestSource* Create(std::vector<CMediaType> types) {
        HRESULT hr = S_OK;
        auto* pSource = new CTestSource(&hr);
        pSource->m_pin.m_types = std::move(types);
        // The count starts at zero, so this is the caller's reference.
        pSource->AddRef();
        return pSource;
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    CTestSourcePin* Pin() { return &m_pin; }
    IPin* OutPin() { return static_cast<IPin*>(&m_pin); }
    LONG RefCount() const { return GetRefCount(); }

private:
    explicit CTestSource(HRESULT* phr)
        : CBaseFilter("test source", nullptr, &m_lock, CLSID_TestSource), m_pin(this, &m_lock, phr) {}

    // Declared before the pin, which keeps its address: the lock is built first and destroyed
    // last.
    CCritSec m_lock;
    CTestSourcePin m_pin;
};

class CTestSinkPin final : public CRenderedInputPin {
public:
    CTestSinkPin(CBaseFilter* pFilter, CCritSec* pLock, CCritSec* pReceiveLock, HRESULT* phr)
        : CRenderedInputPin("test sink input", pFilter, pLock, phr, L"Input"), m_pReceiveLock(pReceiveLock) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return IsEqualGUID(*pmt->Type(), MEDIATYPE_MPEG2_SECTIONS) ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        // The base class decides whether the sample is admitted. Its S_FALSE during a flush is a
        // success code, hence the comparison with S_OK and not a test for failure.
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        BYTE* pBuffer = nullptr;
        hr = pSample->GetPointer(&pBuffer);
        if (FAILED(hr)) return hr;
        CAutoLock lock(m_pReceiveLock);
        // Copies the bytes, because the buffer returns to the allocator once the sample is
        // released.
        m_received.emplace_back(pBuffer, pBuffer + pSample->GetActualDataLength());
        // The lookup runs with the receive lock still held. A filter that is found comes with a
        // reference, which is dropped at once.
        if (m_bLookUpInReceive) {
            // As the service information forwarder does: a graph call on the streaming thread.
            IFilterGraph* pGraph = m_pFilter->GetFilterGraph();
            IBaseFilter* pFound = nullptr;
            if (pGraph != nullptr && SUCCEEDED(pGraph->FindFilterByName(L"Missing", &pFound))) pFound->Release();
        }
        return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
        // Under this lock, the end of the stream cannot be handled while a sample is being stored.
        CAutoLock lock(m_pReceiveLock);
        return CRenderedInputPin::EndOfStream();
    }
    HRESULT BreakConnect() override {
        // Counts before calling the base class, so the number shows how often the method was
        // reached, whatever the base returns.
        ++m_breakConnects;
        return CRenderedInputPin::BreakConnect();
    }

    size_t ReceivedCount() {
        CAutoLock lock(m_pReceiveLock);
        return m_received.size();
    }
    std::vector<std::vector<BYTE>> Received() {
        CAutoLock lock(m_pReceiveLock);
        return m_received;
    }
    // Lends the pointer without adding a reference. It is null once the pin is disconnected.
    IMemAllocator* Allocator() const { return m_pAllocator; }

    // Both are atomic so that a test can read or set them while another thread is streaming.
    std::atomic<int> m_breakConnects{0};
    std::atomic<bool> m_bLookUpInReceive{false};

private:
    // Belongs to the sink filter, which must keep it alive for as long as the pin.
    CCritSec* m_pReceiveLock;
    std::vector<std::vector<BYTE>> m_received;
};

class CTestSink final : public CBaseFilter {
public:
    // A new sink with one reference.
    static CTestSink* Create() {
        HRESULT hr = S_OK;
        auto* pSink = new CTestSink(&hr);
        pSink->AddRef();
        return pSink;
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    CTestSinkPin* Pin() { return &m_pin; }
    IPin* InPin() { return static_cast<IPin*>(&m_pin); }
    IMemInputPin* MemInput() { return static_cast<IMemInputPin*>(&m_pin); }
    LONG RefCount() const { return GetRefCount(); }

private:
    explicit CTestSink(HRESULT* phr)
        : CBaseFilter("test sink", nullptr, &m_lock, CLSID_TestSink), m_pin(this, &m_lock, &m_receiveLock, phr) {}

    // Both locks come before the pin, which keeps their addresses, so they are ready when it is
    // built and outlast it.
    CCritSec m_lock;
    CCritSec m_receiveLock;
    CTestSinkPin m_pin;
};

}  // namespace media_test
