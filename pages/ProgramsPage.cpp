/*
 * Shows the programs of the PAT and the elementary streams of the selected one, and plays a video
 * and an audio PID typed by the user. Connecting takes the table source from the base page and
 * then looks for an MPEG-2 demultiplexer in the filter's graph. The lists are filled from stored
 * table sections, and a selection change refills the stream list. The first start of a viewing
 * creates and renders two demultiplexer pins and maps the PIDs to them; a stop only unmaps, so
 * later starts reuse the pins. The interface pointers held as members are owned references, which
 * ReleaseAll drops.
 */
#include "pages/ProgramsPage.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "include/kestrival/PageControls.h"
#include "pages/PageFramework.h"
#include "pages/PageResources.h"
#include "pages/StreamTypeNames.h"
#include "platform/base/MediaTypes.h"
#include "platform/base/WindowFunctions.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"

namespace {

using namespace ProgramsDialog;

// MPEG-2 table ids of the PAT and the PMT. The section casts below rely on them: sections walked
// under one id are cast to that table's class.
constexpr WORD kPatTableId = 0x00;
constexpr WORD kPmtTableId = 0x02;

constexpr char kMessageCaption[] = "Program/Source/Service Property Page";

// Column 0 is more than display: SelectProgram reads the program number back from its text.
constexpr SListColumn kProgramColumns[] = {{"Program Number", 180}, {"PMT PID", 180}};
// ShowProgramStreams writes its cells by column index, so a change of order here must be made
// there too.
constexpr SListColumn kStreamColumns[] = {{"PID", 80}, {"Type", 50}, {"Contents", 250}};

// A sequence header for 720 by 480 with its intra quantiser matrix, then a sequence
// extension for main profile at main level.
constexpr uint8_t kSequenceHeader[] = {
    0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x09, 0xC4, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12,
    0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16,
    0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x18, 0x19, 0x18, 0x18,
    0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E,
    0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00,
};
// The length also goes into the format block as cbSequenceHeader, so a byte lost or added by
// accident stops the build.
static_assert(sizeof kSequenceHeader == 86);

// Writes little-endian values one after the other.
template <size_t N>
class CBlockWriter {
public:
    // Keeps a reference to the block, which must outlive the writer. N has to cover everything
    // written, as the position simply advances with each byte.
    explicit CBlockWriter(std::array<uint8_t, N>& block) : m_block(block) {}
    CBlockWriter& U16(uint32_t value) { return Put(value, 2); }
    CBlockWriter& U32(uint32_t value) { return Put(value, 4); }
    CBlockWriter& U64(uint64_t value) { return Put(value, 8); }
    // Copies the bytes in their given order, with no byte swapping.
    CBlockWriter& Bytes(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) m_block[m_position++] = bytes[i];
        return *this;
    }
    size_t Position() const { return m_position; }

private:
    // Shifting yields the low byte first whatever the host's byte order: 720 is 0x02D0, so
    // U32(720) writes D0 02 00 00. Each call returns the writer, so that fields can be chained in
    // layout order.
    CBlockWriter& Put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) m_block[m_position++] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    std::array<uint8_t, N>& m_block;
    size_t m_position = 0;
};

// Lays out the fields one by one, so no compiler padding can get in. The fields take 132 bytes: 72
// up to bmiHeader, 40 for it and 20 after it. With the 86 bytes of the sequence header that makes
// 218.
std::array<uint8_t, kViewingVideoFormatSize> MakeVideoFormat() {
    std::array<uint8_t, kViewingVideoFormatSize> block{};
    CBlockWriter writer(block);
    // The order and width of the calls are the format. AvgTimePerFrame counts units of 100 ns, so
    // 333667 is about 29.97 frames per second; the biSize of 40 is the size of bmiHeader itself.
    writer.U32(0).U32(0).U32(720).U32(480)  // rcSource
        .U32(0).U32(0).U32(0).U32(0)         // rcTarget
        .U32(4000000)                        // dwBitRate
        .U32(0)                              // dwBitErrorRate
        .U64(333667)                         // AvgTimePerFrame
        .U32(0).U32(0)                       // dwInterlaceFlags, dwCopyProtectFlags
        .U32(4).U32(3)                       // dwPictAspectRatioX, dwPictAspectRatioY
        .U32(0).U32(0)                       // dwControlFlags, dwReserved2
        // bmiHeader: biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression,
        // biSizeImage, biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
        .U32(40).U32(720).U32(480).U16(0).U16(0).U32(0).U32(0).U32(2000).U32(53031).U32(0).U32(0)
        .U32(455832)               // dwStartTimeCode
        .U32(sizeof kSequenceHeader)  // cbSequenceHeader
        .U32(2).U32(2)             // dwProfile, dwLevel
        .U32(0)                    // dwFlags
        .Bytes(kSequenceHeader, sizeof kSequenceHeader);
    return block;
}

// Describes MPEG audio in 40 bytes: 18 for the general wave format and the 22 that cbSize
// announces for the MPEG fields. The rates have to agree with each other: 256000 bits per second
// are 32000 bytes, and a frame of 1152 samples at 48000 Hz takes 32000 * 1152 / 48000 = 768 bytes,
// the block alignment.
std::array<uint8_t, kViewingAudioFormatSize> MakeAudioFormat() {
    std::array<uint8_t, kViewingAudioFormatSize> block{};
    CBlockWriter writer(block);
    writer.U16(0x0050)   // wFormatTag
        .U16(2)          // nChannels
        .U32(48000)      // nSamplesPerSec
        .U32(32000)      // nAvgBytesPerSec
        .U16(768)        // nBlockAlign
        .U16(0)          // wBitsPerSample
        .U16(22)         // cbSize
        .U16(2)          // fwHeadLayer
        .U32(256000)     // dwHeadBitrate
        .U16(1).U16(1).U16(1)  // fwHeadMode, fwHeadModeExt, wHeadEmphasis
        .U16(0x001C)     // fwHeadFlags
        .U32(0).U32(0);  // dwPTSLow, dwPTSHigh
    return block;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and a member is never
// left pointing at a released object.
template <class T>
void ReleaseAndClear(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// The leading decimal number of a cell text; 0 when it has none.
WORD LeadingNumber(const std::string& text) {
    // Undoes FormatDecimalHex for the program list: "1234  [0x04D2]" stops at the first space and
    // gives 1234.
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so the value never exceeds 655359 and cannot overflow, however
        // long the text is.
        if (value > 0xFFFF) return 0;
    }
    return static_cast<WORD>(value);
}

}  // namespace

// Built on the first call and kept until the program ends. Media types point straight into this
// block, so it has to outlive them.
const std::array<uint8_t, kViewingVideoFormatSize>& GetViewingVideoFormat() {
    static const std::array<uint8_t, kViewingVideoFormatSize> block = MakeVideoFormat();
    return block;
}

const std::array<uint8_t, kViewingAudioFormatSize>& GetViewingAudioFormat() {
    static const std::array<uint8_t, kViewingAudioFormatSize> block = MakeAudioFormat();
    return block;
}

// When memory runs out, the result is a null pointer instead of an exception.
CUnknown* CProgramsPage::CreateInstance(LPUNKNOWN pUnk, HRESULT*) { return new (std::nothrow) CProgramsPage(pUnk); }

// Passes 0 as the initial version, in place of the base's default of 255.
CProgramsPage::CProgramsPage(LPUNKNOWN pUnk) : CTablePage(pUnk, IDD_PROGRAMS_PAGE, IDS_PROGRAMS_TITLE, 0) {}

CProgramsPage::~CProgramsPage() { ReleaseAll(); }

// Safe to repeat, as each pointer is cleared when released. It includes the base's m_pTableInfo,
// so after it the page can read no tables until it is connected again.
void CProgramsPage::ReleaseAll() {
    ReleaseAndClear(m_pDemux);
    ReleaseAndClear(m_pGraphBuilder);
    ReleaseAndClear(m_pMediaControl);
    ReleaseAndClear(m_pTableInfo);
    ReleaseAndClear(m_pVideoPin);
    ReleaseAndClear(m_pAudioPin);
    ReleaseAndClear(m_pVideoPidMap);
    ReleaseAndClear(m_pAudioPidMap);
}

HRESULT CProgramsPage::OnConnect(IUnknown* pUnknown) {
    // The header comes from the table source (ReadTables), whether or not the filter sits
    // in a graph with a demultiplexer.
    const HRESULT hr = CTablePage::OnConnect(pUnknown);
    // The result is ignored on purpose of the flow: without a graph the page still connects and
    // lists its tables, and only the viewing is unavailable.
    if (hr == S_OK) ConnectToGraph();
    return hr;
}

// Does not call the base's version; ReleaseAll already drops the table source.
HRESULT CProgramsPage::OnDisconnect() {
    // The demultiplexer keeps its output pins and their mappings.
    ReleaseAll();
    return S_OK;
}

// S_OK means only that there is a table source; the results of the three getters are not passed
// on. The program count is read here because Refresh depends on it.
HRESULT CProgramsPage::ReadTables() {
    if (m_pTableInfo == nullptr) return E_POINTER;
    m_pTableInfo->GetTransportStreamId(&m_transportStreamId);
    m_pTableInfo->GetPatVersion(&m_version);
    m_pTableInfo->GetProgramCount(&m_programCount);
    return S_OK;
}

void CProgramsPage::InitDialog() {
    // The list handles must be fetched before the set-up calls that use them, and the columns must
    // exist before FillProgramList writes cells of column 1. The stream list gets columns only,
    // because its rows come with a selection.
    ShowHeader();
    m_hList = GetDlgItem(m_hDlg, kProgramList);
    m_hStreamList = GetDlgItem(m_hDlg, kStreamList);
    SetUpProgramList();
    FillProgramList();
    SetUpStreamList();
    // A dialog made while a viewing runs offers to stop it.
    if (m_bViewing) SetText(kViewingButton, "Stop Viewing");
}

void CProgramsPage::OnNotify(const NMHDR& header) {
    // The list sends this notification for a row that loses the selection as well as for one that
    // gains it. SelectProgram therefore asks for the current selection and does not rely on the
    // notification's data.
    if (header.idFrom == static_cast<UINT_PTR>(kProgramList) && header.code == LVN_ITEMCHANGED) SelectProgram();
}

void CProgramsPage::OnCommand(int controlId) {
    // One button serves both actions, with m_bViewing choosing between them. A start that fails
    // leaves the flag false, so the next click tries again.
    if (controlId == kViewingButton) {
        if (!m_bViewing) {
            m_bViewing = StartViewing() != FALSE;
        } else {
            StopViewing();
            m_bViewing = false;
        }
    } else if (controlId == kRefreshButton) {
        Refresh();
    }
}

// Goes from the table source to its filter, from there to the graph, and searches the graph for
// the demultiplexer. TRUE needs a graph with a graph builder, but not a demultiplexer; if one is
// found, the media control must be available too. Callers that need the demultiplexer check
// m_pDemux themselves.
BOOL CProgramsPage::ConnectToGraph() {
    if (m_pTableInfo == nullptr) return FALSE;
    IBaseFilter* pFilter = nullptr;
    if (FAILED(m_pTableInfo->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter))) ||
        pFilter == nullptr)
        return FALSE;
    FILTER_INFO info{};
    // QueryFilterInfo adds a reference to the graph it returns, which is why pGraph is released at
    // the end.
    if (FAILED(pFilter->QueryFilterInfo(&info)) || info.pGraph == nullptr) {
        pFilter->Release();
        return FALSE;
    }
    IFilterGraph* pGraph = info.pGraph;
    BOOL result = FALSE;

    // The old reference goes first, since QueryInterface overwrites the pointer. A repeated call,
    // as from Refresh, thus leaks nothing.
    ReleaseAndClear(m_pGraphBuilder);
    if (SUCCEEDED(pGraph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraphBuilder))) &&
        m_pGraphBuilder != nullptr) {
        ReleaseAndClear(m_pDemux);
        IEnumFilters* pEnum = nullptr;
        if (SUCCEEDED(pGraph->EnumFilters(&pEnum)) && pEnum != nullptr) {
            IBaseFilter* pCandidate = nullptr;
            ULONG fetched = 0;
            // The first demultiplexer found ends the search, because m_pDemux is then no longer
            // null. Clearing it beforehand is what lets the loop start.
            while (m_pDemux == nullptr && pEnum->Next(1, &pCandidate, &fetched) == S_OK && fetched == 1) {
                CLSID clsid = GUID_NULL;
                if (SUCCEEDED(pCandidate->GetClassID(&clsid)) && clsid == CLSID_MPEG2Demultiplexer) {
                    m_pDemux = pCandidate;  // keeps the enumerator's reference
                } else {
                    // Next hands over a reference with each filter, so those not kept must be
                    // released.
                    pCandidate->Release();
                }
            }
            pEnum->Release();
        }
        result = TRUE;
        if (m_pDemux != nullptr) {
            ReleaseAndClear(m_pMediaControl);
            if (FAILED(m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))) ||
                m_pMediaControl == nullptr) {
                m_pMediaControl = nullptr;
                result = FALSE;
            } else {
                // Brings the cached header values up to date, so that Refresh shows current ones.
                ReadTables();
            }
        }
    } else {
        m_pGraphBuilder = nullptr;
    }
    // Only the local references are dropped; the members hold their own.
    pGraph->Release();
    pFilter->Release();
    return result;
}

// Shows the cached values without fetching them: transport stream id 1 appears as "1  [0x0001]".
void CProgramsPage::ShowHeader() {
    SetText(kTransportStreamIdField, FormatDecimalHex(m_transportStreamId));
    SetText(kPatVersionField, FormatDecimal(m_version));
}

// SetUpList empties the list first, so this also serves to clear the rows before a refill.
void CProgramsPage::SetUpProgramList() { SetUpList(m_hList, kProgramColumns); }

void CProgramsPage::SetUpStreamList() { SetUpList(m_hStreamList, kStreamColumns); }

// The rows follow the order of the sections, with network entries before program entries within
// each. The store is held still by WalkTable for the whole fill, so the entry pointers are used
// only inside the callback.
void CProgramsPage::FillProgramList() {
    WalkTable(m_pTableInfo, kPatTableId, [this](const CSectionVector& sections) {
        int next = 0;
        auto append = [this, &next](const CPatEntry* entry) {
            const int row = InsertRow(m_hList, next, FormatDecimalHex(entry->GetProgramNumber()));
            // A failed insertion skips the entry and leaves next unchanged, so the following entry
            // takes that index and no gap arises.
            if (row < 0) return;
            SetCellText(m_hList, row, 1, FormatHex4(entry->GetPid()));
            next = row + 1;
        };
        for (const CSection* section : sections) {
            const auto* pat = static_cast<const CPatSection*>(section);
            for (const CPatEntry* entry : pat->GetNetworkEntries()) append(entry);
            for (const CPatEntry* entry : pat->GetProgramEntries()) append(entry);
        }
    });
}

void CProgramsPage::SelectProgram() {
    const int row = FindSelectedRow(m_hList);
    // Cleared before the selection is checked, so the streams of a program that is no longer
    // selected do not stay on screen.
    SetUpStreamList();
    if (row < 0) return;
    ShowProgramStreams(LeadingNumber(GetCellText(m_hList, row, 0)));
}

// A PMT section carries its program number in the table id extension, so that field is matched
// against the PAT's number. If no section matches, the stream list stays empty.
void CProgramsPage::ShowProgramStreams(WORD programNumber) {
    WalkTable(m_pTableInfo, kPmtTableId, [this, programNumber](const CSectionVector& sections) {
        for (const CSection* section : sections) {
            const auto* pmt = static_cast<const CPmtSection*>(section);
            if (pmt->GetTableIdExtension() != programNumber) continue;
            int next = 0;
            for (const CPmtStream* stream : pmt->GetStreams()) {
                const int row = InsertRow(m_hStreamList, next, FormatDecimalHex(stream->GetElementaryPid()));
                if (row < 0) continue;
                SetCellText(m_hStreamList, row, 1, FormatHex2(stream->GetStreamType()));
                SetCellText(m_hStreamList, row, 2, GetStreamTypeName(stream->GetStreamType()));
                next = row + 1;
            }
            return;  // the first PMT of the programme
        }
    });
}

// The lists are rebuilt only if the graph has a demultiplexer and the table source reports at
// least one program; otherwise the old rows stay. The stream list is emptied too, because
// rebuilding the program list loses the selection.
void CProgramsPage::Refresh() {
    if (!ConnectToGraph()) return;
    if (m_pDemux == nullptr || m_pGraphBuilder == nullptr || m_programCount == 0) return;
    ShowHeader();
    SetUpProgramList();
    FillProgramList();
    SetUpStreamList();
}

// Asks for the audio PID first and stops at the first box that holds no number. The outputs are
// written only when both boxes are good.
BOOL CProgramsPage::ReadPids(WORD* pAudioPid, WORD* pVideoPid) {
    BOOL translated = FALSE;
    const UINT audio = GetDlgItemInt(m_hDlg, kAudioPidBox, &translated, TRUE);
    // The flag is tested and not the value, since GetDlgItemInt returns 0 both for a failure and
    // for a typed 0.
    if (!translated) {
        ShowMessageBox(m_hDlg, "Select audio PID from Elementary Stream List and type it in the audio PID edit box",
                       kMessageCaption, MB_OK);
        return FALSE;
    }
    const UINT video = GetDlgItemInt(m_hDlg, kVideoPidBox, &translated, TRUE);
    if (!translated) {
        ShowMessageBox(m_hDlg, "Select video PID from Elementary Stream List and type it in the video PID edit box",
                       kMessageCaption, MB_OK);
        return FALSE;
    }
    *pAudioPid = static_cast<WORD>(audio & 0xFFFF);
    *pVideoPid = static_cast<WORD>(video & 0xFFFF);
    return TRUE;
}

// Has three cases: no pins yet, so they are created; pins that exist but get other PIDs; and the
// same PIDs again. Only a successful start changes the button's text.
BOOL CProgramsPage::StartViewing() {
    WORD audioPid = 0;
    WORD videoPid = 0;
    if (!ReadPids(&audioPid, &videoPid)) return FALSE;
    // A PID of 0 belongs to the PAT and cannot carry video or audio. Values are cut to 16 bits in
    // ReadPids, so 65536 ends here as well.
    if (audioPid == 0 || videoPid == 0) {
        ShowMessageBox(m_hDlg, "PIDs of the selected program are not valid!", kMessageCaption, MB_OK);
        return FALSE;
    }
    // CreateViewingPins uses the graph builder and the media control without checking them, so
    // this test has to come first.
    if (m_pDemux == nullptr || m_pGraphBuilder == nullptr || m_pMediaControl == nullptr) return FALSE;

    if (m_pVideoPin == nullptr || m_pAudioPin == nullptr) {
        if (!CreateViewingPins(audioPid, videoPid)) return FALSE;
        // MapViewingPids takes the PIDs from these members, so they must be set before it is
        // called.
        m_videoPid = videoPid;
        m_audioPid = audioPid;
        if (!MapViewingPids()) return FALSE;
        // The graph runs only after the mapping, so data for the chosen PIDs can flow to the
        // renderers.
        m_pMediaControl->Run();
    } else if (videoPid != m_videoPid || audioPid != m_audioPid) {
        m_videoPid = videoPid;
        m_audioPid = audioPid;
        if (!MapViewingPids()) return FALSE;
        m_pMediaControl->Run();
    } else {
        MapViewingPids();
        m_pMediaControl->Run();
    }
    SetText(kViewingButton, "Stop Viewing");
    return TRUE;
}

// The pins and their connections stay in the graph for the next start. The PIDs are unmapped while
// the graph is stopped, and a graph that was running is started again; one that was paused stays
// stopped.
BOOL CProgramsPage::StopViewing() {
    OAFilterState state = State_Stopped;
    if (m_pMediaControl != nullptr) {
        // Read before Stop, as the earlier state would be lost afterwards. The infinite timeout
        // waits for a state change still in progress.
        m_pMediaControl->GetState(static_cast<LONG>(INFINITE), &state);
        m_pMediaControl->Stop();
    }
    UnmapViewingPids();
    if (m_pMediaControl != nullptr && state == State_Running) m_pMediaControl->Run();
    SetText(kViewingButton, "Start Viewing");
    return TRUE;
}

// Searches the PMTs of all programs, not just the selected one, because the PID is typed freely.
// The first match wins; without a match *pStreamType keeps the caller's value.
bool CProgramsPage::FindStreamType(WORD pid, BYTE* pStreamType) {
    bool found = false;
    WalkTable(m_pTableInfo, kPmtTableId, [&](const CSectionVector& sections) {
        for (const CSection* section : sections) {
            for (const CPmtStream* stream : static_cast<const CPmtSection*>(section)->GetStreams()) {
                if (stream->GetElementaryPid() == pid) {
                    *pStreamType = stream->GetStreamType();
                    found = true;
                    // Leaves only the callback; the result reaches the method through the captured
                    // found.
                    return;
                }
            }
        }
    });
    return found;
}

// A viewing pin taken away: disconnected from what renders it, and deleted.
void CProgramsPage::RemoveViewingPin(IMpeg2Demultiplexer* pDemux, IPin*& pPin, LPWSTR name) {
    // A pin not created yet is skipped, so the clean-up can name both pins even when the video pin
    // was the one that failed.
    if (pPin == nullptr) return;
    IPin* pPeer = nullptr;
    if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
        // Disconnect breaks only the side of the pin it is given, so both ends need a call. The
        // peer's reference comes from ConnectedTo and is released here.
        m_pGraphBuilder->Disconnect(pPeer);
        m_pGraphBuilder->Disconnect(pPin);
        pPeer->Release();
    }
    // The page's own reference goes before the demultiplexer is asked to delete the pin, which it
    // finds by name.
    ReleaseAndClear(pPin);
    pDemux->DeleteOutputPin(name);
}

// Creates and renders the video pin, then the audio pin, and finally fetches the PID map of each.
// The PIDs serve here only to choose the media types and to word an error; MapViewingPids does the
// mapping.
BOOL CProgramsPage::CreateViewingPins(WORD audioPid, WORD videoPid) {
    if (m_pDemux == nullptr || audioPid == 0 || videoPid == 0) return FALSE;
    IMpeg2Demultiplexer* pDemux = nullptr;
    if (FAILED(m_pDemux->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(&pDemux))) ||
        pDemux == nullptr)
        return FALSE;
    // Each way out after this point must release pDemux exactly once, on failure through this
    // helper and on success at the end.
    auto fail = [&pDemux]() {
        pDemux->Release();
        return FALSE;
    };
    // The names are writable arrays because the demultiplexer's methods take LPWSTR. This one is
    // declared early for the clean-up helper, which may run before the audio pin exists.
    wchar_t audioName[] = L"MpegAudio";

    BYTE streamType = 0;
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    // Stream type 0x01 is MPEG-1 video. Any other type, and a PID found in no PMT, is treated as
    // MPEG-2 video.
    video.subtype = FindStreamType(videoPid, &streamType) && streamType == 0x01 ? MEDIASUBTYPE_MPEG1Video
                                                                                 : MEDIASUBTYPE_MPEG2_VIDEO;
    video.bFixedSizeSamples = TRUE;
    video.bTemporalCompression = FALSE;
    video.formattype = FORMAT_MPEG2Video;
    video.pUnk = nullptr;
    video.cbFormat = static_cast<ULONG>(kViewingVideoFormatSize);
    // The format block is the shared static one and was not allocated for this media type, so it
    // must not be freed with the type, as FreeMediaType would do.
    video.pbFormat = const_cast<BYTE*>(GetViewingVideoFormat().data());

    // StartViewing comes here when either pin is missing, so the other may still be held from
    // before.
    ReleaseAndClear(m_pVideoPin);
    wchar_t videoName[] = L"MpegVideo";
    if (pDemux->CreateOutputPin(&video, videoName, &m_pVideoPin) != S_OK) return fail();
    // The graph is stopped to render the pins; a render that fails takes its pins away again,
    // puts the graph back in the state it was in, and says why.
    OAFilterState before = State_Stopped;
    m_pMediaControl->GetState(static_cast<LONG>(INFINITE), &before);
    m_pMediaControl->Stop();
    // Removes the pins while the graph is still stopped and only then restores its state. A graph
    // that was stopped before needs no call.
    auto unrendered = [&](const char* stream, WORD pid, HRESULT hr) {
        RemoveViewingPin(pDemux, m_pAudioPin, audioName);
        RemoveViewingPin(pDemux, m_pVideoPin, videoName);
        if (before == State_Running) m_pMediaControl->Run();
        else if (before == State_Paused) m_pMediaControl->Pause();
        char text[160];
        std::snprintf(text, sizeof text, "The %s stream (PID %u) cannot be rendered (error 0x%.8X): it cannot be viewed.",
                      stream, static_cast<unsigned>(pid), static_cast<unsigned>(hr));
        MessageBoxA(m_hDlg, text, kMessageCaption, MB_OK);
        return fail();
    };
    HRESULT hrRender = m_pGraphBuilder->Render(m_pVideoPin);
    // Only failure codes count; a partial success of Render lets the viewing go on.
    if (FAILED(hrRender)) return unrendered("video", videoPid, hrRender);

    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    streamType = 0;
    const bool audioKnown = FindStreamType(audioPid, &streamType);
    // Type 0x03 selects MPEG-1 audio and 0x04 MPEG-2 audio. Everything else, such as 0x81 for AC-3
    // in ATSC streams or a PID without an entry, becomes Dolby AC-3.
    audio.subtype = !audioKnown            ? MEDIASUBTYPE_DOLBY_AC3
                    : streamType == 0x03 ? MEDIASUBTYPE_MPEG1Payload
                    : streamType == 0x04 ? MEDIASUBTYPE_MPEG2_AUDIO
                                         : MEDIASUBTYPE_DOLBY_AC3;
    audio.bFixedSizeSamples = TRUE;
    audio.bTemporalCompression = FALSE;
    audio.formattype = FORMAT_WaveFormatEx;
    audio.pUnk = nullptr;
    audio.cbFormat = static_cast<ULONG>(kViewingAudioFormatSize);
    audio.pbFormat = const_cast<BYTE*>(GetViewingAudioFormat().data());

    ReleaseAndClear(m_pAudioPin);
    hrRender = pDemux->CreateOutputPin(&audio, audioName, &m_pAudioPin);
    // A success code other than S_OK is also refused here; it is replaced by E_FAIL so that the
    // message shows an error value.
    if (hrRender != S_OK) return unrendered("audio", audioPid, FAILED(hrRender) ? hrRender : E_FAIL);
    hrRender = m_pGraphBuilder->Render(m_pAudioPin);
    if (FAILED(hrRender)) return unrendered("audio", audioPid, hrRender);

    m_pMediaControl->Run();

    // Maps left from earlier pins must go before QueryInterface overwrites the pointers.
    ReleaseAndClear(m_pVideoPidMap);
    ReleaseAndClear(m_pAudioPidMap);
    if (FAILED(m_pVideoPin->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(&m_pVideoPidMap))) ||
        m_pVideoPidMap == nullptr) {
        m_pVideoPidMap = nullptr;
        return fail();
    }
    if (FAILED(m_pAudioPin->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(&m_pAudioPidMap))) ||
        m_pAudioPidMap == nullptr) {
        m_pAudioPidMap = nullptr;
        return fail();
    }
    pDemux->Release();
    return TRUE;
}

// Maps both PIDs or reports failure. MapPID takes an array of ULONG, so each PID is copied to a
// local and passed with a count of 1.
BOOL CProgramsPage::MapViewingPids() {
    if (m_pVideoPidMap == nullptr || m_pAudioPidMap == nullptr) return FALSE;
    ULONG videoPid = m_videoPid;
    if (m_pVideoPidMap->MapPID(1, &videoPid, MEDIA_ELEMENTARY_STREAM) != S_OK) return FALSE;
    ULONG audioPid = m_audioPid;
    if (m_pAudioPidMap->MapPID(1, &audioPid, MEDIA_ELEMENTARY_STREAM) != S_OK) {
        // A start that fails leaves no half of its viewing mapped: a later start with
        // other PIDs would otherwise mix this video PID into the video pin's stream.
        m_pVideoPidMap->UnmapPID(1, &videoPid);
        return FALSE;
    }
    return TRUE;
}

// Unmaps the PIDs in m_videoPid and m_audioPid, which must therefore still be the ones that were
// mapped. StartViewing changes them only when no viewing is running.
BOOL CProgramsPage::UnmapViewingPids() {
    if (m_pVideoPidMap == nullptr || m_pAudioPidMap == nullptr) return FALSE;
    ULONG videoPid = m_videoPid;
    if (m_pVideoPidMap->UnmapPID(1, &videoPid) != S_OK) return FALSE;
    ULONG audioPid = m_audioPid;
    return m_pAudioPidMap->UnmapPID(1, &audioPid) == S_OK ? TRUE : FALSE;
}
