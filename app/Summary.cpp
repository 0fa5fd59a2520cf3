#include "app/Summary.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "filter/TableStore.h"
#include "platform/base/CritSec.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "sections/SectionFile.h"

namespace {

// Records what the pin asks of the graph around it.
class CRecordingHost : public ISectionPinHost {
public:
    HRESULT MapSectionPid(WORD pid) override {
        m_log.push_back("map PID " + Hex(pid));
        return S_OK;
    }
    HRESULT UnmapSectionPid(WORD pid) override {
        m_log.push_back("unmap PID " + Hex(pid));
        return S_OK;
    }
    ISectionForwarder* CreateForwarder() override { return nullptr; }
    void NotifyFilterEvent(LONG code, LONG_PTR param1) override {
        char text[64];
        std::snprintf(text, sizeof text, "event 0x%.4lX, 0x%.5lX", static_cast<unsigned long>(code),
                      static_cast<unsigned long>(param1));
        m_log.emplace_back(text);
    }
    const std::vector<std::string>& Log() const { return m_log; }

    static std::string Hex(unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%.4X", value);
        return text;
    }

private:
    std::vector<std::string> m_log;
};

void PrintDescriptors(FILE* out, const CDescriptorList& list, const char* indent) {
    for (const CDescriptor* descriptor : list.GetDescriptors()) {
        std::fprintf(out, "%sdescriptor 0x%.2X, length %u", indent, descriptor->GetTag(), descriptor->GetLength());
        if (auto* ca = dynamic_cast<const CCaDescriptor*>(descriptor))
            std::fprintf(out, ": CA system 0x%.4X, CA PID 0x%.4X", ca->GetCaSystemId(), ca->GetCaPid());
        else if (auto* languages = dynamic_cast<const CIso639LanguageDescriptor*>(descriptor)) {
            std::fprintf(out, ":");
            for (const CIso639LanguageEntry* entry : languages->GetLanguages())
                std::fprintf(out, " %s (audio type %u)", entry->GetLanguageCode(), entry->GetAudioType());
        }
        std::fprintf(out, "\n");
    }
}

void PrintHeader(FILE* out, const CLongSection& section) {
    std::fprintf(out, "  table_id 0x%.2X, extension %d  [0x%.4X], version %u, section %u of %u\n", section.GetTableId(),
                 section.GetTableIdExtension(), section.GetTableIdExtension(), section.GetVersionNumber(),
                 section.GetSectionNumber(), section.GetLastSectionNumber() + 1u);
}

void PrintStore(FILE* out, const CTableStore& pin) {
    std::fprintf(out, "PAT: %zu section(s)\n", pin.GetList(kPatList).size());
    for (const CSection* section : pin.GetList(kPatList)) {
        auto* pat = static_cast<const CPatSection*>(section);
        PrintHeader(out, *pat);
        for (const CPatEntry* entry : pat->GetNetworkEntries())
            std::fprintf(out, "    network PID 0x%.4X\n", entry->GetPid());
        for (const CPatEntry* entry : pat->GetProgramEntries())
            std::fprintf(out, "    programme %d  [0x%.4X] on PMT PID 0x%.4X\n", entry->GetProgramNumber(),
                         entry->GetProgramNumber(), entry->GetPid());
    }
    std::fprintf(out, "PMT: %zu section(s)\n", pin.GetList(kPmtList).size());
    for (const CSection* section : pin.GetList(kPmtList)) {
        auto* pmt = static_cast<const CPmtSection*>(section);
        PrintHeader(out, *pmt);
        std::fprintf(out, "    PCR PID 0x%.4X\n", pmt->GetPcrPid());
        PrintDescriptors(out, *pmt, "    ");
        for (const CPmtStream* stream : pmt->GetStreams()) {
            std::fprintf(out, "    stream type 0x%.2X on PID 0x%.4X\n", stream->GetStreamType(),
                         stream->GetElementaryPid());
            PrintDescriptors(out, *stream, "      ");
        }
    }
    std::fprintf(out, "CAT: %zu section(s)\n", pin.GetList(kCatList).size());
    for (const CSection* section : pin.GetList(kCatList)) {
        auto* cat = static_cast<const CCatSection*>(section);
        PrintHeader(out, *cat);
        PrintDescriptors(out, *cat, "    ");
    }
    static const struct {
        ETableList list;
        const char* name;
    } kOthers[] = {{kMgtList, "MGT"},      {kSttList, "STT"},         {kRrtList, "RRT"},
                   {kTvctList, "TVCT"},    {kCvctList, "CVCT"},       {kAtscEitList, "ATSC EIT"},
                   {kEttList, "ETT"},      {kNitList, "NIT actual"},  {kNitOtherList, "NIT other"},
                   {kBatList, "BAT"},      {kSdtList, "SDT actual"},  {kSdtOtherList, "SDT other"},
                   {kEitPfList, "EIT p/f actual"}, {kEitPfOtherList, "EIT p/f other"},
                   {kEitScheduleList, "EIT schedule actual"}, {kEitScheduleOtherList, "EIT schedule other"},
                   {kTdtList, "TDT"},      {kTotList, "TOT"},         {kSitList, "SIT"},
                   {kEcmList, "ECM"},      {kEmmList, "EMM"}};
    for (const auto& other : kOthers) {
        if (!pin.GetList(other.list).empty())
            std::fprintf(out, "%s: %zu section(s)\n", other.name, pin.GetList(other.list).size());
    }
    static const struct {
        EPidFamily family;
        const char* name;
    } kPids[] = {{kPmtPids, "PMT"}, {kMgtPids, "MGT"}, {kCaPids, "CA"}};
    for (const auto& family : kPids) {
        std::fprintf(out, "%s PIDs mapped:", family.name);
        for (WORD pid : pin.GetPidList(family.family))
            std::fprintf(out, " 0x%.4X", pid);
        std::fprintf(out, "\n");
    }
}

}  // namespace

int RunSummary(const std::string& input, FILE* out, FILE* err) {
    CSectionFile file;
    std::string error;
    if (!file.Load(input, error)) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    if (file.GetSections().empty()) {
        std::fprintf(err, "kestrival: %s: not a section file (%s)\n", input.c_str(),
                     file.GetDamage().empty() ? "no sections" : file.GetDamage().c_str());
        return 1;
    }

    CCritSec receiveLock;
    CRecordingHost host;
    CTableStore pin(&receiveLock, &host);
    size_t refused = 0;
    for (size_t i = 0; i < file.GetSections().size(); ++i) {
        const auto length = static_cast<LONG>(file.GetSections()[i].length);
        if (FAILED(pin.ProcessSection(file.SectionData(i), length)))
            ++refused;
    }

    std::fprintf(out, "Input: %s (section file, %zu bytes)\n", input.c_str(), file.GetBytes().size());
    {
        CAutoLock lock(&receiveLock);
        PrintStore(out, pin);
    }
    std::fprintf(out, "Graph requests and events:\n");
    for (const std::string& line : host.Log())
        std::fprintf(out, "  %s\n", line.c_str());
    std::fprintf(out, "Sections: %zu read, %zu refused\n", file.GetSections().size(), refused);
    if (!file.GetDamage().empty())
        std::fprintf(err, "kestrival: warning: %s\n", file.GetDamage().c_str());
    return 0;
}
