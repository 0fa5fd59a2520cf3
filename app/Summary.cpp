/*
 * Runs an input through the analyser graph and afterwards prints what was gathered. The graph is
 * opened, optionally given a sibling decoder, and run to its end or limit; only then are the
 * statistics, the stored sections, the mapped PIDs and the graph events read and printed. Sections
 * are read under a store guard and dispatched by the list they came from. A run that fails still
 * prints its results, and its error and exit status 1 come last.
 */
#include "app/Summary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/AnalyserGraph.h"
#include "app/Forwarded.h"
#include "app/TextOut.h"
#include "atsc/AtscEitSection.h"
#include "atsc/MgtSection.h"
#include "atsc/SttSection.h"
#include "atsc/VctSections.h"
#include "dvb/BatSection.h"
#include "dvb/DvbTime.h"
#include "dvb/EitSection.h"
#include "dvb/NameDescriptors.h"
#include "dvb/NitSection.h"
#include "dvb/SdtSection.h"
#include "dvb/TdtSection.h"
#include "dvb/TotSection.h"
#include "include/kestrival/Classes.h"
#include "include/kestrival/ServiceInfoSink.h"
#include "include/kestrival/StoreInspection.h"
#include "include/kestrival/StoreReadGuard.h"
#include "include/kestrival/TableInfo.h"
#include "platform/runtime/VbiDecoderStandIn.h"
#include "platform/runtime/WideText.h"
#include "psi/CatSection.h"
#include "psi/MpegDescriptors.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"

namespace {

// The lists in the order the summary prints them.
constexpr ETableList kLists[] = {
    kPatList,      kPmtList,        kCatList,         kNitList,    kNitOtherList,  kBatList,
    kSdtList,      kSdtOtherList,   kEitPfList,       kEitPfOtherList, kEitScheduleList, kEitScheduleOtherList,
    kTdtList,      kTotList,        kSitList,         kEcmList,    kEmmList,       kMgtList,
    kTvctList,     kCvctList,       kRrtList,         kAtscEitList, kEttList,      kSttList,
};

// The quotes keep an empty name visible as "" and show where a name with spaces begins and ends.
std::string Text(const std::string& text) {
    std::string quoted(1, '"');
    quoted.append(PrintableText(text));
    quoted.push_back('"');
    return quoted;
}

// Prints one line for each descriptor, with the caller's indent showing what the list belongs to.
// Tag and length are printed for each, and details only for the three types tested here. An ISO
// 639 descriptor with one entry reads "descriptor 0x0A, length 4: eng (audio type 0)".
void PrintDescriptors(FILE* out, const CDescriptorList& list, const char* indent) {
    for (const CDescriptor* descriptor : list.GetDescriptors()) {
        std::fprintf(out, "%sdescriptor 0x%.2X, length %u", indent, descriptor->GetTag(), descriptor->GetLength());
        // DescriptorAs yields null when the descriptor is not of the asked type, so the chain
        // falls through to the next test, and an unrecognised descriptor ends after its length.
        if (auto* ca = DescriptorAs<CCaDescriptor>(descriptor)) {
            std::fprintf(out, ": CA system 0x%.4X, CA PID 0x%.4X", ca->GetCaSystemId(), ca->GetCaPid());
        } else if (auto* languages = DescriptorAs<CIso639LanguageDescriptor>(descriptor)) {
            std::fprintf(out, ":");
            for (const CIso639LanguageEntry* entry : languages->GetLanguages())
                std::fprintf(out, " %s (audio type %u)", PrintableText(entry->GetLanguageCode()).c_str(),
                             entry->GetAudioType());
        } else if (auto* service = DescriptorAs<CServiceDescriptor>(descriptor)) {
            std::fprintf(out, ": service type 0x%.2X, provider %s, name %s", service->GetServiceType(),
                         Text(service->GetServiceProviderNameUtf8()).c_str(), Text(service->GetServiceNameUtf8()).c_str());
        }
        std::fprintf(out, "\n");
    }
}

// Joins a Modified Julian Date and a BCD time of day into one text. The precisions pad with zeros,
// so the fields 1993, 10, 13, 12, 45, 0 give "1993-10-13 12:45:00 UTC".
std::string DvbTime(uint16_t mjd, uint32_t bcd) {
    const CMjdUtcTime time(mjd, bcd);
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d UTC", time.GetYear(), time.GetMonth(),
                  time.GetDay(), time.GetHours(), time.GetMinutes(), time.GetSeconds());
    return text;
}

void PrintHeader(FILE* out, const CSection& section) {
    std::fprintf(out, "  table_id 0x%.2X", section.GetTableId());
    // Only sections with the syntax indicator set carry the extension, version and numbering
    // fields, so the cast to CLongSection depends on this test. A TDT or TOT has the indicator
    // clear and shows its length instead.
    if (section.GetSectionSyntaxIndicator() != 0) {
        const auto& header = static_cast<const CLongSection&>(section);
        // The section number counts from 0, while the last number is raised by one to make a
        // count: a table of a single section reads "section 0 of 1", and the last of three
        // "section 2 of 3".
        std::fprintf(out, ", extension %d  [0x%.4X], version %u, section %u of %u", header.GetTableIdExtension(),
                     header.GetTableIdExtension(), header.GetVersionNumber(), header.GetSectionNumber(),
                     header.GetLastSectionNumber() + 1u);
    } else {
        std::fprintf(out, ", section_length %u", section.GetSectionLength());
    }
    std::fprintf(out, "\n");
}

// The list, not the section's table_id, chooses the type to cast to, and the casts are unchecked.
// The caller must therefore pass the list from which the section was taken.
void PrintSection(FILE* out, ETableList list, const CSection& section) {
    PrintHeader(out, section);
    switch (list) {
        case kPatList: {
            auto& pat = static_cast<const CPatSection&>(section);
            // Network entries are printed ahead of the programmes, whatever their order in the
            // section.
            for (const CPatEntry* entry : pat.GetNetworkEntries())
                std::fprintf(out, "    network PID 0x%.4X\n", entry->GetPid());
            for (const CPatEntry* entry : pat.GetProgramEntries())
                std::fprintf(out, "    programme %d  [0x%.4X] on PMT PID 0x%.4X\n", entry->GetProgramNumber(),
                             entry->GetProgramNumber(), entry->GetPid());
            break;
        }
        case kPmtList: {
            auto& pmt = static_cast<const CPmtSection&>(section);
            std::fprintf(out, "    PCR PID 0x%.4X\n", pmt.GetPcrPid());
            // The section itself serves as the list of programme-level descriptors. Those of a
            // stream are printed two columns deeper, under the line of their stream.
            PrintDescriptors(out, pmt, "    ");
            for (const CPmtStream* stream : pmt.GetStreams()) {
                std::fprintf(out, "    stream type 0x%.2X on PID 0x%.4X\n", stream->GetStreamType(),
                             stream->GetElementaryPid());
                PrintDescriptors(out, *stream, "      ");
            }
            break;
        }
        case kCatList:
            PrintDescriptors(out, static_cast<const CCatSection&>(section), "    ");
            break;
        // The lists for the actual and the other network share one section type, so they share a
        // case; the SDT and EIT cases below do the same.
        case kNitList:
        case kNitOtherList:
            for (const CNitTransportStream* ts : static_cast<const CNitSection&>(section).GetTransportStreams())
                std::fprintf(out, "    transport stream 0x%.4X of network 0x%.4X, %zu descriptor(s)\n",
                             ts->GetTransportStreamId(), ts->GetOriginalNetworkId(), ts->GetDescriptors().size());
            break;
        case kBatList:
            for (const CBatTransportStream* ts : static_cast<const CBatSection&>(section).GetTransportStreams())
                std::fprintf(out, "    transport stream 0x%.4X of network 0x%.4X, %zu descriptor(s)\n",
                             ts->GetTransportStreamId(), ts->GetOriginalNetworkId(), ts->GetDescriptors().size());
            break;
        case kSdtList:
        case kSdtOtherList: {
            auto& sdt = static_cast<const CSdtSection&>(section);
            std::fprintf(out, "    original network 0x%.4X\n", sdt.GetOriginalNetworkId());
            for (const CSdtService* service : sdt.GetServices()) {
                std::fprintf(out, "    service %d  [0x%.4X], running status %u, free CA mode %u\n",
                             service->GetServiceId(), service->GetServiceId(), service->GetRunningStatus(),
                             service->GetFreeCaMode());
                PrintDescriptors(out, *service, "      ");
            }
            break;
        }
        case kEitPfList:
        case kEitPfOtherList:
        case kEitScheduleList:
        case kEitScheduleOtherList:
            for (const CEitEvent* event : static_cast<const CEitSection&>(section).GetEvents()) {
                // The duration is BCD in hours, minutes and seconds, so 0x013000 prints as
                // 01:30:00.
                const CBcdTime duration(event->GetDuration());
                std::fprintf(out, "    event 0x%.4X at %s for %.2d:%.2d:%.2d\n", event->GetEventId(),
                             DvbTime(event->GetStartTimeMjd(), event->GetStartTimeBcd()).c_str(), duration.GetHours(),
                             duration.GetMinutes(), duration.GetSeconds());
            }
            break;
        case kTdtList: {
            auto& tdt = static_cast<const CTdtSection&>(section);
            std::fprintf(out, "    %s\n", DvbTime(tdt.GetUtcTimeMjd(), tdt.GetUtcTimeBcd()).c_str());
            break;
        }
        case kTotList: {
            auto& tot = static_cast<const CTotSection&>(section);
            std::fprintf(out, "    %s\n", DvbTime(tot.GetUtcTimeMjd(), tot.GetUtcTimeBcd()).c_str());
            break;
        }
        case kMgtList:
            for (const CMgtTableEntry* entry : static_cast<const CMgtSection&>(section).GetTables())
                std::fprintf(out, "    table type 0x%.4X on PID 0x%.4X, version %u, %u bytes\n", entry->GetTableType(),
                             entry->GetTableTypePid(), entry->GetTableTypeVersionNumber(), entry->GetNumberBytes());
            break;
        case kTvctList:
            for (const CTvctChannel* channel : static_cast<const CTvctSection&>(section).GetChannels())
                std::fprintf(out, "    channel %u.%u %s, programme %u, source 0x%.4X\n",
                             channel->GetMajorChannelNumber(), channel->GetMinorChannelNumber(),
                             Text(channel->GetShortName()).c_str(), channel->GetProgramNumber(),
                             channel->GetSourceId());
            break;
        case kCvctList:
            for (const CCvctChannel* channel : static_cast<const CCvctSection&>(section).GetChannels())
                std::fprintf(out, "    channel %u.%u %s, programme %u, source 0x%.4X\n",
                             channel->GetMajorChannelNumber(), channel->GetMinorChannelNumber(),
                             Text(channel->GetShortName()).c_str(), channel->GetProgramNumber(),
                             channel->GetSourceId());
            break;
        case kAtscEitList:
            // ATSC start times are seconds since the GPS epoch, 6 January 1980. They are printed
            // unconverted, so they compare directly with the system time of the STT below.
            for (const CAtscEitEvent* event : static_cast<const CAtscEitSection&>(section).GetEvents())
                std::fprintf(out, "    event 0x%.4X at GPS %u for %u s: %s\n", event->GetEventId(),
                             event->GetStartTime(), event->GetLengthInSeconds(),
                             Text(Utf8TextOf(event->GetTitleText())).c_str());
            break;
        case kSttList: {
            auto& stt = static_cast<const CSttSection&>(section);
            // The offset is the number of leap seconds by which GPS time is ahead of UTC. With
            // system time 1000000000 and offset 18, UTC stands at 999999982 seconds after the same
            // epoch.
            std::fprintf(out, "    system time %u (GPS seconds), GPS-UTC offset %u\n", stt.GetSystemTime(),
                         stt.GetGpsUtcOffset());
            break;
        }
        // SIT, RRT, ETT, ECM and EMM sections end up here, with nothing but their header line
        // printed.
        default:
            break;
    }
}

// Keeps the order of the vector and prints the label even for an empty one, as "label: none".
void PrintPids(FILE* out, const char* label, const std::vector<WORD>& pids) {
    std::fprintf(out, "%s:", label);
    for (WORD pid : pids) std::fprintf(out, " 0x%.4X", pid);
    std::fprintf(out, pids.empty() ? " none\n" : "\n");
}

// What a live input took in: for UDP the datagrams, what the RTP sequence showed and what
// was dropped or cut.
void PrintLiveInput(FILE* out, const CAnalyserGraph& graph) {
    const SLiveSourceStatistics live = graph.LiveStatistics();
    // Datagram and RTP counts have a meaning for UDP only; other live inputs get just the bit rate
    // line. The casts are there because uint64_t is not unsigned long long on each platform, while
    // %llu requires it.
    if (graph.IsUdp())
        std::fprintf(out,
                     "Live input: %llu datagrams (%llu with RTP), %llu packets, %llu RTP losses, %llu reordered, "
                     "%llu duplicates, %llu RTP restarts, %llu datagrams without a whole packet, %llu truncated "
                     "(%llu bytes lost), %llu packets dropped (queue full)\n",
                     static_cast<unsigned long long>(live.datagrams),
                     static_cast<unsigned long long>(live.rtpDatagrams),
                     static_cast<unsigned long long>(live.packets), static_cast<unsigned long long>(live.rtpLosses),
                     static_cast<unsigned long long>(live.rtpReordered),
                     static_cast<unsigned long long>(live.rtpDuplicates),
                     static_cast<unsigned long long>(live.rtpRestarts),
                     static_cast<unsigned long long>(live.datagramsDropped),
                     static_cast<unsigned long long>(live.datagramsTruncated),
                     static_cast<unsigned long long>(live.bytesTruncated),
                     static_cast<unsigned long long>(live.packetsDropped));
    // The rate is held in bits per second, so 38014706 prints as 38.015 Mbit/s.
    std::fprintf(out, "Input bit rate: %.3f Mbit/s over %.1f s%s\n", static_cast<double>(live.bitRate) / 1e6,
                 live.seconds, graph.StoppedEarly() ? " (stopped before the end of the input)" : "");
}

// Names the three codes the summary knows; another code is shown in hexadecimal with at least four
// digits, 0xE as "0x000E".
std::string EventName(LONG code) {
    if (code == EC_COMPLETE) return "EC_COMPLETE";
    if (code == EC_ERRORABORT) return "EC_ERRORABORT";
    if (code == EC_TABLE_RECEIVED) return "EC_TABLE_RECEIVED";
    char text[16];
    std::snprintf(text, sizeof text, "0x%.4lX", static_cast<unsigned long>(code));
    return text;
}

// Returns a suffix with its own leading space, so that callers can append it directly: 3 gives "
// (3 times)", and 1 gives nothing, as a single occurrence needs no remark.
std::string Times(uint64_t count) {
    if (count == 1) return std::string();
    char text[40];
    std::snprintf(text, sizeof text, " (%llu times)", static_cast<unsigned long long>(count));
    return text;
}

// The programmes whose PMTs arrived, each once with how often, then the other events by
// kind; when anything came more than once, the last few events in their order too.
void PrintGraphEvents(FILE* out, const CGraphEventLog& events) {
    std::fprintf(out, "Graph events:");
    bool repeated = false;
    const uint64_t tables = events.Count(EC_TABLE_RECEIVED);
    if (tables != 0) {
        // Adds up the events that the listed programmes account for, so that the rest of the total
        // can be told apart afterwards.
        uint64_t listed = 0;
        std::string programmes;
        for (const CGraphEventLog::SCount& entry : events.Programmes()) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%.4X", static_cast<unsigned>(entry.key));
            programmes += text + Times(entry.count);
            listed += entry.count;
        }
        // The programme list may cover less than the total. With 10 events, of which 0x0001 had 4
        // and 0x0002 had 3, listed is 7 and the line adds "and 3 for further programmes".
        if (listed < tables) {
            char text[64];
            std::snprintf(text, sizeof text, " and %llu for further programmes",
                          static_cast<unsigned long long>(tables - listed));
            programmes += text;
        }
        // As many events as listed programmes means that each came once: 3 events for 3 programmes
        // is no repetition, 10 events for 2 is. Without repetition Times gets 1, so that the total
        // is left out.
        repeated = tables != events.Programmes().size();
        std::fprintf(out, " EC_TABLE_RECEIVED%s for PMTs%s;", Times(repeated ? tables : 1).c_str(), programmes.c_str());
    }
    for (const CGraphEventLog::SCount& entry : events.Kinds()) {
        // Already printed above with its programmes.
        if (entry.key == EC_TABLE_RECEIVED) continue;
        std::fprintf(out, " %s%s", EventName(static_cast<LONG>(entry.key)).c_str(), Times(entry.count).c_str());
        repeated = repeated || entry.count > 1;
    }
    // The order adds nothing new when each event came once, so the tail of the log is printed only
    // after a repetition of a PMT or of another kind.
    if (repeated) {
        std::fprintf(out, "; the last %zu in order:", events.Last().size());
        for (const CGraphEventLog::SEvent& event : events.Last()) {
            std::fprintf(out, " %s", EventName(event.code).c_str());
            // For this event the low 16 bits of the first parameter are the programme number,
            // printed in the same form as in the list above.
            if (event.code == EC_TABLE_RECEIVED) std::fprintf(out, " 0x%.4X", static_cast<unsigned>(event.param1 & 0xFFFF));
        }
    }
    std::fprintf(out, "\n");
}

}  // namespace

int RunSummary(const std::string& input, const SSummaryOptions& options, FILE* out, FILE* err) {
    // Constructed before the graph and therefore destroyed after it, so the scope covers opening,
    // running, printing and the graph's destruction.
    const CInterruptScope interrupts;
    CAnalyserGraph graph;
    std::string error;
    if (!graph.Open(input, {options.duration, options.packets}, error)) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    // This function holds its own reference to the sibling, given back either on the failure path
    // below or after its messages are printed.
    IBaseFilter* pSibling = nullptr;
    if (options.forwarded) {
        // The sibling joins the graph before the run, since it can only receive what is sent while
        // the graph runs. If creation fails, AddFilter is not called and error stays empty, which
        // is why the message below has a fallback text.
        if (FAILED(CreateHostFilter(CLSID_VbiDecoderStandIn, &pSibling)) || !graph.AddFilter(pSibling, kVbiDecoderFilterName, error)) {
            if (pSibling != nullptr) pSibling->Release();
            std::fprintf(err, "kestrival: %s\n", error.empty() ? "cannot create the sibling decoder" : error.c_str());
            return 1;
        }
    }
    // The outcome is only kept here and examined at the very end, so a stream that fails halfway
    // still has its partial results printed.
    const bool ran = graph.RunUntil({options.duration, options.packets}, err, error);

    const SDemuxStatistics demux = graph.DemuxStatistics();
    if (graph.IsTransportStream())
        std::fprintf(out, "Input: %s (transport stream, %u-byte packets, %llu bytes)\n", DisplayName(input).c_str(),
                     demux.packetSize, static_cast<unsigned long long>(graph.InputSize()));
    else
        std::fprintf(out, "Input: %s (section file, %llu bytes)\n", DisplayName(input).c_str(),
                     static_cast<unsigned long long>(graph.InputSize()));
    if (graph.IsLive()) PrintLiveInput(out, graph);
    if (graph.StoppedEarly()) std::fprintf(out, "Run: %s, before the end of the input\n", graph.StopText().c_str());

    auto* pStore = QueryAs<IStoreInspection>(graph.Filter(), IID_IStoreInspection);
    // Zeroed so that the section totals further down print 0 for the intake counts when the filter
    // offers no IStoreInspection.
    SIntakeStatistics intake{};
    if (pStore != nullptr) {
        // GetStoreList hands out a pointer to a section vector, and the loop walks that vector and
        // its sections in place. The guard must therefore be held until the last section has been
        // printed.
        CStoreReadGuard guard(pStore);
        for (const ETableList list : kLists) {
            void* pList = nullptr;
            // A list that the store does not provide is passed over without a message.
            if (FAILED(pStore->GetStoreList(static_cast<DWORD>(list), &pList))) continue;
            const auto& sections = *static_cast<const CSectionVector*>(pList);
            // Lists with an enumerator up to kCatList are printed even when empty, as "0
            // section(s)", so that their absence from the input shows; empty lists above it are
            // left out. The test compares ETableList values, not positions in kLists, so
            // renumbering the enumeration changes which lists are always shown.
            if (sections.empty() && list > kCatList) continue;
            std::fprintf(out, "%s: %zu section(s)\n", TableFamily(list).name, sections.size());
            for (const CSection* section : sections) PrintSection(out, list, *section);
        }
        pStore->GetIntakeStatistics(&intake);
        // Indexed by the family number passed to GetMappedPids, so the order of these labels has
        // to match that numbering.
        static const char* const kFamilies[] = {"PMT PIDs mapped by the filter", "MGT PIDs mapped by the filter",
                                                "CA PIDs mapped by the filter"};
        for (DWORD family = 0; family < 3; ++family) {
            WORD pids[256];
            DWORD count = 0;
            // The count starts at 0, so a call that leaves it untouched prints "none". It is also
            // capped at the size of the array before the vector is built: a reported count of 300
            // would print the first 256 PIDs and read nothing past the end.
            pStore->GetMappedPids(family, pids, 256, &count);
            PrintPids(out, kFamilies[family], std::vector<WORD>(pids, pids + std::min<DWORD>(count, 256)));
        }
        pStore->Release();
    }
    // Unlike the three families above, these PIDs come from the graph and are printed even without
    // a store interface.
    PrintPids(out, "PIDs mapped on the section pin", graph.MappedPids());

    PrintGraphEvents(out, graph.Events());
    if (graph.IsTransportStream())
        std::fprintf(out,
                     "Packets: %llu read, %llu bytes skipped, %llu dropped, %llu with errors, %llu continuity gaps\n",
                     static_cast<unsigned long long>(demux.packetsRead),
                     static_cast<unsigned long long>(demux.bytesSkipped),
                     static_cast<unsigned long long>(demux.packetsDropped),
                     static_cast<unsigned long long>(demux.errorPackets),
                     static_cast<unsigned long long>(demux.continuityGaps));
    // Printed for section files as well as transport streams. Delivered and dropped come from the
    // demultiplexer, the other figures from the store's intake, where consumed and dropped
    // sections are added together as "discarded".
    std::fprintf(out,
                 "Sections: %llu delivered, %llu dropped by the demultiplexer, %llu stored, %llu repeats, "
                 "%llu refused, %llu discarded\n",
                 static_cast<unsigned long long>(demux.sectionsDelivered),
                 static_cast<unsigned long long>(demux.sectionsDropped),
                 static_cast<unsigned long long>(intake.stored), static_cast<unsigned long long>(intake.repeats),
                 static_cast<unsigned long long>(intake.refused),
                 static_cast<unsigned long long>(intake.consumed + intake.dropped));
    // The messages are read from the sibling itself, so its reference is released only after they
    // have been printed.
    if (pSibling != nullptr) {
        std::fprintf(out, "Forwarded to the sibling decoder:\n");
        PrintForwardedMessages(pSibling, out);
        pSibling->Release();
    }
    // Reported after the whole summary, on the error stream, so the text on the output stream
    // stays complete.
    if (!ran) {
        std::fprintf(err, "kestrival: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
