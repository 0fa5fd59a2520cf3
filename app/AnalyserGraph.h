#pragma once
// The graph that the commands run an input through: file source, MPEG-2 demultiplexer
// and the section filter on the demultiplexer's section pin, with the PIDs that start
// the table chain mapped on that pin.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/PropertyPage.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/PropertyFrame.h"

// The module that holds the filter and its pages, and the program's own copy of it, which
// serves when its classes are not registered: the one beside the program (as the build tree
// has it), else the one where an installation puts it, found through the path from the
// program's folder (KESTRIVAL_MODULEDIR_FROM_BINDIR, such as ../lib/kestrival), so that an
// installed tree works wherever it stands. When neither is there, the one beside the program.
inline constexpr char kModuleFileName[] = "Morvanel.ax";
std::string ProgramModule();

// The host module that holds the filters a system may lack (the MPEG-2 demultiplexer, the file
// source, the sibling decoder stand-in), beside the program on Windows.
inline constexpr char kHostModuleFileName[] = "KestrivalHost.ax";
std::string HostModule();
// A new host filter by its CLSID (CLSID_MPEG2Demultiplexer, CLSID_FileSource,
// CLSID_VbiDecoderStandIn): on Windows the system's registered filter when there is one,
// else the host module's, through COM; on Linux the runtime's.
HRESULT CreateHostFilter(REFCLSID clsid, IBaseFilter** ppFilter);

// Creates an object of the module by its CLSID through COM: from the module that the
// registry names, or else from the program's own module. A registration that cannot be
// used (its module gone or no module, or a registry that cannot be read) is said once on
// stderr, and the program's own module serves instead. The error, with the reason in
// words, in `error` when it fails.
HRESULT CreateModuleObject(REFCLSID clsid, REFIID riid, void** ppv, std::string& error);

// A property frame's pages, created through COM (CreateModuleObject) from the CLSIDs that
// the filter names, with the reason in words for each page that cannot be made.
class CComPageCreator : public IPropertyPageCreator {
public:
    HRESULT CreatePage(REFCLSID clsid, IPropertyPage** ppPage) override;
    // Why the page of a CLSID could not be made; empty when it was, or was never asked for.
    std::string ErrorFor(REFCLSID clsid) const;

private:
    std::vector<std::pair<CLSID, std::string>> m_errors;
};

// When none of the frame's pages could be made: what is wrong, in words, with the first
// page's reason (from pCreator when it is the COM creator that made them); empty otherwise.
std::string NoPagesError(const CPropertyFrame& frame, const CComPageCreator* pCreator);

// When a run stops before the input ends: after so many seconds or transport packets (0:
// no limit); an interrupt (SIGINT) stops it too.
struct SRunLimits {
    double duration = 0;
    uint64_t packets = 0;
};

// The source for an input by its form: "-" standard input, udp://... a UDP receiver, a path
// that is no regular file (FIFO, device, socket, /dev/fd/N) opened once here and read as a
// stream by the stream source, anything else a file. E_ABORT when an interrupt came while
// the open waited (for a FIFO's writer).
HRESULT CreateInputSource(const std::string& input, IBaseFilter** ppSource);
// Sets the source's packet limit (ISourcePacketLimit); false when it has none.
bool SetSourcePacketLimit(IBaseFilter* pSource, uint64_t packets);

// The events of a run, counted: how many of each kind in the order each kind first came,
// how many EC_TABLE_RECEIVED for each programme in the order each first came, and the last
// few events in their order. A stream whose tables change all the time sends an event for
// every change, so nothing here grows with the number of events.
class CGraphEventLog {
public:
    struct SCount {
        LONG_PTR key;  // the event code, or the programme number
        uint64_t count;
    };
    struct SEvent {
        LONG code;
        LONG_PTR param1;
    };
    static constexpr size_t kLastEvents = 8;
    // Programmes beyond this many are counted in the total only.
    static constexpr size_t kMaxProgrammes = 1024;

    void Add(LONG code, LONG_PTR param1);
    uint64_t Count(LONG code) const;
    uint64_t Total() const { return m_total; }
    const std::vector<SCount>& Kinds() const { return m_kinds; }
    const std::vector<SCount>& Programmes() const { return m_programmes; }
    // The last events, oldest first.
    std::vector<SEvent> Last() const;

private:
    std::vector<SCount> m_kinds;
    std::vector<SCount> m_programmes;
    SEvent m_last[kLastEvents] = {};
    uint64_t m_total = 0;
};

// While one lives, an interrupt (SIGINT) does not end the process: it is noted, interrupts
// a read that waits (no SA_RESTART), and stops the next or the current RunUntil, so that a
// command interrupted while its input is opened or read still prints the result so far.
class CInterruptScope {
public:
    CInterruptScope();
    ~CInterruptScope();
    CInterruptScope(const CInterruptScope&) = delete;
    CInterruptScope& operator=(const CInterruptScope&) = delete;
    static bool Interrupted();
};

// Why a run ended.
enum class ERunEnd { kInputEnded, kDuration, kPackets, kInterrupt, kError };

// The default character table of the DVB texts for every filter that a graph creates from
// now on (include/kestrival/TextOptions.h: "iso6937", "iso8859-N", "utf-8"; "" for the
// evidence of each text).
void SetDefaultCharacterTable(const std::string& name);

class CAnalyserGraph {
public:
    CAnalyserGraph() = default;
    ~CAnalyserGraph();
    CAnalyserGraph(const CAnalyserGraph&) = delete;
    CAnalyserGraph& operator=(const CAnalyserGraph&) = delete;

    // The PIDs mapped on the section pin before the graph runs.
    static const std::vector<WORD>& StartingPids();

    // Builds the graph for the input. False, with a message that names the input, when it
    // cannot be read or is neither a transport stream nor a section file. The limits of the
    // run to come go to the source before it loads: its packet limit, and for a live input
    // the duration as the longest wait for the head that shows the format (the packet limit
    // ends that wait too).
    bool Open(const std::string& input, const SRunLimits& limits, std::string& error);
    bool Open(const std::string& input, std::string& error) { return Open(input, SRunLimits{}, error); }
    // The source alone, connected to `pSink`'s input pin "In" instead of the demultiplexer
    // and the section filter (a sink that takes every byte of the input itself).
    bool OpenToSink(const std::string& input, const SRunLimits& limits, IBaseFilter* pSink, std::string& error);
    // What a sink of its own adds to a run: the packets it has taken (for --packets and
    // the stop text, in place of the demultiplexer's count), a tick on every pass of the
    // run's loop (at least ten times a second), and text to add to a live status line.
    struct SRunHooks {
        std::function<uint64_t()> packets;
        std::function<void()> tick;
        std::function<std::string()> status;
    };
    void SetRunHooks(SRunHooks hooks) { m_hooks = std::move(hooks); }
    // Adds a filter (such as the sibling decoder stand-in) under its name before Run.
    bool AddFilter(IBaseFilter* pFilter, const wchar_t* name, std::string& error);

    // Runs the input to its end and stops the graph. Progress goes to `progress` (null for
    // none) while the run takes longer than a moment. False, with a message, when the
    // stream ended in an error.
    bool RunToEnd(FILE* progress, std::string& error);

    // Runs the input until it ends, a limit is reached or an interrupt comes, and stops the
    // graph. A live input's status line (bytes read; for UDP datagrams, packets, RTP losses
    // and bit rate) goes to `progress`. False, with a message, when the stream ended in an
    // error. For a live input, InputSize is then the bytes read.
    bool RunUntil(const SRunLimits& limits, FILE* progress, std::string& error);
    // Whether the last RunUntil stopped at a limit or an interrupt before the input ended,
    // which one, and a line that says so ("stopped after 1000 packets (--packets 1000)").
    bool StoppedEarly() const { return m_end == ERunEnd::kDuration || m_end == ERunEnd::kPackets || m_end == ERunEnd::kInterrupt; }
    ERunEnd RunEnd() const { return m_end; }
    std::string StopText() const;
    // How long the last RunUntil ran, in seconds.
    double RunSeconds() const { return m_runSeconds; }
    // Whether the input is live (standard input or UDP), and what its source took in.
    bool IsLive() const { return m_bLive; }
    bool IsUdp() const { return m_input.rfind("udp://", 0) == 0; }
    SLiveSourceStatistics LiveStatistics() const;

    IBaseFilter* Filter() const { return m_pFilter; }
    // The graph and its source, for a host that runs the graph itself (kestrival.exe frame).
    IGraphBuilder* Graph() const { return m_pGraph; }
    IBaseFilter* Source() const { return m_pSource; }
    IBaseFilter* Demultiplexer() const { return m_pDemux; }
    const std::string& Input() const { return m_input; }
    bool IsTransportStream() const { return m_bTransportStream; }
    uint64_t InputSize() const { return m_inputSize; }
    const CGraphEventLog& Events() const { return m_events; }
    SDemuxStatistics DemuxStatistics() const;
    // The PIDs mapped on the section pin now, in ascending order.
    std::vector<WORD> MappedPids() const;

private:
    bool OpenSource(const std::string& input, const SRunLimits& limits, bool demultiplexer, std::string& error);
    uint64_t PacketsRead() const;

    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IBaseFilter* m_pSink = nullptr;
    IPin* m_pSectionPin = nullptr;
    SRunHooks m_hooks;
    std::string m_input;
    bool m_bTransportStream = false;
    uint64_t m_inputSize = 0;
    CGraphEventLog m_events;
    bool m_bComEntered = false;
    bool m_bLive = false;
    ERunEnd m_end = ERunEnd::kInputEnded;
    SRunLimits m_limits;
    double m_runSeconds = 0;
    std::optional<std::chrono::steady_clock::time_point> m_openedAt;
};

// Opens INPUT in GRAPH and runs it until its end or a limit, telling ERR when a limit or an
// interrupt stopped it before the end. False, the reason printed on ERR, when INPUT cannot be
// opened; else RAN says whether the run ended without an error, which is then in ERROR.
bool OpenAndRun(CAnalyserGraph& graph, const std::string& input, const SRunLimits& limits, FILE* err, bool& ran,
                std::string& error);

// The wide form of a path from the command line, lossless for any bytes (Utf8ToWide in
// platform/runtime/WideText.h).
std::wstring WidenUtf8(const std::string& text);
