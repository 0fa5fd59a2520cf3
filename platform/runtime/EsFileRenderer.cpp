#include "platform/runtime/EsFileRenderer.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"

namespace {

class CEsFileInputPin final : public CRenderedInputPin {
public:
    CEsFileInputPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, std::string path)
        : CRenderedInputPin("file renderer input", pFilter, pLock, phr, L"In"), m_path(std::move(path)) {}
    ~CEsFileInputPin() override { Close(); }

    HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt != nullptr ? S_OK : E_POINTER; }

    // Leaving the stopped state: the file is there (created empty when it was not), and the
    // run's first sample starts it afresh. A run that delivers nothing, such as the one
    // after a viewing stops, leaves what the run before it wrote.
    HRESULT Active() override {
        {
            std::lock_guard<std::mutex> lock(m_fileLock);
            if (m_pFile != nullptr) std::fclose(m_pFile);
            m_pFile = std::fopen(m_path.c_str(), "ab");
            if (m_pFile == nullptr) return E_FAIL;
            m_bFresh = true;
        }
        return CRenderedInputPin::Active();
    }

    HRESULT Inactive() override {
        Close();
        return CRenderedInputPin::Inactive();
    }

    HRESULT Receive(IMediaSample* pSample) override {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        BYTE* pData = nullptr;
        const LONG length = pSample->GetActualDataLength();
        if (FAILED(pSample->GetPointer(&pData)) || pData == nullptr || length <= 0) return S_OK;
        std::lock_guard<std::mutex> lock(m_fileLock);
        // A sample that passed admission just before a stop finds the file closed.
        if (m_pFile != nullptr) {
            if (m_bFresh) {
                // A file that cannot be cut (a pipe) simply goes on.
                [[maybe_unused]] const int cut = ::ftruncate(::fileno(m_pFile), 0);
                m_bFresh = false;
            }
            std::fwrite(pData, 1, static_cast<size_t>(length), m_pFile);
            // Whoever reads the file while the viewing runs sees every sample.
            std::fflush(m_pFile);
        }
        return S_OK;
    }

    HRESULT EndOfStream() override {
        {
            std::lock_guard<std::mutex> lock(m_fileLock);
            if (m_pFile != nullptr) std::fflush(m_pFile);
        }
        return CRenderedInputPin::EndOfStream();
    }

private:
    void Close() {
        std::lock_guard<std::mutex> lock(m_fileLock);
        if (m_pFile != nullptr) std::fclose(m_pFile);
        m_pFile = nullptr;
    }

    const std::string m_path;
    std::mutex m_fileLock;  // guards m_pFile between the streaming thread and state changes
    FILE* m_pFile = nullptr;
    bool m_bFresh = false;  // no sample written since the run began
};

class CEsFileRenderer final : public CBaseFilter {
public:
    CEsFileRenderer(HRESULT* phr, std::string path)
        : CBaseFilter("file renderer", nullptr, &m_lock, CLSID_EsFileRenderer),
          m_pin(this, &m_lock, phr, std::move(path)) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    CCritSec m_lock;
    CEsFileInputPin m_pin;
};

}  // namespace

HRESULT CreateEsFileRenderer(const std::string& path, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    if (path.empty()) return E_INVALIDARG;
    HRESULT hr = S_OK;
    auto* pRenderer = new CEsFileRenderer(&hr, path);
    if (FAILED(hr)) {
        delete pRenderer;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pRenderer);
    (*ppFilter)->AddRef();
    return S_OK;
}
