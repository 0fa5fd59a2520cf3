#pragma once
// The graph that the commands run an input through: file source, MPEG-2 demultiplexer
// and the section filter on the demultiplexer's section pin, with the PIDs that start
// the table chain mapped on that pin.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/PropertyPage.h"
#include "platform/runtime/LiveSource.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/PropertyFrame.h"

// The module that holds the filter and its pages, and where the program finds it when its
// classes are not registered: beside itself.
inline constexpr char kModuleFileName[] = "Morvanel.ax";
std::string ModuleBesideProgram();

// Creates an object of the module by its CLSID through COM: from the module that the
// registry names, or else from the module beside the program. The error, with the reason in
// words, in `error` when it fails.
HRESULT CreateModuleObject(REFCLSID clsid, REFIID riid, void** ppv, std::string& error);

// A property frame's pages, created through COM as the filter names them.
class CComPageCreator : public IPropertyPageCreator {
public:
    HRESULT CreatePage(REFCLSID clsid, IPropertyPage** ppPage) override;
};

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

struct SGraphEvent {
    LONG code;
    LONG_PTR param1;
};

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
    // Whether the last RunUntil stopped at a limit or an interrupt before the input ended.
    bool StoppedEarly() const { return m_bStoppedEarly; }
    // Whether the input is live (standard input or UDP), and what its source took in.
    bool IsLive() const { return m_bLive; }
    bool IsUdp() const { return m_input.rfind("udp://", 0) == 0; }
    SLiveSourceStatistics LiveStatistics() const;

    IBaseFilter* Filter() const { return m_pFilter; }
    IBaseFilter* Demultiplexer() const { return m_pDemux; }
    const std::string& Input() const { return m_input; }
    bool IsTransportStream() const { return m_bTransportStream; }
    uint64_t InputSize() const { return m_inputSize; }
    const std::vector<SGraphEvent>& Events() const { return m_events; }
    SDemuxStatistics DemuxStatistics() const;
    // The PIDs mapped on the section pin now, in ascending order.
    std::vector<WORD> MappedPids() const;

private:
    IGraphBuilder* m_pGraph = nullptr;
    IBaseFilter* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    IPin* m_pSectionPin = nullptr;
    std::string m_input;
    bool m_bTransportStream = false;
    uint64_t m_inputSize = 0;
    std::vector<SGraphEvent> m_events;
    bool m_bComEntered = false;
    bool m_bLive = false;
    bool m_bStoppedEarly = false;
};

// The wide form of a path from the command line, lossless for any bytes (Utf8ToWide in
// platform/runtime/WideText.h).
std::wstring WidenUtf8(const std::string& text);
