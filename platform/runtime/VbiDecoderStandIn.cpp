#include "platform/runtime/VbiDecoderStandIn.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"

namespace {

// A value that does not fit whole in the bytes reads as 0, so a message with an empty block or no
// records still gets a key. memcpy is used because the offset need not be aligned.
uint32_t U32At(const std::vector<BYTE>& bytes, size_t offset) {
    uint32_t value = 0;
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
// Unlike U32At this checks no bounds: the block must be non-null and hold a whole pointer at the
// offset.
const void* PointerAt(const BYTE* block, size_t offset) {
    const void* value = nullptr;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

class CVbiDecoderStandIn final : public CBaseFilter, public IServiceInfoSink, public IForwardedRecord {
public:
    CVbiDecoderStandIn() : CBaseFilter("VBI decoder stand-in", nullptr, &m_lock, CLSID_VbiDecoderStandIn) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_IServiceInfoSink) return GetInterface(static_cast<IServiceInfoSink*>(this), ppv);
        if (ppv != nullptr && riid == IID_IForwardedRecord) return GetInterface(static_cast<IForwardedRecord*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    STDMETHODIMP GetReceivedCount(DWORD* pCount) override {
        if (pCount == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        *pCount = static_cast<DWORD>(std::min<uint64_t>(m_statistics.received, UINT32_MAX));
        return S_OK;
    }
    STDMETHODIMP ClearReceived() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
        m_kinds.clear();
        m_statistics = SForwardedStatistics{};
        return S_OK;
    }
    STDMETHODIMP ReceiveServiceInfo(DWORD reserved, DWORD code, void* pBlock) override {
        SForwardedMessage message;
        message.reserved = reserved;
        message.code = code;
        const HRESULT hr = Copy(static_cast<const BYTE*>(pBlock), message);
        const SKind kind = KindOf(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_statistics.received;
        const auto found = m_kinds.find(kind);
        if (found != m_kinds.end()) {
            SForwardedMessage& kept = m_messages[found->second - m_firstIndex];
            message.count = kept.count + 1;
            kept = std::move(message);
            return hr;
        }
        if (m_messages.size() == kMaxForwardedKinds) {
            m_kinds.erase(KindOf(m_messages.front()));
            m_messages.pop_front();
            ++m_firstIndex;
            ++m_statistics.forgotten;
        }
        m_kinds.emplace(kind, m_firstIndex + m_messages.size());
        m_messages.push_back(std::move(message));
        return hr;
    }

    STDMETHODIMP GetMessages(std::vector<SForwardedMessage>* pMessages) override {
        if (pMessages == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        pMessages->assign(m_messages.begin(), m_messages.end());
        return S_OK;
    }
    STDMETHODIMP GetStatistics(SForwardedStatistics* pStatistics) override {
        if (pStatistics == nullptr) return E_POINTER;
        std::lock_guard<std::mutex> lock(m_mutex);
        *pStatistics = m_statistics;
        return S_OK;
    }

private:
    // What makes two messages the same kind: the code and, for SDT and EIT, the service
    // (and the event's start and duration).
    using SKind = std::tuple<DWORD, uint32_t, uint32_t, uint32_t>;
    static SKind KindOf(const SForwardedMessage& m) {
        switch (m.code) {
        case sdt_message::kCode: return {m.code, U32At(m.records, sdt_message::kIdOffset), 0, 0};
        case eit_message::kCode:
            return {m.code, U32At(m.block, eit_message::kIdOffset), U32At(m.block, eit_message::kStartOffset),
                    U32At(m.block, eit_message::kDurationOffset)};
        default: return {m.code, 0, 0, 0};
        }
    }

    // Copies the block and what it points to while the sender still owns them.
    static HRESULT Copy(const BYTE* pBlock, SForwardedMessage& message) {
        size_t size = 0;
        switch (message.code) {
        case sdt_message::kCode: size = sdt_message::kBlockSize; break;
        case eit_message::kCode: size = eit_message::kBlockSize; break;
        case tdt_message::kCode: size = tdt_message::kBlockSize; break;
        // This comes before the null test, so an unknown code gives E_INVALIDARG even with a null
        // block, and its pointer is not read.
        default: return E_INVALIDARG;
        }
        if (pBlock == nullptr) return E_POINTER;
        message.block.assign(pBlock, pBlock + size);
        if (message.code == sdt_message::kCode) {
            // The record count is a single byte of the block, and the array has to hold that many
            // records; a count of 0 leaves the key's service at 0.
            const auto* records = static_cast<const BYTE*>(PointerAt(pBlock, sdt_message::kRecordsOffset));
            if (records != nullptr)
                message.records.assign(records, records + pBlock[sdt_message::kCountOffset] * sdt_message::kRecordSize);
        } else if (message.code == eit_message::kCode) {
            if (const auto* name = static_cast<const char*>(PointerAt(pBlock, eit_message::kNameOffset))) {
                message.hasName = true;
                message.name = name;
            }
            if (const auto* text = static_cast<const char*>(PointerAt(pBlock, eit_message::kTextOffset))) {
                message.hasText = true;
                message.text = text;
            }
        }
        return S_OK;
    }

    CCritSec m_lock;
    std::mutex m_mutex;
    // The kinds in the order each first came; m_kinds gives a kind's place counted from
    // the first kind ever kept (m_firstIndex is the place of the front one).
    std::deque<SForwardedMessage> m_messages;
    std::map<SKind, uint64_t> m_kinds;
    uint64_t m_firstIndex = 0;
    SForwardedStatistics m_statistics;
};

}  // namespace

HRESULT CreateVbiDecoderStandIn(IBaseFilter** ppFilter) {
    if (ppFilter == nullptr) return E_POINTER;
    auto* pStandIn = new (std::nothrow) CVbiDecoderStandIn();
    *ppFilter = pStandIn;
    // On a failed allocation the caller's pointer has already been set to null.
    if (pStandIn == nullptr) return E_OUTOFMEMORY;
    pStandIn->AddRef();
    return S_OK;
}
