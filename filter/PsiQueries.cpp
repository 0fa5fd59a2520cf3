/*
 * Answers PSI queries from the stored PAT and PMT sections and hands out whole table lists. PMT
 * queries find the section by programme number, and stream queries then pick a stream by index;
 * FromPmt and FromStream hold the checks they share. A missing PMT gives E_INVALIDARG, whereas
 * several PAT queries return S_OK without writing when no PAT is stored. GetTable holds some
 * tables back until enough sections are there. Nothing here takes a lock, so the store must not
 * change during a call.
 */
#include "filter/PsiQueries.h"

#include <cstring>

#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"

namespace psi_queries {

namespace {

// Null when no PAT is stored. The cast relies on kPatList holding nothing but CPatSection objects.
const CPatSection* FirstPat(const CTableStore& store) {
    const CSectionVector& pats = store.GetList(kPatList);
    return pats.empty() ? nullptr : static_cast<const CPatSection*>(pats.front());
}

// The table_id_extension of a PMT section is its program_number. The first match in list order
// wins, and null means that the programme has no stored PMT.
const CPmtSection* PmtOf(const CTableStore& store, WORD programNumber) {
    for (const CSection* section : store.GetList(kPmtList)) {
        auto* pmt = static_cast<const CPmtSection*>(section);
        if (pmt->GetTableIdExtension() == programNumber)
            return pmt;
    }
    return nullptr;
}

// The indexed programme entry of the first PAT section. S_OK with no entry when no PAT
// is stored; E_INVALIDARG when the index is out of range.
HRESULT ProgramEntryAt(const CTableStore& store, DWORD index, const CPatEntry** ppEntry) {
    *ppEntry = nullptr;
    // The entry is already null here. Callers test the entry rather than the result, because S_OK
    // also covers the case without a PAT.
    const CPatSection* pat = FirstPat(store);
    if (pat == nullptr)
        return S_OK;
    const auto& entries = pat->GetProgramEntries();
    if (index >= entries.size())
        return E_INVALIDARG;
    *ppEntry = entries[index];
    return S_OK;
}

// The indexed stream of a programme's PMT section, or E_INVALIDARG.
HRESULT StreamAt(const CTableStore& store, WORD programNumber, DWORD index, const CPmtStream** ppStream) {
    const CPmtSection* pmt = PmtOf(store, programNumber);
    // The null test must come first, since the index test reads through pmt.
    if (pmt == nullptr || index >= pmt->GetStreams().size())
        return E_INVALIDARG;
    *ppStream = pmt->GetStreams()[index];
    return S_OK;
}

// Writes read(section) for a programme's PMT section; E_INVALIDARG without an output or a
// section, the output untouched.
template <class T, class Read>
HRESULT FromPmt(const CTableStore& store, WORD programNumber, T* pOut, Read read) {
    // A null output skips the lookup and leaves pmt null, so the one test below covers both
    // failures.
    const CPmtSection* pmt = pOut != nullptr ? PmtOf(store, programNumber) : nullptr;
    if (pmt == nullptr)
        return E_INVALIDARG;
    *pOut = static_cast<T>(read(*pmt));
    return S_OK;
}

// Writes read(stream) for the indexed stream of a programme's PMT section; E_INVALIDARG
// without an output or a stream, the output untouched.
template <class T, class Read>
HRESULT FromStream(const CTableStore& store, WORD programNumber, DWORD index, T* pOut, Read read) {
    const CPmtStream* stream = nullptr;
    // The output is tested before the lookup, and read runs only once a stream was found.
    if (pOut == nullptr || FAILED(StreamAt(store, programNumber, index, &stream)))
        return E_INVALIDARG;
    *pOut = static_cast<T>(read(*stream));
    return S_OK;
}

// At least last_section_number + 1 sections of the list's first section are stored.
bool IsComplete(const CSectionVector& list) {
    // front() below needs at least one section.
    if (list.empty())
        return false;
    auto* first = static_cast<const CLongSection*>(list.front());
    // last_section_number counts from 0, so a value of 2 asks for three sections. Widening before
    // adding 1 keeps the sum in size_t.
    return list.size() >= static_cast<size_t>(first->GetLastSectionNumber()) + 1;
}

// Compares counts only: a PAT whose first section has 5 programme entries needs 5 stored PMT
// sections. With no programme entries, an empty PMT list passes; without a PAT nothing does.
bool PmtsComplete(const CTableStore& store) {
    const CPatSection* pat = FirstPat(store);
    return pat != nullptr && store.GetList(kPmtList).size() >= pat->GetProgramEntries().size();
}

}  // namespace

HRESULT GetTransportStreamId(const CTableStore& store, WORD* pTransportStreamId) {
    if (pTransportStreamId == nullptr)
        return E_INVALIDARG;
    // The table_id_extension of a PAT is its transport_stream_id. With no PAT the output keeps its
    // old value.
    if (const CPatSection* pat = FirstPat(store))
        *pTransportStreamId = pat->GetTableIdExtension();
    return S_OK;
}

HRESULT GetPatVersion(const CTableStore& store, BYTE* pVersion) {
    if (pVersion == nullptr)
        return E_INVALIDARG;
    if (const CPatSection* pat = FirstPat(store))
        *pVersion = pat->GetVersionNumber();
    return S_OK;
}

HRESULT GetProgramCount(const CTableStore& store, DWORD* pCount) {
    if (pCount == nullptr)
        return E_INVALIDARG;
    // Sums over all stored PAT sections: two with 40 and 12 entries give 52. Without a PAT the
    // output becomes 0 rather than staying untouched.
    DWORD count = 0;
    for (const CSection* section : store.GetList(kPatList))
        count += static_cast<DWORD>(static_cast<const CPatSection*>(section)->GetProgramEntries().size());
    *pCount = count;
    return S_OK;
}

HRESULT GetProgramNumberAt(const CTableStore& store, DWORD index, WORD* pProgramNumber) {
    if (pProgramNumber == nullptr)
        return E_INVALIDARG;
    // Needs no initial value, because ProgramEntryAt sets it to null before anything else.
    const CPatEntry* entry;
    const HRESULT hr = ProgramEntryAt(store, index, &entry);
    if (entry != nullptr)
        *pProgramNumber = entry->GetProgramNumber();
    return hr;
}

HRESULT GetPmtPidAt(const CTableStore& store, DWORD index, WORD* pPid) {
    if (pPid == nullptr)
        return E_INVALIDARG;
    const CPatEntry* entry;
    const HRESULT hr = ProgramEntryAt(store, index, &entry);
    if (entry != nullptr)
        *pPid = entry->GetPid();
    return hr;
}

HRESULT GetPmtPidOfProgram(const CTableStore& store, WORD programNumber, WORD* pPid) {
    if (pPid == nullptr)
        return E_INVALIDARG;
    // Unlike the queries by index, a missing PAT ends in E_INVALIDARG here, the same as an unknown
    // programme.
    if (const CPatSection* pat = FirstPat(store)) {
        for (const CPatEntry* entry : pat->GetProgramEntries()) {
            if (entry->GetProgramNumber() == programNumber) {
                *pPid = entry->GetPid();
                return S_OK;
            }
        }
    }
    return E_INVALIDARG;
}

HRESULT GetPmtVersion(const CTableStore& store, WORD programNumber, BYTE* pVersion) {
    return FromPmt(store, programNumber, pVersion, [](const CPmtSection& pmt) { return pmt.GetVersionNumber(); });
}

HRESULT GetPcrPid(const CTableStore& store, WORD programNumber, WORD* pPid) {
    return FromPmt(store, programNumber, pPid, [](const CPmtSection& pmt) { return pmt.GetPcrPid(); });
}

HRESULT GetStreamCount(const CTableStore& store, WORD programNumber, WORD* pCount) {
    // The size is a size_t; the cast in FromPmt narrows it to the WORD output.
    return FromPmt(store, programNumber, pCount, [](const CPmtSection& pmt) { return pmt.GetStreams().size(); });
}

HRESULT GetStreamTypeAt(const CTableStore& store, WORD programNumber, DWORD index, BYTE* pStreamType) {
    return FromStream(store, programNumber, index, pStreamType,
                      [](const CPmtStream& stream) { return stream.GetStreamType(); });
}

HRESULT GetElementaryPidAt(const CTableStore& store, WORD programNumber, DWORD index, WORD* pPid) {
    return FromStream(store, programNumber, index, pPid,
                      [](const CPmtStream& stream) { return stream.GetElementaryPid(); });
}

HRESULT GetStreamLanguageAt(const CTableStore& store, WORD programNumber, DWORD index, char* pLanguage) {
    const CPmtStream* stream = nullptr;
    if (pLanguage == nullptr || FAILED(StreamAt(store, programNumber, index, &stream)))
        return E_INVALIDARG;
    // The last ISO_639_language_descriptor with an entry decides.
    ForEach<CIso639LanguageDescriptor>(*stream, [pLanguage](const CIso639LanguageDescriptor& language) {
        // A descriptor without entries is passed over, so the code from an earlier one stays in
        // the buffer.
        if (language.GetLanguages().empty()) return;
        const char* code = language.GetLanguages().front()->GetLanguageCode();
        // The caller's buffer must hold 4 bytes. All four are cleared and at most three copied, so
        // the last stays 0: "deu" becomes d, e, u, 0.
        std::memset(pLanguage, 0, 4);
        std::strncpy(pLanguage, code, 3);
    });
    // Also reached when the stream has no such descriptor; the buffer is then untouched, so the
    // caller should preset it.
    return S_OK;
}

HRESULT GetTable(CTableStore& store, WORD tableId, void** ppList) {
    if (ppList == nullptr)
        return E_INVALIDARG;
    *ppList = nullptr;
    // *ppList is null by now, so each failure from here on leaves a null list behind. Table ids
    // from 0xCE up are refused before any lookup.
    if (tableId >= 0xCE)
        return E_NOTIMPL;
    const ETableList list = CTableStore::ListServedFor(tableId);
    // kTableListCount is the answer for a table id that no list serves.
    if (list == kTableListCount)
        return E_NOTIMPL;
    const CSectionVector& sections = store.GetList(list);
    switch (tableId) {
        case 0x02:
            // The PMT list is handed out only when it has at least as many sections as the first
            // PAT section has programme entries.
            if (!PmtsComplete(store))
                return E_FAIL;
            break;
        case 0x42:
            // The SDT waits for the PMTs as well as for its own sections. The separate empty test
            // matters for a PAT without programme entries, which PmtsComplete accepts with no PMT
            // stored.
            if (store.GetList(kPmtList).empty() || !PmtsComplete(store) || !IsComplete(sections))
                return E_FAIL;
            break;
        case 0xC8:
        case 0xC9:
            // These two wait for their own sections only, whatever the state of the PAT and PMTs.
            if (!IsComplete(sections))
                return E_FAIL;
            break;
        default:
            // For the remaining tables one section is enough, so the list may still be partial.
            if (sections.empty())
                return E_FAIL;
            break;
    }
    *ppList = store.GetListVector(list);
    return S_OK;
}

}  // namespace psi_queries
