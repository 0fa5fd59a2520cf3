// The MPEG-2 demultiplexer filter on raw input: a source pin sends the bytes in samples of
// any size, the filter's section pin and payload pin feed sinks that change the PID map
// from inside their Receive, as the section filter does.
//
// Input: a mode byte, then the stream. With fuzz_inputs::kSectionFileMode set the bytes go
// in as a section file, otherwise as a transport stream of whatever packet size the filter
// finds. Sample sizes come from the bytes themselves. Between inputs the filters stop and
// run again, which starts the stream afresh, and the PID map is put back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "fuzz/FuzzInputs.h"
#include "platform/base/BaseFilter.h"
#include "platform/base/CritSec.h"
#include "platform/base/InputPin.h"
#include "platform/base/MediaType.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/runtime/Mpeg2Demultiplexer.h"
#include "platform/runtime/TsDemuxCore.h"
#include "tests/platform/base/TestFilters.h"

namespace {

using media_test::CTestSource;
using media_test::MakeType;
using media_test::Query;

inline constexpr CLSID CLSID_FuzzSink = MakeGuid("{6F1D2C3B-8A4E-4B7C-9D10-2E3F4A5B6C02}");

// Volatile, so the sums over delivered bytes cannot be optimised away and each of those bytes is
// really read.
volatile uint64_t g_sink = 0;

// Declared ahead because the pin calls back into the harness while the harness needs the complete
// sink type. For the same reason Receive is defined after both.
class CHarness;

// One pin class serves both outputs of the demultiplexer; m_bSections decides whether a sample is
// checked as a whole section or as packet payload.
class CRemappingPin final : public CRenderedInputPin {
public:
    CRemappingPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, bool sections)
        : CRenderedInputPin("fuzz sink input", pFilter, pLock, phr, L"Input"), m_bSections(sections) {}

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    // Not owned. The harness sets it before it first runs the filters, and Receive uses it without
    // a null check.
    CHarness* m_pHarness = nullptr;
    bool m_bSections;
};

class CRemappingSink final : public CBaseFilter {
public:
    explicit CRemappingSink(bool sections, HRESULT* phr)
        : CBaseFilter("fuzz sink", nullptr, &m_lock, CLSID_FuzzSink), m_pin(this, &m_lock, phr, sections) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    // Declared before m_pin, which is built with its address, so the lock is constructed first and
    // destroyed last.
    CCritSec m_lock;
    CRemappingPin m_pin;
};

// A connected graph of source, demultiplexer and two sinks that is built once and reused for many
// inputs. Between inputs only the running state and the PID maps are put back; the connections
// stay.
class CHarness {
public:
    explicit CHarness(bool sectionFile) {
        HRESULT hr = S_OK;
        CMediaType input = MakeType(MEDIATYPE_Stream, sectionFile ? MEDIASUBTYPE_SectionFile : MEDIASUBTYPE_MPEG2_TRANSPORT);
        m_pSource = CTestSource::Create({input});
        if (FAILED(CreateMpeg2Demultiplexer(&m_pDemux))) std::abort();
        m_pSections = new CRemappingSink(true, &hr);
        // The harness takes its own reference, so references that come and go with the connections
        // cannot bring the count to zero.
        m_pSections->AddRef();
        m_pPayload = new CRemappingSink(false, &hr);
        m_pPayload->AddRef();
        m_pSections->m_pin.m_pHarness = this;
        m_pPayload->m_pin.m_pHarness = this;

        IPin* pDemuxIn = nullptr;
        m_pDemux->FindPin(L"Input", &pDemuxIn);
        if (pDemuxIn == nullptr || FAILED(m_pSource->OutPin()->Connect(pDemuxIn, &input))) std::abort();
        pDemuxIn->Release();
        auto* pDemux = Query<IMpeg2Demultiplexer>(m_pDemux, IID_IMpeg2Demultiplexer);
        CMediaType psi = MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA);
        CMediaType video = MakeType(MEDIATYPE_Video);
        IPin* pPsi = nullptr;
        IPin* pVideo = nullptr;
        if (FAILED(pDemux->CreateOutputPin(&psi, const_cast<LPWSTR>(L"PSI"), &pPsi)) ||
            FAILED(pDemux->CreateOutputPin(&video, const_cast<LPWSTR>(L"Video"), &pVideo)))
            std::abort();
        pDemux->Release();
        if (FAILED(pPsi->Connect(static_cast<IPin*>(&m_pSections->m_pin), &psi)) ||
            FAILED(pVideo->Connect(static_cast<IPin*>(&m_pPayload->m_pin), &video)))
            std::abort();
        // Each output pin has its own PID map. Which map a PID is entered in decides which sink
        // gets its data.
        m_pPsiMap = Query<IMPEG2PIDMap>(pPsi, IID_IMPEG2PIDMap);
        m_pVideoMap = Query<IMPEG2PIDMap>(pVideo, IID_IMPEG2PIDMap);
        pPsi->Release();
        pVideo->Release();
        if (m_pPsiMap == nullptr || m_pVideoMap == nullptr) std::abort();
        m_pStatistics = Query<IDemuxStatistics>(m_pDemux, IID_IDemuxStatistics);
        Start();
    }

    // Runs the filters with the starting PIDs mapped and nothing else.
    void Start() {
        // m_mapped does not say which map a PID was entered in, so each one is removed from both
        // and the results are ignored. The copy is needed because set elements are const and
        // UnmapPID takes a non-const pointer.
        for (ULONG pid : m_mapped) {
            ULONG p = pid;
            m_pPsiMap->UnmapPID(1, &p);
            m_pVideoMap->UnmapPID(1, &p);
        }
        m_mapped.clear();
        for (ULONG pid : {0x0000u, 0x0010u, 0x0011u, 0x0012u, 0x0014u, 0x1FFBu}) MapSections(pid);
        MapPayload(0x0101);
        for (IBaseFilter* f : Filters()) f->Run(0);
    }
    void Stop() {
        for (IBaseFilter* f : Filters()) f->Stop();
    }

    // The PID is recorded before it is mapped, so Start can undo mappings that a sink makes in the
    // middle of a stream.
    void MapSections(ULONG pid) {
        m_mapped.insert(pid);
        m_pPsiMap->MapPID(1, &pid, MEDIA_MPEG2_PSI);
    }
    void MapPayload(ULONG pid) {
        m_mapped.insert(pid);
        m_pVideoMap->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM);
    }
    void Unmap(ULONG pid, bool sections) { (sections ? m_pPsiMap : m_pVideoMap)->UnmapPID(1, &pid); }

    // Expects the graph to be running, as the constructor and the end of each earlier call leave
    // it, and size to be above zero.
    void Run(const uint8_t* data, size_t size, uint8_t mode) {
        size_t pos = 0, step = 0;
        while (pos < size) {
            // Gives 1 to 4096 bytes: a data byte 0x0B with mode nibble 3 makes 0xB3, so 180.
            // Stepping by 13 modulo the size keeps the index in range however many samples are
            // sent.
            const size_t want = 1 + (((data[(step * 13) % size] << 4) | (mode & 0x0F)) & 0xFFF);
            const size_t take = std::min(want, std::min<size_t>(size - pos, 4096));
            // A refused sample ends the feeding but is no failure; the end of stream and the
            // checks below still follow.
            if (m_pSource->Pin()->Send(data + pos, static_cast<LONG>(take)) != S_OK) break;
            pos += take;
            ++step;
        }
        m_pSource->Pin()->DeliverEndOfStream();
        SDemuxStatistics statistics{};
        m_pStatistics->GetStatistics(&statistics);
        // Every dropped section must be counted under exactly one reason: with 3 for gaps and 1
        // for errors, the total has to be 4.
        if (statistics.sectionsDropped != statistics.sectionsDroppedGap + statistics.sectionsDroppedError +
                                              statistics.sectionsDroppedOverrun + statistics.sectionsDroppedInvalid)
            std::abort();
        Stop();
        Start();
    }

private:
    // Receivers come before senders, so when the filters are run each one is ready before its
    // upstream neighbour can deliver.
    std::vector<IBaseFilter*> Filters() { return {m_pPayload, m_pSections, m_pDemux, m_pSource}; }

    CTestSource* m_pSource = nullptr;
    IBaseFilter* m_pDemux = nullptr;
    CRemappingSink* m_pSections = nullptr;
    CRemappingSink* m_pPayload = nullptr;
    IMPEG2PIDMap* m_pPsiMap = nullptr;
    IMPEG2PIDMap* m_pVideoMap = nullptr;
    IDemuxStatistics* m_pStatistics = nullptr;
    // PIDs mapped through either map since the last Start. Unmap leaves its PID in here, which
    // costs no more than a second unmapping later.
    std::set<ULONG> m_mapped;
};

STDMETHODIMP CRemappingPin::Receive(IMediaSample* pSample) {
    // The base class decides first whether the pin may take the sample; any result but S_OK goes
    // back unchanged and the sample is not looked at.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    const auto length = static_cast<size_t>(pSample->GetActualDataLength());
    if (p == nullptr || length == 0) std::abort();
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += p[i];
    g_sink = g_sink + sum;
    if (!m_bSections) {
        // 184 bytes is a 188-byte packet less its 4-byte header, the most that one packet can
        // carry.
        if (length > 184) std::abort();
        if (p[0] == 0x47) m_pHarness->Unmap(0x0101, false);
        return S_OK;
    }
    // This check comes first because TsSectionSize reads the section header, which takes three
    // bytes.
    if (length < 3 || length > kTsMaxSectionSize) std::abort();
    if (TsSectionSize(p) != length) std::abort();
    // The section's last byte says what to change, the bytes before it which PID.
    const uint8_t op = p[length - 1];
    // Bytes 3 and 4 give a 13-bit PID: 0xE1, 0x01 becomes 0x0101. Sections of 3 or 4 bytes use
    // their first byte instead, so they name only 0 to 255. In a 5-byte section byte 4 is both the
    // operation and the low half of the PID.
    const ULONG named = length > 4 ? (((p[3] & 0x1F) << 8) | p[4]) : p[0];
    switch (op & 0x07) {
    case 0:
        m_pHarness->MapSections(named);
        break;
    case 1:
        m_pHarness->MapPayload(named);
        break;
    case 2:
        m_pHarness->Unmap(named, true);
        break;
    case 3:
        m_pHarness->Unmap(named, false);
        break;
    case 4:
        // Takes away one of two PIDs that Start maps for sections, so the PID being delivered can
        // vanish during its own delivery.
        m_pHarness->Unmap(p[0] == 0 ? 0x0000 : 0x0011, true);
        break;
    default:
        break;
    }
    return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Needs the mode byte and at least one stream byte, since Run divides by the stream size.
    if (size < 2) return 0;
    // The input media type is fixed when the source connects, so each kind of stream has its own
    // graph. Both are built on the first usable input and kept for the whole process.
    static CHarness* transport = new CHarness(false);
    static CHarness* sectionFile = new CHarness(true);
    const uint8_t mode = data[0];
    const std::vector<uint8_t> stream(data + 1, data + size);
    ((mode & fuzz_inputs::kSectionFileMode) != 0 ? sectionFile : transport)->Run(stream.data(), stream.size(), mode);
    return 0;
}
