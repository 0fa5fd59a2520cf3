// The null renderer: a sink that accepts any media type and discards its samples.

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/runtime/FilterGraph.h"

namespace {

// Declared ahead because the input pin comes first in the text, while the filter needs the pin's
// full type for its member.
class CNullRenderer;

class CNullInputPin final : public CRenderedInputPin {
public:
    CNullInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CRenderedInputPin("null renderer input", pFilter, pLock, phr, L"In") {}

    // The format itself is not looked at; a null pointer is the one thing refused.
    HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt != nullptr ? S_OK : E_POINTER; }

    STDMETHODIMP Receive(IMediaSample* pSample) override {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        return hr;  // admitted or not, nothing is kept
    }
};

class CNullRenderer final : public CBaseFilter {
public:
    explicit CNullRenderer(HRESULT* phr)
        : CBaseFilter("null renderer", nullptr, &m_lock, CLSID_NullRenderer), m_pin(this, &m_lock, phr) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    // Declared before the pin, which is given its address, so the lock is built first and
    // destroyed last.
    CCritSec m_lock;
    CNullInputPin m_pin;
};

}  // namespace

HRESULT CreateNullRenderer(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pRenderer = new CNullRenderer(&hr);
    // The constructor reports failure through hr alone. No reference exists yet, so the failed
    // object is deleted directly.
    if (FAILED(hr)) {
        delete pRenderer;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pRenderer);
    (*ppFilter)->AddRef();
    return S_OK;
}
