#include "platform/runtime/Mpeg2Demultiplexer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaSample.h"
#include "platform/base/MediaType.h"
#include "platform/base/OutputPin.h"
#include "platform/base/SnapshotEnum.h"
#include "platform/runtime/TsDemuxCore.h"
#include "platform/runtime/TsPackets.h"

namespace {

// The other major type under which section pins are known.
constexpr GUID kSectionsMajorTypeAlternative = MakeGuid("{78C4E641-0ED1-11D3-BC6B-00A0C90D63B5}");

constexpr LONG kOutputBufferSize = static_cast<LONG>(kTsMaxSectionSize);
constexpr LONG kOutputBufferCount = 8;

constexpr ULONG kPidLimit = 0x2000;

bool IsSectionMajorType(const GUID& major) {
    return major == MEDIATYPE_MPEG2_SECTIONS || major == kSectionsMajorTypeAlternative;
}

class CMpeg2Demultiplexer;

class CDemuxOutputPin final : public CBaseOutputPin, public IMPEG2PIDMap {
public:
    CDemuxOutputPin(CMpeg2Demultiplexer* pDemux, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                    const CMediaType& type)
        : CBaseOutputPin("demultiplexer output", pFilter, pLock, phr, pName), m_pDemux(pDemux), m_type(type) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_IMPEG2PIDMap) return GetInterface(static_cast<IMPEG2PIDMap*>(this), ppv);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (pmt == nullptr) return E_POINTER;
        if (*pmt->Type() != *m_type.Type()) return VFW_E_TYPE_NOT_ACCEPTED;
        if (*m_type.Subtype() != GUID_NULL && *pmt->Subtype() != *m_type.Subtype()) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
        if (iPosition < 0 || pMediaType == nullptr) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        CAutoLock lock(m_pLock);
        return pMediaType->Set(m_type);
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override {
        ALLOCATOR_PROPERTIES request = *pProperties;
        request.cBuffers = std::max(request.cBuffers, kOutputBufferCount);
        request.cbBuffer = std::max(request.cbBuffer, kOutputBufferSize);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = pAlloc->SetProperties(&request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= kOutputBufferSize && actual.cBuffers > 0 ? S_OK : E_FAIL;
    }

    // IMPEG2PIDMap
    STDMETHODIMP MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) override;
    STDMETHODIMP UnmapPID(ULONG culPID, ULONG* pulPID) override;
    STDMETHODIMP EnumPIDMap(IEnumPIDMap** pIEnumPIDMap) override;

    // One sample holding the bytes; false when none could be handed to the peer.
    bool DeliverBytes(const uint8_t* data, size_t length, bool syncPoint) {
        if (!IsConnected()) return false;
        // The sample of the delivery before, when nobody else took it: it has no other
        // holder, and what it carried is cleared here as the allocator would clear it.
        IMediaSample* pSample = m_pKept.exchange(nullptr, std::memory_order_acq_rel);
        if (pSample != nullptr) {
            pSample->SetTime(nullptr, nullptr);
            pSample->SetMediaTime(nullptr, nullptr);
            pSample->SetPreroll(FALSE);
            pSample->SetDiscontinuity(FALSE);
            pSample->SetMediaType(nullptr);
        } else if (FAILED(GetDeliveryBuffer(&pSample, nullptr, nullptr, 0)) || pSample == nullptr) {
            return false;
        }
        BYTE* pBuffer = nullptr;
        if (FAILED(pSample->GetPointer(&pBuffer)) || pBuffer == nullptr ||
            static_cast<size_t>(pSample->GetSize()) < length) {
            pSample->Release();
            return false;
        }
        std::memcpy(pBuffer, data, length);
        pSample->SetActualDataLength(static_cast<LONG>(length));
        pSample->SetSyncPoint(syncPoint ? TRUE : FALSE);
        Deliver(pSample);
        KeepOrRelease(pSample);
        return true;
    }

    // The allocator's samples are kept only while the pin is active: Inactive and
    // BreakConnect give the kept one back before the allocator is decommitted.
    HRESULT Active() override {
        const HRESULT hr = CBaseOutputPin::Active();
        if (SUCCEEDED(hr)) m_bKeeping.store(true, std::memory_order_release);
        return hr;
    }
    HRESULT Inactive() override {
        DropKept();
        return CBaseOutputPin::Inactive();
    }
    HRESULT BreakConnect() override {
        DropKept();
        return CBaseOutputPin::BreakConnect();
    }
    ~CDemuxOutputPin() override { DropKept(); }

    void SetType(const CMediaType& type) { m_type = type; }  // with the filter lock held

    // Guarded by the demultiplexer's map lock.
    std::map<uint16_t, MEDIA_SAMPLE_CONTENT> m_pids;
    bool m_bSectionPin = false;
    bool m_bRetired = false;

    bool MapsLocked(uint16_t pid, MEDIA_SAMPLE_CONTENT content) const {
        auto it = m_pids.find(pid);
        return it != m_pids.end() && it->second == content;
    }

private:
    // After a delivery: a sample that only this pin still holds is kept for the next one,
    // which then needs no trip through the allocator; one that the peer kept is let go.
    void KeepOrRelease(IMediaSample* pSample) {
        if (m_bKeeping.load(std::memory_order_acquire)) {
            const ULONG holders = pSample->AddRef();
            pSample->Release();
            if (holders == 2) {
                m_pKept.store(pSample, std::memory_order_release);
                // Inactive may have come meanwhile and found nothing to give back.
                if (!m_bKeeping.load(std::memory_order_acquire)) DropKept();
                return;
            }
        }
        pSample->Release();
    }
    void DropKept() {
        m_bKeeping.store(false, std::memory_order_release);
        if (IMediaSample* pKept = m_pKept.exchange(nullptr, std::memory_order_acq_rel)) pKept->Release();
    }

    CMpeg2Demultiplexer* m_pDemux;
    CMediaType m_type;  // guarded by the filter lock
    std::atomic<IMediaSample*> m_pKept{nullptr};  // taken and put back by the delivering thread
    std::atomic<bool> m_bKeeping{false};          // between Active and Inactive
};

class CDemuxInputPin final : public CBaseInputPin {
public:
    CDemuxInputPin(CMpeg2Demultiplexer* pDemux, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseInputPin("demultiplexer input", pFilter, pLock, phr, L"Input"), m_pDemux(pDemux) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (pmt == nullptr) return E_POINTER;
        if (*pmt->Type() != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
        if (*pmt->Subtype() == MEDIASUBTYPE_MPEG2_TRANSPORT || *pmt->Subtype() == MEDIASUBTYPE_SectionFile) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

private:
    CMpeg2Demultiplexer* m_pDemux;
};

class CMpeg2Demultiplexer final : public CBaseFilter,
                                  public IMpeg2Demultiplexer,
                                  public IDemuxStatistics,
                                  private ITsDemuxSink {
public:
    explicit CMpeg2Demultiplexer(HRESULT* phr)
        : CBaseFilter("MPEG-2 demultiplexer", nullptr, &m_filterLock, CLSID_MPEG2Demultiplexer),
          m_input(this, this, &m_filterLock, phr),
          m_core(this) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr) {
            if (riid == IID_IMpeg2Demultiplexer) return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), ppv);
            if (riid == IID_IDemuxStatistics) return GetInterface(static_cast<IDemuxStatistics*>(this), ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override {
        std::lock_guard<std::mutex> lock(m_mapLock);
        return 1 + static_cast<int>(m_pins.size());
    }
    CBasePin* GetPin(int n) override {
        std::lock_guard<std::mutex> lock(m_mapLock);
        if (n == 0) return &m_input;
        if (n < 0 || static_cast<size_t>(n) > m_pins.size()) return nullptr;
        return m_pins[static_cast<size_t>(n) - 1].get();
    }

    // A run starts from a clean state: no partial sections, counters at zero.
    STDMETHODIMP Pause() override {
        CAutoLock lock(&m_filterLock);
        if (IsStopped()) {
            std::lock_guard<std::mutex> mapLock(m_mapLock);
            m_core.Discontinue();
            m_core.ResetCounters();
            m_sectionsDelivered.store(0, std::memory_order_relaxed);
            m_bytesSkipped = 0;
            m_packetsDropped = 0;
            m_packetSize = 0;
            m_fileDroppedInvalid = 0;
            m_resetStream = true;
        }
        return CBaseFilter::Pause();
    }

    // IMpeg2Demultiplexer
    STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) override;
    STDMETHODIMP SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP DeleteOutputPin(LPWSTR pszPinName) override;

    // IDemuxStatistics
    STDMETHODIMP GetStatistics(SDemuxStatistics* pStatistics) override;

    // For the output pins.
    HRESULT MapPids(CDemuxOutputPin* pPin, ULONG count, const ULONG* pids, MEDIA_SAMPLE_CONTENT content);
    HRESULT UnmapPids(CDemuxOutputPin* pPin, ULONG count, const ULONG* pids);
    HRESULT EnumPids(CDemuxOutputPin* pPin, IEnumPIDMap** ppEnum);

    // For the input pin, on the streaming thread.
    void SetSectionFileInput(bool sectionFile) { m_sectionFileInput = sectionFile; }
    HRESULT ReceiveData(const uint8_t* data, size_t size);
    void EndOfInput();
    void Discontinue() {
        std::lock_guard<std::mutex> lock(m_mapLock);
        m_core.Discontinue();
        m_resetStream = true;
    }
    // Runs fn for every connected output pin, with no lock held.
    void ForEachConnectedOutput(const std::function<void(CDemuxOutputPin*)>& fn) {
        std::vector<CDemuxOutputPin*> pins;
        {
            std::lock_guard<std::mutex> lock(m_mapLock);
            for (const auto& pPin : m_pins) pins.push_back(pPin.get());
        }
        for (CDemuxOutputPin* pPin : pins) {
            if (pPin->IsConnected()) fn(pPin);
        }
    }

private:
    // A section or payload that the packet in hand completed, delivered from where the
    // core has it: in the packet, or in the buffer of the PID that put it together.
    struct SQueued {
        uint16_t pid;
        bool pes;
        bool pesStart;
        const uint8_t* data;
        size_t length;
    };

    // ITsDemuxSink: runs inside PushPacket, with the map lock held. Only queues.
    void OnSection(uint16_t pid, const uint8_t* section, size_t length) override { Queue(pid, false, false, section, length); }
    void OnPesPayload(uint16_t pid, const uint8_t* data, size_t length, bool pesStart) override {
        Queue(pid, true, pesStart, data, length);
    }
    // The bytes stay as they are until the next packet is pushed, which waits for the
    // queue to be delivered.
    void Queue(uint16_t pid, bool pes, bool pesStart, const uint8_t* data, size_t length) {
        m_queue.push_back(SQueued{pid, pes, pesStart, data, length});
    }

    CDemuxOutputPin* FindPinLocked(LPCWSTR name) {
        for (const auto& pPin : m_pins) {
            if (std::wcscmp(pPin->Name(), name) == 0) return pPin.get();
        }
        return nullptr;
    }
    bool PidMappedLocked(uint16_t pid) const {
        return std::any_of(m_pins.begin(), m_pins.end(), [pid](const auto& p) { return p->m_pids.count(pid) != 0; });
    }

    void ResetStreamIfAsked();
    HRESULT ReceiveTransport(const uint8_t* data, size_t size);
    HRESULT FeedPackets(const uint8_t* data, size_t size);
    void StartPackets(size_t packetSize);
    void ProcessPacket(const uint8_t* packet);
    // With the map lock held; lets go of it only to deliver what the packet completed.
    void PushPacketLocked(const uint8_t* packet, std::unique_lock<std::mutex>& lock) {
        if (m_core.PushPacket(packet) && !m_queue.empty()) DeliverUnlocked(lock);
    }
    void DeliverUnlocked(std::unique_lock<std::mutex>& lock);
    void DeliverQueue();
    void ReceiveSectionBytes(const uint8_t* data, size_t size);
    void DeliverFileSection(const uint8_t* section, size_t length);

    CCritSec m_filterLock;
    CDemuxInputPin m_input;

    // Guards the pin lists, the PID maps, the core and the counters. Never held across a
    // call out of the filter.
    mutable std::mutex m_mapLock;
    std::vector<std::unique_ptr<CDemuxOutputPin>> m_pins;
    std::vector<std::unique_ptr<CDemuxOutputPin>> m_retired;  // deleted, kept until the filter goes
    CTsDemuxCore m_core;
    // Moves on (under the map lock) with every change of the pin list or of a pin's map.
    std::atomic<uint64_t> m_mapGeneration{0};
    std::atomic<uint64_t> m_sectionsDelivered{0};  // counted without the lock
    uint64_t m_bytesSkipped = 0;
    uint64_t m_packetsDropped = 0;
    uint32_t m_packetSize = 0;
    uint64_t m_fileDroppedInvalid = 0;

    // The streaming thread's own state.
    std::atomic<bool> m_sectionFileInput{false};
    std::atomic<bool> m_resetStream{true};
    CTsPacketScanner m_scanner;
    bool m_sizeKnown = false;
    std::vector<uint8_t> m_pending;       // transport input held until the packet size is known
    std::vector<uint8_t> m_sectionBytes;  // section-file input not yet split
    bool m_fileDamaged = false;
    std::vector<SQueued> m_queue;  // what the packet in hand completed
    std::vector<CDemuxOutputPin*> m_targets;  // the pins of a section-file section
    // The pins found for a PID and content at a map generation: while no map has changed
    // since, they are the pins that map it, and no lock is needed to know. A few PIDs are
    // kept, as the table PIDs of a stream take turns.
    struct STargets {
        bool valid = false;
        uint16_t pid = 0;
        MEDIA_SAMPLE_CONTENT content = MEDIA_MPEG2_PSI;
        uint64_t generation = 0;
        std::vector<CDemuxOutputPin*> pins;
    };
    static constexpr size_t kTargetSlots = 8;
    STargets m_targetSlots[kTargetSlots];
    size_t m_nextTargetSlot = 0;  // the slot that the next PID not kept takes
    STargets* m_lastTargets = &m_targetSlots[0];  // the slot of the last delivery
    bool TargetsCurrent(const STargets& t) const {
        return t.generation == m_mapGeneration.load(std::memory_order_acquire);
    }
    STargets& TargetsFor(uint16_t pid, MEDIA_SAMPLE_CONTENT content);
};

// ---- output pin -----------------------------------------------------------------------

STDMETHODIMP CDemuxOutputPin::MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) {
    return m_pDemux->MapPids(this, culPID, pulPID, MediaSampleContent);
}

STDMETHODIMP CDemuxOutputPin::UnmapPID(ULONG culPID, ULONG* pulPID) {
    return m_pDemux->UnmapPids(this, culPID, pulPID);
}

STDMETHODIMP CDemuxOutputPin::EnumPIDMap(IEnumPIDMap** pIEnumPIDMap) { return m_pDemux->EnumPids(this, pIEnumPIDMap); }

// ---- input pin ------------------------------------------------------------------------

HRESULT CDemuxInputPin::SetMediaType(const CMediaType* pmt) {
    const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (SUCCEEDED(hr)) m_pDemux->SetSectionFileInput(*pmt->Subtype() == MEDIASUBTYPE_SectionFile);
    return hr;
}

STDMETHODIMP CDemuxInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    BYTE* pData = nullptr;
    hr = pSample->GetPointer(&pData);
    if (FAILED(hr)) return hr;
    const LONG length = pSample->GetActualDataLength();
    if (length <= 0 || pData == nullptr) return S_OK;
    return m_pDemux->ReceiveData(pData, static_cast<size_t>(length));
}

STDMETHODIMP CDemuxInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_pDemux->EndOfInput();
    m_pDemux->ForEachConnectedOutput([](CDemuxOutputPin* pPin) { pPin->DeliverEndOfStream(); });
    return S_OK;
}

STDMETHODIMP CDemuxInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    m_pDemux->ForEachConnectedOutput([](CDemuxOutputPin* pPin) { pPin->DeliverBeginFlush(); });
    return hr;
}

STDMETHODIMP CDemuxInputPin::EndFlush() {
    m_pDemux->Discontinue();
    m_pDemux->ForEachConnectedOutput([](CDemuxOutputPin* pPin) { pPin->DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
}

// ---- filter: pins and maps -----------------------------------------------------------

STDMETHODIMP CMpeg2Demultiplexer::CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) {
    if (ppIPin != nullptr) *ppIPin = nullptr;
    if (pMediaType == nullptr || pszPinName == nullptr) return E_POINTER;
    const size_t nameLength = std::wcslen(pszPinName);
    if (nameLength == 0 || nameLength >= static_cast<size_t>(MAX_PIN_NAME) || pMediaType->majortype == GUID_NULL) {
        return E_INVALIDARG;
    }
    CMediaType type;
    if (FAILED(type.Set(*pMediaType))) return E_OUTOFMEMORY;

    CAutoLock lock(&m_filterLock);
    CDemuxOutputPin* pPin = nullptr;
    {
        std::lock_guard<std::mutex> mapLock(m_mapLock);
        if (std::wcscmp(pszPinName, m_input.Name()) == 0 || FindPinLocked(pszPinName) != nullptr) {
            return VFW_E_DUPLICATE_NAME;
        }
        HRESULT hr = S_OK;
        auto pNew = std::make_unique<CDemuxOutputPin>(this, this, &m_filterLock, &hr, pszPinName, type);
        if (FAILED(hr)) return hr;
        pNew->m_bSectionPin = IsSectionMajorType(type.majortype);
        pPin = pNew.get();
        m_pins.push_back(std::move(pNew));
        m_mapGeneration.fetch_add(1, std::memory_order_release);
    }
    IncrementPinVersion();
    if (ppIPin != nullptr) {
        *ppIPin = static_cast<IPin*>(pPin);
        (*ppIPin)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CMpeg2Demultiplexer::SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) {
    if (pszPinName == nullptr || pMediaType == nullptr) return E_POINTER;
    if (pMediaType->majortype == GUID_NULL) return E_INVALIDARG;
    CMediaType type;
    if (FAILED(type.Set(*pMediaType))) return E_OUTOFMEMORY;
    CAutoLock lock(&m_filterLock);
    std::lock_guard<std::mutex> mapLock(m_mapLock);
    CDemuxOutputPin* pPin = FindPinLocked(pszPinName);
    if (pPin == nullptr) return VFW_E_NOT_FOUND;
    if (pPin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    pPin->SetType(type);
    pPin->m_bSectionPin = IsSectionMajorType(type.majortype);
    return S_OK;
}

STDMETHODIMP CMpeg2Demultiplexer::DeleteOutputPin(LPWSTR pszPinName) {
    if (pszPinName == nullptr) return E_POINTER;
    CDemuxOutputPin* pPin = nullptr;
    {
        CAutoLock lock(&m_filterLock);
        std::lock_guard<std::mutex> mapLock(m_mapLock);
        pPin = FindPinLocked(pszPinName);
        if (pPin == nullptr) return VFW_E_NOT_FOUND;
        if (pPin->IsConnected() && !IsStopped()) return VFW_E_NOT_STOPPED;
    }
    // Both sides let go, outside our locks: the peer takes its own filter's lock.
    IPin* pPeer = nullptr;
    if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
        const HRESULT hr = pPeer->Disconnect();
        pPeer->Release();
        if (FAILED(hr)) return hr;
        const HRESULT hrOwn = pPin->Disconnect();
        if (FAILED(hrOwn)) return hrOwn;
    }
    {
        CAutoLock lock(&m_filterLock);
        std::lock_guard<std::mutex> mapLock(m_mapLock);
        auto it = std::find_if(m_pins.begin(), m_pins.end(), [pPin](const auto& p) { return p.get() == pPin; });
        if (it == m_pins.end()) return VFW_E_NOT_FOUND;  // deleted meanwhile by another caller
        std::unique_ptr<CDemuxOutputPin> owned = std::move(*it);
        m_pins.erase(it);
        const std::map<uint16_t, MEDIA_SAMPLE_CONTENT> pids = std::move(owned->m_pids);
        owned->m_pids.clear();
        m_mapGeneration.fetch_add(1, std::memory_order_release);
        owned->m_bRetired = true;
        for (const auto& entry : pids) {
            if (!PidMappedLocked(entry.first)) m_core.UnmapPid(entry.first);
        }
        m_retired.push_back(std::move(owned));
    }
    IncrementPinVersion();
    return S_OK;
}

HRESULT CMpeg2Demultiplexer::MapPids(CDemuxOutputPin* pPin, ULONG count, const ULONG* pids,
                                     MEDIA_SAMPLE_CONTENT content) {
    if (pids == nullptr) return E_POINTER;
    if (content == MEDIA_TRANSPORT_PACKET || content == MEDIA_TRANSPORT_PAYLOAD) return E_NOTIMPL;
    if (count == 0 || (content != MEDIA_MPEG2_PSI && content != MEDIA_ELEMENTARY_STREAM)) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (pids[i] >= kPidLimit) return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mapLock);
    if (pPin->m_bRetired) return VFW_E_NOT_FOUND;
    // All or nothing: a PID that another pin takes for the other content refuses the call.
    for (ULONG i = 0; i < count; ++i) {
        const auto pid = static_cast<uint16_t>(pids[i]);
        for (const auto& pOther : m_pins) {
            if (pOther.get() == pPin) continue;
            auto it = pOther->m_pids.find(pid);
            if (it != pOther->m_pids.end() && it->second != content) return E_INVALIDARG;
        }
    }
    const ETsPidMode mode = content == MEDIA_MPEG2_PSI ? ETsPidMode::Psi : ETsPidMode::ElementaryStream;
    for (ULONG i = 0; i < count; ++i) {
        const auto pid = static_cast<uint16_t>(pids[i]);
        pPin->m_pids[pid] = content;
        if (m_core.GetPidMode(pid) != mode) m_core.MapPid(pid, mode);
    }
    m_mapGeneration.fetch_add(1, std::memory_order_release);
    return S_OK;
}

HRESULT CMpeg2Demultiplexer::UnmapPids(CDemuxOutputPin* pPin, ULONG count, const ULONG* pids) {
    if (pids == nullptr) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (pids[i] >= kPidLimit) return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mapLock);
    for (ULONG i = 0; i < count; ++i) {
        const auto pid = static_cast<uint16_t>(pids[i]);
        if (pPin->m_pids.erase(pid) != 0) {
            if (!PidMappedLocked(pid)) m_core.UnmapPid(pid);
            m_mapGeneration.fetch_add(1, std::memory_order_release);
        }
    }
    return S_OK;
}

HRESULT CMpeg2Demultiplexer::EnumPids(CDemuxOutputPin* pPin, IEnumPIDMap** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    std::vector<PID_MAP> maps;
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        for (const auto& entry : pPin->m_pids) maps.push_back(PID_MAP{entry.first, entry.second});
    }
    return CSnapshotEnum<IEnumPIDMap, PID_MAP>::Create("PID map enumerator", IID_IEnumPIDMap, std::move(maps), ppEnum);
}

STDMETHODIMP CMpeg2Demultiplexer::GetStatistics(SDemuxStatistics* pStatistics) {
    if (pStatistics == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mapLock);
    const STsDemuxCounters& c = m_core.GetCounters();
    SDemuxStatistics s;
    s.packetsRead = c.packets;
    s.bytesSkipped = m_bytesSkipped;
    s.packetsDropped = m_packetsDropped;
    s.packetSize = m_packetSize;
    s.errorPackets = c.errorPackets;
    s.continuityGaps = c.continuityGaps;
    s.sectionsDelivered = m_sectionsDelivered.load(std::memory_order_relaxed);
    s.sectionsDroppedGap = c.sectionsDroppedGap;
    s.sectionsDroppedError = c.sectionsDroppedError;
    s.sectionsDroppedOverrun = c.sectionsDroppedOverrun;
    s.sectionsDroppedInvalid = c.sectionsDroppedInvalid + m_fileDroppedInvalid;
    s.sectionsDropped =
        s.sectionsDroppedGap + s.sectionsDroppedError + s.sectionsDroppedOverrun + s.sectionsDroppedInvalid;
    s.pesPackets = c.pesPackets;
    s.pesBytes = c.pesBytes;
    *pStatistics = s;
    return S_OK;
}

// ---- filter: streaming ----------------------------------------------------------------

void CMpeg2Demultiplexer::ResetStreamIfAsked() {
    if (!m_resetStream.exchange(false)) return;
    m_scanner.Reset();
    m_sizeKnown = false;
    m_pending.clear();
    m_sectionBytes.clear();
    m_fileDamaged = false;
}

HRESULT CMpeg2Demultiplexer::ReceiveData(const uint8_t* data, size_t size) {
    ResetStreamIfAsked();
    if (m_sectionFileInput.load()) {
        ReceiveSectionBytes(data, size);
        return IsStopped() ? VFW_E_WRONG_STATE : S_OK;
    }
    return ReceiveTransport(data, size);
}

HRESULT CMpeg2Demultiplexer::ReceiveTransport(const uint8_t* data, size_t size) {
    if (m_sizeKnown) return FeedPackets(data, size);
    STsFormat format;
    if (m_pending.empty()) {
        if (!ProbeTsFormat(data, size, false, kStreamPacketSizeProbe, format)) {
            m_pending.assign(data, data + size);
            return S_OK;
        }
        // The first sample decides by itself: its packets are taken from where they lie.
        StartPackets(format.IsTransportStream() ? format.packetSize : kTsPacketSize);
        return FeedPackets(data, size);
    }
    m_pending.insert(m_pending.end(), data, data + size);
    if (!ProbeTsFormat(m_pending.data(), m_pending.size(), false, kStreamPacketSizeProbe, format)) return S_OK;
    StartPackets(format.IsTransportStream() ? format.packetSize : kTsPacketSize);
    std::vector<uint8_t> pending;
    pending.swap(m_pending);
    return FeedPackets(pending.data(), pending.size());
}

void CMpeg2Demultiplexer::StartPackets(size_t packetSize) {
    m_scanner.SetPacketSize(packetSize);
    m_sizeKnown = true;
    std::lock_guard<std::mutex> lock(m_mapLock);
    m_packetSize = static_cast<uint32_t>(m_scanner.GetPacketSize());
}

HRESULT CMpeg2Demultiplexer::FeedPackets(const uint8_t* data, size_t size) {
    bool stopped = false;
    // The map lock is held from packet to packet and let go only to deliver.
    std::unique_lock<std::mutex> lock(m_mapLock);
    // The packets come in runs: the state is looked at when a run starts and after each
    // packet of a mapped PID (what a delivery may have changed), not for every packet.
    // Once stopped, the rest is only looked at for its sync bytes, for the scanner.
    m_scanner.FeedRuns(data, size, [this, &stopped, &lock](const uint8_t* first, size_t count, size_t stride) {
        if (!stopped && IsStopped()) stopped = true;
        if (stopped) return TsPacketsInStep(first, 1, count, stride);
        const size_t taken = m_core.PushPackets(first, count, stride, [this, &stopped, &lock]() {
            if (!m_queue.empty()) DeliverUnlocked(lock);
            if (!IsStopped()) return true;
            stopped = true;
            return false;
        });
        return stopped ? TsPacketsInStep(first, taken, count, stride) : taken;
    });
    m_bytesSkipped = m_scanner.GetSkippedBytes();
    m_packetsDropped = m_scanner.GetDroppedPackets();
    return stopped ? VFW_E_WRONG_STATE : S_OK;
}

void CMpeg2Demultiplexer::DeliverUnlocked(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    DeliverQueue();
    lock.lock();
}

void CMpeg2Demultiplexer::ProcessPacket(const uint8_t* packet) {
    std::unique_lock<std::mutex> lock(m_mapLock);
    PushPacketLocked(packet, lock);
}

CMpeg2Demultiplexer::STargets& CMpeg2Demultiplexer::TargetsFor(uint16_t pid, MEDIA_SAMPLE_CONTENT content) {
    // Most deliveries are for the PID of the delivery before.
    STargets& last = *m_lastTargets;
    if (last.pid == pid && last.content == content && last.valid && TargetsCurrent(last)) return last;
    STargets* found = nullptr;
    for (STargets& t : m_targetSlots) {
        if (t.valid && t.pid == pid && t.content == content) {
            m_lastTargets = &t;
            if (TargetsCurrent(t)) return t;
            found = &t;
            break;
        }
    }
    if (found == nullptr) {
        found = &m_targetSlots[m_nextTargetSlot];
        m_nextTargetSlot = (m_nextTargetSlot + 1) % kTargetSlots;
    }
    std::lock_guard<std::mutex> lock(m_mapLock);
    found->pins.clear();
    for (const auto& pPin : m_pins) {
        if (pPin->MapsLocked(pid, content)) found->pins.push_back(pPin.get());
    }
    found->valid = true;
    found->pid = pid;
    found->content = content;
    found->generation = m_mapGeneration.load(std::memory_order_relaxed);
    m_lastTargets = found;
    return *found;
}

void CMpeg2Demultiplexer::DeliverQueue() {
    for (const SQueued& item : m_queue) {
        const MEDIA_SAMPLE_CONTENT content = item.pes ? MEDIA_ELEMENTARY_STREAM : MEDIA_MPEG2_PSI;
        STargets& targets = TargetsFor(item.pid, content);
        for (size_t i = 0; i < targets.pins.size(); ++i) {
            CDemuxOutputPin* pPin = targets.pins[i];
            if (i != 0 && !TargetsCurrent(targets)) {
                // The delivery to the pin before changed some map, maybe this pin's.
                std::lock_guard<std::mutex> lock(m_mapLock);
                if (!pPin->MapsLocked(item.pid, content)) continue;
            }
            const bool delivered =
                pPin->DeliverBytes(item.data, item.length, item.pes ? item.pesStart : true);
            if (delivered && !item.pes) m_sectionsDelivered.fetch_add(1, std::memory_order_relaxed);
        }
    }
    m_queue.clear();
}

// Section-file input. Whether the input is a section file was decided by the source
// (platform/runtime/InputFormat.h); here its bytes are only cut into sections as they come:
// a table_id of 0xFF where a section starts ends the file (the rest is counted as skipped),
// a section longer than kTsMaxSectionSize is dropped and the next one follows it, and a
// section that the end of the input cuts is dropped at the end.
void CMpeg2Demultiplexer::ReceiveSectionBytes(const uint8_t* data, size_t size) {
    if (m_fileDamaged) {
        std::lock_guard<std::mutex> lock(m_mapLock);
        m_bytesSkipped += size;
        return;
    }
    m_sectionBytes.insert(m_sectionBytes.end(), data, data + size);
    size_t pos = 0;
    const size_t total = m_sectionBytes.size();
    while (pos < total && !IsStopped()) {
        const uint8_t* section = m_sectionBytes.data() + pos;
        const size_t remain = total - pos;
        if (section[0] == 0xFF) {
            // Not a table: the file is damaged here, and nothing after it can be placed.
            m_fileDamaged = true;
            std::lock_guard<std::mutex> lock(m_mapLock);
            ++m_fileDroppedInvalid;
            m_bytesSkipped += remain;
            pos = total;
            break;
        }
        if (remain < 3) break;
        const size_t length = TsSectionSize(section);
        if (length > remain) break;
        if (length > kTsMaxSectionSize) {
            std::lock_guard<std::mutex> lock(m_mapLock);
            ++m_fileDroppedInvalid;
            m_bytesSkipped += length;
        } else {
            DeliverFileSection(section, length);
        }
        pos += length;
    }
    m_sectionBytes.erase(m_sectionBytes.begin(), m_sectionBytes.begin() + static_cast<std::ptrdiff_t>(pos));
}

void CMpeg2Demultiplexer::DeliverFileSection(const uint8_t* section, size_t length) {
    m_targets.clear();
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        for (const auto& pPin : m_pins) {
            if (pPin->m_bSectionPin) m_targets.push_back(pPin.get());
        }
    }
    for (CDemuxOutputPin* pPin : m_targets) {
        if (pPin->DeliverBytes(section, length, true)) m_sectionsDelivered.fetch_add(1, std::memory_order_relaxed);
    }
}

void CMpeg2Demultiplexer::EndOfInput() {
    ResetStreamIfAsked();
    if (m_sectionFileInput.load()) {
        if (!m_sectionBytes.empty()) {
            // A section cut short by the end of the file.
            std::lock_guard<std::mutex> lock(m_mapLock);
            ++m_fileDroppedInvalid;
            m_bytesSkipped += m_sectionBytes.size();
        }
        m_sectionBytes.clear();
        return;
    }
    if (!m_sizeKnown && !m_pending.empty()) {
        STsFormat format;
        ProbeTsFormat(m_pending.data(), m_pending.size(), true, kStreamPacketSizeProbe, format);  // decides at the end
        StartPackets(format.IsTransportStream() ? format.packetSize : kTsPacketSize);
        std::vector<uint8_t> pending;
        pending.swap(m_pending);
        FeedPackets(pending.data(), pending.size());
    }
    m_scanner.Finish([this](const uint8_t* packet) {
        if (!IsStopped()) ProcessPacket(packet);
    });
    std::lock_guard<std::mutex> lock(m_mapLock);
    m_bytesSkipped = m_scanner.GetSkippedBytes();
    m_packetsDropped = m_scanner.GetDroppedPackets();
}

}  // namespace

HRESULT CreateMpeg2Demultiplexer(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    auto* pDemux = new CMpeg2Demultiplexer(&hr);
    if (FAILED(hr)) {
        delete pDemux;
        *ppFilter = nullptr;
        return hr;
    }
    *ppFilter = static_cast<IBaseFilter*>(pDemux);
    (*ppFilter)->AddRef();
    return S_OK;
}
