#pragma once
// The programmes page: the transport stream's PAT with the elementary streams of the
// selected programme, and viewing of one programme. For viewing, the page asks the graph's
// MPEG-2 demultiplexer for two output pins, "MpegVideo" and "MpegAudio", has the graph
// render them and maps the video and audio PIDs that the user typed onto them as
// elementary streams.

#include <array>
#include <cstdint>

#include "include/kestrival/Classes.h"
#include "pages/PageFramework.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Mpeg2Interfaces.h"

// The format blocks of the two viewing pins' media types: an MPEG2VIDEOINFO for 720 by 480
// main profile at main level with its sequence header, and an MPEG1WAVEFORMAT for layer 2
// stereo at 48 kHz, both little-endian.
inline constexpr size_t kViewingVideoFormatSize = 218;
inline constexpr size_t kViewingAudioFormatSize = 40;
const std::array<uint8_t, kViewingVideoFormatSize>& GetViewingVideoFormat();
const std::array<uint8_t, kViewingAudioFormatSize>& GetViewingAudioFormat();

// m_hList is the programme list and m_version the PAT's version_number.
class CProgramsPage : public CTablePage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CProgramsPage(LPUNKNOWN pUnk);
    ~CProgramsPage() override;

    // Takes the table source as every page does, then finds the filter's graph.
    HRESULT OnConnect(IUnknown* pUnknown) override;
    // Releases the graph's references and the table source.
    HRESULT OnDisconnect() override;

    // The transport stream ID, the PAT version and the programme count; S_OK, or
    // E_POINTER without a table source.
    HRESULT ReadTables() override;

protected:
    void InitDialog() override;
    void OnNotify(const NMHDR& header) override;
    // Start or Stop Viewing, and Refresh.
    void OnCommand(int controlId) override;

private:
    // Finds the filter's graph, its graph builder and media control, and its demultiplexer.
    BOOL ConnectToGraph();
    void ShowHeader();
    void SetUpProgramList();
    void FillProgramList();
    void SetUpStreamList();
    void SelectProgram();
    void ShowProgramStreams(WORD programNumber);
    void Refresh();

    BOOL ReadPids(WORD* pAudioPid, WORD* pVideoPid);
    BOOL StartViewing();
    BOOL StopViewing();
    // The stream_type of the first PMT stream on the PID; false when there is none.
    bool FindStreamType(WORD pid, BYTE* pStreamType);
    BOOL CreateViewingPins(WORD audioPid, WORD videoPid);
    void RemoveViewingPin(IMpeg2Demultiplexer* pDemux, IPin*& pPin, LPWSTR name);
    BOOL MapViewingPids();
    BOOL UnmapViewingPids();
    void ReleaseAll();

    HWND m_hStreamList = nullptr;
    bool m_bViewing = false;
    IBaseFilter* m_pDemux = nullptr;
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    DWORD m_programCount = 0;
    IPin* m_pVideoPin = nullptr;
    IPin* m_pAudioPin = nullptr;
    IMPEG2PIDMap* m_pVideoPidMap = nullptr;
    IMPEG2PIDMap* m_pAudioPidMap = nullptr;
    WORD m_videoPid = 0;
    WORD m_audioPid = 0;
};
