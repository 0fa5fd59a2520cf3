/*
 * Answers ATSC and DVB table queries from the store's section lists and clears those tables on
 * request. Single values come from the first section of a list, while the current-event queries
 * walk all EIT sections of a list and compare each event with a time. For ATSC that time is a
 * replaceable clock, for DVB it is the stored TOT. S_OK does not always mean that an output was
 * written, so callers should preset theirs.
 */
#include "filter/AtscDvbQueries.h"

#include <atomic>
#include <chrono>

#include "atsc/AtscEitSection.h"
#include "atsc/MgtSection.h"
#include "atsc/SttSection.h"
#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/TotSection.h"

namespace atsc_dvb_queries {

namespace {

int64_t SystemClock() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Atomic, so the clock can be swapped while another thread reads it. It never holds null, which
// lets Now() call it without a check.
std::atomic<TimeSource> g_timeSource{&SystemClock};

// The cast is unchecked: the caller must name the section class that the list really holds. An
// empty list gives null.
template <class Section>
const Section* First(const CSectionVector& sections) {
    return sections.empty() ? nullptr : static_cast<const Section*>(sections.front());
}

}  // namespace

// The exchange stores the new clock and returns the old one in one step, so a caller can put the
// old one back later.
TimeSource SetTimeSource(TimeSource source) { return g_timeSource.exchange(source != nullptr ? source : &SystemClock); }

int64_t Now() { return g_timeSource.load()(); }

HRESULT GetMgtVersion(const CSectionVector& mgtList, BYTE* pVersion) {
    if (pVersion == nullptr) return E_INVALIDARG;
    // Without an MGT the call still succeeds and leaves *pVersion as it was.
    if (const CMgtSection* mgt = First<CMgtSection>(mgtList)) *pVersion = mgt->GetVersionNumber();
    return S_OK;
}

HRESULT GetMgtTableCount(const CSectionVector& mgtList, WORD* pCount) {
    if (pCount == nullptr) return E_INVALIDARG;
    if (const CMgtSection* mgt = First<CMgtSection>(mgtList)) *pCount = static_cast<WORD>(mgt->GetTables().size());
    return S_OK;
}

HRESULT GetMgtTableInfo(const CSectionVector& mgtList, DWORD index, WORD* pTableType, WORD* pTableTypePid,
                        BYTE* pTableTypeVersion, DWORD* pNumberBytes) {
    if (pTableType == nullptr || pTableTypePid == nullptr || pTableTypeVersion == nullptr || pNumberBytes == nullptr)
        return E_INVALIDARG;
    const CMgtSection* mgt = First<CMgtSection>(mgtList);
    // Tested before the index, so with no MGT stored any index gives S_OK.
    if (mgt == nullptr) return S_OK;
    const auto& tables = mgt->GetTables();
    if (index >= tables.size()) return E_INVALIDARG;
    const CMgtTableEntry* entry = tables[index];
    *pTableType = entry->GetTableType();
    *pTableTypePid = entry->GetTableTypePid();
    *pTableTypeVersion = entry->GetTableTypeVersionNumber();
    *pNumberBytes = entry->GetNumberBytes();
    return S_OK;
}

HRESULT GetMgtVersion(const CTableStore& store, BYTE* pVersion) { return GetMgtVersion(store.GetList(kMgtList), pVersion); }

HRESULT GetMgtTableCount(const CTableStore& store, WORD* pCount) {
    return GetMgtTableCount(store.GetList(kMgtList), pCount);
}

HRESULT GetMgtTableInfo(const CTableStore& store, DWORD index, WORD* pTableType, WORD* pTableTypePid,
                        BYTE* pTableTypeVersion, DWORD* pNumberBytes) {
    return GetMgtTableInfo(store.GetList(kMgtList), index, pTableType, pTableTypePid, pTableTypeVersion,
                           pNumberBytes);
}

HRESULT GetVctList(CTableStore& store, WORD tableId, void** ppList) {
    if (ppList == nullptr) return E_INVALIDARG;
    const ETableList list = CTableStore::ListServedFor(tableId);
    // Only the two VCT lists are served. Unlike GetNitList and GetSdtList, this hands out an empty
    // list with S_OK too.
    if (list != kTvctList && list != kCvctList) return E_FAIL;
    *ppList = store.GetListVector(list);
    return S_OK;
}

HRESULT ResetAtsc(CTableStore& store) {
    // The PSI tables go as well, here and in ResetDvb, so either reset also affects the PSI
    // queries.
    store.ClearPsiTables();
    store.ClearAtscTables();
    return S_OK;
}

HRESULT GetCurrentAtscEvent(const CSectionVector& sttList, const CSectionVector& eitList, WORD sourceId,
                            void** ppEvent) {
    if (ppEvent == nullptr) return E_INVALIDARG;
    const CSttSection* stt = First<CSttSection>(sttList);
    if (stt == nullptr || eitList.empty()) return E_FAIL;
    // The event start times count GPS seconds; this offset from the STT brings them to UTC, the
    // scale of Now().
    const uint8_t offset = stt->GetGpsUtcOffset();
    // Taken once, so that all events are compared with the same moment.
    const int64_t now = Now();
    for (const CSection* section : eitList) {
        auto* eit = static_cast<const CAtscEitSection*>(section);
        // In an ATSC EIT the table_id_extension carries the source_id.
        if (eit->GetTableIdExtension() != sourceId) continue;
        for (CAtscEitEvent* event : eit->GetEvents()) {
            const int64_t start = GpsToUtcSeconds(event->GetStartTime(), offset);
            const int64_t elapsed = now - start;
            // Both bounds are strict. An event of 1800 s that began 600 s ago matches (600 > 0 and
            // 1800 > 600); at 0 s or 1800 s it does not.
            if (elapsed > 0 && static_cast<int64_t>(event->GetLengthInSeconds()) > elapsed) {
                *ppEvent = event;
                return S_OK;
            }
        }
    }
    return E_FAIL;
}

HRESULT GetCurrentAtscEvent(const CTableStore& store, WORD sourceId, void** ppEvent) {
    return GetCurrentAtscEvent(store.GetList(kSttList), store.GetList(kAtscEitList), sourceId, ppEvent);
}

HRESULT GetNitList(CTableStore& store, WORD tableId, void** ppList) {
    if (ppList == nullptr) return E_INVALIDARG;
    const ETableList list = CTableStore::ListServedFor(tableId);
    if (list != kNitList && list != kNitOtherList) return E_NOTIMPL;
    // An empty list gets the same E_NOTIMPL as a table id that is not a NIT; GetSdtList answers
    // E_FAIL in both cases.
    if (store.GetList(list).empty()) return E_NOTIMPL;
    *ppList = store.GetListVector(list);
    return S_OK;
}

HRESULT GetSdtList(CTableStore& store, WORD tableId, void** ppList) {
    if (ppList == nullptr) return E_INVALIDARG;
    const ETableList list = CTableStore::ListServedFor(tableId);
    if (list != kSdtList && list != kSdtOtherList) return E_FAIL;
    if (store.GetList(list).empty()) return E_FAIL;
    *ppList = store.GetListVector(list);
    return S_OK;
}

HRESULT GetSdtCount(const CTableStore& store, WORD tableId, DWORD* pCount) {
    if (pCount == nullptr) return E_INVALIDARG;
    const ETableList list = CTableStore::ListServedFor(tableId);
    // Counts sections, not services. An empty list writes 0, but a table id that is not an SDT
    // leaves *pCount untouched and still gives S_OK.
    if (list == kSdtList || list == kSdtOtherList) *pCount = static_cast<DWORD>(store.GetList(list).size());
    return S_OK;
}

HRESULT ResetDvb(CTableStore& store) {
    store.ClearPsiTables();
    store.ClearDvbTables();
    return S_OK;
}

HRESULT GetCurrentDvbEvent(const CTableStore& store, WORD serviceId, void** ppEvent) {
    if (ppEvent == nullptr) return E_INVALIDARG;
    const CTotSection* tot = First<CTotSection>(store.GetList(kTotList));
    if (tot == nullptr || store.GetList(kEitPfList).empty()) return E_FAIL;
    // The time is the one in the stored TOT and does not run on by itself. The BCD part reads as
    // digits: 0x123000 is 12:30:00.
    const int64_t now = MjdUtcSeconds(tot->GetUtcTimeMjd(), tot->GetUtcTimeBcd());
    for (const CSection* section : store.GetList(kEitPfList)) {
        auto* eit = static_cast<const CEitSection*>(section);
        if (eit->GetTableIdExtension() != serviceId) continue;
        // The result points at the event inside the stored section, not at a copy, so it must not
        // be used once that section is gone.
        for (CEitEvent* event : eit->GetEvents()) {
            const int64_t elapsed = now - MjdUtcSeconds(event->GetStartTimeMjd(), event->GetStartTimeBcd());
            // The duration is BCD as well: 0x013000 is 1 h 30 min, or 5400 s, so an event that
            // began 1800 s before the TOT time matches.
            if (elapsed > 0 && elapsed < CBcdTime(event->GetDuration()).GetTotalSeconds()) {
                *ppEvent = event;
                return S_OK;
            }
        }
    }
    return E_FAIL;
}

}  // namespace atsc_dvb_queries
