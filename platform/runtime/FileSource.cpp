#include "platform/runtime/FileSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/BaseFilter.h"
#include "platform/base/ComRuntime.h"
#include "platform/base/CritSec.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/TsPackets.h"
#include "sections/Crc32.h"
#include "sections/SectionFile.h"

namespace {

// How much of the file Load looks at: enough for a transport stream's packet run...
constexpr size_t kTransportHead = 256 * 1024;
// ...and, for a section file, this much of its sections.
constexpr size_t kSectionHead = 4 * 1024 * 1024;

constexpr LONG kBufferCount = 4;

// UTF-8 of a wide name (UTF-32, or UTF-16 where wchar_t has 16 bits); false for a text
// that holds no valid characters.
bool ToUtf8(LPCOLESTR text, std::string& out) {
    out.clear();
    for (const WCHAR* p = text; *p != 0; ++p) {
        auto c = static_cast<uint32_t>(*p);
        if constexpr (sizeof(WCHAR) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
                ++p;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// The result and the text for a file that fopen refused.
HRESULT OpenFailure(int error, const std::string& path, std::string& text) {
    text = path + ": cannot open: " + std::strerror(error);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return E_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    default:
        return E_READ_FAULT;
    }
}

// Reads up to `limit` bytes from the file's current position onto the end of `bytes`.
// False on a read error.
bool ReadUpTo(std::FILE* file, std::vector<uint8_t>& bytes, size_t limit) {
    const size_t old = bytes.size();
    if (limit <= old) return true;
    bytes.resize(limit);
    const size_t got = std::fread(bytes.data() + old, 1, limit - old, file);
    bytes.resize(old + got);
    return std::ferror(file) == 0;
}

// Whether the leading bytes split into complete sections. A section cut by the end of
// `head` counts as complete when the file goes on beyond it. Damage further on is
// accepted when the first section is a long one whose CRC_32 holds: that is no accident,
// and the sections before the damage are worth reading. `why` says what is wrong.
bool LooksLikeSectionFile(const std::vector<uint8_t>& head, bool wholeFile, const std::string& path,
                          std::string& why) {
    CSectionFile file;
    file.Parse(head, path);
    const std::vector<SSectionSpan>& sections = file.GetSections();
    if (file.GetDamage().empty()) return !sections.empty();
    if (!sections.empty()) {
        const SSectionSpan& last = sections.back();
        const size_t end = last.offset + last.length;
        const bool cutByHead = !wholeFile && end < head.size() && head[end] != 0xFF;
        const uint8_t* first = file.SectionData(0);
        const bool firstHolds = (first[1] & 0x80) != 0 && CheckSectionCrc(first, sections[0].length);
        if (cutByHead || firstHolds) return true;
    }
    why = file.GetDamage();
    const std::string prefix = path + ": ";
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    return false;
}

class CFileSource;

class CFileSourcePin final : public CBaseOutputPin {
public:
    CFileSourcePin(CFileSource* pSource, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = std::max(request.cBuffers, kBufferCount);
        request.cbBuffer = std::max(request.cbBuffer, static_cast<LONG>(kFileSourceChunkSize));
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = pAlloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer > 0 && actual.cBuffers > 0 ? S_OK : E_FAIL;
    }
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    CFileSource* m_pSource;
};

class CFileSource final : public CBaseFilter, public IFileSourceFilter, public IFileSourceInfo {
public:
    explicit CFileSource(HRESULT* phr)
        : CBaseFilter("file source", nullptr, &m_lock, CLSID_FileSource), m_pin(this, &m_lock, phr) {}

    ~CFileSource() override { EndStreaming(); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr) {
            if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
            if (riid == IID_IFileSourceInfo) return GetInterface(static_cast<IFileSourceInfo*>(this), ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // IFileSourceFilter
    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IFileSourceInfo
    HRESULT GetProgress(uint64_t* pBytesRead, uint64_t* pBytesTotal) override {
        if (pBytesRead == nullptr || pBytesTotal == nullptr) return E_POINTER;
        *pBytesRead = m_bytesRead.load();
        *pBytesTotal = m_bytesTotal.load();
        return S_OK;
    }
    HRESULT GetErrorText(char* pszText, ULONG cchText) override {
        if (pszText == nullptr || cchText == 0) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_errorMutex);
        const size_t n = std::min(m_error.size(), static_cast<size_t>(cchText) - 1);
        m_error.copy(pszText, n);
        pszText[n] = '\0';
        return m_error.empty() ? S_FALSE : S_OK;
    }

    // For the pin, with the filter lock held.
    bool IsLoaded() const { return m_bLoaded; }
    const CMediaType& Type() const { return m_type; }
    HRESULT StartStreaming();
    void AskToStop() { m_stop = true; }
    void EndStreaming();

private:
    HRESULT Fail(HRESULT hr, std::string text) {
        SetError(std::move(text));
        return hr;
    }
    void SetError(std::string text) {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error = std::move(text);
    }
    void Stream();

    CCritSec m_lock;
    CFileSourcePin m_pin;

    // Guarded by the filter lock.
    bool m_bLoaded = false;
    std::wstring m_name;
    std::string m_path;
    CMediaType m_type;
    std::FILE* m_file = nullptr;  // open while streaming; used by the thread only then
    std::thread m_thread;

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytesRead{0};
    std::atomic<uint64_t> m_bytesTotal{0};
    std::mutex m_errorMutex;
    std::string m_error;
};

CFileSourcePin::CFileSourcePin(CFileSource* pSource, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin("file source output", pSource, pLock, phr, L"Output"), m_pSource(pSource) {}

HRESULT CFileSourcePin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    if (!m_pSource->IsLoaded()) return VFW_E_TYPE_NOT_ACCEPTED;
    const CMediaType& type = m_pSource->Type();
    return *pmt->Type() == *type.Type() && *pmt->Subtype() == *type.Subtype() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0 || pMediaType == nullptr) return E_INVALIDARG;
    CAutoLock lock(m_pLock);
    if (iPosition > 0 || !m_pSource->IsLoaded()) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pSource->Type());
}

HRESULT CFileSourcePin::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    return m_pSource->StartStreaming();
}

HRESULT CFileSourcePin::Inactive() {
    // The thread sees the request, or wakes from its wait for a buffer when the allocator
    // is decommitted, and leaves.
    m_pSource->AskToStop();
    const HRESULT hr = CBaseOutputPin::Inactive();
    m_pSource->EndStreaming();
    return hr;
}

HRESULT CFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    if (pszFileName == nullptr) return Fail(E_POINTER, "no file name given");
    CAutoLock lock(&m_lock);
    std::string path;
    if (!ToUtf8(pszFileName, path) || path.empty()) return Fail(E_INVALIDARG, "the file name is not valid");
    if (!IsStopped()) return Fail(VFW_E_NOT_STOPPED, path + ": cannot load while the graph runs");
    if (m_pin.IsConnected()) return Fail(VFW_E_ALREADY_CONNECTED, path + ": cannot load, the source is connected");

    GUID subtype = GUID_NULL;
    if (pmt != nullptr) {
        if (pmt->majortype != GUID_NULL && pmt->majortype != MEDIATYPE_Stream) {
            return Fail(VFW_E_TYPE_NOT_ACCEPTED, path + ": the media type given is not a stream");
        }
        if (pmt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT || pmt->subtype == MEDIASUBTYPE_SectionFile) {
            subtype = pmt->subtype;
        } else if (pmt->subtype != GUID_NULL) {
            return Fail(VFW_E_TYPE_NOT_ACCEPTED, path + ": the media type given is neither a transport stream "
                                                        "nor a section file");
        }
    }

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        std::string text;
        const HRESULT hr = OpenFailure(errno, path, text);
        return Fail(hr, text);
    }
    if (S_ISDIR(info.st_mode)) return Fail(E_READ_FAULT, path + ": cannot read: is a directory");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::string text;
        const HRESULT hr = OpenFailure(errno, path, text);
        return Fail(hr, text);
    }
    std::vector<uint8_t> head;
    bool readOk = ReadUpTo(file, head, kTransportHead);
    const int readError = errno;
    if (readOk && subtype == GUID_NULL && !DetectTsFormat(head.data(), head.size()).IsTransportStream()) {
        readOk = ReadUpTo(file, head, kSectionHead);
    }
    const bool wholeFile = readOk && std::feof(file) != 0;
    std::fclose(file);
    if (!readOk) return Fail(E_READ_FAULT, path + ": read error: " + std::strerror(readError));
    if (head.empty()) return Fail(VFW_E_UNKNOWN_FILE_TYPE, path + ": the file is empty");

    if (subtype == GUID_NULL) {
        std::string why;
        if (DetectTsFormat(head.data(), head.size()).IsTransportStream()) {
            subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        } else if (LooksLikeSectionFile(head, wholeFile, path, why)) {
            subtype = MEDIASUBTYPE_SectionFile;
        } else {
            std::string text = path + ": unknown format: neither a transport stream nor a section file";
            if (!why.empty()) text += " (as sections: " + why + ")";
            return Fail(VFW_E_UNKNOWN_FILE_TYPE, text);
        }
    }

    m_type.InitMediaType();
    m_type.SetType(&MEDIATYPE_Stream);
    m_type.SetSubtype(&subtype);
    m_type.SetFormatType(&FORMAT_None);
    m_type.SetVariableSize();
    m_name = pszFileName;
    m_path = path;
    m_bLoaded = true;
    m_bytesRead = 0;
    m_bytesTotal = static_cast<uint64_t>(info.st_size);
    SetError(std::string());
    return S_OK;
}

HRESULT CFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (ppszFileName == nullptr) return E_POINTER;
    *ppszFileName = nullptr;
    CAutoLock lock(&m_lock);
    if (!m_bLoaded) {
        if (pmt != nullptr) *pmt = AM_MEDIA_TYPE{};
        return E_FAIL;
    }
    auto* pName = static_cast<LPOLESTR>(CoTaskMemAlloc((m_name.size() + 1) * sizeof(WCHAR)));
    if (pName == nullptr) return E_OUTOFMEMORY;
    m_name.copy(pName, m_name.size());
    pName[m_name.size()] = 0;
    if (pmt != nullptr) {
        const HRESULT hr = CopyMediaType(pmt, &m_type);
        if (FAILED(hr)) {
            CoTaskMemFree(pName);
            return hr;
        }
    }
    *ppszFileName = pName;
    return S_OK;
}

HRESULT CFileSource::StartStreaming() {
    EndStreaming();
    if (!m_bLoaded) return VFW_E_NOT_CONNECTED;
    m_file = std::fopen(m_path.c_str(), "rb");
    if (m_file == nullptr) {
        std::string text;
        const HRESULT hr = OpenFailure(errno, m_path, text);
        SetError(text);
        return hr;
    }
    m_stop = false;
    m_bytesRead = 0;
    m_thread = std::thread([this] { Stream(); });
    return S_OK;
}

void CFileSource::EndStreaming() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CFileSource::Stream() {
    for (;;) {
        if (m_stop.load()) return;
        IMediaSample* pSample = nullptr;
        if (FAILED(m_pin.GetDeliveryBuffer(&pSample, nullptr, nullptr, 0)) || pSample == nullptr) return;
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        const size_t want = std::min(static_cast<size_t>(pSample->GetSize()), kFileSourceChunkSize);
        const size_t got = std::fread(pBuffer, 1, want, m_file);
        if (got == 0) {
            pSample->Release();
            if (std::ferror(m_file) != 0) {
                SetError(m_path + ": read error: " + std::strerror(errno));
                NotifyEvent(EC_ERRORABORT, E_READ_FAULT, 0);
            }
            if (!m_stop.load()) m_pin.DeliverEndOfStream();
            return;
        }
        pSample->SetActualDataLength(static_cast<LONG>(got));
        pSample->SetSyncPoint(m_bytesRead.load() == 0 ? TRUE : FALSE);
        const HRESULT hr = m_pin.Deliver(pSample);
        pSample->Release();
        m_bytesRead += got;
        if (hr != S_OK) return;  // downstream stops, flushes or failed
    }
}

}  // namespace

HRESULT CreateFileSource(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pSource = new CFileSource(&hr);
    if (FAILED(hr)) {
        delete pSource;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pSource);
    (*ppFilter)->AddRef();
    return S_OK;
}
