#pragma once
// What the file source and the live sources share: their one output pin, which offers the
// loaded type and starts and ends the source's streaming thread with the pin, and the
// answers of IFileSourceFilter::GetCurFile and IFileSourceInfo::GetErrorText.
//
// TSource gives, with the filter lock held: bool IsLoaded(), const CMediaType& Type(),
// HRESULT StartStreaming(), void AskToStop() and void EndStreaming().

#include <algorithm>
#include <string>

#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"
#include "platform/runtime/FileSource.h"

template <class TSource>
class CStreamSourcePin final : public CBaseOutputPin {
public:
    CStreamSourcePin(const char* name, TSource* pSource, CCritSec* pLock, HRESULT* phr)
        : CBaseOutputPin(name, pSource, pLock, phr, L"Output"), m_pSource(pSource) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (pmt == nullptr) return E_POINTER;
        if (!m_pSource->IsLoaded()) return VFW_E_TYPE_NOT_ACCEPTED;
        const CMediaType& type = m_pSource->Type();
        return *pmt->Type() == *type.Type() && *pmt->Subtype() == *type.Subtype() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0 || pMediaType == nullptr) return E_INVALIDARG;
        CAutoLock lock(m_pLock);
        if (iPosition > 0 || !m_pSource->IsLoaded()) return VFW_S_NO_MORE_ITEMS;
        return pMediaType->Set(m_pSource->Type());
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = std::max(request.cBuffers, kBufferCount);
        request.cbBuffer = std::max(request.cbBuffer, static_cast<LONG>(kFileSourceChunkSize));
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = pAlloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer > 0 && actual.cBuffers > 0 ? S_OK : E_FAIL;
    }
    // The next delivery buffer and how many bytes to read into it (one chunk at the most);
    // null when the allocator gives none (it was decommitted: the run is ending).
    IMediaSample* NextChunkBuffer(BYTE** ppBuffer, size_t* pWant) {
        IMediaSample* pSample = nullptr;
        if (FAILED(GetDeliveryBuffer(&pSample, nullptr, nullptr, 0)) || pSample == nullptr) return nullptr;
        *ppBuffer = nullptr;
        pSample->GetPointer(ppBuffer);
        *pWant = std::min(static_cast<size_t>(pSample->GetSize()), kFileSourceChunkSize);
        return pSample;
    }

    HRESULT Active() override {
        const HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        return m_pSource->StartStreaming();
    }
    HRESULT Inactive() override {
        // The thread sees the request, or wakes from its wait for a buffer when the
        // allocator is decommitted, and leaves.
        m_pSource->AskToStop();
        const HRESULT hr = CBaseOutputPin::Inactive();
        m_pSource->EndStreaming();
        return hr;
    }

private:
    static constexpr LONG kBufferCount = 4;
    TSource* m_pSource;
};

// GetCurFile's answer: a copy of the name (CoTaskMemAlloc) and of the type, or E_FAIL with
// an empty type when nothing is loaded.
inline HRESULT CopyCurrentFile(bool loaded, const std::wstring& name, const CMediaType& type, LPOLESTR* ppszFileName,
                               AM_MEDIA_TYPE* pmt) {
    if (ppszFileName == nullptr) return E_POINTER;
    *ppszFileName = nullptr;
    if (!loaded) {
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE{};
        return E_FAIL;
    }
    auto* pName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(WCHAR)));
    if (pName == nullptr) return E_OUTOFMEMORY;
    name.copy(pName, name.size());
    pName[name.size()] = 0;
    if (pmt != nullptr) {
        const HRESULT hr = CopyMediaType(pmt, &type);
        if (FAILED(hr)) {
            CoTaskMemFree(pName);
            return hr;
        }
    }
    *ppszFileName = pName;
    return S_OK;
}

// GetErrorText's answer: the text cut to the buffer, S_FALSE when there is none.
inline HRESULT CopyErrorText(const std::string& error, char* pszText, ULONG cchText) {
    if (pszText == nullptr || cchText == 0) return E_POINTER;
    const size_t n = std::min(error.size(), static_cast<size_t>(cchText) - 1);
    error.copy(pszText, n);
    pszText[n] = '\0';
    return error.empty() ? S_FALSE : S_OK;
}
