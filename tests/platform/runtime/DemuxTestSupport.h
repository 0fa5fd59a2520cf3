/*
 * Builds a running graph of file source, demultiplexer and recording sink, so that a test can feed
 * a generated stream and look at the sections that come out. CTempDir holds the input files, and
 * Interleave mixes the packets of several streams into one. A test creates a CDemuxGraph, maps
 * PIDs, opens a file, calls RunToCompletion and then reads the sink pin's record. Sections arrive
 * on the graph's streaming thread while the test waits on its own, so the record is kept under a
 * lock.
 */
#pragma once
// What the demultiplexer tests share: a temporary folder for generated inputs, a section
// sink that records what it receives (and can map PIDs from inside Receive, as the section
// filter does), and a graph of file source -> demultiplexer -> sink.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaType.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/runtime/FileSource.h"
#include "platform/runtime/FilterGraph.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "tests/platform/base/TestFilters.h"

namespace demux_test {

using media_test::MakeType;
using media_test::Query;
using media_test::TRef;
using Bytes = std::vector<uint8_t>;

inline constexpr CLSID CLSID_SectionSink = MakeGuid("{6F1D2C3B-8A4E-4B7C-9D10-2E3F4A5B6C01}");

class CTempDir {
public:
    CTempDir() {
        std::random_device rd;
        // Two random numbers in the name keep test programs that run at the same time out of each
        // other's folders.
        m_path = std::filesystem::temp_directory_path() /
                 ("kestrival-demux-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~CTempDir() {
        std::error_code ec;
        // The overload with an error code is used because the other one throws on failure, and an
        // exception leaving a destructor ends the program.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // An existing file of that name is replaced. The stream closes when the function returns, so
    // the data is written out before the caller opens the path.
    std::filesystem::path Write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path path = m_path / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class CSectionSinkPin final : public CRenderedInputPin {
public:
    CSectionSinkPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CRenderedInputPin("section sink input", pFilter, pLock, phr, L"Input") {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (m_bAcceptAnyType) return S_OK;
        return *pmt->Type() == MEDIATYPE_MPEG2_SECTIONS ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        // The base class decides first whether the sample may be taken. Anything but S_OK, such as
        // S_FALSE during a flush, goes back upstream and nothing is recorded.
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        // The bytes are copied because the buffer belongs to the sample and may be filled again
        // once the sample is released.
        Bytes section(pBuffer, pBuffer + pSample->GetActualDataLength());
        // Held across the handler, as the section filter holds its receive lock.
        CAutoLock lock(&m_receiveLock);
        // The size is read before this section is added, so sizes 1 and 3 stand for the second and
        // fourth section. The extra reference keeps the sample from going back to its allocator,
        // and the copy beside it shows later whether the buffer was overwritten.
        if (m_held.size() < m_holdSamples && m_received.size() % 2 == 1) {
            pSample->AddRef();
            m_held.push_back({pSample, section});
        }
        m_received.push_back(section);
        // Another thread that calls Received or ReleaseHeldSamples waits until the handler
        // returns.
        if (m_onSection) m_onSection(section);
        return S_OK;
    }

    // The upstream pin's PID map, or null.
    IMPEG2PIDMap* UpstreamPidMap() {
        IPin* pPeer = nullptr;
        if (FAILED(ConnectedTo(&pPeer)) || pPeer == nullptr) return nullptr;
        IMPEG2PIDMap* pMap = Query<IMPEG2PIDMap>(pPeer, IID_IMPEG2PIDMap);
        pPeer->Release();
        return pMap;
    }
    // Maps one PID for sections on the connected demultiplexer pin. A handler in m_onSection can
    // call it, and the mapping then changes in the middle of the delivery of a sample.
    // E_NOINTERFACE means that no map was found.
    HRESULT MapUpstream(ULONG pid) {
        IMPEG2PIDMap* pMap = UpstreamPidMap();
        if (pMap == nullptr) return E_NOINTERFACE;
        const HRESULT hr = pMap->MapPID(1, &pid, MEDIA_MPEG2_PSI);
        pMap->Release();
        return hr;
    }
    HRESULT UnmapUpstream(ULONG pid) {
        IMPEG2PIDMap* pMap = UpstreamPidMap();
        if (pMap == nullptr) return E_NOINTERFACE;
        const HRESULT hr = pMap->UnmapPID(1, &pid);
        pMap->Release();
        return hr;
    }

    // Runs inside Receive after the section is recorded; set before the graph runs.
    std::function<void(const Bytes&)> m_onSection;
    // Takes any media type (to record elementary-stream payload).
    bool m_bAcceptAnyType = false;
    // Keeps the samples of the second, fourth, ... section, up to so many, as a
    // receiver that queues samples does; set before the graph runs.
    size_t m_holdSamples = 0;

    // How many of the kept samples no longer hold the bytes they came with; lets them go.
    size_t ReleaseHeldSamples() {
        CAutoLock lock(&m_receiveLock);
        size_t changed = 0;
        for (auto& [pSample, bytes] : m_held) {
            BYTE* pBuffer = nullptr;
            pSample->GetPointer(&pBuffer);
            if (Bytes(pBuffer, pBuffer + pSample->GetActualDataLength()) != bytes) ++changed;
            pSample->Release();
        }
        m_held.clear();
        return changed;
    }

    // Returns a copy made under the lock, so the caller can go through it while more sections
    // arrive.
    std::vector<Bytes> Received() {
        CAutoLock lock(&m_receiveLock);
        return m_received;
    }

private:
    // Guards m_received and m_held. It is separate from the filter's lock, which the pin gets in
    // its constructor.
    CCritSec m_receiveLock;
    std::vector<Bytes> m_received;
    std::vector<std::pair<IMediaSample*, Bytes>> m_held;
};

class CSectionSink final : public CBaseFilter {
public:
    // A new object has no references, so the first is added here and belongs to the caller.
    static CSectionSink* Create() {
        HRESULT hr = S_OK;
        auto* pSink = new CSectionSink(&hr);
        pSink->AddRef();
        return pSink;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CSectionSinkPin* Pin() { return &m_pin; }
    IPin* InPin() { return static_cast<IPin*>(&m_pin); }

private:
    explicit CSectionSink(HRESULT* phr)
        : CBaseFilter("section sink", nullptr, &m_lock, CLSID_SectionSink), m_pin(this, &m_lock, phr) {}

    // Declared before the pin, because the pin is given its address: the lock is built first and
    // destroyed last.
    CCritSec m_lock;
    CSectionSinkPin m_pin;
};

inline CMediaType SectionPinType() { return MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA); }

inline std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

// File source -> demultiplexer -> section pin "PSI" -> sink.
class CDemuxGraph {
public:
    // Creates the filters and the section pin but connects nothing. The pin and its PID map exist
    // from here on, so MapPsi can be called before Open. A step that fails is reported as a test
    // failure and does not stop the constructor.
    CDemuxGraph() {
        EXPECT_EQ(CreateFilterGraph(&graph), S_OK);
        control.Attach(Query<IMediaControl>(graph.Get(), IID_IMediaControl));
        events.Attach(Query<IMediaEvent>(graph.Get(), IID_IMediaEvent));
        EXPECT_EQ(CreateFileSource(&source), S_OK);
        EXPECT_EQ(CreateMpeg2Demultiplexer(&demuxFilter), S_OK);
        demux.Attach(Query<IMpeg2Demultiplexer>(demuxFilter.Get(), IID_IMpeg2Demultiplexer));
        statistics.Attach(Query<IDemuxStatistics>(demuxFilter.Get(), IID_IDemuxStatistics));
        sink.Attach(CSectionSink::Create());
        graph->AddFilter(source.Get(), L"File Source");
        graph->AddFilter(demuxFilter.Get(), L"MPEG-2 Demultiplexer");
        graph->AddFilter(sink.Get(), L"Section Sink");
        CMediaType type = SectionPinType();
        EXPECT_EQ(demux->CreateOutputPin(&type, const_cast<LPWSTR>(L"PSI"), &sectionPin), S_OK);
        sectionMap.Attach(Query<IMPEG2PIDMap>(sectionPin.Get(), IID_IMPEG2PIDMap));
    }
    ~CDemuxGraph() {
        // Streaming must end before the members are released, since the sink and its handler may
        // still be in use on the streaming thread.
        if (control) control->Stop();
    }

    // Loads the file and connects source -> demultiplexer -> sink.
    HRESULT Open(const std::filesystem::path& path) {
        TRef<IFileSourceFilter> load(Query<IFileSourceFilter>(source.Get(), IID_IFileSourceFilter));
        // The file is loaded before any pin is connected, so a path that cannot be loaded returns
        // its error with the graph still unconnected.
        HRESULT hr = load->Load(Wide(path).c_str(), nullptr);
        if (FAILED(hr)) return hr;
        TRef<IPin> out, in;
        source->FindPin(L"Output", &out);
        demuxFilter->FindPin(L"Input", &in);
        hr = graph->Connect(out.Get(), in.Get());
        if (FAILED(hr)) return hr;
        return graph->Connect(sectionPin.Get(), sink->InPin());
    }

    // The list is taken by value because MapPID wants a pointer to writable PIDs.
    HRESULT MapPsi(std::vector<ULONG> pids) {
        return sectionMap->MapPID(static_cast<ULONG>(pids.size()), pids.data(), MEDIA_MPEG2_PSI);
    }

    // Runs to EC_COMPLETE (false when it does not come within the timeout) and stops.
    bool RunToCompletion(int timeoutMs = 20000) {
        // S_FALSE, which says that the graph is still changing state, counts as a failure here
        // too. The destructor then stops the graph.
        if (control->Run() != S_OK) return false;
        bool complete = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Waits at most 100 ms at a time so that the deadline is looked at regularly. The
            // whole wait can exceed timeoutMs by about that much.
            if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
            // An event's parameters may own memory, so they are freed for each event received and
            // not just for the last.
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) complete = true;
        }
        // Reached after a timeout as well, so the graph is stopped before the test reads its
        // results.
        control->Stop();
        return complete;
    }

    SDemuxStatistics Statistics() {
        SDemuxStatistics s;
        statistics->GetStatistics(&s);
        return s;
    }

    // Members are released in reverse order, so the pin and its map go before the filters and the
    // graph goes last.
    TRef<IGraphBuilder> graph;
    TRef<IMediaControl> control;
    TRef<IMediaEvent> events;
    TRef<IBaseFilter> source;
    TRef<IBaseFilter> demuxFilter;
    TRef<IMpeg2Demultiplexer> demux;
    TRef<IDemuxStatistics> statistics;
    TRef<CSectionSink> sink;
    TRef<IPin> sectionPin;
    TRef<IMPEG2PIDMap> sectionMap;
};

// Packets of several PIDs interleaved one by one, as a multiplex carries them.
inline Bytes Interleave(const std::vector<Bytes>& streams) {
    Bytes out;
    std::vector<size_t> pos(streams.size(), 0);
    bool any = true;
    while (any) {
        any = false;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (pos[i] + 188 <= streams[i].size()) {
                out.insert(out.end(), streams[i].begin() + static_cast<std::ptrdiff_t>(pos[i]),
                           streams[i].begin() + static_cast<std::ptrdiff_t>(pos[i] + 188));
                pos[i] += 188;
                any = true;
            }
        }
    }
    return out;
}

}  // namespace demux_test
