#pragma once
// The programmes page: the transport stream's PAT with the elementary streams of the
// selected programme, and viewing of one programme. For viewing, the page asks the graph's
// MPEG-2 demultiplexer for two output pins, "MpegVideo" and "MpegAudio", has the graph
// render them and maps the video and audio PIDs that the user typed onto them as
// elementary streams.

#include <array>
#include <cstdint>

#include "include/kestrival/TableInfo.h"
#include "include/kestrival/Classes.h"
#include "platform/base/FilterInterfaces.h"
#include "platform/base/GraphInterfaces.h"
#include "platform/base/Mpeg2Interfaces.h"
#include "platform/base/PropertyPage.h"
#include "platform/base/WindowTypes.h"

// The format blocks of the two viewing pins' media types: an MPEG2VIDEOINFO for 720 by 480
// main profile at main level with its sequence header, and an MPEG1WAVEFORMAT for layer 2
// stereo at 48 kHz, both little-endian.
inline constexpr size_t kViewingVideoFormatSize = 218;
inline constexpr size_t kViewingAudioFormatSize = 40;
const std::array<uint8_t, kViewingVideoFormatSize>& GetViewingVideoFormat();
const std::array<uint8_t, kViewingAudioFormatSize>& GetViewingAudioFormat();

class CProgramsPage : public CBasePropertyPage {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CProgramsPage(LPUNKNOWN pUnk);
    ~CProgramsPage() override;

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    // Finds the filter's graph, its graph builder and media control, and its demultiplexer.
    BOOL ConnectToGraph();
    void RefreshHeaderValues();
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
    BOOL MapViewingPids();
    BOOL UnmapViewingPids();
    void ReleaseAll();

    HWND m_hDlg = nullptr;
    HWND m_hProgramList = nullptr;
    HWND m_hStreamList = nullptr;
    bool m_bViewing = false;
    IBaseFilter* m_pDemux = nullptr;
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IPsiTableInfo* m_pTableInfo = nullptr;
    WORD m_transportStreamId = 0;
    BYTE m_patVersion = 0;
    DWORD m_programCount = 0;
    IPin* m_pVideoPin = nullptr;
    IPin* m_pAudioPin = nullptr;
    IMPEG2PIDMap* m_pVideoPidMap = nullptr;
    IMPEG2PIDMap* m_pAudioPidMap = nullptr;
    WORD m_videoPid = 0;
    WORD m_audioPid = 0;
};
