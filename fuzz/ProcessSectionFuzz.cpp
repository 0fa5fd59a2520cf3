// Hostile sections into the input pin of one long-lived section filter, then every read
// that clients and pages make of the store.
//
// Input: a flags byte and a 4-byte clock (fuzz/FuzzInputs.h), then sections back to back,
// each as long as its own header says (the last one may be cut). Unless the input asks
// for raw sections, each gets current_next_indicator set and its CRC_32 recomputed, so
// that the decoders behind the checks are reached for every table_id. After the input the
// store is read through IPsiTableInfo, IAtscTableInfo and IDvbTableInfo, every method,
// and, whenever the store changed, every page the module has is shown on the filter, with
// a click on each row of each of its lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "atsc/AtscEitSection.h"
#include "atsc/VctSections.h"
#include "dvb/EitSection.h"
#include "dvb/SdtSection.h"
#include "filter/AtscDvbQueries.h"
#include "filter/SectionFilter.h"
#include "fuzz/FuzzInputs.h"
#include "pages/PageClasses.h"
#include "pages/PageResources.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/Dialog.h"
#include "platform/runtime/PropertyFrame.h"
#include "sections/Crc32.h"
#include "sections/Section.h"

namespace {

// Beyond this many stored sections the store starts afresh, so that a long run neither
// grows without bound nor slows the page fills down.
constexpr size_t kStoreLimit = 400;
// Rows clicked per list: enough to reach every detail path, few enough to stay fast.
constexpr int kClicksPerList = 6;

int64_t g_clock = 0;
int64_t FuzzClock() { return g_clock; }

// Anything read goes here, so that no read is optimised away.
volatile uint64_t g_sink = 0;
void Use(uint64_t v) { g_sink = g_sink + v; }

struct SHarness {
    IBaseFilter* pFilter = nullptr;
    CSectionFilter* pSection = nullptr;
    IPsiTableInfo* pPsi = nullptr;
    IAtscTableInfo* pAtsc = nullptr;
    IDvbTableInfo* pDvb = nullptr;
    IStoreInspection* pInspection = nullptr;
    CPageCreationRegistry registry;
    std::unique_ptr<CPropertyFrame> frame;
    bool changedSinceBrowse = true;  // the store was emptied or reset since the pages last showed it

    SHarness() {
        SetModuleInstance(LoadModuleResources(&GetPageResources()));
        size_t count = 0;
        const SPageClass* classes = GetPageClasses(&count);
        for (size_t i = 0; i < count; ++i) registry.Register(classes[i].clsid, classes[i].create);
        HRESULT hr = S_OK;
        CUnknown* pUnknown = CSectionFilter::CreateInstance(nullptr, &hr);
        if (pUnknown == nullptr || FAILED(hr)) std::abort();
        pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter));
        pSection = static_cast<CSectionFilter*>(pFilter);
        pFilter->QueryInterface(IID_IPsiTableInfo, reinterpret_cast<void**>(&pPsi));
        pFilter->QueryInterface(IID_IAtscTableInfo, reinterpret_cast<void**>(&pAtsc));
        pFilter->QueryInterface(IID_IDvbTableInfo, reinterpret_cast<void**>(&pDvb));
        pFilter->QueryInterface(IID_IStoreInspection, reinterpret_cast<void**>(&pInspection));
        if (pPsi == nullptr || pAtsc == nullptr || pDvb == nullptr || pInspection == nullptr) std::abort();
        atsc_dvb_queries::SetTimeSource(&FuzzClock);
        frame = std::make_unique<CPropertyFrame>(&registry);
        if (FAILED(frame->Open(pFilter))) std::abort();
    }
};

SHarness& Harness() {
    static SHarness* harness = new SHarness();  // lives for the whole run
    return *harness;
}

void PatchSection(std::vector<uint8_t>& section) {
    if (section.size() >= 6) section[5] |= 0x01;  // current_next_indicator
    const size_t extent = CSection::ExtentOf(section.data());
    if (extent >= 4 && extent <= section.size()) {
        const uint32_t crc = ComputeCrc32(section.data(), extent - 4);
        for (int i = 0; i < 4; ++i) section[extent - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
}

void WalkList(const void* pList) {
    if (pList == nullptr) return;
    for (const CSection* section : *static_cast<const CSectionVector*>(pList)) {
        Use(section->GetTableId() + section->GetSectionLength());
        if (auto* pLong = dynamic_cast<const CLongSection*>(section))
            Use(pLong->GetVersionNumber() + pLong->GetSectionNumber() + pLong->GetTableIdExtension());
    }
}

void ReadPsi(SHarness& h) {
    IPsiTableInfo* p = h.pPsi;
    WORD w = 0;
    BYTE b = 0;
    DWORD programs = 0;
    p->GetTransportStreamId(&w);
    p->GetPatVersion(&b);
    p->GetProgramCount(&programs);
    std::vector<WORD> numbers = {0, 0xFFFF};
    for (DWORD i = 0; i <= programs && i < 64; ++i) {
        if (SUCCEEDED(p->GetProgramNumberAt(i, &w))) numbers.push_back(w);
        p->GetPmtPidAt(i, &w);
    }
    for (WORD number : numbers) {
        p->GetPmtPidOfProgram(number, &w);
        p->GetPmtVersion(number, &b);
        p->GetPcrPid(number, &w);
        WORD streams = 0;
        p->GetStreamCount(number, &streams);
        for (DWORD i = 0; i <= streams && i < 64; ++i) {
            char language[4] = {};
            p->GetStreamTypeAt(number, i, &b);
            p->GetElementaryPidAt(number, i, &w);
            p->GetStreamLanguageAt(number, i, language);
            Use(static_cast<uint8_t>(language[0]) + static_cast<uint8_t>(language[3]));
        }
    }
    p->Reserved1(0, 0, 0);
    p->Reserved2(0, 0, 0);
    p->Reserved3(0, 0, 0);
    // Null outputs are refused, never written.
    p->GetTransportStreamId(nullptr);
    p->GetStreamLanguageAt(numbers.back(), 0, nullptr);
    CStoreReadGuard guard(h.pFilter);
    static const WORD kTableIds[] = {0x00, 0x01, 0x02, 0x03, 0x40, 0x41, 0x42, 0x46, 0x4A, 0x4E, 0x4F, 0x50,
                                     0x5F, 0x60, 0x6F, 0x70, 0x72, 0x73, 0x7F, 0x80, 0x81, 0x82, 0xC7, 0xC8,
                                     0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xFF, 0x1234};
    for (WORD id : kTableIds) {
        void* pList = nullptr;
        if (SUCCEEDED(p->GetTable(id, &pList))) WalkList(pList);
    }
}

void ReadAtsc(SHarness& h) {
    IAtscTableInfo* p = h.pAtsc;
    BYTE b = 0;
    WORD count = 0;
    p->GetMgtVersion(&b);
    p->GetMgtTableCount(&count);
    for (DWORD i = 0; i <= count && i < 512; ++i) {
        WORD type = 0, pid = 0;
        BYTE version = 0;
        DWORD bytes = 0;
        p->GetMgtTableInfo(i, &type, &pid, &version, &bytes);
        Use(type + pid + version + bytes);
    }
    CStoreReadGuard guard(h.pFilter);
    std::vector<WORD> sources = {0, 0xFFFF};
    for (WORD id : {0xC8, 0xC9, 0xC7}) {
        void* pList = nullptr;
        if (FAILED(p->GetVctList(id, &pList)) || pList == nullptr) continue;
        WalkList(pList);
        for (const CSection* section : *static_cast<const CSectionVector*>(pList)) {
            if (auto* tvct = dynamic_cast<const CTvctSection*>(section))
                for (const CTvctChannel* c : tvct->GetChannels()) sources.push_back(c->GetSourceId());
            if (auto* cvct = dynamic_cast<const CCvctSection*>(section))
                for (const CCvctChannel* c : cvct->GetChannels()) sources.push_back(c->GetSourceId());
        }
    }
    for (size_t i = 0; i < sources.size() && i < 64; ++i) {
        void* pEvent = nullptr;
        if (SUCCEEDED(p->GetCurrentAtscEvent(sources[i], &pEvent)) && pEvent != nullptr) {
            auto* event = static_cast<const CAtscEitEvent*>(pEvent);
            Use(event->GetEventId() + event->GetStartTime() + TextOf(event->GetTitleText()).size() +
                event->GetDescriptors().size());
        }
    }
}

void ReadDvb(SHarness& h) {
    IDvbTableInfo* p = h.pDvb;
    DWORD count = 0;
    CStoreReadGuard guard(h.pFilter);
    for (WORD id : {0x40, 0x41, 0x42}) {
        void* pList = nullptr;
        if (SUCCEEDED(p->GetNitList(id, &pList))) WalkList(pList);
    }
    std::vector<WORD> services = {0, 0xFFFF};
    for (WORD id : {0x42, 0x46, 0x4A}) {
        p->GetSdtCount(id, &count);
        void* pList = nullptr;
        if (FAILED(p->GetSdtList(id, 0, &pList)) || pList == nullptr) continue;
        WalkList(pList);
        for (const CSection* section : *static_cast<const CSectionVector*>(pList))
            if (auto* sdt = dynamic_cast<const CSdtSection*>(section))
                for (const CSdtService* s : sdt->GetServices()) services.push_back(s->GetServiceId());
    }
    for (size_t i = 0; i < services.size() && i < 64; ++i) {
        void* pEvent = nullptr;
        if (SUCCEEDED(p->GetCurrentDvbEvent(services[i], &pEvent)) && pEvent != nullptr) {
            auto* event = static_cast<const CEitEvent*>(pEvent);
            Use(event->GetEventId() + event->GetStartTimeMjd() + event->GetDuration() + event->GetDescriptors().size());
        }
    }
}

// Every page shown, and each row of each of its lists clicked, as a user browsing them.
void BrowsePages(SHarness& h) {
    CPropertyFrame& frame = *h.frame;
    for (size_t i = 0; i < frame.PageCount(); ++i) {
        if (frame.Pages()[i].pPage == nullptr || FAILED(frame.ShowPage(i))) continue;
        HWND dialog = frame.ActivePageDialog();
        if (dialog == nullptr) continue;
        for (HWND child : GetChildWindows(dialog)) {
            if (GetControlKind(child) != ControlKind::ListView) continue;
            const int rows = static_cast<int>(GetListViewRows(child).size());
            for (int row = 0; row < rows && row < kClicksPerList; ++row) ClickListRow(child, row);
        }
        for (HWND child : GetChildWindows(dialog)) Use(GetControlText(child).size());
        ClearDialogMessages(dialog);
    }
    ClearMessageBoxes();
}

size_t StoredSections(SHarness& h) {
    CStoreReadGuard guard(h.pFilter);
    size_t total = 0;
    for (DWORD list = 0;; ++list) {
        void* pList = nullptr;
        if (FAILED(h.pInspection->GetStoreList(list, &pList)) || pList == nullptr) break;
        total += static_cast<const CSectionVector*>(pList)->size();
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < fuzz_inputs::kInputHeaderBytes) return 0;
    SHarness& h = Harness();
    const uint8_t flags = data[0];
    g_clock = (int64_t{data[1]} << 24) | (int64_t{data[2]} << 16) | (int64_t{data[3]} << 8) | data[4];

    CSectionInputPin* pin = h.pSection->GetInputPin();
    SIntakeStatistics before{};
    h.pInspection->GetIntakeStatistics(&before);
    size_t pos = fuzz_inputs::kInputHeaderBytes;
    while (pos < size) {
        const size_t remain = size - pos;
        size_t take = remain;
        if (remain >= 3) take = std::min<size_t>(remain, CSection::ExtentOf(data + pos));
        // An exact copy: a read past the section's bytes is past the buffer.
        std::vector<uint8_t> section(data + pos, data + pos + take);
        if ((flags & fuzz_inputs::kRawSections) == 0 && section.size() >= 3) PatchSection(section);
        pin->ProcessSection(section.data(), static_cast<LONG>(section.size()));
        pos += take;
    }

    ReadPsi(h);
    ReadAtsc(h);
    ReadDvb(h);
    // The pages show what the store holds: they are browsed again whenever it changed.
    SIntakeStatistics after{};
    h.pInspection->GetIntakeStatistics(&after);
    if (after.stored != before.stored || h.changedSinceBrowse) BrowsePages(h);
    h.changedSinceBrowse = false;
    if ((flags & fuzz_inputs::kResetAtsc) != 0) h.pAtsc->ResetAtsc(0);
    if ((flags & fuzz_inputs::kResetDvb) != 0) h.pDvb->ResetDvb(0);
    if ((flags & fuzz_inputs::kClearAfter) != 0 || StoredSections(h) > kStoreLimit) pin->ClearAllTables();
    if ((flags & (fuzz_inputs::kResetAtsc | fuzz_inputs::kResetDvb | fuzz_inputs::kClearAfter)) != 0)
        h.changedSinceBrowse = true;
    return 0;
}
