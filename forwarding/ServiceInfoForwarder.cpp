/*
 * Packs parsed service, event and time sections into byte blocks with fixed field offsets and
 * delivers each block to a decoder filter found in the owner's graph. Each section method starts
 * from a zeroed block on the stack, fills it through the Put helpers and passes it to
 * SendToDecoder, which looks the decoder up on demand and asks it for its sink interface. Service
 * and event blocks carry raw pointers into heap buffers that the sending method owns, so those
 * pointers hold only while the delivery call runs. The decoder pointer and its found flag change
 * here without a lock, so calls must not overlap.
 */
#include "forwarding/ServiceInfoForwarder.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/EventDescriptors.h"
#include "dvb/NameDescriptors.h"
#include "dvb/SdtSection.h"
#include "dvb/TdtSection.h"
#include "include/kestrival/ServiceInfoSink.h"
#include "platform/base/BaseFilter.h"

namespace {

constexpr uint32_t kMinutesPerDay = 24 * 60;

void PutU8(BYTE* block, size_t offset, uint8_t value) { block[offset] = value; }
// Writes in host byte order through memcpy, so the offset need not be aligned for the type.
// Nothing checks the offset against the block size; the caller has to leave room for the whole
// value.
void PutU16(BYTE* block, size_t offset, uint16_t value) { std::memcpy(block + offset, &value, sizeof value); }
void PutU32(BYTE* block, size_t offset, uint32_t value) { std::memcpy(block + offset, &value, sizeof value); }
void PutI32(BYTE* block, size_t offset, int32_t value) { std::memcpy(block + offset, &value, sizeof value); }
void PutPointer(BYTE* block, size_t offset, const void* value) { std::memcpy(block + offset, &value, sizeof value); }

// A zero-terminated copy of a text, owned by the caller; null when the text is empty or
// the copy cannot be made.
std::unique_ptr<char[]> CopyText(const std::string& text) {
    if (text.empty()) return nullptr;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[text.size() + 1]);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The length of the longest start of a UTF-8 text of at most limit bytes that ends between
// two characters.
size_t Utf8Prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // text[length] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so the cut moves back. With limit 5 and "abcdé" (6 bytes), text[5]
    // is the second byte of é, so the result is 4 and é is dropped whole.
    size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

// A length byte for a text: texts longer than a byte can count (possible after the
// two-byte and UTF-8 character tables) say 255 rather than a wrapped-round value.
uint8_t LengthByte(size_t length) { return length > 0xFF ? 0xFF : static_cast<uint8_t>(length); }

// Minutes since midnight as BCD hhmm.
uint32_t MinutesToBcd(uint32_t minutes) {
    // Each term yields one decimal digit in its own four bits: 1439 gives 2, 3, 5, 9, hence
    // 0x2359, and 1440 gives 0x2400. The hours are not wrapped here, so the caller keeps the value
    // within a day.
    return ((minutes / 600) << 12) | (((minutes % 600) / 60) << 8) | (((minutes % 60) / 10) << 4) | (minutes % 10);
}

}  // namespace

CServiceInfoForwarder::CServiceInfoForwarder(CBaseFilter* pOwner) : m_pOwner(pOwner) {}

CServiceInfoForwarder::~CServiceInfoForwarder() {
    if (m_pDecoder != nullptr) m_pDecoder->Release();
}

HRESULT CServiceInfoForwarder::GetFilterGraph(IFilterGraph** ppGraph) {
    if (ppGraph == nullptr) return E_POINTER;
    if (m_pOwner == nullptr) return E_FAIL;
    *ppGraph = m_pOwner->GetFilterGraph();
    return S_OK;
}

HRESULT CServiceInfoForwarder::SendToDecoder(DWORD reserved, DWORD code, void* pBlock) {
    if (!m_bDecoderFound) {
        if (m_pDecoder != nullptr) {
            m_pDecoder->Release();
            m_pDecoder = nullptr;
        }
        IFilterGraph* pGraph = nullptr;
        // The graph pointer is only lent by GetFilterGraph, so it is not released here.
        if (SUCCEEDED(GetFilterGraph(&pGraph)) && pGraph != nullptr) {
            IBaseFilter* pFound = nullptr;
            // A failed lookup shows as a null pointer, not through the result. The reference that
            // comes with a found filter passes to m_pDecoder as it is, and the destructor gives it
            // back.
            pGraph->FindFilterByName(kVbiDecoderFilterName, &pFound);
            m_pDecoder = pFound;
            if (m_pDecoder != nullptr) m_bDecoderFound = TRUE;
        }
    }
    if (m_pDecoder == nullptr) return E_FAIL;

    // The sink interface is queried and released for each message; only the filter itself is held
    // between messages.
    IServiceInfoSink* pSink = nullptr;
    if (FAILED(m_pDecoder->QueryInterface(IID_IServiceInfoSink, reinterpret_cast<void**>(&pSink))) ||
        pSink == nullptr)
        return E_FAIL;
    const HRESULT hr = pSink->ReceiveServiceInfo(reserved, code, pBlock);
    pSink->Release();
    return hr;
}

HRESULT CServiceInfoForwarder::ForwardSdt(const CSdtSection* pSdt) {
    using namespace sdt_message;
    if (pSdt == nullptr) return E_FAIL;
    const auto& services = pSdt->GetServices();
    if (services.empty()) return E_FAIL;

    // Sized for the case that every service has a descriptor, and zeroed by the trailing (), so
    // unused name bytes read as zero.
    std::unique_ptr<BYTE[]> records(new (std::nothrow) BYTE[services.size() * kRecordSize]());
    if (records == nullptr) return S_OK;

    // Counts written records, not visited services. Services without a descriptor are skipped
    // without leaving a gap, so the receiver can read the first records in a row.
    size_t filled = 0;
    for (const CSdtService* service : services) {
        const auto* descriptor = FindFirst<CServiceDescriptor>(*service);
        if (descriptor == nullptr) continue;
        BYTE* record = records.get() + filled * kRecordSize;
        // Table id extension in the upper half, service id in the lower: 0x0441 and 0x6DCA give
        // 0x04416DCA.
        PutU32(record, kIdOffset,
               (static_cast<uint32_t>(pSdt->GetTableIdExtension()) << 16) | service->GetServiceId());
        const std::string& name = descriptor->GetServiceNameUtf8();
        const size_t length = Utf8Prefix(name, kMaxNameLength);
        PutU8(record, kNameLengthOffset, static_cast<uint8_t>(length));
        // Up to the first zero byte; the rest of the field stays zero.
        const char* text = name.c_str();
        for (size_t i = 0; i < length && text[i] != '\0'; ++i) record[kNameOffset + i] = static_cast<BYTE>(text[i]);
        ++filled;
    }
    if (filled == 0) return S_OK;

    alignas(8) BYTE block[kBlockSize] = {};
    PutU8(block, kCountOffset, static_cast<uint8_t>(filled));
    PutU32(block, kMarkerOffset, kServiceInfoMarker);
    // The block holds just the address of the records. They are freed when this method returns,
    // after the delivery below has finished.
    PutPointer(block, kRecordsOffset, records.get());
    SendToDecoder(0, kCode, block);
    return S_OK;
}

HRESULT CServiceInfoForwarder::ForwardEit(const CEitSection* pEit) {
    using namespace eit_message;
    if (pEit == nullptr) return E_INVALIDARG;
    if (pEit->GetEvents().empty()) return E_FAIL;

    // In an EIT the table id extension is the service id, so this has the same layout as the ids
    // of the SDT records and the two can be matched.
    const uint32_t id = (static_cast<uint32_t>(pEit->GetTransportStreamId()) << 16) | pEit->GetTableIdExtension();
    for (const CEitEvent* event : pEit->GetEvents()) {
        // A fresh zeroed block for each event, so nothing carries over from the one before. An
        // event without a short event descriptor is still sent, with null text pointers and zero
        // lengths.
        alignas(8) BYTE block[kBlockSize] = {};
        PutU32(block, kMarkerOffset, kServiceInfoMarker);
        PutU32(block, kIdOffset, id);

        // Declared outside the descriptor branch because the block stores their raw addresses: the
        // copies must live until SendToDecoder has returned.
        std::unique_ptr<char[]> name;
        std::unique_ptr<char[]> text;
        if (const auto* descriptor = FindFirst<CShortEventDescriptor>(*event)) {
            // Pointer and length are set together, so an empty name or a failed copy leaves both
            // at zero.
            if ((name = CopyText(descriptor->GetEventNameUtf8())) != nullptr) {
                PutPointer(block, kNameOffset, name.get());
                PutU8(block, kNameLengthOffset, LengthByte(descriptor->GetEventNameUtf8().size()));
            }
            if ((text = CopyText(descriptor->GetEventTextUtf8())) != nullptr) {
                PutPointer(block, kTextOffset, text.get());
                PutU8(block, kTextLengthOffset, LengthByte(descriptor->GetEventTextUtf8().size()));
            }
        }

        const uint32_t startBcd = event->GetStartTimeBcd();
        // Start date in the upper half, start time as BCD hhmm in the lower; the shift drops the
        // seconds, so 0x203015 becomes 0x2030.
        PutU32(block, kStartOffset, (static_cast<uint32_t>(event->GetStartTimeMjd()) << 16) | (startBcd >> 8));

        const CBcdTime start(startBcd);
        // Rounds to the nearest minute: 1:29:30 is 5370 s, plus 30 makes 5400, which is 90
        // minutes, while 1:29:29 gives 89.
        const uint32_t minutes = static_cast<uint32_t>(CBcdTime(event->GetDuration()).GetTotalSeconds() + 30) / 60;
        PutU32(block, kDurationOffset, minutes);
        // The end as a time of day, 24:00 for an event that ends exactly at midnight. An
        // event of more than a day ends on a later day, at the same kind of time of day.
        uint32_t end = static_cast<uint32_t>(start.GetHours() * 60 + start.GetMinutes()) + minutes;
        // Subtracting 1 before the modulo and adding it after maps onto 1 to 1440 instead of 0 to
        // 1439, which keeps midnight as 24:00. 23:30 plus 90 minutes is 1500, which becomes 60
        // (01:00); 2880 becomes 1440.
        if (end > kMinutesPerDay) end = (end - 1) % kMinutesPerDay + 1;
        PutU32(block, kEndOffset, MinutesToBcd(end));

        SendToDecoder(0, kCode, block);
    }
    return S_OK;
}

HRESULT CServiceInfoForwarder::ForwardTdt(const CTdtSection* pTdt) {
    using namespace tdt_message;
    if (pTdt == nullptr) return E_INVALIDARG;
    const CMjdUtcTime time(pTdt->GetUtcTimeMjd(), pTdt->GetUtcTimeBcd());
    alignas(8) BYTE block[kBlockSize] = {};
    // The block carries the date and time twice, as MJD with BCD and as separate numbers. Both
    // forms come from the same object.
    PutU16(block, kMjdOffset, time.GetMjd());
    PutU32(block, kBcdOffset, time.GetBcd());
    PutI32(block, kYearOffset, time.GetYear());
    PutI32(block, kMonthOffset, time.GetMonth());
    PutI32(block, kDayOffset, time.GetDay());
    PutI32(block, kHoursOffset, time.GetHours());
    PutI32(block, kMinutesOffset, time.GetMinutes());
    PutI32(block, kSecondsOffset, time.GetSeconds());
    return SendToDecoder(0, kCode, block);
}
