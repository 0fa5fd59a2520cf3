#include "platform/runtime/EsFileRenderer.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/base/BaseFilter.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/runtime/WideText.h"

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
            if (m_path.empty()) return E_FAIL;  // made through COM and never given a file
#ifdef _WIN32
            m_pFile = _wfopen(Utf8ToWide(m_path).c_str(), L"ab");
#else
            m_pFile = std::fopen(m_path.c_str(), "ab");
#endif
            if (m_pFile == nullptr) return E_FAIL;
            m_bFresh = true;
        }
        return CRenderedInputPin::Active();
    }

    HRESULT Inactive() override {
        Close();
        return CRenderedInputPin::Inactive();
    }

    STDMETHODIMP Receive(IMediaSample* pSample) override {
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
#ifdef _WIN32
                [[maybe_unused]] const errno_t cut = _chsize_s(_fileno(m_pFile), 0);
#else
                [[maybe_unused]] const int cut = ::ftruncate(::fileno(m_pFile), 0);
#endif
                m_bFresh = false;
            }
            std::fwrite(pData, 1, static_cast<size_t>(length), m_pFile);
            // Whoever reads the file while the viewing runs sees every sample.
            std::fflush(m_pFile);
        }
        return S_OK;
    }

    STDMETHODIMP EndOfStream() override {
        {
            std::lock_guard<std::mutex> lock(m_fileLock);
            if (m_pFile != nullptr) std::fflush(m_pFile);
        }
        return CRenderedInputPin::EndOfStream();
    }

    // The file of the runs to come (UTF-8); taken when the filter next leaves the stopped state.
    void SetPath(std::string path) {
        std::lock_guard<std::mutex> lock(m_fileLock);
        m_path = std::move(path);
    }
    std::string Path() {
        std::lock_guard<std::mutex> lock(m_fileLock);
        return m_path;
    }

private:
    void Close() {
        std::lock_guard<std::mutex> lock(m_fileLock);
        if (m_pFile != nullptr) std::fclose(m_pFile);
        m_pFile = nullptr;
    }

    std::mutex m_fileLock;  // guards m_pFile (and m_path) between the streaming thread and state changes
    std::string m_path;
    FILE* m_pFile = nullptr;
    bool m_bFresh = false;  // no sample written since the run began
};

class CEsFileRenderer final : public CBaseFilter
#ifdef _WIN32
    , public IFileSinkFilter, public IAMFilterMiscFlags
#endif
{
public:
    CEsFileRenderer(HRESULT* phr, std::string path)
        : CBaseFilter("file renderer", nullptr, &m_lock, CLSID_EsFileRenderer),
          m_pin(this, &m_lock, phr, std::move(path)) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

#ifdef _WIN32
    // A renderer made through COM is given its file as the system's file writers are, and
    // says that it is one, so that the system's graph waits for its end of stream.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
        if (ppv != nullptr && riid == IID_IAMFilterMiscFlags)
            return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        std::string path;
        if (pszFileName == nullptr) return E_POINTER;
        if (!WideToUtf8(pszFileName, path) || path.empty()) return E_INVALIDARG;
        CAutoLock lock(&m_lock);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        m_pin.SetPath(std::move(path));
        return S_OK;
    }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        if (ppszFileName == nullptr) return E_POINTER;
        *ppszFileName = nullptr;
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE{};
        const std::wstring name = Utf8ToWide(m_pin.Path());
        if (name.empty()) return E_FAIL;
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
        if (copy == nullptr) return E_OUTOFMEMORY;
        std::copy(name.c_str(), name.c_str() + name.size() + 1, copy);
        *ppszFileName = copy;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
#endif

private:
    CCritSec m_lock;
    CEsFileInputPin m_pin;
};

}  // namespace

HRESULT CreateEsFileRenderer(const std::string& path, IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
#ifndef _WIN32
    if (path.empty()) return E_INVALIDARG;
#endif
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
